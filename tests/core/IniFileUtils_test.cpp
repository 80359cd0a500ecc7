/*
 * Checks how ini files are read, changed in memory and written back, down to the exact bytes on
 * disk. A typical test lays down raw bytes or fills a writer, then judges the result with a fresh
 * reader or a byte comparison. A writer from CreateForWrite saves when it is released, so tests
 * hold it in an inner block, reset it or use a temporary before they look at the file. The last
 * tests cover damaged input, paths that cannot be read and folders that refuse new files.
 */
#include "core/IniFileUtils.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

#include "BuildInfo.h"
#include "core/Streams.h"
#include "support/TestSupport.h"

namespace {

using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// Text encoded by Python, the outside judge of the byte layout.
std::string PythonEncode(const std::string& utf8Text, const std::string& codec) {
  // The codec name is pasted between single quotes in the script, so it must be a plain name
  // without quotes.
  const std::string script =
      "import sys; t = sys.stdin.buffer.read().decode('utf-8'); "
      "sys.stdout.buffer.write(t.encode('" + codec + "'))";
  // The '%s' format passes the text on without a trailing newline and without reading percent
  // signs or backslashes in it. A shell argument cannot hold a NUL, so the text must not contain
  // one.
  const zvtest::CommandResult r = zvtest::Run("printf '%s' " + ShellQuote(utf8Text) +
                                              " | /usr/bin/python3 -c " + ShellQuote(script));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

// ASCII text as UTF-16LE bytes.
std::string Utf16(const std::string& ascii) {
  std::string bytes;
  // Braces build a string of two characters, the letter and a NUL as the high byte. With
  // parentheses the letter would be taken as a repeat count.
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// The names are sorted because a directory iterator promises no order. Comparing the full listing
// also reveals files left behind by a save.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- Writing -------------------------------------------------------------------

TEST(IniFileUtilsTest, WriterProducesUtf16LEWithUnicodeSection) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  const std::string file = dir / "daily.buj";
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    // Program info goes into the "Unicode" section, after the encoding marker that is already
    // there.
    ini->WriteProgramInfo("Program", "Zembra");
    ini->WriteProgramInfo("Version", ZV_VERSION_TEXT);
    // The last character lies above U+FFFF, so UTF-16 needs a surrogate pair for it. This checks
    // that the writer handles more than single 16-bit units.
    ini->WriteString("Global", "Title", "K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80");
    ini->WriteInteger("Global", "Count", -3);
    ini->WriteBool("Options", "Sync", true);
    // 5000000000 does not fit into 32 bits, so it would come back changed if the value were
    // narrowed on the way.
    ini->WriteInt64("Options", "Limit", 5000000000LL);
  }
  const std::string text = std::string("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Zembra\r\n") +
                           "Version=" + ZV_VERSION_TEXT + "\r\n\r\n" +
                           "[Global]\r\nTitle=K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"
                           "Count=-3\r\n\r\n"
                           "[Options]\r\nSync=1\r\nLimit=5000000000\r\n\r\n";
  // Python's "utf-16-le" codec writes no byte-order mark, so the mark is put in front by hand.
  const std::string expected = "\xFF\xFE" + PythonEncode(text, "utf-16-le");
  EXPECT_EQ(ReadFileBytes(file), expected);

  // Read back and written again, nothing changes.
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, false);
    EXPECT_EQ(ini->ReadString("Global", "Title", ""), "K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(ini->ReadInt64("Options", "Limit", 0), 5000000000LL);
  }
  EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST(IniFileUtilsTest, RewriteKeepsCommentsAndOrder) {
  TempDir dir;
  const std::string file = dir / "settings.ini";
  WriteFileBytes(file,
                 "; leading comment\r\n"
                 "orphan=before any section\r\n"
                 "[B]\r\n"
                 "  one = 1  \r\n"
                 "\r\n"
                 "; inner comment\r\n"
                 "two=2\r\n"
                 "\r\n"
                 "  ; about A, with=sign\r\n"
                 "[A]\r\n"
                 "x=9\r\n"
                 ";last\n");
  TMemIniFile ini(file);
  std::vector<std::string> keys;
  ini.ReadSection("A", keys);
  EXPECT_EQ(keys, std::vector<std::string>{"x"});  // a comment is no key, even with "="
  // Every key line with the value ReadString gives for it.
  std::vector<std::pair<std::string, std::string>> lines;
  // Lookups ignore case, so "b" finds [B], and blanks around key and value are gone.
  ini.ReadSectionValues("b", lines);
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"one", "1"}, {"two", "2"}}));
  for (const auto& [key, value] : lines) EXPECT_EQ(ini.ReadString("B", key, "?"), value);
  ini.WriteString("b", "ONE", "first");  // in place, the caller's spelling
  ini.WriteString("A", "y", "new");      // appended to its section
  ini.WriteString("C", "z", "");         // a new section at the end
  ini.DeleteKey("B", "two");
  ASSERT_TRUE(ini.UpdateFile());
  // The line before the first section is dropped, and so are the blanks that led the comment about
  // A. Comments stay in front of the line they preceded, and each section ends with one blank
  // line. The new key y follows ";last", which was the end of its section.
  EXPECT_EQ(ReadFileBytes(file),
            "; leading comment\r\n[B]\r\nONE=first\r\n; inner comment\r\n\r\n"
            "; about A, with=sign\r\n[A]\r\nx=9\r\n;last\r\ny=new\r\n\r\n"
            "[C]\r\nz=\r\n\r\n");
}

