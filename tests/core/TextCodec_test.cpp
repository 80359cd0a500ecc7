#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

std::string AllHighBytes() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Python's codecs are the outside judge of the code-page tables. Bytes that
// Windows-1252 leaves undefined stand for the C1 control of the same number.
std::string PythonDecode(const std::string& codec) {
  const std::string script =
      "import sys\n"
      "out = ''.join(bytes([b]).decode('" + codec + "', errors='ignore') or chr(b)"
      " for b in range(0x80, 0x100))\n"
      "sys.stdout.buffer.write(out.encode('utf-8'))\n";
  const zvtest::CommandResult r = zvtest::Run("/usr/bin/python3 -c " + zvtest::ShellQuote(script));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.out;
}

TEST(TextCodecTest, CodePageTablesAgreeWithPython) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  EXPECT_EQ(Windows1252ToUtf8(AllHighBytes()), PythonDecode("cp1252"));
  EXPECT_EQ(Cp437ToUtf8(AllHighBytes()), PythonDecode("cp437"));
}

TEST(TextCodecTest, CodePagesRoundTripEveryByte) {
  std::string all;
  for (int b = 0; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  std::string back;
  EXPECT_TRUE(Utf8ToWindows1252(Windows1252ToUtf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_TRUE(Utf8ToCp437(Cp437ToUtf8(all), back));
  EXPECT_EQ(back, all);
}

TEST(TextCodecTest, UnrepresentableCharactersAreReported) {
  struct Case {
    const char* text;
    bool win1252Ok;
    const char* win1252;
    bool cp437Ok;
    const char* cp437;
  };
  const Case cases[] = {
      {"plain.txt", true, "plain.txt", true, "plain.txt"},
      {"\xC3\xA4rger", true, "\xE4rger", true, "\x84rger"},          // ärger
      {"\xE2\x82\xAC 5", true, "\x80 5", false, "? 5"},               // € 5
      {"\xE2\x95\x94x", false, "?x", true, "\xC9x"},                  // ╔x
      {"\xE6\x97\xA5\xE6\x9C\xAC", false, "??", false, "??"},         // 日本
      {"\xF0\x9F\x98\x80", false, "?", false, "?"},                   // an emoji
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Utf8ToWindows1252(c.text, out), c.win1252Ok) << c.text;
    EXPECT_EQ(out, c.win1252) << c.text;
    EXPECT_EQ(Utf8ToCp437(c.text, out), c.cp437Ok) << c.text;
    EXPECT_EQ(out, c.cp437) << c.text;
  }
}

TEST(TextCodecTest, Utf16MatchesPythonAndBack) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  // ASCII, Latin-1, the BMP beyond it and a character that needs a surrogate pair.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const zvtest::CommandResult r = zvtest::Run(
      "/usr/bin/python3 -c " +
      zvtest::ShellQuote("import sys; sys.stdout.buffer.write('a\\u00e9\\u20ac\\U0001F600z'"
                         ".encode('utf-16-le'))"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Utf8ToUtf16LE(text), r.out);
  EXPECT_EQ(Utf16LEToUtf8(r.out), text);

  std::string bigEndian = r.out;
  for (size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
  EXPECT_EQ(Utf16BEToUtf8(bigEndian), text);
}

TEST(TextCodecTest, BrokenInputDecodesToReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {std::string("a\0", 2) + "\x3D", "a" + fffd},                  // odd last byte
      {std::string("\x00\xD8\x41\x00", 4), fffd + "A"},              // lone high surrogate
      {std::string("\x41\x00\x00\xDC", 4), "A" + fffd},              // lone low surrogate
      {std::string("\x00\xD8", 2), fffd},                            // high surrogate at the end
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16LEToUtf8(c.bytes), c.utf8);

  // Each bad byte of ill-formed UTF-8 becomes one U+FFFD in UTF-16.
  EXPECT_EQ(Utf8ToUtf16LE("a\xFF" "b"), std::string("a\0\xFD\xFF" "b\0", 6));
}

TEST(TextCodecTest, ValidUtf8) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"caf\xC3\xA9", true},
      {"\xEF\xBF\xBD", true},            // U+FFFD itself is a character
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"caf\xE9", false},                // Windows-1252 é
      {"\xC0\x80", false},               // overlong NUL
      {"\xE0\x80\xAF", false},           // overlong "/"
      {"\xED\xA0\x80", false},           // surrogate
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xE2\x82", false},               // cut short
      {"\x80", false},                   // lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextCodecTest, AnsiTextIsUtf8WhenValidElseWindows1252) {
  EXPECT_EQ(AnsiToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

}  // namespace
