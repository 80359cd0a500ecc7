/*
 * Formats patterns with typed arguments without raising, words system error codes, swaps path
 * separators and hashes streams. SafeFormat calls TryFormat, which runs a TFormatter over the
 * pattern once from left to right; Convert turns each argument into text with the number helpers
 * above it and fails on a type that does not fit. SystemErrorText uses SafeFormat for codes
 * without a text. GetStreamHash stands apart: it reads a TStream in blocks through the loaded
 * crypto library and reports progress as it goes.
 */
#include "core/ErrorTexts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <memory>

#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/OpenSsl.h"
#include "platform/SysErrors.h"

namespace {

// Larger widths or precisions come only from a broken or hostile pattern;
// refusing them keeps a bad pattern from exhausting memory.
constexpr int64_t kMaxWidth = 100000;
// The 512-byte buffers below depend on this limit too: the largest double has 309 integer digits,
// and with sign, dot and 100 + 40 decimals FixedText needs 451 characters. A higher limit needs
// larger buffers.
constexpr int kMaxFloatPrecision = 100;

// Strings rather than single chars, since a separator such as a no-break space takes several bytes
// in UTF-8.
struct TSeparators {
  std::string decimal;
  std::string thousands;  // empty when the locale groups no digits
};

// The same separators the count and number texts use: those of the current
// numeric locale.
TSeparators NumberSeparators() {
  TSeparators s;
  s.decimal = CodePointToUtf8(LocaleDecimalSeparator());
  if (char32_t th = LocaleThousandSeparator()) s.thousands = CodePointToUtf8(th);
  return s;
}

// The first count characters of s, never cutting a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) are passed over, so a cut falls only in front of the first
    // byte of a character. For "äbc" and a count of 2 it falls at byte 3, which keeps "äb".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return s.substr(0, i);
    ++chars;
  }
  return s;
}

std::string UnsignedDigits(uint64_t v, int base) {
  // Enough for bases 10 (at most 20 digits) and 16 (at most 16), the two in use; base 2 would need
  // 64.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string digits(buf, res.ptr);
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return digits;
}

void ZeroPad(std::string& digits, int64_t precision) {
  // Compared as signed numbers: the -1 that stands for "no precision" would be a huge size if cast
  // first.
  if (precision > static_cast<int64_t>(digits.size()))
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
}

// Groups the integer part of a plain "123456.78" text in threes.
std::string GroupThousands(const std::string& fixed) {
  const std::string sep = NumberSeparators().thousands;
  size_t start = fixed[0] == '-' ? 1 : 0;
  size_t end = fixed.find('.');
  if (end == std::string::npos) end = fixed.size();
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    // What counts is the number of digits left before the dot: "1234567" breaks in front of the 2
    // and the 5. The test on start keeps "123456" from beginning with a separator.
    if (i > start && (end - i) % 3 == 0) out += sep;
    out += fixed[i];
  }
  out += fixed.substr(end);
  return out;
}

std::string LocalDecimal(std::string text) {
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, NumberSeparators().decimal);
  return text;
}

// to_chars rounds an exact tie to even; texts for people round it away from
// zero ("%.0f" of 2.5 is 3), so a tie is nudged to the next double outward.
std::string FixedText(double v, int precision) {
  char buf[512];
  // Forty more decimals than asked for show what lies behind the rounding place. 0.125 at two
  // decimals leaves a 5 and zeros, a true tie, and becomes 0.13; 1.005 is stored slightly below
  // its name, leaves 4999..., and stays 1.00.
  auto exact = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision + 40);
  if (exact.ec != std::errc()) return {};
  std::string_view text(buf, static_cast<size_t>(exact.ptr - buf));
  std::string_view rest = text.substr(text.find('.') + 1 + static_cast<size_t>(precision));
  if (rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string_view::npos)
    v = std::nextafter(v, v < 0 ? -HUGE_VAL : HUGE_VAL);
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (res.ec != std::errc()) return {};
  return std::string(buf, res.ptr);
}

// Mantissa and exponent of v rounded to digits significant digits.
void ScientificParts(double v, int digits, std::string& mantissa, int& exponent) {
  char buf[512];
  // to_chars writes one digit before the dot, so digits - 1 decimals make digits significant ones;
  // digits must be at least 1. The exponent is that of the rounded value: 9.99 at two digits gives
  // "1.0" and 1.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  std::string text(buf, res.ptr);
  size_t e = text.find('e');
  mantissa = text.substr(0, e);
  exponent = std::atoi(text.c_str() + e + 1);
}

