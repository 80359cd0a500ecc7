/*
 * Checks how passwords and commands are turned into stored text and back. The key comes from
 * unscrambling a hex constant; a text is framed with a length prefix and filler, encrypted, and
 * written as Ascii85 or hex. The tests go from the key through round trips and exact stored sizes
 * to the frame's bytes, then to texts that must be refused and stored forms that must decode to
 * nothing. Outputs are often preset to "old", so a call that left its output alone would show.
 */
#include "engine/Crypt.h"

#include <gtest/gtest.h>

#include "engine/AesLib.h"
#include "support/TestSupport.h"

namespace {

std::string ProgramKey() {
  std::string key;
  UnscrambleKey(CryptKeyHex, key);
  return key;
}

std::string Repeat(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST(CryptKeyTest, ProgramKeyChoosesAes128) {
  const std::string key = ProgramKey();
  ASSERT_FALSE(key.empty());
  EXPECT_LE(key.size(), 11u);
  // Key mode 0 names no AES size, so the constructor has to pick one; a key of at most 11 bytes
  // must give mode 1.
  EXPECT_EQ(TEncryption(key, 0, 16).KeyMode(), 1);
  EXPECT_EQ(ProgramKey(), key);
}

TEST(CryptKeyTest, BadConstantsGiveShortOrEmptyKeys) {
  const std::string hex = CryptKeyHex;
  // The bad constants are an empty one, a lone digit, a first pair that is not hex, and one cut to
  // ten digits. Ten digits are five pairs, and the result must still be under five characters.
  for (const std::string& bad : {std::string(), std::string("7"), std::string("zz") + hex.substr(2),
                                 hex.substr(0, 10)}) {
    SCOPED_TRACE(bad);
    std::string key = "old";
    UnscrambleKey(bad, key);
    EXPECT_LT(key.size(), 5u);
  }
}

TEST(CryptRoundTripTest, PasswordsAndCommandsComeBack) {
  const std::string key = ProgramKey();
  const std::string texts[] = {
      "a",
      "p@ss w0rd",
      std::string(63, 'x'),
      std::string(64, 'y'),  // the longest accepted password
      "P\xC3\xA4sswo\xCC\x88rd \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",  // non-ASCII, combining mark
      std::string("with\0nul", 8),
  };
  for (const std::string& keyUsed : {key, std::string()}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + (keyUsed.empty() ? " without key" : " with key"));
      std::string stored, back;
      ASSERT_TRUE(EncryptPassword(keyUsed, text, 64, false, stored));
      DecryptPassword(keyUsed, stored, false, back);
      EXPECT_EQ(back, text);
      ASSERT_TRUE(EncryptPasswordPadded(keyUsed, text, true, stored));
      DecryptPasswordText(keyUsed, stored, true, back);
      EXPECT_EQ(back, text);
    }
  }
  // Commands reach the two-byte prefix and its limit.
  for (size_t length : {222u, 223u, 300u, 8191u}) {
    SCOPED_TRACE(length);
    // The literal is 22 bytes long, so length / 22 + 1 copies reach past the wanted length: 222
    // needs 11 copies, 242 bytes. The four cuts fall 2, 3, 14 and 7 bytes into a copy, clear of
    // the two-byte Ä at offsets 15 and 16, so no character is split.
    const std::string command = Repeat("cp -a \"/home/u/\xC3\xA4\" /b;", length / 22 + 1).substr(0, length);
    std::string stored, back;
    ASSERT_TRUE(EncryptPasswordPadded(key, command, true, stored));
    DecryptPasswordText(key, stored, true, back);
    EXPECT_EQ(back, command);
  }
}

TEST(CryptRoundTripTest, EmptyStaysEmpty) {
  std::string stored = "old", back = "old";
  EXPECT_TRUE(EncryptPassword(ProgramKey(), "", 64, false, stored));
  EXPECT_EQ(stored, "");
  DecryptPassword(ProgramKey(), "", false, back);
  EXPECT_EQ(back, "");
  EXPECT_TRUE(EncryptPasswordPadded(ProgramKey(), "", true, stored));
  EXPECT_EQ(stored, "");
}

