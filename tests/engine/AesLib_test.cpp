/*
 * Encrypts and decrypts streams with TEncryption and holds the results against a Python reference,
 * the openssl tool and the class itself. A stream is a salt of 4 + 4 * mode bytes, a 2-byte
 * verifier, the data at its own length and a 10-byte code; the sizes and offsets in the tests
 * follow from that. Encrypt and Decrypt carry whole streams between strings, subclasses override
 * NewSalt to make salts predictable, and TFailingStream breaks a stream off at a chosen byte.
 * Callers that work piece by piece keep the order header, blocks, trailer, because the key stream
 * and the code run on from call to call.
 */
#include "engine/AesLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/WorkerTestUtil.h"
#include "support/TestSupport.h"

namespace {

using zvtest::Hex;
using zvtest::RandomBytes;

// Salts repeat Pattern so that streams are reproducible.
class TFixedSaltEncryption : public TEncryption {
public:
  // Pattern must not be empty, since NewSalt takes the index modulo its size.
  TFixedSaltEncryption(const std::string& Password, int Mode, int BufSize, std::string Pattern)
      : TEncryption(Password, Mode, BufSize), FPattern(std::move(Pattern)) {}

protected:
  // A short pattern is repeated to fill the salt: "salt" in mode 3 fills 16 bytes by going round
  // four times.
  bool NewSalt(uint8_t* Salt, size_t Length) override {
    for (size_t i = 0; i < Length; ++i) Salt[i] = static_cast<uint8_t>(FPattern[i % FPattern.size()]);
    return true;
  }

private:
  std::string FPattern;
};

std::string FromHex(const std::string& Hex) {
  std::string out;
  // Testing i + 1 keeps each pair inside the string, so a single digit left at the end is dropped
  // and an empty string gives an empty result.
  for (size_t i = 0; i + 1 < Hex.size(); i += 2)
    out += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

// The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
// After a failure the caller still gets whatever had been written.
std::string Encrypt(TEncryption& Crypt, const std::string& Plain) {
  TMemoryStream source(Plain);
  TMemoryStream dest;
  EXPECT_EQ(Crypt.EncryptStreamEx(source, dest, false, nullptr), orOk);
  return dest.ToString();
}

// Hands the result back unchecked, so that tests can ask for failures too. Plain is set in either
// case and after an error holds whatever reached dest before it.
TOpResult Decrypt(TEncryption& Crypt, const std::string& Cipher, std::string& Plain) {
  TMemoryStream source(Cipher);
  TMemoryStream dest;
  // The length passed covers the whole stream, header and code included, not just the data.
  const TOpResult r = Crypt.DecryptStreamEx(source, &dest, source.GetSize(), false, nullptr);
  Plain = dest.ToString();
  return r;
}

// A memory stream that fails once FailAt bytes have gone through it.
class TFailingStream : public TMemoryStream {
public:
  explicit TFailingStream(int64_t FailAt, std::string Bytes = {})
      : TMemoryStream(std::move(Bytes)), FFailAt(FailAt) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // The check comes before the transfer, so a call that would cross the limit moves no bytes at
    // all.
    Pass(Count);
    return TMemoryStream::Read(Buffer, Count);
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    Pass(Count);
    return TMemoryStream::Write(Buffer, Count);
  }

private:
  void Pass(int64_t Count) {
    // Reaching FFailAt exactly still passes; only going beyond it throws. With a limit of 0 the
    // first call for one byte or more fails. Requested bytes are counted, not those a short read
    // really delivers.
    if (FDone + Count > FFailAt) throw EStreamError("device gone", 31);
    FDone += Count;
  }
  int64_t FFailAt;
  int64_t FDone = 0;
};

class AesLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    if (!zvtest::HavePythonReference()) GTEST_SKIP() << "python3 missing";
  }
  zvtest::CommandResult Reference(const std::string& Args) { return zvtest::AesReference(Args); }
  zvtest::TempDir FDir;
};

