#pragma once
// The one INI container of the suite: task files, settings files, the
// language and update file all go through it. The whole file is held in
// memory; nothing touches the disk until UpdateFile or, for a writer, its
// release.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The text encoding a file was found in, and the one it is written in.
// teAnsi is a file without a byte-order mark: read as UTF-8 when it is valid
// UTF-8, else as Windows-1252, and written as UTF-8 without a mark.
enum class TIniEncoding { teAnsi, teUtf8, teUtf16LE, teUtf16BE };

// Why the last write failed. Code is a Windows-numbered system error.
struct TIniWriteError {
  uint32_t Code = 0;
  std::string Message;  // "Error writing to "<file>""
};

// Whole files, as the INI classes read and write them: the bytes of
// FileName; and FileName replaced by Bytes through a new file beside it,
// complete and on disk before it takes the name (through a link, its
// target is replaced). Both return 0 or the system error; a failed write
// leaves the old file untouched.
uint32_t ReadWholeFile(const std::string& FileName, std::string& Bytes);
// The file exists and was read, but cannot be read whole: a NUL in it, or
// UTF-16 cut off or holding a lone surrogate. The INI classes refuse such
// a file; a run that was to read it as its task is an invalid task.
bool IniFileDamaged(const std::string& FileName);
// The same judgement of a file's bytes already read.
bool IniBytesDamaged(const std::string& Bytes);
uint32_t WriteFileAtomically(const std::string& FileName, const std::string& Bytes);

// Ordered sections of ordered lines; section and key names compare without
// regard to case, and the first of two equal names wins every lookup.
// Comment lines (";" first) are kept where they stand and written back, so a
// hand-written file keeps its notes when a program rewrites it; Clear drops
// them with everything else, as does EraseSection for its section.
//
// Values are single-line text. A line break inside a value, key or section
// name is stored as U+2028 (LF) and U+2029 (CR) and turned back when read, so
// a caller's text can never split a line of the file; a NUL ends the text, as
// it would on reading.
class TMemIniFile {
public:
  // Loads FileName (an empty or missing file gives empty content). Throws
  // EStreamError "Cannot open file "%s". %s" when the file exists but cannot
  // be read, or not read whole: a NUL in it, UTF-16 cut off or holding a
  // lone surrogate.
  explicit TMemIniFile(const std::string& FileName);
  virtual ~TMemIniFile();
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  TIniEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TIniEncoding Value) { FEncoding = Value; }

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value);
  // Decimal, or hexadecimal after "0x"; Default for a missing key or bad text.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident,
                      int32_t Default) const;
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  // Any number but 0 is true; a text that is no number gives Default.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  // Key names of the section in file order (List is cleared first).
  void ReadSection(const std::string& Section, std::vector<std::string>& List) const;
  // Each key line of the section in file order, with its own value: one
  // pass where a ReadString per key would search the section again.
  void ReadSectionValues(const std::string& Section,
                         std::vector<std::pair<std::string, std::string>>& List) const;
  // All section names in file order (List is cleared first).
  void ReadSections(std::vector<std::string>& List) const;
  // A section without keys counts as missing.
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);
  void Clear();

  // Writes the whole content to FileName now, atomically: the old file stays
  // as it was when anything fails. Returns false on failure; LastWriteError
  // then tells why.
  bool UpdateFile();
  const TIniWriteError& LastWriteError() const { return FLastWriteError; }
  // The whole content as UpdateFile writes it.
  std::string ContentBytes() const;

protected:
  // Replacing: the caller replaces the whole content, so a file that cannot
  // be read whole is no reason to refuse.
  TMemIniFile(const std::string& FileName, bool Replacing);
  // Takes Bytes as the content of FileName, read by the caller from a
  // descriptor it judged; throws as the loading constructor does.
  void LoadBytes(const std::string& FileName, const std::string& Bytes);

  struct TIniSection {
    std::string Name;
    std::vector<std::string> Lines;     // "key=value", a ";" comment, or a line without "="
    std::vector<std::string> Comments;  // the ";" comment lines above the header
  };
  TIniSection* FindSection(const std::string& Section);
  const TIniSection* FindSection(const std::string& Section) const;

  std::vector<TIniSection> FSections;

private:
  void LoadFromBytes(const std::string& Bytes);

  std::vector<std::string> FTopComments;  // of a file that had comments and no section
  std::string FFileName;
  TIniEncoding FEncoding = TIniEncoding::teAnsi;
  TIniWriteError FLastWriteError;
};

// The suite's INI file: written back as UTF-16LE with FF FE when a writer is
// released, with section "Unicode" naming the encoding and the writing
// program. The release cannot report a failure; a caller that must know
// calls UpdateFile first and checks its result.
class TUnicodeIniFile : public TMemIniFile {
public:
  // Loads the file; releasing the object writes nothing.
  static std::unique_ptr<TUnicodeIniFile> CreateForRead(const std::string& FileName);
  // The same for the bytes of FileName, read by the caller from the
  // descriptor it judged (platform/FileTrust.h).
  static std::unique_ptr<TUnicodeIniFile> CreateFromBytes(const std::string& FileName,
                                                          const std::string& Bytes);
  // Loads the file (emptied first with ClearEntries); the file is written as
  // UTF-16LE on release.
  static std::unique_ptr<TUnicodeIniFile> CreateForWrite(const std::string& FileName,
                                                         bool ClearEntries);
  ~TUnicodeIniFile() override;

  bool ReadOnly() const { return FReadOnly; }

  // Ident=Value in section "Unicode" ("Program", "Version").
  void WriteProgramInfo(const std::string& Ident, const std::string& Value);
  // Decimal, or hexadecimal after "0x"; Default for a missing key or bad text.
  int64_t ReadInt64(const std::string& Section, const std::string& Ident, int64_t Default) const;
  void WriteInt64(const std::string& Section, const std::string& Ident, int64_t Value);
  // Removes every key of the section; the (empty) section keeps its place.
  void EraseSectionValues(const std::string& Section);

private:
  TUnicodeIniFile(const std::string& FileName, bool ReadOnly, bool Replacing);

  bool FReadOnly;
};

// One value read from or written to an INI file in a single call. The writers
// keep the encoding the file was found in (a new file is UTF-8 without a mark)
// and save at once; they return false when the file could not be written.
std::string ReadIniString(const std::string& FileName, const std::string& Section,
                          const std::string& Ident, const std::string& Default);
int32_t ReadIniInteger(const std::string& FileName, const std::string& Section,
                       const std::string& Ident, int32_t Default);
bool ReadIniBool(const std::string& FileName, const std::string& Section,
                 const std::string& Ident, bool Default);
bool WriteIniString(const std::string& FileName, const std::string& Section,
                    const std::string& Ident, const std::string& Value);
bool WriteIniInteger(const std::string& FileName, const std::string& Section,
                     const std::string& Ident, int32_t Value);
bool WriteIniBool(const std::string& FileName, const std::string& Section,
                  const std::string& Ident, bool Value);
