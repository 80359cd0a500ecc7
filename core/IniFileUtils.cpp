#include "core/IniFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/TempSweep.h"

namespace {

constexpr const char* kUnicodeSection = "Unicode";
constexpr const char* kEncodingKey = "Encoding";
constexpr const char* kUtf16LEName = "UTF-16LE";
// The system's "The data is invalid".
constexpr uint32_t kInvalidData = 13;

// Stand-ins for line breaks inside a stored text: LINE SEPARATOR for LF and
// PARAGRAPH SEPARATOR for CR. Both are ordinary characters to the line
// splitter, so a caller's text cannot start a line of its own.
constexpr const char* kStoredLF = "\xE2\x80\xA8";
constexpr const char* kStoredCR = "\xE2\x80\xA9";

// A text as it is kept in the file: no NUL (it would end the file on
// reading) and no raw line break.
std::string ToStored(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    if (c == '\0') break;
    if (c == '\n') {
      out += kStoredLF;
    } else if (c == '\r') {
      out += kStoredCR;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FromStored(const std::string& Text) {
  if (Text.find('\xE2') == std::string::npos) return Text;
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text.compare(i, 3, kStoredLF) == 0) {
      out.push_back('\n');
      i += 2;
    } else if (Text.compare(i, 3, kStoredCR) == 0) {
      out.push_back('\r');
      i += 2;
    } else {
      out.push_back(Text[i]);
    }
  }
  return out;
}

bool IsAscii(std::string_view Text) {
  for (char c : Text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view A, std::string_view B) {
  if (IsAscii(A) && IsAscii(B)) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
      if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
    }
    return true;
  }
  return SameText(A, B);
}

bool IsComment(const std::string& Line) { return !Line.empty() && Line[0] == ';'; }

// Where the key of a stored line ends (its "="); npos for a line without
// "=" and for a comment.
size_t KeyEnd(const std::string& Line) {
  return IsComment(Line) ? std::string::npos : Line.find('=');
}

// Index of the first line whose key is Ident, or -1. Asked for every key
// a settings file holds: the keys are compared where they stand.
ptrdiff_t FindKey(const std::vector<std::string>& Lines, const std::string& Ident) {
  for (size_t i = 0; i < Lines.size(); ++i) {
    const size_t eq = KeyEnd(Lines[i]);
    if (eq != std::string::npos && SameName(std::string_view(Lines[i]).substr(0, eq), Ident))
      return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// Decimal with an optional sign, or hexadecimal after "0x" when the text is
// longer than the prefix. Hexadecimal digits give the bit pattern (0xFFFFFFFF
// is -1 as a 32-bit number).
template <typename T>
bool ParseInteger(const std::string& Text, T& Value) {
  using U = std::make_unsigned_t<T>;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    U result = 0;
    for (size_t i = 2; i < Text.size(); ++i) {
      const char c = Text[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return false;
      }
      if (result > (std::numeric_limits<U>::max() >> 4)) return false;
      result = static_cast<U>(result << 4 | static_cast<U>(digit));
    }
    Value = static_cast<T>(result);
    return true;
  }
  size_t i = 0;
  const bool negative = !Text.empty() && Text[0] == '-';
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) i = 1;
  if (i >= Text.size()) return false;
  // Accumulate as a negative number: its range holds the smallest value.
  T result = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (result < (std::numeric_limits<T>::min() + digit) / 10) return false;
    result = static_cast<T>(result * 10 - digit);
  }
  if (!negative) {
    if (result == std::numeric_limits<T>::min()) return false;
    result = static_cast<T>(-result);
  }
  Value = result;
  return true;
}