// A hand-written UTF-8 file taken over by a writer (as a run updates its task
// file) turns UTF-16LE and keeps its comments; only Clear drops them.
TEST(IniFileUtilsTest, WriterKeepsTheCommentsOfAHandWrittenFile) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  struct Case {
    const char* name;
    const char* handWritten;
    const char* expected;  // as text; the file is UTF-16LE
  } cases[] = {
      {"task file", "; Nightly copy \xE2\x80\x93 keep\n[Global]\n; where\nDest=/backup\n",
       "; Nightly copy \xE2\x80\x93 keep\r\n[Global]\r\n; where\r\nDest=/backup\r\nCount=1\r\n\r\n"
       "[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"},
      {"comments only", "; nothing yet\n",
       "; nothing yet\r\n[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Global]\r\nCount=1\r\n\r\n"},
  };
  // The marker section is added on opening. It therefore follows sections the file already had,
  // but comes before [Global] in the second case, where that section is created by the later
  // write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "task.buj";
    WriteFileBytes(file, c.handWritten);
    // The writer is a temporary that is released at the end of this statement, so the file is
    // complete on the next line.
    TUnicodeIniFile::CreateForWrite(file, false)->WriteInteger("Global", "Count", 1);
    EXPECT_EQ(ReadFileBytes(file), "\xFF\xFE" + PythonEncode(c.expected, "utf-16-le"));
    TUnicodeIniFile::CreateForWrite(file, true)->WriteInteger("Global", "Count", 1);
    // Opened with true, the writer drops the old content, comments included, so no semicolon is
    // left in the file.
    EXPECT_EQ(ReadFileBytes(file).find(Utf16(";")), std::string::npos);
  }
}

