/*
 * Decodes text of a chosen or unknown character set into UTF-8 and lists the sets on offer. One
 * table ties Windows code page numbers to display and iconv names; the list keeps those the
 * installed iconv can open, and DecodeCodePage opens converters by the same names. UTF-8, UTF-16
 * and kCpAnsi bypass iconv. Each conversion opens and closes its own converter, so no shift state
 * passes between calls.
 */
#include "core/CodePages.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <memory>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"

namespace {

struct TCodePage {
  int Number;
  const char* Name;   // as Windows names it, without number and parentheses
  const char* Iconv;  // nullptr: "CP" and the number
};

// The code pages of Windows that text files of the suite's users come in.
constexpr TCodePage kCodePages[] = {
    {437, "OEM - United States", nullptr},
    {737, "OEM - Greek 437G", nullptr},
    {775, "OEM - Baltic", nullptr},
    {850, "OEM - Multilingual Latin I", nullptr},
    {852, "OEM - Latin II", nullptr},
    {855, "OEM - Cyrillic", nullptr},
    {857, "OEM - Turkish", nullptr},
    {858, "OEM - Multilingual Latin I + Euro", nullptr},
    {860, "OEM - Portuguese", nullptr},
    {861, "OEM - Icelandic", nullptr},
    {862, "OEM - Hebrew", nullptr},
    {863, "OEM - Canadian French", nullptr},
    {864, "OEM - Arabic", nullptr},
    {865, "OEM - Nordic", nullptr},
    {866, "OEM - Russian", nullptr},
    {869, "OEM - Modern Greek", nullptr},
    {874, "ANSI/OEM - Thai", nullptr},
    {932, "ANSI/OEM - Japanese Shift-JIS", nullptr},
    {936, "ANSI/OEM - Simplified Chinese GBK", nullptr},
    {949, "ANSI/OEM - Korean", nullptr},
    {950, "ANSI/OEM - Traditional Chinese Big5", nullptr},
    {1250, "ANSI - Central Europe", nullptr},
    {1251, "ANSI - Cyrillic", nullptr},
    {1252, "ANSI - Latin I", nullptr},
    {1253, "ANSI - Greek", nullptr},
    {1254, "ANSI - Turkish", nullptr},
    {1255, "ANSI - Hebrew", nullptr},
    {1256, "ANSI - Arabic", nullptr},
    {1257, "ANSI - Baltic", nullptr},
    {1258, "ANSI/OEM - Viet Nam", nullptr},
    {10000, "MAC - Roman", "MACINTOSH"},
    {20127, "US-ASCII", "US-ASCII"},
    {20866, "Russian - KOI8", "KOI8-R"},
    {21866, "Ukrainian - KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2"},
    {28593, "ISO 8859-3 Latin 3", "ISO-8859-3"},
    {28594, "ISO 8859-4 Baltic", "ISO-8859-4"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"},
    {28596, "ISO 8859-6 Arabic", "ISO-8859-6"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7"},
    {28598, "ISO 8859-8 Hebrew", "ISO-8859-8"},
    {28599, "ISO 8859-9 Latin 5", "ISO-8859-9"},
    {28603, "ISO 8859-13 Latin 7", "ISO-8859-13"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15"},
    {51932, "EUC-Japanese", "EUC-JP"},
    {51949, "EUC-Korean", "EUC-KR"},
    {54936, "GB18030 Simplified Chinese", "GB18030"},
    {65000, "UTF-7", "UTF-7"},
    {65001, "UTF-8", "UTF-8"},
};

using TIconv = std::unique_ptr<void, int (*)(iconv_t)>;

// iconv_open reports failure as -1, not null; turning that into nullptr lets callers test the
// handle like a pointer and keeps the deleter from closing it.
TIconv OpenDecoder(const std::string& From) {
  iconv_t Handle = iconv_open("UTF-8", From.c_str());
  if (Handle == reinterpret_cast<iconv_t>(-1)) Handle = nullptr;
  return TIconv(Handle, [](iconv_t H) { return H ? iconv_close(H) : 0; });
}

// Undefined bytes become U+FFFD, so a stray byte never hides the rest.
std::string Convert(iconv_t Handle, std::string_view Bytes) {
  std::string Result;
  std::string In(Bytes);
  char* InPtr = In.data();
  size_t InLeft = In.size();
  char Buffer[4096];
  // iconv advances InPtr and InLeft itself until the input ends, Buffer is full or a byte does not
  // fit. What was converted before the stop is appended first, so the output keeps its order.
  while (InLeft > 0) {
    char* OutPtr = Buffer;
    size_t OutLeft = sizeof Buffer;
    const size_t Rc = iconv(Handle, &InPtr, &InLeft, &OutPtr, &OutLeft);
    Result.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
    // A full buffer just goes round again. Other errors, such as an invalid sequence or a
    // character cut off at the end, cost one byte, shown as one U+FFFD, and the next byte is tried
    // as a fresh start. Without that step forward the loop would not end.
    if (Rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    Result += "\xEF\xBF\xBD";
    ++InPtr;
    --InLeft;
  }
  // A converter that holds a character back (a base letter waiting for its
  // accent) gives it up now.
  char* OutPtr = Buffer;
  size_t OutLeft = sizeof Buffer;
  iconv(Handle, nullptr, nullptr, &OutPtr, &OutLeft);
  Result.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
  return Result;
}

// substr cuts to what is there, so Bytes shorter than Mark compare unequal and need no length
// check.
bool StartsWith(std::string_view Bytes, std::string_view Mark) { return Bytes.substr(0, Mark.size()) == Mark; }

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

bool ConverterKnows(const std::string& Name) { return OpenDecoder(Name) != nullptr; }

}  // namespace

// 20866 gives "KOI8-R" and 1252 gives "CP1252". A number outside the table also gets a "CP" name,
// so DecodeCodePage can try pages that are not listed.
std::string IconvCodePageName(int CodePage) {
  for (const TCodePage& Page : kCodePages) {
    if (Page.Number == CodePage && Page.Iconv != nullptr) return Page.Iconv;
  }
  return "CP" + std::to_string(CodePage);
}

bool GetCodePageList(std::vector<TCodePageItem>& List, const std::string& FirstEntry) {
  // Filled apart and moved at the end, so List keeps its content when no page can be opened and
  // the result is false.
  std::vector<TCodePageItem> Found;
  for (const TCodePage& Page : kCodePages) {
    if (!ConverterKnows(IconvCodePageName(Page.Number))) continue;
    Found.push_back({SafeFormat("%s - (%u)", {std::string(Page.Name), Page.Number}), Page.Number});
  }
  if (Found.empty()) return false;
  std::sort(Found.begin(), Found.end(), [](const TCodePageItem& A, const TCodePageItem& B) {
    return CompareText(A.Text, B.Text) < 0;
  });
  // Inserted after the sort, so it comes first whatever its text; its number is 0.
  if (!FirstEntry.empty()) Found.insert(Found.begin(), {" " + FirstEntry, 0});
  List = std::move(Found);
  return true;
}

// Text is set only when the result is true. Invalid bytes fail just the UTF-8 case; through iconv
// they become U+FFFD, and false there means that no converter could be opened.
bool DecodeCodePage(std::string_view Bytes, int CodePage, std::string& Text) {
  switch (CodePage) {
    case kCpUtf8:
      if (StartsWith(Bytes, kBomUtf8)) Bytes.remove_prefix(kBomUtf8.size());
      if (!IsValidUtf8(Bytes)) return false;
      Text = std::string(Bytes);
      return true;
    case kCpUtf16LE:
      // The mark is optional, and only that of the chosen byte order is cut off.
      if (StartsWith(Bytes, kBomUtf16LE)) Bytes.remove_prefix(kBomUtf16LE.size());
      Text = Utf16LEToUtf8(Bytes);
      return true;
    case kCpUtf16BE:
      if (StartsWith(Bytes, kBomUtf16BE)) Bytes.remove_prefix(kBomUtf16BE.size());
      Text = Utf16BEToUtf8(Bytes);
      return true;
    case kCpAnsi:
      Text = Windows1252ToUtf8(Bytes);
      return true;
    default:
      break;
  }
  TIconv Decoder = OpenDecoder(IconvCodePageName(CodePage));
  if (!Decoder) return false;
  Text = Convert(Decoder.get(), Bytes);
  return true;
}

// A mark picks the decoder and is cut off; without one, AnsiToUtf8 gets all bytes, as it does
// after a UTF-8 mark. Unlike DecodeCodePage, this has no way to report failure.
std::string DecodeAutomatic(std::string_view Bytes) {
  if (StartsWith(Bytes, kBomUtf8)) return AnsiToUtf8(Bytes.substr(kBomUtf8.size()));
  if (StartsWith(Bytes, kBomUtf16LE)) return Utf16LEToUtf8(Bytes.substr(kBomUtf16LE.size()));
  if (StartsWith(Bytes, kBomUtf16BE)) return Utf16BEToUtf8(Bytes.substr(kBomUtf16BE.size()));
  return AnsiToUtf8(Bytes);
}