std::string Utf8ToUtf16BE(const std::string& Text) {
  std::string bytes = Utf8ToUtf16LE(Text);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

bool StartsWith(const std::string& Bytes, const char* Mark, size_t Length) {
  return Bytes.size() >= Length && Bytes.compare(0, Length, Mark, Length) == 0;
}

// Why Bytes, a whole INI file, cannot be read whole; empty when it can.
// UTF-16 is cut off with an odd byte count or a lone surrogate; a NUL
// anywhere would end the text early. Bytes that are no valid UTF-8 are no
// damage: such a file is read as Windows-1252, which has every byte.
std::string IniDamage(const std::string& Bytes) {
  const bool little = StartsWith(Bytes, "\xFF\xFE", 2);
  if (!little && !StartsWith(Bytes, "\xFE\xFF", 2)) {
    if (Bytes.find('\0') == std::string::npos) return std::string();
    return _("The file holds a NUL character and cannot be read whole.");
  }
  if (Bytes.size() % 2 != 0)
    return _("The file ends in the middle of a character and cannot be read whole.");
  const auto unitAt = [&](size_t i) {
    const auto b0 = static_cast<unsigned char>(Bytes[i]);
    const auto b1 = static_cast<unsigned char>(Bytes[i + 1]);
    return little ? b1 << 8 | b0 : b0 << 8 | b1;
  };
  for (size_t i = 2; i < Bytes.size(); i += 2) {
    const int unit = unitAt(i);
    if (unit == 0) return _("The file holds a NUL character and cannot be read whole.");
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    // A high surrogate takes the low one after it along; a lone one is no
    // character.
    if (unit <= 0xDBFF && i + 2 < Bytes.size() && unitAt(i + 2) >= 0xDC00 &&
        unitAt(i + 2) <= 0xDFFF) {
      i += 2;
      continue;
    }
    return _("The file holds text that cannot be decoded and cannot be read whole.");
  }
  return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole files

uint32_t ReadWholeFile(const std::string& FileName, std::string& Bytes) {
  TFsFd fd;
  if (const uint32_t err = FsOpen(FileName, O_RDONLY, 0, fd)) return err;
  Bytes.clear();
  char buffer[65536];
  for (;;) {
    int64_t count = 0;
    if (const uint32_t err = FsRead(fd.Get(), buffer, sizeof buffer, count)) return err;
    if (count == 0) return 0;
    Bytes.append(buffer, static_cast<size_t>(count));
  }
}

bool IniFileDamaged(const std::string& FileName) {
  std::string bytes;
  return ReadWholeFile(FileName, bytes) == 0 && IniBytesDamaged(bytes);
}

bool IniBytesDamaged(const std::string& Bytes) { return !IniDamage(Bytes).empty(); }

namespace {

// The file a write to FileName should replace: the target of a link, so that
// saving through a link keeps the link.
std::string WriteTarget(const std::string& FileName) {
  TFsStat st;
  if (FsStat(FileName, false, st) != 0 || !S_ISLNK(st.Mode)) return FileName;
  std::string resolved;
  if (FsRealPath(FileName, resolved) != 0) return FileName;
  return resolved;
}

}  // namespace

uint32_t WriteFileAtomically(const std::string& FileName, const std::string& Bytes) {
  const std::string target = WriteTarget(FileName);
  const std::string folder = ExtractFileDir(target);
  const std::string base = ExtractFileName(target);

  // What a killed writer of this file left goes first; this writer's own
  // temporary is held locked while it is written, so no other writer of
  // the file takes it for a leftover.
  TempSweepLeftoversOf(folder, base);
  // The content may hold stored passwords: a new file is its owner's alone.
  TFsFd fd, holder;
  std::string temp;
  if (const uint32_t err =
          TempCreateLocked(folder.empty() ? std::string(".") : folder, "." + base, O_RDWR, 0600,
                           fd, temp))
    return err;
  TempKeepLock(fd, holder);
  auto fail = [&temp](uint32_t err) {
    FsUnlink(temp);
    return err;
  };
  TFsStat old;
  if (FsStat(target, true, old) == 0) {
    // Replacing keeps the file's permissions, and its owner where we may
    // (only root may give a file away; anyone else makes it their own).
    if (const uint32_t err = FsChmodFd(fd.Get(), old.Mode & 07777)) return fail(err);
    FsChownFd(fd.Get(), old.Uid, old.Gid);
  }
  int64_t written = 0;
  if (const uint32_t err = FsWriteAll(fd.Get(), Bytes.data(), static_cast<int64_t>(Bytes.size()),
                                      written)) {
    return fail(err);
  }
  if (const uint32_t err = FsSync(fd.Get())) return fail(err);
  if (const uint32_t err = fd.Close()) return fail(err);
  if (const uint32_t err = FsRename(temp, target)) return fail(err);
  // The new name must survive a power cut as well; the file is complete
  // either way, so a folder that cannot be synced is no failure.
  FsSyncDir(folder);
  return 0;
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const std::string& FileName) : TMemIniFile(FileName, false) {}

TMemIniFile::TMemIniFile(const std::string& FileName, bool Replacing) : FFileName(FileName) {
  if (FileName.empty()) return;
  // Only a file that is surely missing reads as empty: a writer must not
  // replace a file it could not read.
  TFsStat st;
  const uint32_t statError = FsStat(FileName, true, st);
  if (statError == SysErrorFromErrno(ENOENT) || statError == SysErrorFromErrno(ENOTDIR)) return;
  std::string bytes;
  if (const uint32_t code = statError ? statError : ReadWholeFile(FileName, bytes)) {
    throw EStreamError(
        SafeFormat(_("Cannot open file \"%s\". %s"), {FileName, SysErrorMessage(code)}), code);
  }
  // A file that cannot be read whole would give its later keys their
  // defaults, and a default may select, copy or delete what the stored
  // value would not: such a file is refused, never read in part.
  // A writer that replaces the whole content reads nothing of it.
  if (const std::string damage = IniDamage(bytes); !damage.empty() && !Replacing) {
    throw EStreamError(SafeFormat(_("Cannot open file \"%s\". %s"), {FileName, damage}),
                       kInvalidData);
  }
  LoadFromBytes(bytes);
}

void TMemIniFile::LoadBytes(const std::string& FileName, const std::string& Bytes) {
  FFileName = FileName;
  if (const std::string damage = IniDamage(Bytes); !damage.empty()) {
    throw EStreamError(SafeFormat(_("Cannot open file \"%s\". %s"), {FileName, damage}),
                       kInvalidData);
  }
  LoadFromBytes(Bytes);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::LoadFromBytes(const std::string& Bytes) {
  std::string text;
  if (StartsWith(Bytes, "\xEF\xBB\xBF", 3)) {
    FEncoding = TIniEncoding::teUtf8;
    text = AnsiToUtf8(std::string_view(Bytes).substr(3));
  } else if (StartsWith(Bytes, "\xFF\xFE", 2)) {
    FEncoding = TIniEncoding::teUtf16LE;
    text = Utf16LEToUtf8(std::string_view(Bytes).substr(2));
  } else if (StartsWith(Bytes, "\xFE\xFF", 2)) {
    FEncoding = TIniEncoding::teUtf16BE;
    text = Utf16BEToUtf8(std::string_view(Bytes).substr(2));
  } else {
    FEncoding = TIniEncoding::teAnsi;
    text = AnsiToUtf8(Bytes);
  }
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);

  FSections.clear();
  FTopComments.clear();
  // Comments stay where they were: those after the last key of a section
  // (or before the first section) belong to the next section's header.
  std::vector<std::string> comments;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++pos;

    if (line.empty()) continue;
    if (IsComment(line)) {
      comments.push_back(line);
      continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      FSections.push_back({Trim(line.substr(1, line.size() - 2)), {}, std::move(comments)});
      comments.clear();
      continue;
    }
    if (FSections.empty()) continue;
    std::vector<std::string>& lines = FSections.back().Lines;
    lines.insert(lines.end(), comments.begin(), comments.end());
    comments.clear();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      FSections.back().Lines.push_back(line);
      continue;
    }
    FSections.back().Lines.push_back(Trim(line.substr(0, eq)) + "=" + Trim(line.substr(eq + 1)));
  }
  if (FSections.empty()) {
    FTopComments = std::move(comments);
  } else {
    std::vector<std::string>& lines = FSections.back().Lines;
    lines.insert(lines.end(), comments.begin(), comments.end());
  }
}

