/*
 * Converts text between UTF-8 and UTF-16, Windows-1252 or code page 437, one code point at a time.
 * NextUtf8Char takes UTF-8 apart and AppendUtf8 puts it together; between them stand the two byte
 * tables or the arithmetic of surrogate pairs. Bad input does not stop a conversion: it turns into
 * U+FFFD, or into "?" where the target is a single-byte code page. The constant tables are all
 * that the functions share.
 */
#include "core/TextCodec.h"

#include <array>
#include <cstdint>

namespace {

// Put in place of what cannot be decoded.
constexpr char32_t kReplacementChar = 0xFFFD;

// Characters of bytes 0x80..0x9F in Windows-1252; 0xA0..0xFF equal Latin-1.
constexpr std::array<char16_t, 32> kWin1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Characters of bytes 0x80..0xFF in code page 437.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// These values serve only as halves of UTF-16 pairs and are no characters of their own, so UTF-8
// must not contain them.
bool IsSurrogate(char32_t Ch) { return Ch >= 0xD800 && Ch <= 0xDFFF; }

// Decodes the code point that starts at Text[Pos] and moves Pos past it. An
// ill-formed sequence gives kReplacementChar and moves Pos by one byte.
char32_t NextUtf8Char(std::string_view Text, size_t& Pos) {
  // Pos must lie inside Text. Without the cast a signed char such as 0xC3 would be negative and
  // the comparisons below would go wrong.
  const auto lead = static_cast<uint8_t>(Text[Pos]);
  if (lead < 0x80) {
    ++Pos;
    return lead;
  }
  size_t length = 0;
  char32_t ch = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. Bytes 0x80
  // to 0xBF cannot start a character, and those above 0xF4 would lead past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, ch = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07, minimum = 0x10000;
  } else {
    ++Pos;
    return kReplacementChar;
  }
  // The sequence is cut off by the end of the text. Its remaining bytes are then tried one by one,
  // so E2 82 at the end gives two replacements.
  if (Pos + length > Text.size()) {
    ++Pos;
    return kReplacementChar;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto cont = static_cast<uint8_t>(Text[Pos + i]);
    // The offending byte may itself start a character and must not be skipped: C3 41 gives U+FFFD
    // and then "A".
    if ((cont & 0xC0) != 0x80) {
      ++Pos;
      return kReplacementChar;
    }
    // Each further byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    ch = ch << 6 | (cont & 0x3F);
  }
  // Only the finished value shows an overlong form: E0 80 80 yields 0, below the 0x800 that three
  // bytes must reach. F4 90 80 80 yields 0x110000 and is refused as too large.
  if (ch < minimum || ch > 0x10FFFF || IsSurrogate(ch)) {
    ++Pos;
    return kReplacementChar;
  }
  Pos += length;
  return ch;
}

// Surrogates and values that are too large are replaced first, so what is appended is well-formed
// UTF-8. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t Ch) {
  if (Ch > 0x10FFFF || IsSurrogate(Ch)) Ch = kReplacementChar;
  if (Ch < 0x80) {
    Out.push_back(static_cast<char>(Ch));
  } else if (Ch < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | Ch >> 6));
    Out.push_back(static_cast<char>(0x80 | (Ch & 0x3F)));
  } else if (Ch < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | Ch >> 12));
    Out.push_back(static_cast<char>(0x80 | (Ch >> 6 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Ch & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | Ch >> 18));
    Out.push_back(static_cast<char>(0x80 | (Ch >> 12 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Ch >> 6 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Ch & 0x3F)));
  }
}

// Byte of a single-byte code page whose characters from byte 0x80 on are
// Table, or -1.
template <size_t N>
int FindInHighTable(const std::array<char16_t, N>& Table, char32_t Ch) {
  for (size_t i = 0; i < N; ++i) {
    if (Table[i] == Ch) return static_cast<int>(0x80 + i);
  }
  return -1;
}

int ToWindows1252(char32_t Ch) {
  // Code points 0x80 to 0x9F must go through the table: U+0081 is found there, but U+0080 is not,
  // since byte 0x80 belongs to U+20AC.
  if (Ch < 0x80 || (Ch >= 0xA0 && Ch <= 0xFF)) return static_cast<int>(Ch);
  return FindInHighTable(kWin1252High, Ch);
}

