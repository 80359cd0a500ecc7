/*
 * Checks how a packed error code and up to two file names become one line of text. Tables pair
 * codes with complete messages, and the function that picks the file by itself is compared with a
 * direct call given the expected name. The last test compiles a small catalog and switches the
 * language for the whole process, so it must switch back before it ends.
 */
#include "core/CopyErrors.h"

#include <gtest/gtest.h>

#include "platform/SysErrors.h"

#include <cstring>
#include <filesystem>

#include "core/Translate.h"
#include "support/TestSupport.h"

namespace {

struct TextCase {
  // The low byte is the kind of error, bits 8-11 the severity and bits 12-15 the origin. 0x1105 is
  // severity 1 ("Error - "), origin 1 ("Copy") and kind 5 ("Could not write to file").
  TFileErrorCode code;
  const char* name1;
  const char* name2;
  std::string expected;
};

TEST(CopyErrorText, ComposesSeverityKindNamesAndOrigin) {
  // The second name shows only beside a first one: 0x105 with just "dst" yields no name at all. An
  // unknown kind is reported with its severity bits still in the number, so 0x127 prints as
  // $00000127.
  const TextCase cases[] = {
      {128, "", "", "Terminated by user"},
      {0x2080, "a.txt", "", "Terminated by user: \"a.txt\" (-> gzip)"},
      {0x127, "", "", "Error - Unknown error code ($00000127)"},
      {0xFF, "", "", "Unknown error code ($000000FF)"},
      {0x4005, "", "", "Could not write to file (-> Zip)"},
      {0x1105, "src", "", "Error - Could not write to file: \"src\" (-> Copy)"},
      {0x1105, "src", "dst", "Error - Could not write to file: \"src\" (dst) (-> Copy)"},
      {0x30E, "a", "b", "Error(2) - File not found: \"a\" (b)"},
      {0x105, "", "dst", "Error - Could not write to file"},
      {0x206, "a", "", "Warning - Attributes could not be set: \"a\""},
      {0x7128, "", "", "Error - Invalid zip format (-> Unzip)"},
      {0x6109, "x", "", "Error - Corrupt file: \"x\" (-> Decrypt)"},
      {0x5000 | 0x10A, "x", "", "Error - Encryption failed: \"x\" (-> Encrypt)"},
      {0x3000 | 0x108, "x", "", "Error - Illegal file header: \"x\" (-> gunzip)"},
      // Severity and origin outside the tables contribute nothing; bits
      // 16-31 are not part of the text.
      {0x8405, "a", "", "Could not write to file: \"a\""},
      {0xABCD0105, "a", "", "Error - Could not write to file: \"a\""},
      // Names are arguments, never patterns.
      {0x102, "100%s.txt", "%d", "Error - Could not open file: \"100%s.txt\" (%d)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CopyErrorText(c.code, c.name1, c.name2), c.expected) << std::hex << c.code;
}

TEST(CopyErrorText, KindZeroIsTheSystemTextOfSuccess) {
  EXPECT_EQ(CopyErrorText(0x100, "", ""), SysErrorMessage(0));
  EXPECT_EQ(CopyErrorText(0x1000, "a", ""), SysErrorMessage(0) + ": \"a\" (-> Copy)");
}

TEST(CopyErrorTextFor, NamesTheFileTheFailureConcerns) {
  // The kind picks the name, whatever the severity or origin: 5, 0x105 and 0x1105 all name the
  // destination, 0x10E and 0x30E both the source.
  const struct {
    TFileErrorCode code;
    const char* name;
  } cases[] = {
      {5, "dst"},      {0x105, "dst"},  {0x1105, "dst"}, {0x101, "dst"},  {0x106, "dst"},
      {0x206, "dst"},  {0x20F, "dst"},  {0x213, "dst"},  {0x225, "dst"},  {0x107, "dst"},
      {0x116, "dst"},  {0x10D, "dst"},  {0x114, "dst"},  {0x117, "dst"},  {0x123, "dst"},
      {0x4119, "dst"},
      {0x102, "src"},  {0x104, "src"},  {0x10E, "src"},  {0x30E, "src"},  {0x115, "src"},
      {0x11E, "src"},  {128, "src"},    {0x10B, "src"},
  };
  for (const auto& c : cases) {
    std::string text = CopyErrorTextFor("src", "dst", c.code);
    EXPECT_EQ(text, CopyErrorText(c.code, c.name, "")) << std::hex << c.code;
  }
}

// A translation may contain "%" (a German "100%ig", a French "%d"); the
// message must come through as it stands.
TEST(CopyErrorText, PercentInATranslatedMessageIsKept) {
  if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  zvtest::TempDir dir;
  ASSERT_EQ(zvtest::CompileCatalog(dir.path(), "de", "zembra",
                                   "msgid \"Could not write to file\"\nmsgstr \"Schreiben zu 100%s fehlgeschlagen\"\n\n"
                                   "msgid \"Error - \"\nmsgstr \"Fehler - \"\n\n"
                                   "msgid \"Copy\"\nmsgstr \"Kopie\"\n"),
            "");
  BindTextDomain(kZvTextDomain, dir.path());
  UseLanguage("de");
  std::string text = CopyErrorText(0x1105, "a.doc", "");
  // Switched back before the check, so later tests in this process get the untranslated texts.
  UseLanguage("");
  EXPECT_EQ(text, "Fehler - Schreiben zu 100%s fehlgeschlagen: \"a.doc\" (-> Kopie)");
}

}  // namespace