TEST(IniFileUtilsTest, CreateForWriteRules) {
  TempDir dir;
  const std::string file = dir / "task.buj";

  // A file of an older writer in ANSI comes back as UTF-16LE.
  WriteFileBytes(file, "[Global]\r\nTitle=caf\xE9\r\n");
  // Nothing is written by the caller here. Opening and releasing the writer is enough to convert
  // the file.
  TUnicodeIniFile::CreateForWrite(file, false).reset();
  const std::string converted = ReadFileBytes(file);
  ASSERT_EQ(converted.substr(0, 2), "\xFF\xFE");
  auto reader = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(reader->Encoding(), TIniEncoding::teUtf16LE);
  // The single byte E9 is é in Windows-1252; strings in memory are UTF-8, where it takes the two
  // bytes C3 A9.
  EXPECT_EQ(reader->ReadString("Global", "Title", ""), "caf\xC3\xA9");
  EXPECT_EQ(reader->ReadString("Unicode", "Encoding", ""), "UTF-16LE");

  // An existing encoding marker stays as it is, whatever it says.
  WriteFileBytes(file, "[Unicode]\r\nEncoding=UTF-8\r\n[Global]\r\nx=1\r\n");
  // The marker's text does not steer the output: the file becomes UTF-16LE although its marker
  // still says UTF-8.
  TUnicodeIniFile::CreateForWrite(file, false).reset();
  reader = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(reader->Encoding(), TIniEncoding::teUtf16LE);
  EXPECT_EQ(reader->ReadString("Unicode", "Encoding", ""), "UTF-8");

  // A "Unicode" section without the marker gets it added.
  WriteFileBytes(file, "[Unicode]\r\nProgram=Zembra\r\n");
  TUnicodeIniFile::CreateForWrite(file, false).reset();
  reader = TUnicodeIniFile::CreateForRead(file);
  std::vector<std::string> keys;
  reader->ReadSection("Unicode", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"Program", "Encoding"}));

  // ClearEntries leaves only the marker.
  TUnicodeIniFile::CreateForWrite(file, true).reset();
  reader = TUnicodeIniFile::CreateForRead(file);
  std::vector<std::string> sections;
  reader->ReadSections(sections);
  EXPECT_EQ(sections, std::vector<std::string>{"Unicode"});
  // ReadSection replaces the vector's content, so the two keys from the earlier call do not remain
  // in it.
  reader->ReadSection("Unicode", keys);
  EXPECT_EQ(keys, std::vector<std::string>{"Encoding"});
}

TEST(IniFileUtilsTest, EraseSectionValuesKeepsTheHeader) {
  TempDir dir;
  const std::string file = dir / "slots.ini";
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini->WriteString("Slot1", "Task", "a");
    ini->WriteString("Slot1", "Time", "b");
    ini->WriteString("Slot2", "Task", "c");
    ini->EraseSectionValues("Slot1");
    // A section counts as existing only when it has a key, so the emptied one is reported as
    // missing here while ReadSections still lists it below.
    EXPECT_FALSE(ini->SectionExists("Slot1"));
    EXPECT_TRUE(ini->SectionExists("Slot2"));
  }
  auto ini = TUnicodeIniFile::CreateForRead(file);
  std::vector<std::string> sections;
  ini->ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Unicode", "Slot1", "Slot2"}));
  const std::string bytes = ReadFileBytes(file);
  // The literal holds NUL bytes, so its length must be given: "[Slot1]" and two line ends are 11
  // characters, or 22 bytes. In \0001 the octal escape stops after three digits, which leaves a
  // NUL followed by the digit 1. The blank line directly after the header shows that no key
  // remained.
  const std::string header = std::string("[\0S\0l\0o\0t\0001\0]\0\r\0\n\0\r\0\n\0", 22);
  EXPECT_NE(bytes.find(header), std::string::npos);
}

TEST(IniFileUtilsTest, ReaderNeverWrites) {
  TempDir dir;
  const std::string file = dir / "missing.ini";
  {
    // A missing file is no error for a reader; each read simply returns the caller's default.
    auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini->ReadString("S", "K", "dflt"), "dflt");
    EXPECT_EQ(ini->ReadInteger("S", "K", 7), 7);
    EXPECT_TRUE(ini->ReadBool("S", "K", true));
    ini->WriteString("S", "K", "changed in memory only");
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  // A name that is empty loads nothing.
  auto empty = TUnicodeIniFile::CreateForRead("");
  EXPECT_EQ(empty->ReadString("S", "K", "d"), "d");
}