std::string TMemIniFile::ContentBytes() const {
  std::string text;
  for (const std::string& line : FTopComments) text += line + "\r\n";
  for (const TIniSection& section : FSections) {
    for (const std::string& line : section.Comments) text += line + "\r\n";
    text += "[" + section.Name + "]\r\n";
    for (const std::string& line : section.Lines) text += line + "\r\n";
    text += "\r\n";
  }
  switch (FEncoding) {
    case TIniEncoding::teUtf16LE:
      return "\xFF\xFE" + Utf8ToUtf16LE(text);
    case TIniEncoding::teUtf16BE:
      return "\xFE\xFF" + Utf8ToUtf16BE(text);
    case TIniEncoding::teUtf8:
      return "\xEF\xBB\xBF" + text;
    case TIniEncoding::teAnsi:
      break;
  }
  return text;
}

TMemIniFile::TIniSection* TMemIniFile::FindSection(const std::string& Section) {
  for (TIniSection& section : FSections) {
    if (SameName(section.Name, Section)) return &section;
  }
  return nullptr;
}

const TMemIniFile::TIniSection* TMemIniFile::FindSection(const std::string& Section) const {
  for (const TIniSection& section : FSections) {
    if (SameName(section.Name, Section)) return &section;
  }
  return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
  const TIniSection* section = FindSection(ToStored(Section));
  if (section == nullptr) return Default;
  const ptrdiff_t index = FindKey(section->Lines, ToStored(Ident));
  if (index < 0) return Default;
  const std::string& line = section->Lines[static_cast<size_t>(index)];
  return FromStored(line.substr(line.find('=') + 1));
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
  const std::string sectionName = ToStored(Section);
  const std::string key = ToStored(Ident);
  const std::string line = key + "=" + ToStored(Value);
  TIniSection* section = FindSection(sectionName);
  if (section == nullptr) {
    FSections.push_back({sectionName, {line}, {}});
    return;
  }
  const ptrdiff_t index = FindKey(section->Lines, key);
  if (index >= 0) {
    section->Lines[static_cast<size_t>(index)] = line;
    return;
  }
  section->Lines.push_back(line);
}