int ToCp437(char32_t Ch) {
  if (Ch < 0x80) return static_cast<int>(Ch);
  return FindInHighTable(kCp437High, Ch);
}

// Writes one byte for each decoded character. Ill-formed UTF-8 arrives as U+FFFD, which neither
// table holds, so it too gives "?" and the result false. Text must not be a view of Out, which is
// emptied before the reading starts.
template <typename ToByte>
bool EncodeSingleByte(std::string_view Text, std::string& Out, ToByte toByte) {
  Out.clear();
  Out.reserve(Text.size());
  bool complete = true;
  size_t pos = 0;
  while (pos < Text.size()) {
    const int byte = toByte(NextUtf8Char(Text, pos));
    if (byte < 0) {
      complete = false;
      Out.push_back('?');
      continue;
    }
    Out.push_back(static_cast<char>(byte));
  }
  return complete;
}

std::string Utf16ToUtf8(std::string_view Bytes, bool bigEndian) {
  auto unitAt = [&](size_t i) -> char32_t {
    const auto b0 = static_cast<uint8_t>(Bytes[i]);
    const auto b1 = static_cast<uint8_t>(Bytes[i + 1]);
    return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  std::string out;
  out.reserve(Bytes.size());
  size_t i = 0;
  for (; i + 1 < Bytes.size(); i += 2) {
    const char32_t unit = unitAt(i);
    // A pair needs four bytes, hence the look at i + 3. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < Bytes.size()) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Together with the step of the loop this passes both units of the pair.
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is used up; the unit after it is read afresh and may be a good
    // character.
    AppendUtf8(out, IsSurrogate(unit) ? kReplacementChar : unit);
  }
  // The loop takes whole units only, so an odd last byte is still left here.
  if (i < Bytes.size()) AppendUtf8(out, kReplacementChar);
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view Text) {
  size_t pos = 0;
  while (pos < Text.size()) {
    const size_t start = pos;
    // A genuine U+FFFD is three bytes long; a replacement for a bad byte is one.
    if (NextUtf8Char(Text, pos) == kReplacementChar && pos - start != 3) return false;
  }
  return true;
}

std::string Utf16LEToUtf8(std::string_view Bytes) { return Utf16ToUtf8(Bytes, false); }
std::string Utf16BEToUtf8(std::string_view Bytes) { return Utf16ToUtf8(Bytes, true); }

std::string Utf8ToUtf16LE(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  // Writes the low byte first; unit must be below 0x10000 to fit the two bytes.
  auto putUnit = [&out](char32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  size_t pos = 0;
  while (pos < Text.size()) {
    const char32_t ch = NextUtf8Char(Text, pos);
    if (ch < 0x10000) {
      putUnit(ch);
      continue;
    }
    // What exceeds 0x10000 has 20 bits: the upper ten go into the first unit, the lower ten into
    // the second.
    putUnit(0xD800 + ((ch - 0x10000) >> 10));
    putUnit(0xDC00 + ((ch - 0x10000) & 0x3FF));
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (char c : Bytes) {
    const auto byte = static_cast<uint8_t>(c);
    // Outside 0x80 to 0x9F the byte value is already the code point.
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kWin1252High[byte - 0x80] : char32_t{byte});
  }
  return out;
}

bool Utf8ToWindows1252(std::string_view Text, std::string& Out) {
  return EncodeSingleByte(Text, Out, ToWindows1252);
}

std::string Cp437ToUtf8(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (char c : Bytes) {
    const auto byte = static_cast<uint8_t>(c);
    AppendUtf8(out, byte >= 0x80 ? kCp437High[byte - 0x80] : char32_t{byte});
  }
  return out;
}

bool Utf8ToCp437(std::string_view Text, std::string& Out) {
  return EncodeSingleByte(Text, Out, ToCp437);
}

std::string AnsiToUtf8(std::string_view Bytes) {
  // This test must come first, because any bytes can be read as Windows-1252. A lone E9 is no
  // valid UTF-8 and so becomes U+00E9, while plain ASCII is the same either way.
  if (IsValidUtf8(Bytes)) return std::string(Bytes);
  return Windows1252ToUtf8(Bytes);
}