TEST_F(AesLibTest, StreamsDecryptWithIndependentReader) {
  struct Case {
    int mode;
    int bufSize;
    size_t length;
    const char* password;
  };
  const Case cases[] = {
      {1, 4096, 0, "secret"},                         // empty data: header and code only
      {1, 16, 1, "secret"},                           // one byte, a partly used block
      {2, 7, 100, "Kennwort \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC"},  // UTF-8 bytes enter the key
      {3, 4096, 65537, "a much longer pass phrase for AES-256"},
      {1, 1 << 16, 200000, ""},                       // several passes of the key stream
      {2, 1000, 16000, "x"},                          // block sizes that divide the data
  };
  // The files in FDir are shared by the cases of one test and overwritten each time round.
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " length " + std::to_string(c.length));
    // The mode doubles as the seed, so a failing case can be repeated with the same data.
    const std::string plain = RandomBytes(c.length, c.mode);
    TEncryption crypt(c.password, c.mode, c.bufSize);
    const std::string cipher = Encrypt(crypt, plain);
    // Data is not padded to whole cipher blocks: the empty case in mode 1 gives 0 + 10 + 10 = 20
    // bytes, the one-byte case 21.
    EXPECT_EQ(cipher.size(), plain.size() + crypt.GetHeaderSize() + crypt.GetTrailerSize());
    zvtest::WriteFileBytes(FDir / "cipher", cipher);
    // The password travels as hex digits, so UTF-8 bytes and the empty password pass through the
    // shell unchanged.
    const auto r =
        Reference("dec " + std::to_string(c.mode) + " '" + Hex(c.password) + "' " +
                  zvtest::ShellQuote(FDir / "cipher") + " " + zvtest::ShellQuote(FDir / "plain"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(zvtest::ReadFileBytes(FDir / "plain"), plain);
  }
}

TEST_F(AesLibTest, IndependentWriterStreamsDecrypt) {
  struct Case {
    int mode;
    size_t length;
  };
  const Case cases[] = {{1, 0}, {2, 33}, {3, 5000}};
  const std::string password = "p\xC3\xA4ss";
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const std::string plain = RandomBytes(c.length, 7);
    zvtest::WriteFileBytes(FDir / "plain", plain);
    // The salt is chosen here and must have the length the mode asks for: 8, 12 or 16 bytes for
    // modes 1, 2 and 3.
    const std::string salt = RandomBytes(4 + 4 * c.mode, 9);
    const auto r = Reference("enc " + std::to_string(c.mode) + " '" + Hex(password) + "' " +
                             zvtest::ShellQuote(FDir / "plain") + " " +
                             zvtest::ShellQuote(FDir / "cipher") + " " + Hex(salt));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    TEncryption crypt(password, c.mode, 64);
    std::string back;
    EXPECT_EQ(Decrypt(crypt, zvtest::ReadFileBytes(FDir / "cipher"), back), orOk);
    EXPECT_EQ(back, plain);
  }
}

