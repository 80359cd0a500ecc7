/*
 * Builds small ELF images in memory, writes them to a temporary folder and checks whether
 * ExecutableKind calls them console, graphical, script or none. TinyElf lays out the image through
 * Put, and MakeFile stores it with the wanted mode, since the execute bit matters as much as the
 * content. The damage test overwrites one field at a time in a good image, so its offsets depend
 * on the layout TinyElf produces and must change with it.
 */
#include "platform/ExeFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>

#include "support/TestSupport.h"

namespace {

// Stores the value lowest byte first, so 62 in two bytes becomes 3e 00. The string grows with
// zeros as needed, and header fields nobody sets therefore read as zero.
void Put(std::string& bytes, size_t offset, uint64_t value, size_t size) {
  if (bytes.size() < offset + size) bytes.resize(offset + size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A minimal little-endian ELF64 program: one loadable segment over the whole
// file and a dynamic segment naming the given libraries.
std::string TinyElf(const std::vector<std::string>& needed) {
  // The ELF header takes 64 bytes and the two program headers 56 each, so the dynamic segment
  // starts at 176.
  const size_t kPhdrs = 64, kDynamic = 64 + 2 * 56;
  // The table opens with a zero byte, so offset 0 is the empty name and the first library stands
  // at 1. After "libc.so.6" the next one starts at 11.
  std::string strtab(1, '\0');
  std::vector<size_t> nameOffsets;
  for (const std::string& lib : needed) {
    nameOffsets.push_back(strtab.size());
    strtab += lib + '\0';
  }
  // Each entry takes 16 bytes, and two more close the list: DT_STRTAB and DT_NULL. Two libraries
  // give 64 bytes and put the string table at 240.
  size_t dynamicSize = (needed.size() + 2) * 16;
  size_t strtabOffset = kDynamic + dynamicSize;
  const uint64_t kBase = 0x400000;

  // The literal is split because "\x7fE" would be read as one longer hex escape. The bytes after
  // the magic say 64-bit, little-endian, version 1.
  std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7);
  Put(elf, 16, 3, 2);       // e_type: ET_DYN (a position-independent program)
  Put(elf, 18, 62, 2);      // e_machine: x86-64
  Put(elf, 32, kPhdrs, 8);  // e_phoff
  Put(elf, 54, 56, 2);      // e_phentsize
  Put(elf, 56, 2, 2);       // e_phnum
  // PT_LOAD at file offset 0, address kBase.
  Put(elf, kPhdrs, 1, 4);
  Put(elf, kPhdrs + 8, 0, 8);
  Put(elf, kPhdrs + 16, kBase, 8);
  // The segment's file size reaches to the end of the string table, so the table's address can be
  // mapped back to a file offset.
  Put(elf, kPhdrs + 32, strtabOffset + strtab.size(), 8);
  // PT_DYNAMIC
  Put(elf, kPhdrs + 56, 2, 4);
  Put(elf, kPhdrs + 56 + 8, kDynamic, 8);
  Put(elf, kPhdrs + 56 + 16, kBase + kDynamic, 8);
  Put(elf, kPhdrs + 56 + 32, dynamicSize, 8);
  size_t at = kDynamic;
  for (size_t offset : nameOffsets) {
    Put(elf, at, 1, 8);  // DT_NEEDED
    Put(elf, at + 8, offset, 8);
    at += 16;
  }
  Put(elf, at, 5, 8);  // DT_STRTAB, as an address
  // A reader has to take kBase off again through the loadable segment to find the table in the
  // file.
  Put(elf, at + 8, kBase + strtabOffset, 8);
  Put(elf, at + 16, 0, 16);  // DT_NULL
  elf.resize(strtabOffset);
  return elf + strtab;
}

std::string MakeFile(const zvtest::TempDir& dir, const std::string& name,
                     const std::string& bytes, mode_t mode) {
  std::string path = dir / name;
  zvtest::WriteFileBytes(path, bytes);
  // chmod is not subject to the umask, so the file gets exactly the mode of the case.
  chmod(path.c_str(), mode);
  return path;
}

TEST(ExecutableKind, Kinds) {
  zvtest::TempDir dir;
  std::string cut = TinyElf({"libc.so.6"});
  // 80 bytes keep the ELF header and 16 bytes of the first program header. The file still counts
  // as a program, but no library can be read from it.
  cut.resize(80);  // the program headers are cut off
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    TExecutableKind expected;
  } cases[] = {
      {"tool", TinyElf({"libc.so.6", "libz.so.1"}), 0755, TExecutableKind::ekConsole},
      {"x11 program", TinyElf({"libc.so.6", "libX11.so.6"}), 0755, TExecutableKind::ekGraphical},
      {"qt program", TinyElf({"libQt6Gui.so.6", "libc.so.6"}), 0700, TExecutableKind::ekGraphical},
      {"static program", TinyElf({}), 0755, TExecutableKind::ekConsole},
      {"program without x bit", TinyElf({"libX11.so.6"}), 0644, TExecutableKind::ekNone},
      {"truncated program", cut, 0755, TExecutableKind::ekConsole},
      {"script", "#!/bin/sh\necho hi\n", 0755, TExecutableKind::ekScript},
      {"script without x bit", "#!/bin/sh\n", 0644, TExecutableKind::ekNone},
      {"text", "echo hi\n", 0755, TExecutableKind::ekNone},
      {"windows program", "MZ\x90\x00", 0755, TExecutableKind::ekNone},
      {"empty", "", 0755, TExecutableKind::ekNone},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = MakeFile(dir, "f" + std::to_string(n++), c.bytes, c.mode);
    EXPECT_EQ(ExecutableKind(path), c.expected) << c.what;
  }
  // A folder has execute bits too, yet it is no program.
  EXPECT_EQ(ExecutableKind(dir.path()), TExecutableKind::ekNone);
  EXPECT_EQ(ExecutableKind(dir / "missing"), TExecutableKind::ekNone);
}

// Offsets and counts in a damaged file must never lead outside it.
TEST(ExecutableKind, DamagedHeadersAreSafe) {
  zvtest::TempDir dir;
  // Undamaged, this image is graphical, so ekConsole below means the damage kept the library name
  // from being found.
  std::string good = TinyElf({"libX11.so.6"});
  struct Damage {
    const char* what;
    size_t offset;
    uint64_t value;
    size_t size;
    TExecutableKind expected;
  } damages[] = {
      {"program headers far away", 32, 0x7fffffffffffULL, 8, TExecutableKind::ekConsole},
      {"huge header count", 56, 0xffff, 2, TExecutableKind::ekConsole},
      {"tiny header entries", 54, 4, 2, TExecutableKind::ekConsole},
      {"dynamic segment far away", 64 + 56 + 8, 0xffffffffffULL, 8, TExecutableKind::ekConsole},
      // The entries end at DT_NULL, so an oversized segment still reads right.
      {"huge dynamic segment", 64 + 56 + 32, 0xffffffffffffULL, 8,
       TExecutableKind::ekGraphical},
      {"string table outside every segment", 64 + 2 * 56 + 16 + 8, 0x10, 8,
       TExecutableKind::ekConsole},
      {"name offset far away", 64 + 2 * 56 + 8, 0xfffffffff, 8, TExecutableKind::ekConsole},
  };
  for (const Damage& d : damages) {
    // Each case starts from the good image, so damages do not add up.
    std::string bytes = good;
    Put(bytes, d.offset, d.value, d.size);
    std::string path = MakeFile(dir, "damaged", bytes, 0755);
    EXPECT_EQ(ExecutableKind(path), d.expected) << d.what;
  }
}

TEST(ExecutableKind, RealProgramOfThisSystem) {
  // The test program itself needs no display library.
  EXPECT_EQ(ExecutableKind("/proc/self/exe"), TExecutableKind::ekConsole);
}

}  // namespace