TEST(CryptFormTest, StoredSizes) {
  const std::string key = ProgramKey();
  struct Case {
    const char* what;
    std::string text;
    bool command;
    // Encryption adds 20 bytes to the frame. Filler brings "abc" up to 63 bytes, so 1 + 63 + 20 =
    // 84 bytes make 84 / 4 * 5 = 105 characters, as for a full 63. The ten-byte command is filled
    // to 32, and 1 + 32 + 20 = 53 bytes make 106 digits.
    size_t storedLength;
  };
  const Case cases[] = {
      // frame 64 bytes, 84 encrypted, 21 groups of five
      {"short password", "abc", false, 105},
      {"63 characters", std::string(63, 'p'), false, 105},
      // frame 65, 85 encrypted: a partial group of two characters
      {"64 characters", std::string(64, 'p'), false, 107},
      // frame 1 + 32 bytes, 53 encrypted, two digits each
      {"short command", "ls -l /tmp", true, 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string first, second;
    if (c.command) {
      ASSERT_TRUE(EncryptPasswordPadded(key, c.text, true, first));
      ASSERT_TRUE(EncryptPasswordPadded(key, c.text, true, second));
    } else {
      ASSERT_TRUE(EncryptPassword(key, c.text, 64, false, first));
      ASSERT_TRUE(EncryptPassword(key, c.text, 64, false, second));
    }
    EXPECT_EQ(first.size(), c.storedLength);
    EXPECT_NE(first, second) << "salt and filler make every stored text different";
  }
}

TEST(CryptFormTest, LengthPrefixes) {
  struct Case {
    size_t length;
    const char* prefix;
  };
  // One byte holds length + 33, so 0 gives 0x21 and 222 gives 0xFF. From 223 on the length itself
  // is stored, high byte first, 300 being 0x012C. With 8191 as the largest length that first byte
  // is at most 0x1F, below 0x21, so the first byte tells the two forms apart.
  const Case cases[] = {{0, "21"}, {1, "22"}, {222, "FF"}, {223, "00DF"}, {300, "012C"}, {8191, "1FFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string stored;
    ASSERT_TRUE(EncryptString("", std::string(c.length, 'c') + "filler", static_cast<int>(c.length),
                              true, stored));
    EXPECT_EQ(stored.substr(0, std::string(c.prefix).size()), c.prefix);
    std::string back = "old";
    DecryptString("", stored, true, back);
    EXPECT_EQ(back, std::string(c.length, 'c'));
  }
}

TEST(CryptFormTest, Ascii85AgreesWithPython) {
  if (!zvtest::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  // Frames with a group of four zero bytes, partial last groups of one to
  // three bytes, and bytes near both ends of the range.
  const std::string texts[] = {
      std::string("abc\0\0\0\0x", 8),
      std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7),
      "a", "ab", "abc", "abcd",
      std::string("\0\0\0\0\0\0\0\0\0\0\0", 11),
  };
  // The prefix byte shifts the text by one: 8 + 33 is ')', so ")abc" fills the first group and the
  // four NULs form a group of their own, which Ascii85 shortens to "z".
  for (const std::string& text : texts) {
    std::string frame = std::string(1, static_cast<char>(text.size() + 33)) + text;
    std::string stored;
    ASSERT_TRUE(EncryptString("", text, static_cast<int>(text.size()), false, stored));
    std::string hex;
    // unsigned char keeps bytes from 0x80 up positive, as they index the digit table. Hex also
    // gets NUL bytes through a command line, which could not carry them raw.
    for (unsigned char b : frame) {
      static const char d[] = "0123456789abcdef";
      hex += d[b >> 4];
      hex += d[b & 15];
    }
    const auto py = zvtest::Run("/usr/bin/python3 -c 'import base64,sys; "
                                "sys.stdout.write(base64.a85encode(bytes.fromhex(sys.argv[1])).decode())' " +
                                hex);
    ASSERT_EQ(py.exitCode, 0) << py.out;
    EXPECT_EQ(stored, py.out);
    std::string back;
    DecryptString("", stored, false, back);
    EXPECT_EQ(back, text);
  }
}

TEST(CryptRefusalTest, TextsThatCannotBeStoredWhole) {
  const std::string key = ProgramKey();
  std::string stored = "old";
  EXPECT_FALSE(EncryptPassword(key, std::string(70, 'p'), 64, false, stored));
  EXPECT_EQ(stored, "");
  // The limit counts characters, not bytes.
  EXPECT_TRUE(EncryptPassword(key, Repeat("\xC3\xA4", 64), 64, false, stored));
  EXPECT_FALSE(EncryptPassword(key, Repeat("\xC3\xA4", 65), 64, false, stored));
  EXPECT_FALSE(EncryptPasswordPadded(key, std::string(8192, 'c'), true, stored));
  EXPECT_EQ(stored, "");
  struct Case {
    size_t textLength;
    int realLength;
  };
  // A real length is refused when it is negative, beyond the text itself, or above 8191 even
  // though the text is that long.
  const Case cases[] = {{10, -1}, {10, 11}, {9000, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.realLength);
    stored = "old";
    EXPECT_FALSE(EncryptString(key, std::string(c.textLength, 't'), c.realLength, true, stored));
    EXPECT_EQ(stored, "");
  }
}

TEST(CryptCorruptTest, BadStoredTextsGiveEmptyResults) {
  const std::string key = ProgramKey();
  std::string password, command;
  ASSERT_TRUE(EncryptPassword(key, "secret", 64, false, password));
  ASSERT_TRUE(EncryptPasswordPadded(key, "rsync -a", true, command));
  std::string flipped = password;
  // The replacement stays within the Ascii85 alphabet and differs from what was there, so the text
  // still decodes and the damage has to be found in the encrypted bytes.
  flipped[50] = flipped[50] == '!' ? '"' : '!';
  std::string otherKey = key;
  otherKey[0] ^= 1;
  struct Case {
    const char* what;
    std::string key;
    std::string text;
    bool hex;
  };
  // Some entries break the text form and some the encrypted bytes; those without a key break the
  // frame. "uuuuu" is 85^5 - 1 = 4437053124, above the 32-bit limit 4294967295. "FF41" announces
  // 255 - 33 = 222 bytes and holds one; "01" is below 0x21 and lacks its second byte; "1FFF4142"
  // announces 8191 and holds two.
  const Case cases[] = {
      {"other key", otherKey, password, false},
      {"one character changed", key, flipped, false},
      {"cut short", key, password.substr(0, 60), false},
      {"only a header", key, password.substr(0, 15), false},
      {"character beyond u", key, password.substr(0, 50) + "v" + password.substr(51), false},
      {"blank inside", key, password.substr(0, 50) + " " + password.substr(51), false},
      {"z inside a group", key, password.substr(0, 52) + "z" + password.substr(53), false},
      {"lone last character", key, password + "!", false},
      {"group above 32 bits", key, "uuuuu" + password.substr(5), false},
      {"odd hex length", key, command.substr(1), true},
      {"not hex", key, "G" + command.substr(1), true},
      {"lower-case damage", key, command.substr(0, 40) + "0x" + command.substr(42), true},
      {"frame longer than data", "", "FF41", true},
      {"two-byte prefix cut", "", "01", true},
      {"two-byte prefix beyond data", "", "1FFF4142", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string back = "old";
    DecryptString(c.key, c.text, c.hex, back);
    EXPECT_EQ(back, "");
  }
}

}  // namespace