std::string ExponentText(int exponent, bool alwaysSign, int minDigits) {
  std::string digits = std::to_string(std::abs(exponent));
  ZeroPad(digits, minDigits);
  if (exponent < 0) return "E-" + digits;
  return (alwaysSign ? "E+" : "E") + digits;
}

void StripTrailingZeros(std::string& text) {
  // Without a dot the zeros are part of the number; stripping them would turn "10" into "1".
  if (text.find('.') == std::string::npos) return;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
}

bool FormatFloat(char type, double v, int64_t precision, std::string& out) {
  // NaN and infinities must leave before the helpers below, which expect digits and a dot in what
  // to_chars writes.
  if (std::isnan(v)) {
    out = "NAN";
    return true;
  }
  if (std::isinf(v)) {
    out = v < 0 ? "-INF" : "INF";
    return true;
  }
  if (precision > kMaxFloatPrecision) return false;
  switch (type) {
    case 'f':
    case 'n': {
      std::string fixed = FixedText(v, precision < 0 ? 2 : static_cast<int>(precision));
      if (fixed.empty()) return false;
      out = LocalDecimal(type == 'n' ? GroupThousands(fixed) : fixed);
      return true;
    }
    case 'e': {
      // Here precision counts significant digits, not decimals: 12345 with precision 3 becomes
      // "1.23E+004". Zero or none means 15.
      int digits = precision <= 0 ? 15 : static_cast<int>(precision);
      std::string mantissa;
      int exponent = 0;
      ScientificParts(v, digits, mantissa, exponent);
      out = LocalDecimal(mantissa) + ExponentText(exponent, true, 3);
      return true;
    }
    case 'g': {
      int digits = precision <= 0 ? 15 : static_cast<int>(precision);
      if (v == 0) {
        out = '0';
        return true;
      }
      std::string mantissa;
      int exponent = 0;
      ScientificParts(v, digits, mantissa, exponent);
      // Plain notation is used while the integer part fits the digits asked for and the value is
      // not below 0.00001. At 15 digits 1234.5 stays "1234.5", 1e15 becomes "1E15" and 0.000001
      // becomes "1E-6".
      if (exponent < digits && std::fabs(v) >= 0.00001) {
        // Decimals are what the integer digits leave over: 1234.5 has exponent 3, so 15 - 1 - 3 =
        // 11 of them, whose trailing zeros are then stripped.
        std::string fixed = FixedText(v, std::max(0, digits - 1 - exponent));
        StripTrailingZeros(fixed);
        out = LocalDecimal(fixed);
        return true;
      }
      StripTrailingZeros(mantissa);
      out = LocalDecimal(mantissa) + ExponentText(exponent, false, 0);
      return true;
    }
  }
  return false;
}

// A single pass over one pattern: i_ is the read position and next_ the argument to be taken next,
// and both only make sense together. The pattern and the arguments are referred to, not copied, so
// they must outlive the object. On a false result the output may already hold the text built
// before the faulty specifier.
class TFormatter {
public:
  TFormatter(std::string_view pattern, const TFormatArgs& args) : p_(pattern), args_(args) {}

  bool Run(std::string& out) {
    out.clear();
    while (i_ < p_.size()) {
      size_t pct = p_.find('%', i_);
      if (pct == std::string_view::npos) {
        out.append(p_.substr(i_));
        return true;
      }
      out.append(p_.substr(i_, pct - i_));
      i_ = pct + 1;
      if (!Spec(out)) return false;
    }
    // Arguments left over are no error; only a missing one is.
    return true;
  }

private:
  std::string_view p_;
  const TFormatArgs& args_;
  size_t i_ = 0;
  size_t next_ = 0;

  bool AtEnd() const { return i_ >= p_.size(); }

  const TFormatArg* NextArg() {
    if (next_ >= args_.size()) return nullptr;
    return &args_[next_++];
  }

  // Digits or "*" (the next argument, which must be an integer); present
  // tells whether either was there.
  bool Number(int64_t& value, bool& present) {
    value = 0;
    present = false;
    if (AtEnd()) return true;
    if (p_[i_] == '*') {
      ++i_;
      present = true;
      const TFormatArg* a = NextArg();
      if (!a) return false;
      if (a->Kind() == TFormatArg::fkInt) value = a->AsInt();
      else if (a->Kind() == TFormatArg::fkUInt && a->AsUInt() <= uint64_t(kMaxWidth)) value = int64_t(a->AsUInt());
      else return false;
      return value <= kMaxWidth && value >= -kMaxWidth;
    }
    while (!AtEnd() && p_[i_] >= '0' && p_[i_] <= '9') {
      present = true;
      value = value * 10 + (p_[i_] - '0');
      // Checked after every digit, so value stays below about a million and a long run of digits
      // cannot overflow it.
      if (value > kMaxWidth) return false;
      ++i_;
    }
    return true;
  }