int32_t TMemIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                 int32_t Default) const {
  int32_t value = Default;
  if (!ParseInteger(ReadString(Section, Ident, ""), value)) return Default;
  return value;
}

void TMemIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                               int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

bool TMemIniFile::ReadBool(const std::string& Section, const std::string& Ident,
                           bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TMemIniFile::ReadSection(const std::string& Section, std::vector<std::string>& List) const {
  List.clear();
  const TIniSection* section = FindSection(ToStored(Section));
  if (section == nullptr) return;
  for (const std::string& line : section->Lines) {
    const size_t eq = KeyEnd(line);
    if (eq != std::string::npos) List.push_back(FromStored(line.substr(0, eq)));
  }
}

void TMemIniFile::ReadSectionValues(const std::string& Section,
                                    std::vector<std::pair<std::string, std::string>>& List) const {
  List.clear();
  const TIniSection* section = FindSection(ToStored(Section));
  if (section == nullptr) return;
  for (const std::string& line : section->Lines) {
    const size_t eq = KeyEnd(line);
    if (eq != std::string::npos)
      List.emplace_back(FromStored(line.substr(0, eq)), FromStored(line.substr(eq + 1)));
  }
}

void TMemIniFile::ReadSections(std::vector<std::string>& List) const {
  List.clear();
  for (const TIniSection& section : FSections) List.push_back(FromStored(section.Name));
}

bool TMemIniFile::SectionExists(const std::string& Section) const {
  std::vector<std::string> keys;
  ReadSection(Section, keys);
  return !keys.empty();
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  const TIniSection* section = FindSection(ToStored(Section));
  return section != nullptr && FindKey(section->Lines, ToStored(Ident)) >= 0;
}

void TMemIniFile::EraseSection(const std::string& Section) {
  const std::string name = ToStored(Section);
  for (auto it = FSections.begin(); it != FSections.end(); ++it) {
    if (SameName(it->Name, name)) {
      FSections.erase(it);
      return;
    }
  }
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TIniSection* section = FindSection(ToStored(Section));
  if (section == nullptr) return;
  const ptrdiff_t index = FindKey(section->Lines, ToStored(Ident));
  if (index < 0) return;
  section->Lines.erase(section->Lines.begin() + index);
}

void TMemIniFile::Clear() {
  FSections.clear();
  FTopComments.clear();
}

bool TMemIniFile::UpdateFile() {
  FLastWriteError = {};
  const uint32_t err =
      FFileName.empty() ? SysErrorFromErrno(ENOENT) : WriteFileAtomically(FFileName, ContentBytes());
  if (err == 0) return true;
  FLastWriteError.Code = err;
  FLastWriteError.Message = SafeFormat(_("Error writing to \"%s\""), {FFileName});
  return false;
}

// ---------------------------------------------------------------------------
// TUnicodeIniFile

TUnicodeIniFile::TUnicodeIniFile(const std::string& FileName, bool ReadOnly, bool Replacing)
    : TMemIniFile(FileName, Replacing), FReadOnly(ReadOnly) {}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForRead(const std::string& FileName) {
  return std::unique_ptr<TUnicodeIniFile>(new TUnicodeIniFile(FileName, true, false));
}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateFromBytes(const std::string& FileName,
                                                                  const std::string& Bytes) {
  std::unique_ptr<TUnicodeIniFile> ini(new TUnicodeIniFile(std::string(), true, false));
  ini->LoadBytes(FileName, Bytes);
  return ini;
}

std::unique_ptr<TUnicodeIniFile> TUnicodeIniFile::CreateForWrite(const std::string& FileName,
                                                                 bool ClearEntries) {
  std::unique_ptr<TUnicodeIniFile> ini(new TUnicodeIniFile(FileName, false, ClearEntries));
  if (ClearEntries) ini->Clear();
  ini->SetEncoding(TIniEncoding::teUtf16LE);
  // An existing marker stays whatever it says: older writers put other texts here.
  if (!ini->ValueExists(kUnicodeSection, kEncodingKey)) {
    ini->WriteString(kUnicodeSection, kEncodingKey, kUtf16LEName);
  }
  return ini;
}

TUnicodeIniFile::~TUnicodeIniFile() {
  if (FReadOnly) return;
  try {
    if (UpdateFile()) return;
    const TIniWriteError& error = LastWriteError();
    std::fprintf(stderr, "%s: %s\n", error.Message.c_str(), SysErrorMessage(error.Code).c_str());
  } catch (...) {
    // A destructor must not throw; a caller that needs the outcome calls
    // UpdateFile itself before the release.
  }
}

void TUnicodeIniFile::WriteProgramInfo(const std::string& Ident, const std::string& Value) {
  WriteString(kUnicodeSection, Ident, Value);
}

int64_t TUnicodeIniFile::ReadInt64(const std::string& Section, const std::string& Ident,
                                   int64_t Default) const {
  int64_t value = Default;
  if (!ParseInteger(ReadString(Section, Ident, ""), value)) return Default;
  return value;
}

void TUnicodeIniFile::WriteInt64(const std::string& Section, const std::string& Ident,
                                 int64_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TUnicodeIniFile::EraseSectionValues(const std::string& Section) {
  std::vector<std::string> keys;
  ReadSection(Section, keys);
  for (const std::string& key : keys) DeleteKey(Section, key);
}

// ---------------------------------------------------------------------------
// One-call helpers. An unreadable file gives the default, like a missing one.

std::string ReadIniString(const std::string& FileName, const std::string& Section,
                          const std::string& Ident, const std::string& Default) {
  try {
    return TMemIniFile(FileName).ReadString(Section, Ident, Default);
  } catch (const EStreamError&) {
    return Default;
  }
}

int32_t ReadIniInteger(const std::string& FileName, const std::string& Section,
                       const std::string& Ident, int32_t Default) {
  try {
    return TMemIniFile(FileName).ReadInteger(Section, Ident, Default);
  } catch (const EStreamError&) {
    return Default;
  }
}

bool ReadIniBool(const std::string& FileName, const std::string& Section,
                 const std::string& Ident, bool Default) {
  try {
    return TMemIniFile(FileName).ReadBool(Section, Ident, Default);
  } catch (const EStreamError&) {
    return Default;
  }
}

bool WriteIniString(const std::string& FileName, const std::string& Section,
                    const std::string& Ident, const std::string& Value) {
  try {
    TMemIniFile ini(FileName);
    ini.WriteString(Section, Ident, Value);
    return ini.UpdateFile();
  } catch (const EStreamError&) {
    // An unreadable file is not replaced: its other values would be lost.
    return false;
  }
}

bool WriteIniInteger(const std::string& FileName, const std::string& Section,
                     const std::string& Ident, int32_t Value) {
  return WriteIniString(FileName, Section, Ident, std::to_string(Value));
}

bool WriteIniBool(const std::string& FileName, const std::string& Section,
                  const std::string& Ident, bool Value) {
  return WriteIniString(FileName, Section, Ident, Value ? "1" : "0");
}