TEST(IniFileUtilsTest, LineBreaksAndNulNeverReachTheFileRaw) {
  TempDir dir;
  const std::string file = dir / "notes.ini";
  // Written raw, these line breaks would end the value early and turn the rest into a section
  // [Evil] with a key of its own.
  const std::string note = "line one\r\nline two\nthree\r[Evil]\r\nInjected=1";
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini->WriteString("Notes", "Text", note);
    // Section and key names need the same protection as values, and they come back with their line
    // breaks intact.
    ini->WriteString("Sec\ntion", "Key\r\n", "v");
    // The length of 12 keeps the NUL and the text behind it in the string. The value is stored
    // only up to the NUL, so "before" is what comes back.
    ini->WriteString("Notes", "Cut", std::string("before\0after", 12));
  }
  auto ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini->ReadString("Notes", "Text", ""), note);
  EXPECT_EQ(ini->ReadString("Notes", "Injected", "none"), "none");
  EXPECT_FALSE(ini->SectionExists("Evil"));
  EXPECT_EQ(ini->ReadString("Sec\ntion", "Key\r\n", ""), "v");
  EXPECT_EQ(ini->ReadString("Notes", "Cut", ""), "before");
  std::vector<std::string> sections;
  ini->ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Unicode", "Notes", "Sec\ntion"}));
}

// --- Reading -------------------------------------------------------------------

TEST(IniFileUtilsTest, ReadsEveryEncodingFromOutsideTools) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  // These characters all exist in Windows-1252 too, so one text can serve every encoding in the
  // table.
  const std::string value = "K\xC3\xA4se \xE2\x80\x93 \xE2\x82\xAC";  // Käse – €
  const std::string text = "[Global]\r\nTitle=" + value + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    TIniEncoding encoding;
  };
  // Without a byte-order mark, UTF-8 and Windows-1252 bytes are both reported as teAnsi, yet both
  // must give the right value. The big-endian codec adds no mark, so that case puts U+FEFF in
  // front of the text itself.
  const Case cases[] = {
      // Python's "utf-16" puts the byte-order mark first, in this machine's order.
      {"utf-16", PythonEncode(text, "utf-16"), TIniEncoding::teUtf16LE},
      {"utf-16-be", PythonEncode("\xEF\xBB\xBF" + text, "utf-16-be"), TIniEncoding::teUtf16BE},
      {"utf-8-sig", PythonEncode(text, "utf-8-sig"), TIniEncoding::teUtf8},
      {"utf-8", text, TIniEncoding::teAnsi},
      {"cp1252", PythonEncode(text, "cp1252"), TIniEncoding::teAnsi},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / (std::string(c.name) + ".ini");
    WriteFileBytes(file, c.bytes);
    {
      TMemIniFile ini(file);
      EXPECT_EQ(ini.Encoding(), c.encoding);
      EXPECT_EQ(ini.ReadString("global", "TITLE", ""), value);
    }
    // The one-call writer keeps the encoding the file was found in.
    ASSERT_TRUE(WriteIniString(file, "Global", "Extra", "\xC3\xBC"));
    // A second load shows that the old value and the added ü both survived, which requires the
    // writer to encode them in a way the loader decodes again.
    TMemIniFile again(file);
    EXPECT_EQ(again.Encoding(), c.encoding);
    EXPECT_EQ(again.ReadString("Global", "Title", ""), value);
    EXPECT_EQ(again.ReadString("Global", "Extra", ""), "\xC3\xBC");
  }
}