  // Reads one specifier after its "%": index, "-", width, precision, type, all but the type
  // optional. "*" takes its argument at the moment it is read, so "%*.*f" with 8, 2 and 3.14159
  // uses them in that order and gives "3.14" behind four blanks.
  bool Spec(std::string& out) {
    // A "%" at the very end of the pattern is an error, not a literal.
    if (AtEnd()) return false;
    if (p_[i_] == '%') {
      out += '%';
      ++i_;
      return true;
    }
    int64_t width = 0;
    bool haveWidth = false;
    if (!Number(width, haveWidth)) return false;
    // The number just read is an argument index, counted from 0, when a colon follows: "%1:s %0:s"
    // swaps two arguments. Later specifiers without an index go on from there. A width may still
    // follow, hence haveWidth is cleared.
    if (haveWidth && !AtEnd() && p_[i_] == ':') {
      if (width < 0) return false;
      next_ = static_cast<size_t>(width);
      haveWidth = false;
      ++i_;
    }
    bool left = false;
    if (!haveWidth) {
      if (!AtEnd() && p_[i_] == '-') {
        left = true;
        ++i_;
      }
      if (!Number(width, haveWidth)) return false;
    }
    if (width < 0) {
      // A negative width from "*" justifies to the left.
      left = true;
      width = -width;
    }
    int64_t precision = -1;
    if (!AtEnd() && p_[i_] == '.') {
      ++i_;
      bool havePrecision = false;
      // A dot without digits leaves 0 here, not -1, so "%.f" prints no decimals while "%f" prints
      // two.
      if (!Number(precision, havePrecision)) return false;
      if (precision < 0) precision = -1;
    }
    if (AtEnd()) return false;
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(p_[i_++])));
    const TFormatArg* a = NextArg();
    if (!a) return false;
    std::string text;
    if (!Convert(type, *a, precision, text)) return false;
    // Padding is reckoned in characters; with the byte length, accented letters would leave a
    // column short.
    size_t len = Utf8Length(text);
    if (width > static_cast<int64_t>(len)) {
      std::string pad(static_cast<size_t>(width) - len, ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
    return true;
  }

  static bool Convert(char type, const TFormatArg& a, int64_t precision, std::string& text) {
    bool isInt = a.Kind() == TFormatArg::fkInt;
    bool isUInt = a.Kind() == TFormatArg::fkUInt;
    switch (type) {
      case 's':
        // Numbers are not turned into text for "%s"; the mismatch fails the whole pattern, as a
        // string under "%d" does.
        if (a.Kind() != TFormatArg::fkString) return false;
        text = precision >= 0 ? std::string(Utf8Prefix(a.AsString(), static_cast<size_t>(precision)))
                              : a.AsString();
        return true;
      case 'd': {
        if (!isInt && !isUInt) return false;
        bool negative = isInt && a.AsInt() < 0;
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
        // value does not fit the signed type.
        uint64_t magnitude = isUInt ? a.AsUInt()
                             : negative ? uint64_t(0) - static_cast<uint64_t>(a.AsInt())
                                        : static_cast<uint64_t>(a.AsInt());
        text = UnsignedDigits(magnitude, 10);
        // Zeros go in before the sign, so -42 with "%.5d" becomes "-00042".
        ZeroPad(text, precision);
        if (negative) text.insert(0, 1, '-');
        return true;
      }
      case 'u':
      case 'x': {
        if (!isInt && !isUInt) return false;
        uint64_t v = isUInt ? a.AsUInt() : static_cast<uint64_t>(a.AsInt());
        // A narrow signed argument keeps its low 32 bits: -1 prints as FFFFFFFF under "%x", and as
        // sixteen F digits when it is not narrow.
        if (isInt && a.IsNarrow()) v &= 0xFFFFFFFFu;
        text = UnsignedDigits(v, type == 'x' ? 16 : 10);
        ZeroPad(text, precision);
        return true;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n': {
        double v = 0;
        if (a.Kind() == TFormatArg::fkFloat) v = a.AsFloat();
        else if (isInt) v = static_cast<double>(a.AsInt());
        else if (isUInt) v = static_cast<double>(a.AsUInt());
        else return false;
        return FormatFloat(type, v, precision, text);
      }
    }
    return false;
  }
};

}  // namespace

