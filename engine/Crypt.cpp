/*
 * Turns passwords and other short texts into printable text and back. On the way out a text may be
 * padded with random characters, gets a length prefix (the frame), is encrypted under the key and
 * is written as hex or Ascii85; reading runs these steps backwards and cuts the padding off by the
 * prefix. The password functions add only padding and limits, while EncryptString and
 * DecryptString do the rest. Both directions must be given the same key and the same HexEncoding.
 * UnscrambleKey stands apart and recovers a key from its mixed hex form.
 */
#include "engine/Crypt.h"

#include <string.h>

#include <cstdint>
#include <random>

#include "core/StringUtils.h"
#include "core/Streams.h"
#include "engine/AesLib.h"
#include "platform/OpenSsl.h"

// Changing the constant or the mixing table makes every stored password of
// earlier builds unreadable.
const char CryptKeyHex[] = "79C5432B9CADE4DFACB2FB84EDF4C23574E8EA8029A4F8AA";

namespace {

// Byte i is XORed with byte i of the hex-decoded input in UnscrambleKey, and the table's size also
// caps how many bytes are read there.
constexpr uint8_t kKeyMix[24] = {0x82, 0x25, 0x75, 0x40, 0xC9, 0x9F, 0x94, 0xAA,
                                 0x15, 0x05, 0xD3, 0xB2, 0xC3, 0xA1, 0xB5, 0x91,
                                 0xEF, 0xBA, 0x95, 0x83, 0x93, 0x23, 0xCE, 0x9D};

constexpr int kCryptBufSize = 4096;
// 222 + 33 = 255, the largest length whose prefix still fits one byte.
constexpr int kOneBytePrefixMax = 222;
constexpr int kOneBytePrefixBase = 33;
constexpr size_t kCommandPadding = 32;
constexpr char kFillFirst = 33;
constexpr char kFillLast = 96;
constexpr int kAscii85First = 33;  // digit 0 is '!'
constexpr int kAscii85Last = 117;  // digit 84 is 'u'

// Wipes a text that held a password when it goes out of scope.
struct TWipe {
  std::string& Text;
  ~TWipe() { explicit_bzero(Text.data(), Text.size()); }
};

// Overwrites a memory stream that held a frame before it is released.
struct TWipeStream {
  TMemoryStream& Stream;
  ~TWipeStream() {
    // As many zeros as the stream holds, written from position 0, cover its whole content.
    const std::string zeros(static_cast<size_t>(Stream.GetSize()), '\0');
    Stream.SetPosition(0);
    Stream.Write(zeros.data(), static_cast<int64_t>(zeros.size()));
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexEncode(const std::string& Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (unsigned char b : Bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// On false Bytes may hold the part decoded so far, so callers must test the result before using
// it.
bool HexDecode(const std::string& Text, std::string& Bytes) {
  Bytes.clear();
  if (Text.size() % 2 != 0) return false;
  for (size_t i = 0; i < Text.size(); i += 2) {
    const int hi = HexDigit(Text[i]);
    const int lo = HexDigit(Text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    Bytes += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string Ascii85Encode(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size() / 4 * 5 + 5);
  for (size_t i = 0; i < Bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, Bytes.size() - i);
    uint32_t value = 0;
    for (size_t j = 0; j < 4; ++j)
      value = value << 8 | (j < n ? static_cast<unsigned char>(Bytes[i + j]) : 0);
    // Only a full group of four zero bytes becomes 'z', since the decoder always expands it to
    // four bytes; a shorter zero tail is written as digits.
    if (n == 4 && value == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int j = 4; j >= 0; --j) {
      group[j] = static_cast<char>(kAscii85First + value % 85);
      value /= 85;
    }
    // A tail of n bytes needs n + 1 digits. The single byte 0x41 is padded to 0x41000000, whose
    // first two digits are 20 and 75, giving "5l".
    out.append(group, n + 1);
  }
  return out;
}

bool Ascii85Decode(const std::string& Text, std::string& Bytes) {
  Bytes.clear();
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] == 'z') {
      Bytes.append(4, '\0');
      ++i;
      continue;
    }
    const size_t k = std::min<size_t>(5, Text.size() - i);
    if (k < 2) return false;  // one character cannot carry a byte
    uint64_t value = 0;
    for (size_t j = 0; j < 5; ++j) {
      // A short group is filled up with the highest digit, which makes up for the digits the
      // encoder dropped: "5l" becomes 0x41028C2F, and its top byte is the original 0x41.
      const int c = j < k ? static_cast<unsigned char>(Text[i + j]) : kAscii85Last;
      if (c < kAscii85First || c > kAscii85Last) return false;
      value = value * 85 + static_cast<uint64_t>(c - kAscii85First);
    }
    // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the 64-bit value
    // and this test.
    if (value > 0xFFFFFFFFu) return false;
    for (size_t j = 0; j < k - 1; ++j) Bytes += static_cast<char>(value >> (24 - 8 * j));
    i += k;
  }
  return true;
}

// Appends random characters until Text holds Count characters.
void Fill(std::string& Text, size_t Count) {
  // Counts characters, not bytes, so a multi-byte letter takes one place; each character added
  // below is a single byte.
  size_t have = Utf8Length(Text);
  if (have >= Count) return;
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<int> pick(kFillFirst, kFillLast);
  for (; have < Count; ++have) Text += static_cast<char>(pick(gen));
}

// The real text of a frame; false when the frame is too short for its prefix
// or for the length it announces.
bool Unframe(const std::string& Frame, std::string& Result) {
  if (Frame.empty()) return false;
  const auto b = static_cast<unsigned char>(Frame[0]);
  size_t start = 1;
  size_t length = 0;
  // A first byte below 33 is the high part of a two-byte length: 0x01 0x2C announces 300 bytes.
  // From 33 on it is the length itself plus 33, so 38 announces 5.
  if (b < kOneBytePrefixBase) {
    if (Frame.size() < 2) return false;
    length = static_cast<size_t>(b) << 8 | static_cast<unsigned char>(Frame[1]);
    start = 2;
  } else {
    length = b - kOneBytePrefixBase;
  }
  if (length > Frame.size() - start) return false;
  Result.assign(Frame, start, length);
  return true;
}

}  // namespace

void UnscrambleKey(const std::string& Hex, std::string& Key) {
  Key.clear();
  uint8_t d[sizeof kKeyMix] = {};
  size_t count = 0;
  for (; count < sizeof d && 2 * count + 1 < Hex.size(); ++count) {
    const int hi = HexDigit(Hex[2 * count]);
    const int lo = HexDigit(Hex[2 * count + 1]);
    // A bad digit ends the input here; the bytes before it are still used.
    if (hi < 0 || lo < 0) break;
    d[count] = static_cast<uint8_t>(hi << 4 | lo) ^ kKeyMix[count];
  }
  std::string values;
  for (size_t k = 0; 2 * k + 1 < count; ++k) {
    const uint8_t a = d[2 * k];
    const uint8_t b = d[2 * k + 1];
    // Each pair of bytes yields one value, from the low halves at even k and the high halves at
    // odd k. With a = 0x12 and b = 0x34 that is 0x42 or 0x13.
    values += static_cast<char>(k % 2 ? (a & 0xF0) | (b >> 4) : ((b << 4) & 0xF0) | (a & 0x0F));
  }
  explicit_bzero(d, sizeof d);
  if (values.empty()) return;
  // The first value is the key's length, capped at the values that follow it.
  const size_t n = std::min<size_t>(static_cast<unsigned char>(values[0]), values.size() - 1);
  Key.assign(values, 1, n);
  explicit_bzero(values.data(), values.size());
}

// RealLength is the number of leading bytes of Text that count; the rest is padding that
// DecryptString drops. Result must not be the same string as Key or Text, because it is cleared
// first. It stays empty on failure.
bool EncryptString(const std::string& Key, const std::string& Text, int RealLength,
                   bool HexEncoding, std::string& Result) {
  Result.clear();
  if (Text.empty()) return true;
  if (RealLength < 0 || static_cast<size_t>(RealLength) > Text.size() ||
      RealLength > kCryptMaxFrameText)
    return false;

  std::string frame;
  TWipe wipeFrame{frame};
  // Room for the longest prefix up front, so appending does not move the text and leave a copy
  // outside the wiped buffer.
  frame.reserve(Text.size() + 2);
  if (RealLength <= kOneBytePrefixMax) {
    frame += static_cast<char>(RealLength + kOneBytePrefixBase);
  } else {
    // The mask keeps this byte at 31 or less, below the 33 at which Unframe reads a one-byte
    // prefix.
    frame += static_cast<char>(RealLength >> 8 & 0x1F);
    frame += static_cast<char>(RealLength & 0xFF);
  }
  frame += Text;

  // An empty key means the frame is only encoded; DecryptString branches the same way.
  if (Key.empty()) {
    Result = HexEncoding ? HexEncode(frame) : Ascii85Encode(frame);
    return true;
  }
  // Without OpenSSL as when it fails: no text, never a text in clear.
  if (!LibCrypto().Error.empty()) return false;
  TEncryption crypt(Key, 0, kCryptBufSize);
  TMemoryStream source(frame);
  TWipeStream wipeSource{source};
  TMemoryStream dest;
  if (!crypt.EncryptStream(source, dest, false)) return false;
  const std::string cipher = dest.ToString();
  Result = HexEncoding ? HexEncode(cipher) : Ascii85Encode(cipher);
  return true;
}

// Failures are not reported: bad encoding, a failed decryption or an impossible length all leave
// Result empty, just as empty input does.
void DecryptString(const std::string& Key, const std::string& Text, bool HexEncoding,
                   std::string& Result) {
  Result.clear();
  if (Text.empty()) return;
  std::string bytes;
  if (!(HexEncoding ? HexDecode(Text, bytes) : Ascii85Decode(Text, bytes))) return;
  if (Key.empty()) {
    TWipe wipeBytes{bytes};
    Unframe(bytes, Result);
    return;
  }
  if (!LibCrypto().Error.empty()) return;
  TEncryption crypt(Key, 0, kCryptBufSize);
  TMemoryStream source(bytes);
  TMemoryStream dest;
  TWipeStream wipeDest{dest};
  if (!crypt.DecryptStream(source, &dest, source.GetSize(), false)) return;
  std::string frame = dest.ToString();
  TWipe wipeFrame{frame};
  Unframe(frame, Result);
}

bool EncryptPassword(const std::string& Key, const std::string& Password, int MaxLen,
                     bool HexEncoding, std::string& Result) {
  Result.clear();
  if (Password.empty()) return true;
  if (MaxLen < 1 || Utf8Length(Password) > static_cast<size_t>(MaxLen)) return false;
  std::string padded = Password;
  TWipe wipePadded{padded};
  // With MaxLen 16, a password of 6 ASCII characters gets 9 random ones and the prefix 39 (6 +
  // 33). One that already has 15 or 16 characters gets none.
  Fill(padded, static_cast<size_t>(MaxLen - 1));
  // The length passed on is in bytes, though MaxLen counts characters, because Unframe cuts by
  // bytes.
  return EncryptString(Key, padded, static_cast<int>(Password.size()), HexEncoding, Result);
}

bool EncryptPasswordPadded(const std::string& Key, const std::string& Text, bool HexEncoding,
                           std::string& Result) {
  Result.clear();
  if (Text.empty()) return true;
  if (Text.size() > static_cast<size_t>(kCryptMaxFrameText)) return false;
  std::string padded = Text;
  TWipe wipePadded{padded};
  // Texts under 32 characters all come out 32 characters long before framing; longer ones stay as
  // they are.
  Fill(padded, kCommandPadding);
  return EncryptString(Key, padded, static_cast<int>(Text.size()), HexEncoding, Result);
}

void DecryptPassword(const std::string& Key, const std::string& Text, bool HexEncoding,
                     std::string& Result) {
  Result.clear();
  if (Text.empty()) return;
  DecryptString(Key, Text, HexEncoding, Result);
}

void DecryptPasswordText(const std::string& Key, const std::string& Text, bool HexEncoding,
                         std::string& Result) {
  DecryptPassword(Key, Text, HexEncoding, Result);
}