TEST(IniFileUtilsTest, LoadingRules) {
  TempDir dir;
  const std::string file = dir / "rules.ini";
  // The text mixes line ends on purpose: \n, \r\n and, after the first key, a lone \r that must
  // end the line as well.
  std::string bytes = "top=dropped\n"
                                   "  [ Spaced ]  \n"
                                   "\tkey\t=\t value with  inner  blanks \t\r"
                                   "no equals sign\r\n"
                                   "a=b=c\r\n"
                                   "dup=first\n"
                                   "DUP=second\n"
                                   ";x=commented\n"
                                   "[Twice]\n"
                                   "k=1\n"
                                   "[twice]\n"
                                   "k=2\n"
                                   "only=in second\n"
                                   "[\xC3\x84rger]\n"
                                   "\xC3\xA4=umlaut\n"
                                   "[Empty]\n"
                                   "[Cut]\n"
                                   "x=1\n";
  WriteFileBytes(file, bytes);
  TMemIniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // A line is split at its first equals sign, so a=b=c gives the value b=c. Blanks are trimmed at
  // the ends but kept inside a value, the first of two equal keys wins, and ignoring case also
  // covers letters such as Ä and ä.
  const Case cases[] = {
      {"Spaced", "key", "value with  inner  blanks"},
      {"Spaced", "a", "b=c"},
      {"Spaced", "dup", "first"},
      {"Spaced", "x", "-"},
      {"Twice", "k", "1"},
      {"Twice", "only", "-"},  // lookups find the first section only
      {"\xC3\xA4RGER", "\xC3\x84", "umlaut"},
      {"Cut", "x", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.expected) << c.section << "/" << c.key;
  }
  std::vector<std::string> list;
  // Listing differs from looking up: both "Twice" and "twice" are listed, and so is [Empty],
  // although values are found only in the first of two equal sections.
  ini.ReadSections(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Spaced", "Twice", "twice", "\xC3\x84rger", "Empty",
                                            "Cut"}));
  // The repeated key is listed in both spellings, while ReadString returns only the value of the
  // first.
  ini.ReadSection("spaced", list);
  EXPECT_EQ(list, (std::vector<std::string>{"key", "a", "dup", "DUP"}));
  EXPECT_FALSE(ini.SectionExists("Empty"));
  // The line "top=dropped" stands before any header, so it is lost and creates no section.
  EXPECT_FALSE(ini.SectionExists("Top"));
  EXPECT_TRUE(ini.ValueExists("SPACED", "Dup"));
  EXPECT_FALSE(ini.ValueExists("Spaced", "no equals sign"));
}

TEST(IniFileUtilsTest, NumbersAndBooleans) {
  TempDir dir;
  const std::string file = dir / "numbers.ini";
  struct Case {
    const char* text;
    int64_t int64;
    int32_t int32;
    bool boolean;  // read with the default true
  };
  // The two defaults differ from each other and from every number in the table, so a refused text
  // cannot be mistaken for a parsed one.
  constexpr int64_t kD64 = -99;
  constexpr int32_t kD32 = -98;
  // The whole text must be a number, so "12abc" and "- 1" give the default. Decimal numbers must
  // fit the signed type: 2147483648 is refused for 32 bits. Hex digits are taken as a bit pattern:
  // 0xFFFFFFFF is 4294967295 in 64 bits but -1 in 32, and 17 digits are too many for either. For
  // booleans, 0 is false, other numbers are true, and text that is no number gives the default.
  const Case cases[] = {
      {"0x1F", 31, 31, true},
      {"0X1f", 31, 31, true},
      {"0x", kD64, kD32, true},
      {"12abc", kD64, kD32, true},
      {"", kD64, kD32, true},
      {"-5", -5, -5, true},
      {"+7", 7, 7, true},
      {"0", 0, 0, false},
      {"2", 2, 2, true},
      {"yes", kD64, kD32, true},
      {"- 1", kD64, kD32, true},
      {"0xFFFFFFFF", 0xFFFFFFFFLL, -1, true},
      {"2147483648", 2147483648LL, kD32, true},
      {"-2147483648", -2147483648LL, INT32_MIN, true},
      {"9223372036854775807", INT64_MAX, kD32, true},
      {"9223372036854775808", kD64, kD32, true},
      {"-9223372036854775808", INT64_MIN, kD32, true},
      {"0x8000000000000000", INT64_MIN, kD32, true},
      {"0x10000000000000000", kD64, kD32, true},
  };
  {
    auto ini = TUnicodeIniFile::CreateForWrite(file, true);
    for (size_t i = 0; i < std::size(cases); ++i) {
      ini->WriteString("N", "k" + std::to_string(i), cases[i].text);
    }
  }
  auto ini = TUnicodeIniFile::CreateForRead(file);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i);
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(ini->ReadInt64("N", key, kD64), cases[i].int64);
    EXPECT_EQ(ini->ReadInteger("N", key, kD32), cases[i].int32);
    EXPECT_EQ(ini->ReadBool("N", key, true), cases[i].boolean);
  }
  // The reads above all pass true as the default; this absent key shows that false is handed back
  // just as well.
  EXPECT_FALSE(ini->ReadBool("N", "yes-word", false));
}

