#include "core/CodePages.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <memory>

#include "core/StringUtils.h"
#include "core/TextCodec.h"

namespace {

struct TCodePage {
  int Number;
  const char* Name;
  const char* Iconv;
};

// The code pages Windows offers for text, with the converter names glibc
// knows them by.
constexpr TCodePage kCodePages[] = {
    {437, "OEM - United States", "CP437"},
    {737, "OEM - Greek 437G", "CP737"},
    {775, "OEM - Baltic", "CP775"},
    {850, "OEM - Multilingual Latin I", "CP850"},
    {852, "OEM - Latin II", "CP852"},
    {855, "OEM - Cyrillic", "CP855"},
    {857, "OEM - Turkish", "CP857"},
    {860, "OEM - Portuguese", "CP860"},
    {861, "OEM - Icelandic", "CP861"},
    {862, "OEM - Hebrew", "CP862"},
    {863, "OEM - Canadian French", "CP863"},
    {864, "OEM - Arabic", "CP864"},
    {865, "OEM - Nordic", "CP865"},
    {866, "OEM - Russian", "CP866"},
    {869, "OEM - Modern Greek", "CP869"},
    {874, "ANSI/OEM - Thai", "CP874"},
    {932, "ANSI/OEM - Japanese Shift-JIS", "CP932"},
    {936, "ANSI/OEM - Simplified Chinese GBK", "CP936"},
    {949, "ANSI/OEM - Korean", "CP949"},
    {950, "ANSI/OEM - Traditional Chinese Big5", "CP950"},
    {1250, "ANSI - Central European", "CP1250"},
    {1251, "ANSI - Cyrillic", "CP1251"},
    {1252, "ANSI - Latin I", "CP1252"},
    {1253, "ANSI - Greek", "CP1253"},
    {1254, "ANSI - Turkish", "CP1254"},
    {1255, "ANSI - Hebrew", "CP1255"},
    {1256, "ANSI - Arabic", "CP1256"},
    {1257, "ANSI - Baltic", "CP1257"},
    {1258, "ANSI/OEM - Viet Nam", "CP1258"},
    {20127, "US-ASCII", "US-ASCII"},
    {20866, "Russian - KOI8-R", "KOI8-R"},
    {21866, "Ukrainian - KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2"},
    {28593, "ISO 8859-3 Latin 3", "ISO-8859-3"},
    {28594, "ISO 8859-4 Baltic", "ISO-8859-4"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"},
    {28596, "ISO 8859-6 Arabic", "ISO-8859-6"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7"},
    {28598, "ISO 8859-8 Hebrew", "ISO-8859-8"},
    {28599, "ISO 8859-9 Turkish", "ISO-8859-9"},
    {28603, "ISO 8859-13 Estonian", "ISO-8859-13"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15"},
    {kCpUtf8, "UTF-8", "UTF-8"},
};

const TCodePage* FindCodePage(int Number) {
  for (const TCodePage& Page : kCodePages)
    if (Page.Number == Number) return &Page;
  return nullptr;
}

using TIconv = std::unique_ptr<void, int (*)(iconv_t)>;

TIconv OpenDecoder(const char* From) {
  iconv_t Handle = iconv_open("UTF-8", From);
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
  while (InLeft > 0) {
    char* OutPtr = Buffer;
    size_t OutLeft = sizeof Buffer;
    const size_t Rc = iconv(Handle, &InPtr, &InLeft, &OutPtr, &OutLeft);
    Result.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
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

bool StartsWith(std::string_view Bytes, std::string_view Mark) { return Bytes.substr(0, Mark.size()) == Mark; }

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

}  // namespace

bool GetCodePageList(std::vector<TCodePageItem>& List, const std::string& FirstEntry) {
  std::vector<TCodePageItem> Found;
  for (const TCodePage& Page : kCodePages) {
    if (!OpenDecoder(Page.Iconv)) continue;
    Found.push_back({std::string(Page.Name) + " - (" + std::to_string(Page.Number) + ")", Page.Number});
  }
  if (Found.empty()) return false;
  std::sort(Found.begin(), Found.end(),
            [](const TCodePageItem& A, const TCodePageItem& B) { return CompareText(A.Text, B.Text) < 0; });
  if (!FirstEntry.empty()) Found.insert(Found.begin(), {FirstEntry, 0});
  List = std::move(Found);
  return true;
}

bool DecodeCodePage(std::string_view Bytes, int CodePage, std::string& Text) {
  switch (CodePage) {
    case kCpUtf8:
      if (StartsWith(Bytes, kBomUtf8)) Bytes.remove_prefix(kBomUtf8.size());
      if (!IsValidUtf8(Bytes)) return false;
      Text = std::string(Bytes);
      return true;
    case kCpUtf16LE:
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
  // Code pages beyond the list: as far as the converter knows them.
  const TCodePage* Page = FindCodePage(CodePage);
  const std::string Name = Page ? Page->Iconv : "CP" + std::to_string(CodePage);
  TIconv Decoder = OpenDecoder(Name.c_str());
  if (!Decoder) return false;
  Text = Convert(Decoder.get(), Bytes);
  return true;
}

std::string DecodeAutomatic(std::string_view Bytes) {
  if (StartsWith(Bytes, kBomUtf8)) return AnsiToUtf8(Bytes.substr(kBomUtf8.size()));
  if (StartsWith(Bytes, kBomUtf16LE)) return Utf16LEToUtf8(Bytes.substr(kBomUtf16LE.size()));
  if (StartsWith(Bytes, kBomUtf16BE)) return Utf16BEToUtf8(Bytes.substr(kBomUtf16BE.size()));
  return AnsiToUtf8(Bytes);
}
