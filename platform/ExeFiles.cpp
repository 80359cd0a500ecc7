/*
 * Sorts a file into script, console program, graphical program or nothing startable by reading its
 * bytes, without running it. ExecutableKind checks the mode, opens the file and looks at its first
 * bytes; for an ELF file it then sets the reader's class and byte order, on which the later field
 * reads depend. NeedsDisplayLibrary follows the program headers to the dynamic section and matches
 * the library names there against a list of prefixes. An ELF file whose tables cannot be followed
 * counts as a console program, since that walk answers only yes or no.
 */
#include "platform/ExeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace {

// ELF identification and header fields (byte offsets).
constexpr size_t kEiClass = 4;  // 1 = 32-bit, 2 = 64-bit
constexpr size_t kEiData = 5;   // 1 = little endian, 2 = big endian
constexpr size_t kEType = 16;
constexpr uint16_t kEtExec = 2;
constexpr uint16_t kEtDyn = 3;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtDynamic = 2;
constexpr uint64_t kDtNull = 0;
constexpr uint64_t kDtNeeded = 1;
constexpr uint64_t kDtStrtab = 5;
// Bounds that no sane program exceeds; a file beyond them is not parsed.
constexpr uint16_t kMaxProgramHeaders = 512;
constexpr uint64_t kMaxDynamicEntries = 4096;
constexpr size_t kMaxLibraryName = 256;

// Libraries only a program that opens windows links with.
constexpr std::string_view kDisplayLibraries[] = {
    "libX11.so", "libxcb.so", "libwayland-client.so", "libgtk-", "libgdk-",
    "libQt5Gui.so", "libQt6Gui.so", "libQtGui.so", "libSDL2", "libSDL3",
};

// Reads at absolute offsets with pread, so calls do not depend on a file position. The descriptor
// is borrowed: the caller keeps it open while the reader is in use and closes it.
class TElfReader {
public:
  explicit TElfReader(int Fd) : fd_(Fd) {}

  bool ReadAt(uint64_t Offset, void* Buffer, size_t Size) const {
    ssize_t got = pread(fd_, Buffer, Size, static_cast<off_t>(Offset));
    // A short read counts as failure, so a truncated file never yields half a field.
    return got >= 0 && static_cast<size_t>(got) == Size;
  }

  // An unsigned field of Size bytes (2, 4 or 8) at Offset.
  bool Field(uint64_t Offset, size_t Size, uint64_t& Value) const {
    unsigned char bytes[8];
    if (Size > sizeof bytes || !ReadAt(Offset, bytes, Size)) return false;
    Value = 0;
    for (size_t i = 0; i < Size; ++i) {
      // Takes the most significant byte first. The little-endian bytes 03 00 are read at index 1,
      // then 0, and give 0x0003.
      size_t index = bigEndian_ ? i : Size - 1 - i;
      Value = (Value << 8) | bytes[index];
    }
    return true;
  }

  // A word of the file's class: 4 bytes in 32-bit files, 8 in 64-bit ones.
  bool Word(uint64_t Offset, uint64_t& Value) const { return Field(Offset, is64_ ? 8 : 4, Value); }

  // Reads up to 256 bytes in one call and accepts the text only if its ending zero lies among
  // them. Fewer bytes near the end of the file are fine.
  bool ReadString(uint64_t Offset, std::string& Text) const {
    char buffer[kMaxLibraryName];
    ssize_t got = pread(fd_, buffer, sizeof buffer, static_cast<off_t>(Offset));
    if (got <= 0) return false;
    const char* end = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(got)));
    if (!end) return false;
    Text.assign(buffer, static_cast<size_t>(end - buffer));
    return true;
  }

  bool is64_ = false;
  bool bigEndian_ = false;

private:
  int fd_;
};

// The program header fields needed here, widened to 64 bits so that both ELF classes share one
// form.
struct TSegment {
  uint64_t Type, Offset, VirtualAddress, FileSize;
};

// The file offset of a virtual address, through the loadable segments.
bool AddressToOffset(const std::vector<TSegment>& Segments, uint64_t Address, uint64_t& Offset) {
  for (const TSegment& s : Segments) {
    if (s.Type != kPtLoad) continue;
    // Comparing first keeps the subtraction from wrapping. A segment at address 0x400000 with
    // offset 0x1000 and size 0x500 maps 0x400200 to 0x1200, while 0x400500 is already outside.
    if (Address >= s.VirtualAddress && Address - s.VirtualAddress < s.FileSize) {
      Offset = s.Offset + (Address - s.VirtualAddress);
      return true;
    }
  }
  return false;
}