// --- One-call helpers ----------------------------------------------------------

TEST(IniFileUtilsTest, OneCallHelpers) {
  TempDir dir;
  const std::string file = dir / "new.ini";
  ASSERT_TRUE(WriteIniInteger(file, "Main", "Width", 640));
  // A new file has no byte-order mark.
  EXPECT_EQ(ReadFileBytes(file), "[Main]\r\nWidth=640\r\n\r\n");
  ASSERT_TRUE(WriteIniBool(file, "Main", "Max", true));
  // Section and key are matched without regard to case. The key takes the caller's spelling and
  // keeps its place before Max, while the header stays [Main].
  ASSERT_TRUE(WriteIniString(file, "main", "width", "800"));
  EXPECT_EQ(ReadFileBytes(file), "[Main]\r\nwidth=800\r\nMax=1\r\n\r\n");
  EXPECT_EQ(ReadIniInteger(file, "MAIN", "WIDTH", 0), 800);
  EXPECT_TRUE(ReadIniBool(file, "Main", "Max", false));
  EXPECT_EQ(ReadIniString(file, "Main", "None", "d"), "d");
  // Reading an absent file gives the default and must not create the file.
  EXPECT_EQ(ReadIniString(dir / "absent.ini", "Main", "Width", "d"), "d");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
}

// --- Failures ------------------------------------------------------------------