bool TryFormat(std::string_view pattern, const TFormatArgs& args, std::string& result) {
  try {
    // The formatter lives only within this expression, so its references to pattern and args stay
    // valid. After false, result is not fit for use; SafeFormat builds a new text from the pattern
    // instead.
    return TFormatter(pattern, args).Run(result);
  } catch (...) {
    return false;
  }
}

std::string SafeFormat(std::string_view pattern, const TFormatArgs& args) {
  std::string result;
  if (TryFormat(pattern, args, result)) return result;
  try {
    // The raw pattern is shown behind the notice, so a broken translation can be found from the
    // log line.
    return _("Format error: ") + std::string(pattern);
  } catch (...) {
    return {};
  }
}

std::string SystemErrorText(uint32_t code) {
  // A COM code that wraps a Windows error reads as that error.
  uint32_t number = (code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFF) : code;
  // The Windows texts are translated like the program's own.
  std::string text = SysErrorMessage(number);
  if (!text.empty()) text = _(text);
  // Trimmed after the lookup, which needs the text as the system gave it. A text of nothing but
  // these characters ends up empty and takes the number form below.
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.pop_back();
  // Prints code rather than number, so a wrapped 0x8007xxxx value without a text appears in full.
  if (text.empty()) return _("Error code") + SafeFormat(" = 0x%.8x", {code});
  // The text says it all, as it does on this system: a Windows number
  // behind it would mean nothing to its reader.
  return text;
}

std::string SlashToBackslash(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string BackslashToSlash(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

namespace {

// Lets the context be released on every early return of GetStreamHash, through the same loaded
// library that created it.
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { LibCrypto().EVP_MD_CTX_free(ctx); }
};
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

constexpr int64_t kDefaultHashBlock = 1 << 20;

}  // namespace

// Hashes from the stream's current position to its end, so a caller who wants the whole stream
// must rewind it first. digest is lower-case hex and is filled only after the last step; on false
// it is empty.
bool GetStreamHash(int kind, TStream& stream, int64_t blockSize, std::string& digest,
                   const THashProgress& progress) {
  digest.clear();
  const TLibCrypto& crypto = LibCrypto();
  if (!crypto.Error.empty()) return false;
  // A kind other than hkSha1 and hkSha256 is hashed as MD5.
  const EVP_MD* md = kind == hkSha1 ? crypto.EVP_sha1() : kind == hkSha256 ? crypto.EVP_sha256() : crypto.EVP_md5();
  TMdCtx ctx(crypto.EVP_MD_CTX_new());
  if (!ctx || crypto.EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  if (blockSize <= 0) blockSize = kDefaultHashBlock;

  int64_t size = 0;
  int64_t pos = 0;
  try {
    size = stream.GetSize();
    pos = stream.GetPosition();
  } catch (const EStreamError&) {
    return false;
  }
  // No larger than the data left, so a small stream needs little memory, and at least one byte so
  // that an empty one still has a buffer. With the default block, 3 MiB left means 1 MiB at a
  // time.
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min(blockSize, std::max<int64_t>(size - pos, 1))));
  if (progress) progress(0, size);
  while (pos < size) {
    // The size taken at the start is the limit: bytes appended to the stream meanwhile are not
    // hashed.
    int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - pos);
    int64_t got = 0;
    try {
      got = stream.Read(buffer.data(), want);
    } catch (const EStreamError&) {
      return false;
    }
    // No data before the promised size: the file shrank under us.
    if (got <= 0) return false;
    // A read may return less than asked for; only what came is counted and hashed, and the loop
    // asks again.
    pos += got;
    if (progress) {
      // The first number tells what the second is: 0 the size at the start, 3 the bytes of this
      // block, 2 the position reached, 1 the size at the end. A failed run never sends 1 unless
      // only the final digest step fails.
      progress(3, got);
      progress(2, pos);
    }
    if (crypto.EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1) return false;
  }
  if (progress) progress(1, size);

  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int rawLen = 0;
  if (crypto.EVP_DigestFinal_ex(ctx.get(), raw, &rawLen) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < rawLen; ++i) {
    // High half first: the byte 0xAF becomes "af".
    digest += kHex[raw[i] >> 4];
    digest += kHex[raw[i] & 15];
  }
  return true;
}