// Derivation, counter blocks and code checked against the openssl tool.
TEST(AesLibVectorTest, MatchesOpensslKdfAndEcb) {
  if (!zvtest::HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
  zvtest::TempDir dir;
  // Exactly the 8 bytes that mode 1 needs, so the pattern is used once. It must equal the hexsalt
  // given to openssl below.
  const std::string salt = FromHex("0001020304050607");
  const std::string plain = "The quick brown fox jumps over the lazy dog";  // 43 bytes, 3 blocks
  TFixedSaltEncryption crypt("zembra-test", 1, 4096, salt);
  const std::string cipher = Encrypt(crypt, plain);
  ASSERT_EQ(cipher.size(), 8 + 2 + plain.size() + 10);
  EXPECT_EQ(cipher.substr(0, 8), salt);

  // 34 bytes are the three derived parts in a row: 16 for the cipher key, 16 for the key of the
  // code and 2 for the verifier.
  const auto kdf = zvtest::Run(
      "openssl kdf -keylen 34 -kdfopt digest:SHA1 -kdfopt pass:zembra-test "
      "-kdfopt hexsalt:0001020304050607 -kdfopt iter:1000 PBKDF2");
  ASSERT_EQ(kdf.exitCode, 0) << kdf.out;
  std::string derivedHex;
  // Keeps the hex digits only, which drops the separators and the line end that openssl prints.
  for (char c : kdf.out)
    if (std::isxdigit(static_cast<unsigned char>(c))) derivedHex += c;
  const std::string derived = FromHex(derivedHex);
  ASSERT_EQ(derived.size(), 34u);
  EXPECT_EQ(cipher.substr(8, 2), derived.substr(32, 2)) << "verifier";

  // The counter starts at 1, not 0, and its lowest byte comes first: block 1 is 01 followed by
  // fifteen zero bytes. Encrypting these blocks in ECB mode yields the key stream itself, 3 * 16 =
  // 48 bytes for 43 bytes of data.
  std::string counters;
  for (int i = 1; i <= 3; ++i) counters += std::string(1, static_cast<char>(i)) + std::string(15, '\0');
  zvtest::WriteFileBytes(dir / "ctr", counters);
  const auto enc =
      zvtest::Run("openssl enc -aes-128-ecb -nopad -K " + Hex(derived.substr(0, 16)) + " -in " +
                  zvtest::ShellQuote(dir / "ctr") + " -out " + zvtest::ShellQuote(dir / "ks"));
  ASSERT_EQ(enc.exitCode, 0) << enc.out;
  const std::string keyStream = zvtest::ReadFileBytes(dir / "ks");
  ASSERT_EQ(keyStream.size(), 48u);
  // The data starts at 10, after the 8 salt bytes and the 2 verifier bytes.
  std::string body = cipher.substr(10, plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(body[i] ^ keyStream[i], plain[i]) << i;

  // The code is computed over the encrypted bytes, so body goes to openssl as it stands in the
  // stream.
  zvtest::WriteFileBytes(dir / "body", body);
  const auto mac =
      zvtest::Run("openssl mac -digest SHA1 -macopt hexkey:" + Hex(derived.substr(16, 16)) +
                  " -in " + zvtest::ShellQuote(dir / "body") + " HMAC");
  ASSERT_EQ(mac.exitCode, 0) << mac.out;
  // Only the first 10 bytes of the HMAC are stored, hence 20 hex digits. They are put into lower
  // case to match what Hex writes.
  EXPECT_EQ(Hex(cipher.substr(cipher.size() - 10)), [&] {
    std::string h;
    for (char c : mac.out.substr(0, 20)) h += static_cast<char>(std::tolower(c));
    return h;
  }());
}

TEST(AesLibStreamTest, DamageIsAnAuthenticationFailure) {
  const std::string plain = RandomBytes(3000);
  TEncryption writer("secret", 1, 512);
  const std::string cipher = Encrypt(writer, plain);
  struct Case {
    const char* where;
    size_t offset;
  };
  // With 3000 bytes of data the stream has 3020: salt 0 to 7, verifier 8 and 9, data 10 to 3009,
  // code 3010 to 3019. The offsets hit each part and both ends of the data.
  const Case cases[] = {
      {"salt", 3},
      {"verifier", 9},
      {"first data byte", 10},
      {"last data byte", cipher.size() - 11},
      {"code", cipher.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string damaged = cipher;
    // A single flipped bit has to be enough.
    damaged[c.offset] ^= 0x01;
    TEncryption reader("secret", 1, 512);
    std::string back;
    EXPECT_EQ(Decrypt(reader, damaged, back), orError);
  }
}

TEST(AesLibStreamTest, WrongOrShortInputWritesNothing) {
  const std::string cipher = [] {
    TEncryption w("right", 2, 256);
    return Encrypt(w, RandomBytes(1000));
  }();
  struct Case {
    const char* what;
    const char* password;
    std::string bytes;
    int64_t length;
  };
  // In mode 2 the header takes 12 + 2 bytes and the code 10, so 23 is one byte less than the
  // shortest possible stream. Cutting the source at 13 ends it in the middle of the verifier.
  const Case cases[] = {
      {"wrong password", "wrong", cipher, static_cast<int64_t>(cipher.size())},
      {"shorter than header and code", "right", cipher, 12 + 2 + 9},
      {"negative length", "right", cipher, -1},
      {"source ends early", "right", cipher.substr(0, 13), static_cast<int64_t>(cipher.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEncryption reader(c.password, 2, 256);
    TMemoryStream source(c.bytes);
    TMemoryStream dest;
    EXPECT_EQ(reader.DecryptStreamEx(source, &dest, c.length, false, nullptr), orError);
    // The refusal has to come before any data is written, not merely before the end of the stream.
    EXPECT_EQ(dest.GetSize(), 0);
  }
}

TEST(AesLibStreamTest, TruncatedDataFailsInsteadOfHanging) {
  TEncryption w("pw", 1, 100);
  const std::string cipher = Encrypt(w, RandomBytes(1000));
  TEncryption reader("pw", 1, 100);
  TMemoryStream source(cipher.substr(0, 500));
  // The length still promises 1020 bytes while the source holds 500, so the read loop meets the
  // end of the source early. A null target decrypts without writing the data anywhere.
  EXPECT_EQ(reader.DecryptStreamEx(source, nullptr, cipher.size(), false, nullptr), orError);
}

TEST(AesLibStreamTest, StreamExceptionsBecomeErrors) {
  const std::string plain = RandomBytes(1000);
  TEncryption crypt("pw", 1, 100);
  const int64_t full = 8 + 2 + 1000 + 10;
  // The limits fall at the first write, inside the salt, inside the data and inside the code,
  // which occupies bytes 1010 to 1019; full - 3 is 1017.
  for (int64_t failAt : {int64_t{0}, int64_t{5}, int64_t{500}, full - 3}) {
    SCOPED_TRACE(failAt);
    TMemoryStream source(plain);
    TFailingStream dest(failAt);
    EXPECT_EQ(crypt.EncryptStreamEx(source, dest, false, nullptr), orError);
  }
  const std::string cipher = Encrypt(crypt, plain);
  for (int64_t failAt : {int64_t{4}, int64_t{500}, full - 3}) {
    SCOPED_TRACE(failAt);
    TFailingStream source(failAt, cipher);
    EXPECT_EQ(crypt.DecryptStreamEx(source, nullptr, full, false, nullptr), orError);
  }
  // The object is still good for the next stream.
  std::string back;
  // The same object has by now been through four failed encryptions and three failed decryptions.
  EXPECT_EQ(Decrypt(crypt, cipher, back), orOk);
  EXPECT_EQ(back, plain);
}

TEST(AesLibStreamTest, PiecesOfAnyLengthGiveTheSameStream) {
  const std::string plain = RandomBytes(700);
  // Both writers need the same fixed salt; with random salts the two streams could not be compared
  // byte by byte.
  TFixedSaltEncryption whole("pw", 3, 4096, "salt");
  const std::string expected = Encrypt(whole, plain);

  TFixedSaltEncryption pieces("pw", 3, 4096, "salt");
  TMemoryStream dest;
  // The header has to come first, as the pieces that follow are encrypted with the keys belonging
  // to its salt.
  ASSERT_TRUE(pieces.WriteHeader(dest));
  std::string data = plain;
  size_t at = 0;
  // The pieces end at 1, 16, 32, 49, 80, 113, 113, 177 and 180, on and off the 16-byte borders of
  // the cipher and once with no bytes at all. An unused rest of a key stream block must carry over
  // to the next call.
  for (size_t len : {1, 15, 16, 17, 31, 33, 0, 64, 3}) {
    pieces.EncryptBlock(data.data() + at, static_cast<uint32_t>(len));
    at += len;
  }
  // The remaining 700 - 180 = 520 bytes. EncryptBlock works in place, so data holds the encrypted
  // text afterwards.
  pieces.EncryptBlock(data.data() + at, static_cast<uint32_t>(data.size() - at));
  dest.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(pieces.WriteTrailer(dest));
  EXPECT_EQ(dest.ToString(), expected);

  // And back in other pieces through the block interface.
  TFixedSaltEncryption reader("pw", 3, 4096, "unused");
  TMemoryStream source(expected);
  // The salt is taken from the stream, which is why the reader's own pattern may differ.
  ASSERT_TRUE(reader.ReadHeader(source));
  std::string body = expected.substr(18, plain.size());
  // ReadHeader leaves the source at 18, behind 16 salt and 2 verifier bytes. The data is taken
  // from expected instead, so the source has to skip it to stand at the code for ReadTrailer.
  source.Seek(static_cast<int64_t>(plain.size()), soCurrent);
  reader.DecryptBlock(body.data(), 5);
  reader.DecryptBlock(body.data() + 5, static_cast<uint32_t>(body.size() - 5));
  EXPECT_EQ(body, plain);
  EXPECT_TRUE(reader.ReadTrailer(source));
}

TEST(AesLibStreamTest, EachStreamGetsAFreshSalt) {
  TEncryption crypt("pw", 1, 64);
  const std::string a = Encrypt(crypt, "same text");
  const std::string b = Encrypt(crypt, "same text");
  EXPECT_NE(a.substr(0, 8), b.substr(0, 8));
  EXPECT_NE(a, b);
  // Each stream carries its own salt, so one object can read both back in turn.
  for (const std::string* s : {&a, &b}) {
    std::string back;
    EXPECT_EQ(Decrypt(crypt, *s, back), orOk);
    EXPECT_EQ(back, "same text");
  }
}

// Salts numbered in the order they are drawn; draw FailAt fails.
class TCountingSaltEncryption : public TEncryption {
public:
  TCountingSaltEncryption(int Mode, int FailAt) : TEncryption("pw", Mode, 64), FFailAt(FailAt) {}

protected:
  bool NewSalt(uint8_t* Salt, size_t Length) override {
    const int draw = ++FDraws;
    std::memset(Salt, 0, Length);
    // The draw number fits one byte, which is enough to tell the first 255 draws apart.
    Salt[0] = static_cast<uint8_t>(draw);
    // The failing draw still counts, so the draw after it gets the next number.
    return draw != FFailAt;
  }

private:
  int FFailAt;
  int FDraws = 0;
};

TEST(AesLibStreamTest, StreamsOfOneObjectTakeTheirSaltsInOrder) {
  // From the second stream on the keys are derived ahead on other threads:
  // stream k must still carry draw k and keys that fit it.
  TCountingSaltEncryption crypt(3, 7);
  TEncryption reader("pw", 3, 64);
  for (int k = 1; k <= 40; ++k) {
    SCOPED_TRACE(k);
    TMemoryStream source("entry " + std::to_string(k));
    TMemoryStream dest;
    const TOpResult result = crypt.EncryptStreamEx(source, dest, false, nullptr);
    // The failure must surface at stream 7 itself, neither earlier because keys are made ahead nor
    // later. Stream 8 then has to carry draw 8.
    if (k == 7) {
      EXPECT_EQ(result, orError) << "the stream whose salt could not be drawn";
      continue;
    }
    ASSERT_EQ(result, orOk);
    const std::string cipher = dest.ToString();
    // The salt opens the stream, so its first byte is the draw number.
    EXPECT_EQ(static_cast<uint8_t>(cipher[0]), k);
    std::string back;
    EXPECT_EQ(Decrypt(reader, cipher, back), orOk);
    EXPECT_EQ(back, "entry " + std::to_string(k));
  }
  // A change of key mode drops keys made for the former one.
  crypt.SetKeyMode(1);
  TEncryption reader1("pw", 1, 64);
  std::string back;
  // Mode 1 needs an 8-byte salt and shorter keys, so anything prepared for mode 3 would be
  // unreadable to reader1.
  EXPECT_EQ(Decrypt(reader1, Encrypt(crypt, "after the change"), back), orOk);
  EXPECT_EQ(back, "after the change");
}

TEST(AesLibStreamTest, Windows1252PasswordBytesAreTriedAfterUtf8) {
  // The literal is split because the e would otherwise be read as another hex digit of the escape
  // before it.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e";  // Grüße
  const std::string ansi = "Gr\xFC\xDF" "e";
  TEncryption oldWriter(ansi, 1, 64);
  const std::string oldStream = Encrypt(oldWriter, "from an older system");
  TEncryption reader(utf8, 1, 64);
  std::string back;
  // The reader's UTF-8 form does not fit the stream; its Windows-1252 form does, where C3 BC
  // becomes FC and C3 9F becomes DF.
  EXPECT_EQ(Decrypt(reader, oldStream, back), orOk);
  EXPECT_EQ(back, "from an older system");
  // Other passwords still fail.
  TEncryption other("Gr\xC3\xBC\xC3\x9F" "en", 1, 64);
  EXPECT_EQ(Decrypt(other, oldStream, back), orError);
}

TEST(AesLibKeyModeTest, ModeFollowsPasswordLengthUnlessFixed) {
  struct Case {
    size_t length;
    int mode;
  };
  // Pairs on both sides of each border: up to 31 bytes give mode 1, 32 to 47 mode 2, and 48 or
  // more mode 3.
  const Case cases[] = {{0, 1}, {31, 1}, {32, 2}, {47, 2}, {48, 3}, {128, 3}, {300, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TEncryption crypt(std::string(c.length, 'k'), 0, 16);
    EXPECT_EQ(crypt.KeyMode(), c.mode);
    EXPECT_TRUE(crypt.FixedKey());
    EXPECT_EQ(crypt.GetHeaderSize(), 4 + 4 * c.mode + 2);
    // A negative mode also falls back to the password length, but FixedKey then turns false,
    // whereas mode 0 in the constructor leaves it true.
    crypt.SetKeyMode(-5);
    EXPECT_EQ(crypt.KeyMode(), c.mode);
    EXPECT_FALSE(crypt.FixedKey());
  }
  // By its length of 60 this password would get mode 3; the explicit 1 wins.
  TEncryption fixed(std::string(60, 'k'), 1, 16);
  EXPECT_EQ(fixed.KeyMode(), 1);
  for (int mode : {1, 2, 3}) {
    fixed.SetKeyMode(mode);
    TMemoryStream empty;
    TMemoryStream dest;
    EXPECT_TRUE(fixed.EncryptStream(empty, dest, false));
    // Salt, verifier and code alone: (4 + 4 * mode) + 2 + 10, that is 20, 24 and 28 bytes.
    EXPECT_EQ(dest.GetSize(), 16 + 4 * mode) << "empty stream of mode " << mode;
  }
}

TEST(AesLibKeyModeTest, OnlyTheFirst128PasswordBytesCount) {
  const std::string longPassword = RandomBytes(128) + "tail one";
  TEncryption writer(longPassword, 3, 64);
  const std::string cipher = Encrypt(writer, "data");
  // RandomBytes without a seed returns the same bytes on each call, so the two passwords differ
  // only after byte 128.
  TEncryption reader(RandomBytes(128) + "other tail", 3, 64);
  std::string back;
  EXPECT_EQ(Decrypt(reader, cipher, back), orOk);
}

TEST(AesLibControlTest, ProgressCancelAndPause) {
  const std::string plain = RandomBytes(1000);
  TEncryption crypt("pw", 1, 300);
  std::vector<int64_t> totals;
  crypt.SetOnProgress([&](TFileAction a, int64_t n, bool limit) {
    EXPECT_EQ(a, acEncrypt);
    EXPECT_TRUE(limit);
    totals.push_back(n);
  });
  TMemoryStream source(plain);
  TMemoryStream dest;
  ASSERT_EQ(crypt.EncryptStreamEx(source, dest, true, nullptr), orOk);
  // The handler receives running totals, not the size of each block; the last block has only 100
  // bytes.
  EXPECT_EQ(totals, (std::vector<int64_t>{300, 600, 900, 1000}));
  const std::string cipher = dest.ToString();

  // Cancel after the second block: no trailer, and the decryption stops too.
  totals.clear();
  int asked = 0;
  source.SetPosition(0);
  TMemoryStream cut;
  // The callback is asked once per block, after that block is written, so two full blocks of 300
  // follow the 10-byte header.
  EXPECT_EQ(crypt.EncryptStreamEx(source, cut, true, [&] { return ++asked == 2; }), orUserBreak);
  EXPECT_EQ(cut.GetSize(), 10 + 600);
  // The handler expects acEncrypt and would record failures during the decryption below.
  crypt.SetOnProgress(nullptr);
  TMemoryStream in(cipher);
  asked = 0;
  EXPECT_EQ(crypt.DecryptStreamEx(in, nullptr, in.GetSize(), false, [&] { return ++asked == 1; }),
            orUserBreak);
  EXPECT_EQ(in.GetPosition(), 10 + 300);

  // A reset event holds the stream before its first block.
  TEvent pause;
  pause.ResetEvent();
  crypt.SetEvent(&pause);
  // Atomic because this thread reads it while the worker may be counting.
  std::atomic<int> blocks{0};
  crypt.SetOnProgress([&](TFileAction, int64_t, bool) { ++blocks; });
  TMemoryStream plainOut;
  in.SetPosition(0);
  TOpResult result = orError;
  // The worker uses result, in and plainOut by reference, so they may be looked at only after
  // join. No ASSERT may stand in between: it would return with the thread still joinable, which
  // ends the program.
  std::thread worker([&] { result = crypt.DecryptStreamEx(in, &plainOut, in.GetSize(), false, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A slow machine cannot make this fail by mistake, since a worker that has not started yet also
  // leaves the count at 0.
  EXPECT_EQ(blocks.load(), 0);
  pause.SetEvent();
  worker.join();
  EXPECT_EQ(result, orOk);
  EXPECT_EQ(blocks.load(), 4);
  EXPECT_EQ(plainOut.ToString(), plain);
}

}  // namespace