TEST(IniFileUtilsTest, UnreadableFileIsAnOpenError) {
  TempDir dir;
  const std::string folder = dir / "a-folder.ini";
  // A folder under the file's name exists but cannot be read as a file, which fails for root as
  // well.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  try {
    TUnicodeIniFile::CreateForRead(folder);
    FAIL() << "no error";
  } catch (const EStreamError& e) {
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // message begins with the given text.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + folder + "\". ", 0), 0u)
        << e.what();
    EXPECT_NE(e.ErrorCode, 0u);
  }
  // The one-call helpers do not let the open error out: reading falls back to the default and
  // writing returns false.
  EXPECT_EQ(ReadIniString(folder, "S", "K", "d"), "d");
  EXPECT_FALSE(WriteIniString(folder, "S", "K", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Root reads a file without read permission.
  if (!zvtest::RunAsNobody(dir.path())) return;
  const std::string file = dir / "locked.ini";
  WriteFileBytes(file, "[S]\r\nK=old\r\nOther=kept\r\n");
  // Mode 0200 allows writing but not reading. A writer that took the failed read for an empty file
  // could still write, and the key Other would be lost.
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  // The one-call writer must not replace a file it could not read.
  EXPECT_FALSE(WriteIniString(file, "S", "K", "new"));
  // The test itself needs read permission again before it can compare the bytes.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\nK=old\r\nOther=kept\r\n");
}

// A file that cannot be read whole is no file with fewer keys: every reader
// refuses it, and no writer that keeps its other values replaces it.
TEST(IniFileUtilsTest, AFileThatCannotBeReadWholeIsAnOpenError) {
  TempDir dir;
  const std::string text = "[Cleanup]\r\nEmptyDirs=1\r\nFilterMode=1\r\n";
  const std::string utf16 = "\xFF\xFE" + Utf16(text);
  std::string utf16be = "\xFE\xFF";
  // Each byte pair is swapped to get big-endian order. The loop starts at 2 because the mark was
  // already written above in its own order.
  for (size_t i = 2; i < utf16.size(); i += 2) utf16be += std::string{utf16[i + 1], utf16[i]};
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // empty: the file reads
  };
  // Cutting one byte or three leaves half a 16-bit unit at the end. The bytes 3D D8 are the high
  // surrogate D83D, which is valid only with a low one behind it, as in the case with the pair.
  // Byte 81 has no character in Windows-1252, and the file must load all the same.
  const Case cases[] = {
      {"ANSI with a NUL", std::string("[Cleanup]\r\nEmptyDirs=1") + '\0' + "\r\nFilterMode=1\r\n",
       "NUL character"},
      {"UTF-8 with a NUL", "\xEF\xBB\xBF[Cleanup]\r\nEmptyDirs=1\r\nFilterMode=1\r\n" + std::string(1, '\0'),
       "NUL character"},
      {"UTF-16LE cut off", utf16.substr(0, utf16.size() - 1), "middle of a character"},
      {"UTF-16BE cut off", utf16be.substr(0, utf16be.size() - 3), "middle of a character"},
      {"UTF-16LE with a NUL", "\xFF\xFE" + Utf16("[Cleanup]\r\nEmptyDirs=1") +
                                  std::string(2, '\0') + Utf16("\r\nFilterMode=1\r\n"),
       "NUL character"},
      {"UTF-16LE with a lone surrogate",
       "\xFF\xFE" + Utf16("[Cleanup]\r\nNote=") + "\x3D\xD8" + Utf16("\r\nFilterMode=1\r\n"),
       "cannot be decoded"},
      {"UTF-16LE ending in a high surrogate", utf16 + "\x3D\xD8", "cannot be decoded"},
      {"UTF-16LE with a pair", "\xFF\xFE" + Utf16("[Cleanup]\r\nNote=") + std::string("\x3D\xD8\x00\xDE", 4) +
                                   Utf16("\r\nFilterMode=1\r\n"),
       ""},
      {"UTF-16BE", utf16be, ""},
      {"Windows-1252", "[Cleanup]\r\nNote=\xE4\x81\r\nFilterMode=1\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "task.cuj";
    WriteFileBytes(file, c.bytes);
    if (*c.reason == '\0') {
      // FilterMode is the last key in these files, so reading 1 shows that loading went through to
      // the end.
      EXPECT_EQ(TUnicodeIniFile::CreateForRead(file)->ReadInteger("Cleanup", "FilterMode", 0), 1);
      continue;
    }
    try {
      TUnicodeIniFile::CreateForRead(file);
      // FAIL would return from the test here; ADD_FAILURE notes the error and lets the remaining
      // cases run.
      ADD_FAILURE() << "read in part";
    } catch (const EStreamError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + file + "\". ", 0), 0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_NE(e.ErrorCode, 0u);
    }
    // A writer that keeps the old values has to load them first, so it throws like the reader. The
    // one-call writer returns false instead, and the file must stay the same byte for byte.
    EXPECT_THROW(TUnicodeIniFile::CreateForWrite(file, false), EStreamError);
    EXPECT_EQ(ReadIniString(file, "Cleanup", "FilterMode", "d"), "d");
    EXPECT_FALSE(WriteIniString(file, "Cleanup", "FilterMode", "2"));
    EXPECT_EQ(ReadFileBytes(file), c.bytes);
    // A writer of a whole new content does not need the old one.
    {
      std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(file, true);
      ini->WriteInteger("Cleanup", "FilterMode", 2);
      // A failed save at release goes unreported, so the file is saved explicitly here and the
      // result is checked.
      ASSERT_TRUE(ini->UpdateFile());
    }
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(file)->ReadInteger("Cleanup", "FilterMode", 0), 2);
  }
}