bool IsDisplayLibrary(const std::string& Name) {
  for (std::string_view prefix : kDisplayLibraries) {
    // Only the beginning must agree, so names with a version match too: "libX11.so.6" starts with
    // "libX11.so".
    if (Name.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// true when the program names a display library among the libraries it needs.
bool NeedsDisplayLibrary(TElfReader& Elf) {
  uint64_t phOffset, phEntrySize, phCount;
  bool ok = Elf.is64_ ? Elf.Field(32, 8, phOffset) && Elf.Field(54, 2, phEntrySize) &&
                            Elf.Field(56, 2, phCount)
                      : Elf.Field(28, 4, phOffset) && Elf.Field(42, 2, phEntrySize) &&
                            Elf.Field(44, 2, phCount);
  uint64_t minimumEntry = Elf.is64_ ? 56 : 32;
  // The walk steps by the entry size the file states, so larger entries are accepted; in smaller
  // ones the fields read below would reach into the next entry.
  if (!ok || phCount > kMaxProgramHeaders || phEntrySize < minimumEntry) return false;

  std::vector<TSegment> segments;
  for (uint64_t i = 0; i < phCount; ++i) {
    uint64_t base = phOffset + i * phEntrySize;
    TSegment s{};
    ok = Elf.is64_ ? Elf.Field(base, 4, s.Type) && Elf.Field(base + 8, 8, s.Offset) &&
                         Elf.Field(base + 16, 8, s.VirtualAddress) &&
                         Elf.Field(base + 32, 8, s.FileSize)
                   : Elf.Field(base, 4, s.Type) && Elf.Field(base + 4, 4, s.Offset) &&
                         Elf.Field(base + 8, 4, s.VirtualAddress) &&
                         Elf.Field(base + 16, 4, s.FileSize);
    if (!ok) return false;
    segments.push_back(s);
  }

  for (const TSegment& dynamic : segments) {
    if (dynamic.Type != kPtDynamic) continue;
    uint64_t entrySize = Elf.is64_ ? 16 : 8;
    uint64_t count = dynamic.FileSize / entrySize;
    // A longer section is cut here, not refused; the entries within the bound are still judged.
    if (count > kMaxDynamicEntries) count = kMaxDynamicEntries;
    uint64_t stringTable = 0;
    std::vector<uint64_t> needed;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t tag, value;
      uint64_t base = dynamic.Offset + i * entrySize;
      if (!Elf.Word(base, tag) || !Elf.Word(base + entrySize / 2, value)) return false;
      if (tag == kDtNull) break;
      // The string table may be named after the libraries that refer to it, so name offsets are
      // only collected here and resolved after the loop.
      if (tag == kDtStrtab) stringTable = value;
      if (tag == kDtNeeded) needed.push_back(value);
    }
    uint64_t tableOffset;
    // The string table is given as a virtual address, but the file is read by offset, hence the
    // translation through the loadable segments.
    if (needed.empty() || !AddressToOffset(segments, stringTable, tableOffset)) return false;
    for (uint64_t nameOffset : needed) {
      std::string name;
      if (Elf.ReadString(tableOffset + nameOffset, name) && IsDisplayLibrary(name)) return true;
    }
  }
  return false;
}

}  // namespace

TExecutableKind ExecutableKind(const std::string& FileName) {
  TFsStat st;
  // One execute bit of the three is enough; this does not ask whether the current user may start
  // the file.
  if (FsStat(FileName, true, st) != 0 || !S_ISREG(st.Mode) || (st.Mode & 0111) == 0) {
    return TExecutableKind::ekNone;
  }
  TFsFd fd;
  if (FsOpen(FileName, O_RDONLY, 0, fd) != 0) return TExecutableKind::ekNone;
  TElfReader elf(fd.Get());
  unsigned char ident[18];
  // Two bytes first, because a script may be shorter than the 18 bytes the ELF check reads: 16 of
  // identification and 2 of type.
  if (!elf.ReadAt(0, ident, 2)) return TExecutableKind::ekNone;
  if (ident[0] == '#' && ident[1] == '!') return TExecutableKind::ekScript;
  if (!elf.ReadAt(0, ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) {
    return TExecutableKind::ekNone;
  }
  if ((ident[kEiClass] != 1 && ident[kEiClass] != 2) || (ident[kEiData] != 1 && ident[kEiData] != 2)) {
    return TExecutableKind::ekNone;
  }
  elf.is64_ = ident[kEiClass] == 2;
  elf.bigEndian_ = ident[kEiData] == 2;
  uint64_t type;
  // Position-independent programs carry the same type as shared libraries, so both types must
  // pass.
  if (!elf.Field(kEType, 2, type) || (type != kEtExec && type != kEtDyn)) {
    return TExecutableKind::ekNone;
  }
  return NeedsDisplayLibrary(elf) ? TExecutableKind::ekGraphical : TExecutableKind::ekConsole;
}