// A folder that refuses new files: read-only by its mode, or, for root, whom
// modes do not stop, a read-only mount.
class ReadOnlyFolder {
public:
  // The folder starts out writable so that a test can put its files in before calling Lock. For
  // root a small tmpfs is mounted over it, and those files then live on that mount.
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0755);
    if (zvtest::IsRoot()) {
      mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
  }
  // A mount point cannot be removed, so the unmount must come before the temporary folder is
  // deleted. Declare this object after the TempDir, so that it is destroyed first.
  ~ReadOnlyFolder() {
    if (mounted_) umount(path_.c_str());
  }
  // Without the mount, root could still write to a folder locked by its mode, and the test would
  // prove nothing.
  bool usable() const { return !zvtest::IsRoot() || mounted_; }
  void Lock() {
    if (mounted_) {
      // A remount changes the flags of the existing tmpfs and keeps its content, so files written
      // earlier can still be read.
      mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m");
    } else {
      chmod(path_.c_str(), 0555);
    }
  }

private:
  std::string path_;
  // Set only in the constructor; it decides whether Lock works through the mount or the mode, and
  // whether there is anything to unmount.
  bool mounted_ = false;
};

TEST(IniFileUtilsTest, SaveErrorLeavesOldFileUntouched) {
  TempDir dir;
  ReadOnlyFolder folder(dir / "ro");
  if (!folder.usable()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string file = dir / "ro/task.buj";
  WriteFileBytes(file, "[Global]\r\nTitle=old\r\n");
  folder.Lock();

  // Opening succeeds because the file can still be read; only the save is refused.
  auto ini = TUnicodeIniFile::CreateForWrite(file, false);
  ini->WriteString("Global", "Title", "new");
  // UpdateFile reports the failure by its result and leaves the details in LastWriteError, without
  // throwing.
  EXPECT_FALSE(ini->UpdateFile());
  EXPECT_NE(ini->LastWriteError().Code, 0u);
  EXPECT_EQ(ini->LastWriteError().Message, "Error writing to \"" + file + "\"");
  ini.reset();  // the release fails as well, quietly

  EXPECT_FALSE(WriteIniString(file, "Global", "Title", "newer"));
  EXPECT_EQ(ReadFileBytes(file), "[Global]\r\nTitle=old\r\n");
  // The listing shows that the failed saves left no extra file next to the old one.
  EXPECT_EQ(FolderEntries(dir / "ro"), std::vector<std::string>{"task.buj"});
}

TEST(IniFileUtilsTest, ReplacingKeepsModeAndLinks) {
  TempDir dir;
  const std::string target = dir / "real.ini";
  const std::string link = dir / "link.ini";
  WriteFileBytes(target, "[S]\r\nK=1\r\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The link's target is relative and is resolved from the link's own folder, so it points at the
  // file beside it.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

  ASSERT_TRUE(WriteIniString(link, "S", "K", "2"));
  struct stat st;
  // lstat looks at the link itself and stat at the file behind it. Together they show that the
  // save went through the link and did not put a plain file in its place.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask removes the file type and leaves the permission bits. 0640 differs from the 0600 of a
  // new file, so it must have been taken over from the replaced one.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadIniString(target, "S", "K", ""), "2");

  // A new file may hold stored passwords: only its owner reads it.
  const std::string fresh = dir / "fresh.ini";
  ASSERT_TRUE(WriteIniString(fresh, "S", "K", "v"));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::vector<std::string>{"fresh.ini", "link.ini", "real.ini"}));
}

}  // namespace
