/*
 * Builds MIME messages from the mailer's fields and sends them over SMTP or saves them to a file.
 * The helpers clean and encode header values and turn bodies and attachments into TParts, which
 * Multipart nests and BuildMessage joins under the message head. Send builds the text before it
 * connects, passes it with the checked envelope addresses to a TSmtpClient, and builds it again
 * without 8-bit parts if the server lacks 8BITMIME. Errors collect in errors_, which Send clears
 * at its start and which decides its result; WriteLog appends to the file that SetWriteLogFile
 * opened.
 */
#include "transfer/Mailer.h"

#include <fcntl.h>

#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <random>

#include "core/FileUtils.h"
#include "core/LogFiles.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"

namespace {

constexpr const char* kNoSslSession = "Error creating SSL session.";
constexpr const char* kUnknownError =
    "Unknown or other error: Can not determine owner, other error, or the error can not be revealed.";
constexpr size_t kMaxLine = 998;        // longest line SMTP carries, without CR LF
constexpr size_t kFoldWidth = 78;       // where header lines are folded
// With the 10 characters of "=?UTF-8?B?" and the closing "?=" a word is at most 72 long, within
// the 75 that RFC 2047 allows.
constexpr size_t kEncodedChunk = 45;    // bytes per encoded word: 60 base64 characters

// ---------------------------------------------------------------------------
// Header texts

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A header value on one line: every run of line breaks becomes one blank and
// other control characters go, so no caller's text can start a header of
// its own.
std::string OneLine(std::string_view text) {
  std::string out;
  bool lastBreak = false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      // The first break of a run gives the blank and lastBreak swallows the rest: "a\r\n\r\nb"
      // becomes "a b".
      if (!lastBreak) out += ' ';
      lastBreak = true;
      continue;
    }
    lastBreak = false;
    if (c == '\t') {
      out += ' ';
    } else if (u >= 32 && u != 127) {
      // Bytes from 128 up pass, so UTF-8 text stays whole; 127 is a control character too.
      out += c;
    }
  }
  return out;
}

// Length of the UTF-8 sequence that starts with lead (1 for stray bytes).
size_t Utf8SeqLen(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  // Bytes from 0xF8 up fail the test above and end here as stray bytes of length 1.
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// UTF-8 encoded words, split between characters, blank-separated (the
// blanks between encoded words vanish when they are decoded).
std::string EncodedWords(std::string_view text) {
  // Takes whole characters while they fit in 45 bytes. A text of 50 two-byte characters is cut
  // into 44, 44 and 12 bytes, because a 23rd character would make 46.
  std::string out;
  size_t p = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size()) {
      // The minimum keeps a sequence cut off at the end of the text from reaching past it.
      const size_t n = std::min(Utf8SeqLen(static_cast<unsigned char>(text[end])), text.size() - end);
      if (end + n - p > kEncodedChunk) break;
      end += n;
    }
    // Guarantees progress if not even one character fits; with chunks of 45 bytes and sequences of
    // at most 4 this does not happen, but a much smaller chunk size would loop forever without it.
    if (end == p) end = p + 1;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64Encode(text.substr(p, end - p)) + "?=";
    p = end;
  }
  return out;
}

// An unstructured header value: as it is when it is ASCII and foldable,
// else encoded words.
std::string HeaderText(std::string_view text) {
  const std::string line = OneLine(text);
  // Plain text containing "=?" could be taken for an encoded word by the reader, so it is encoded
  // as well.
  bool plain = IsAscii(line) && line.find("=?") == std::string::npos;
  size_t word = 0;
  for (char c : line) {
    word = c == ' ' ? 0 : word + 1;
    // A word of more than 70 characters offers no blank to fold at; encoding cuts it into pieces
    // that do.
    plain = plain && word <= kFoldWidth - 8;
  }
  return plain ? line : EncodedWords(line);
}

// "Name: value", folded at blanks so that lines stay near 78 characters.
std::string HeaderLine(const std::string& name, const std::string& value) {
  std::string out;
  std::string line = name + ":";
  size_t p = 0;
  bool first = true;
  // Splits at single blanks and puts each one back before its token, so double blanks survive. The
  // bound includes the size, which lets an empty value still make one pass and give "Name: ".
  while (p <= value.size()) {
    size_t sp = value.find(' ', p);
    if (sp == std::string::npos) sp = value.size();
    const std::string token = value.substr(p, sp - p);
    // The break goes in front of the blank, which then marks the next line as a continuation. With
    // 70 characters on the line, a blank and a token of 8 would make 79, so the token moves down.
    // The first token stays beside the name, and an empty token does not start a line, which could
    // otherwise consist of blanks alone.
    if (!first && !token.empty() && line.size() + 1 + token.size() > kFoldWidth && line.size() > name.size() + 1) {
      out += line + "\r\n";
      line.clear();
    }
    line += ' ' + token;
    first = false;
    p = sp + 1;
  }
  return out + line + "\r\n";
}

// True when a display name holds a character with a meaning of its own in address syntax. A blank
// is not one of them, so "Mail Service" stays unquoted.
bool NeedsQuotes(std::string_view name) {
  for (char c : name) {
    if (std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos) return true;
  }
  return false;
}

// Escapes quotes and backslashes, so a"b becomes "a\"b"; SetEMailAddresses undoes this when it
// reads a name.
std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An address that can stand between angle brackets on the wire.
bool IsValidAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Blanks, line breaks and other controls are refused, so an address cannot end its SMTP
    // command early. Non-ASCII characters are refused too; an "@" is not demanded.
    if (u <= 32 || u >= 127) return false;
    if (std::string_view("<>(),;\\\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// Returns the address unchanged or throws, so one bad entry stops the whole message instead of
// being left out. OneLine keeps the error text on a single line.
std::string CheckedAddress(const std::string& address) {
  if (!IsValidAddress(address)) throw ESmtpError("Invalid mail address: \"" + OneLine(address) + "\"");
  return address;
}

std::string AddressHeader(const TEmailAddressItem& item) {
  const std::string address = CheckedAddress(item.Address);
  const std::string name = Trim(OneLine(item.Name));
  if (name.empty()) return address;
  // Encoded words must not stand inside quotes, where readers do not decode them, so this case
  // comes before the quoting.
  if (!IsAscii(name)) return EncodedWords(name) + " <" + address + ">";
  return (NeedsQuotes(name) ? QuotedString(name) : name) + " <" + address + ">";
}

// The blank after each comma is where HeaderLine can fold a long list. An invalid address throws
// out of here, which BuildMessage uses to check the blind copies.
std::string AddressListHeader(const TEmailAddressList& list) {
  std::string out;
  for (const TEmailAddressItem& item : list.Items) {
    if (!out.empty()) out += ", ";
    out += AddressHeader(item);
  }
  return out;
}

// Header names are printable ASCII without a colon; a blank, a line break or a colon would change
// where the name ends.
bool IsHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || c == ':') return false;
  }
  return true;
}

// A MIME parameter: quoted when ASCII, else in the UTF-8 form of RFC 2231.
std::string MimeParam(const std::string& name, const std::string& value) {
  const std::string v = OneLine(value);
  if (IsAscii(v)) return name + "=" + QuotedString(v);
  std::string enc;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Other bytes become % and two hex digits: "ä.txt" gives name*=UTF-8''%C3%A4.txt. Blanks turn
    // into %20, so HeaderLine finds no place to fold inside the value.
    if (std::isalnum(u) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      enc += c;
    } else {
      enc += '%';
      enc += kHex[u >> 4];
      enc += kHex[u & 15];
    }
  }
  return name + "*=UTF-8''" + enc;
}

std::string RfcDate(std::time_t now) {
  // Day and month names come from tables because the header needs the English ones whatever the
  // locale is.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&now, &tm);
  // Minutes east of UTC. The sign is printed apart from the digits: -12600 seconds give -210
  // minutes and so "-0330".
  const long off = tm.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+',
                std::labs(off) / 60, std::labs(off) % 60);
  return buf;
}

// Gives two digits per byte, so 12 bytes make 24 characters. Boundaries and message ids rely on it
// to differ from one message to the next.
std::string RandomHex(size_t bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned v = rd() & 0xFF;
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Parts

struct TPart {
  std::string Headers;  // complete lines
  // Already in its transfer encoding and with CR LF line ends, ready for the wire.
  std::string Body;
};

// 8-bit transport keeps the bytes only for lines of at most 998 bytes
// without NUL or a lone CR.
bool Fits8Bit(std::string_view data) {
  size_t line = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n')) return false;
    // A bare LF is accepted because CrLfLines adds the missing CR when the part is made.
    if (c == '\n') {
      line = 0;
      continue;
    }
    // The CR is not counted: a line of 998 bytes plus CR LF passes, and the 999th byte rejects the
    // data.
    if (c != '\r' && ++line > kMaxLine) return false;
  }
  return true;
}

// Text for 8-bit transport with CR LF line ends, as it goes on the wire.
std::string CrLfLines(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 40);
  for (size_t i = 0; i < data.size(); ++i) {
    // An LF that already follows a CR is left alone: "a\nb\r\n" becomes "a\r\nb\r\n", not a
    // doubled CR.
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) out += '\r';
    out += data[i];
  }
  return out;
}

std::string Base64Lines(std::string_view data) {
  const std::string b64 = Base64Encode(data);
  std::string out;
  out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
  // MIME limits base64 lines to 76 characters. Empty data gives an empty body without a line
  // break.
  for (size_t p = 0; p < b64.size(); p += 76) out += b64.substr(p, 76) + "\r\n";
  return out;
}

// UTF-8 text as ISO-8859-1 when every character fits.
bool ToLatin1(std::string_view text, std::string& out) {
  out.clear();
  for (char32_t c : Utf8ToCodePoints(text)) {
    // ISO-8859-1 bytes equal the code points up to 0xFF, so the cast is the whole conversion. On
    // false, out holds just the characters before the one that did not fit.
    if (c > 0xFF) return false;
    out += static_cast<char>(c);
  }
  return true;
}

TPart TextPart(const std::vector<std::string>& lines, const char* subtype, bool utf8Only, bool allow8Bit) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string bytes;
  const bool latin1 = !utf8Only && ToLatin1(text, bytes);
  // Also replaces the partial result that a failed ToLatin1 leaves behind.
  if (!latin1) bytes = text;
  TPart part;
  part.Headers = HeaderLine("Content-Type", std::string("text/") + subtype + "; charset=" +
                                                (latin1 ? "iso-8859-1" : "utf-8"));
  // Chooses the encoding by content: an "é" is one ISO-8859-1 byte above 127 and travels as 8bit
  // if allowed, else as base64. ASCII text with fitting lines stays readable either way, while an
  // overlong line forces base64.
  if (Fits8Bit(bytes) && (allow8Bit || IsAscii(bytes))) {
    part.Headers += HeaderLine("Content-Transfer-Encoding", IsAscii(bytes) && !allow8Bit ? "7bit" : "8bit");
    part.Body = CrLfLines(bytes);
    return part;
  }
  part.Headers += HeaderLine("Content-Transfer-Encoding", "base64");
  part.Body = Base64Lines(bytes);
  return part;
}

TPart Multipart(const char* subtype, const std::vector<TPart>& parts) {
  std::string boundary;
  bool clash = true;
  while (clash) {
    boundary = "=_zv" + RandomHex(12);
    clash = false;
    // The boundary must not occur in a part, or the reader would cut there. A nested multipart is
    // covered as well, since its own boundaries stand in its Body.
    for (const TPart& p : parts) clash = clash || p.Body.find(boundary) != std::string::npos;
  }
  TPart out;
  out.Headers = "Content-Type: multipart/" + std::string(subtype) + ";\r\n\tboundary=\"" + boundary + "\"\r\n";
  out.Body = "This is a multi-part message in MIME format.\r\n";
  // The CR LF before the dashes belongs to the boundary and not to the part, so a body arrives
  // without an added line end. The empty line after the headers starts the body.
  for (const TPart& p : parts) out.Body += "\r\n--" + boundary + "\r\n" + p.Headers + "\r\n" + p.Body;
  out.Body += "\r\n--" + boundary + "--\r\n";
  return out;
}

// The system's MIME table (/etc/mime.types), with the types the program
// attaches itself for systems without one.
std::string MimeTypeFor(const std::string& fileName) {
  // Filled on the first call and kept for the life of the process, so later changes to the file
  // have no effect until a restart.
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t = {{"txt", "text/plain"}, {"log", "text/plain"},
                                            {"zip", "application/zip"}, {"htm", "text/html"},
                                            {"html", "text/html"}};
    try {
      TExtFileStream f("/etc/mime.types", fmOpenRead);
      std::string data(static_cast<size_t>(f.GetSize()), '\0');
      f.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
      size_t p = 0;
      while (p < data.size()) {
        size_t e = data.find('\n', p);
        if (e == std::string::npos) e = data.size();
        std::string line = data.substr(p, e - p);
        p = e + 1;
        if (line.empty() || line[0] == '#') continue;
        for (char& c : line) c = c == '\t' ? ' ' : c;
        std::string type = ReadNextItem(line, U' ');
        while (!line.empty()) {
          std::string ext = AnsiLowerCase(ReadNextItem(line, U' '));
          // Entries of the file replace the built-in ones, and a later line wins over an earlier
          // one with the same extension.
          if (!ext.empty() && !type.empty()) t[ext] = type;
        }
      }
    } catch (const std::exception&) {
      // No table: the types above and octet-stream must do.
    }
    return t;
  }();
  const auto it = table.find(AnsiLowerCase(GetFileExtNoDot(fileName)));
  return it == table.end() ? "application/octet-stream" : it->second;
}

// Holds the whole file in memory. An EStreamError raised here passes through BuildMessage and ends
// the sending in Send.
std::string ReadWholeFile(const std::string& fileName) {
  TExtFileStream f(fileName, fmOpenRead);
  std::string data(static_cast<size_t>(f.GetSize()), '\0');
  if (!data.empty()) f.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

TPart AttachmentPart(const std::string& line, bool allow8Bit) {
  // The type never holds a "|"; a file name may.
  const size_t bar = line.rfind('|');
  const std::string file = Trim(line.substr(0, bar));
  // Splits "file|type" at the last bar: "/tmp/a|b.log|text/plain" names the file "/tmp/a|b.log".
  // The type goes into a header, hence OneLine. A type without a slash, such as "zip", becomes
  // "application/zip", and a missing one is looked up by extension.
  std::string type = bar == std::string::npos ? std::string() : Trim(OneLine(line.substr(bar + 1)));
  if (type.empty()) {
    type = MimeTypeFor(file);
  } else if (type.find('/') == std::string::npos) {
    type = "application/" + type;
  }
  const std::string data = ReadWholeFile(file);
  const size_t slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);

  TPart part;
  part.Headers = HeaderLine("Content-Type", type + "; " + MimeParam("name", name));
  // Compares the start alone, so "text/plain; charset=utf-8" counts as plain text too.
  const bool plainText = type.size() >= 10 && SameText(type.substr(0, 10), "text/plain");
  if (plainText && Fits8Bit(data) && (allow8Bit || IsAscii(data))) {
    part.Headers += HeaderLine("Content-Transfer-Encoding", allow8Bit ? "8bit" : "7bit");
    // Line ends become CR LF here, so a text file may arrive with other line ends than it has on
    // disk; the base64 branch keeps the bytes exactly.
    part.Body = CrLfLines(data);
  } else {
    part.Headers += HeaderLine("Content-Transfer-Encoding", "base64");
    part.Body = Base64Lines(data);
  }
  part.Headers += HeaderLine("Content-Disposition", "attachment; " + MimeParam("filename", name));
  return part;
}

// These are complete header lines, appended without HeaderLine; normal priority adds nothing.
std::string PriorityHeaders(TMessagePriority priority) {
  switch (priority) {
    case mpHighest: return "X-Priority: 1 (Highest)\r\nImportance: high\r\n";
    case mpHigh: return "X-Priority: 2 (High)\r\nImportance: high\r\n";
    case mpLow: return "X-Priority: 4 (Low)\r\nImportance: low\r\n";
    case mpLowest: return "X-Priority: 5 (Lowest)\r\nImportance: low\r\n";
    default: return {};
  }
}

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TEmailAddressItem::Text() const {
  if (Name.empty()) return Address;
  return (NeedsQuotes(Name) ? QuotedString(Name) : Name) + " <" + Address + ">";
}

std::string TEmailAddressList::EMailAddresses() const {
  std::string out;
  for (const TEmailAddressItem& item : Items) {
    if (!out.empty()) out += ", ";
    out += item.Text();
  }
  return out;
}

void TEmailAddressList::SetEMailAddresses(const std::string& text) {
  // Works in two steps: the loop at the end cuts the text at commas, and addItem splits each piece
  // into name and address. The old list is dropped even when the text is empty.
  Items.clear();
  auto addItem = [this](const std::string& raw) {
    const std::string entry = Trim(raw);
    if (entry.empty()) return;
    TEmailAddressItem item;
    size_t open = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < entry.size(); ++i) {
      if (entry[i] == '\\' && quoted) {
        ++i;
      } else if (entry[i] == '"') {
        quoted = !quoted;
      } else if (entry[i] == '<' && !quoted) {
        // Finds the last "<" outside quotes, so a name like "a<b" in quotes does not start the
        // address.
        open = i;
      }
    }
    if (open == std::string::npos) {
      item.Address = entry;
      Items.push_back(item);
      return;
    }
    const size_t close = entry.find('>', open);
    // Without a closing ">" the rest of the entry is the address: "Info <a@x" gives "a@x".
    item.Address = Trim(entry.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    std::string name = Trim(entry.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      std::string unq;
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        // The bound keeps a backslash right before the closing quote as an ordinary character
        // instead of stepping onto that quote.
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        unq += name[i];
      }
      name = unq;
    }
    item.Name = name;
    Items.push_back(item);
  };
  std::string current;
  bool quoted = false;
  bool angle = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && quoted && i + 1 < text.size()) {
      // Both characters are kept, since addItem still needs the backslash to remove the escape;
      // skipping the second one stops an escaped quote from ending the quoted part.
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"' && !angle) quoted = !quoted;
    if (c == '<' && !quoted) angle = true;
    if (c == '>' && !quoted) angle = false;
    // Commas inside quotes or angle brackets belong to the entry: "Team, North" <a@x>, b@y gives
    // two items, not three.
    if (c == ',' && !quoted && !angle) {
      addItem(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // No comma follows the last entry, so it is added here; addItem ignores it when blank.
  addItem(current);
}

// ---------------------------------------------------------------------------

TmMailer::TmMailer() : TmMailer("", "", "", "", "") {}

TmMailer::TmMailer(const std::string& Path, const std::string& Root, const std::string& Cert,
                   const std::string& Key, const std::string& Pwd)
    : certPwd_(Pwd), logName_(GetProgramTempDir() + "SmtpLog.txt") {
  // TLS needs nothing but OpenSSL: the root file only adds to the system
  // store, and the client certificate is optional. Files that are absent are
  // left out; a certificate that is present but does not load leaves the
  // mailer without TLS, so a configured certificate is never dropped silently.
  TFsStat st;
  // Gives the full path of a file that exists, else an empty string, which the settings treat as
  // not configured.
  auto existing = [&](const std::string& name) {
    if (name.empty()) return std::string();
    std::string file = CombinePath(Path, name);
    return FsStat(file, true, st) == 0 ? file : std::string();
  };
  rootFile_ = existing(Root);
  certFile_ = existing(Cert);
  keyFile_ = existing(Key);
  // A certificate is of use only with its key, so if one is absent both are dropped.
  if (certFile_.empty() || keyFile_.empty()) {
    certFile_.clear();
    keyFile_.clear();
  }
  if (!TTlsContext::Available()) return;
  try {
    // The context is built as a trial and thrown away; success sets tlsAvail_, which Send
    // consults. The caller cannot have set OnSSLPassword yet, so a key password must come from Pwd
    // at this point.
    TTlsContext probe(TlsConfig());
    tlsAvail_ = true;
  } catch (const ENetError&) {
    // A certificate or key that does not load leaves the mailer without TLS.
  }
}

TmMailer::~TmMailer() = default;

const std::string& TmMailer::About() const {
  static const std::string kAbout = "Mail sender: SMTP with STARTTLS or TLS, SASL and MIME attachments";
  return kAbout;
}

// Collects the settings anew at each call, so a change to VerifyServerCertificate counts from the
// next Send.
TTlsClientConfig TmMailer::TlsConfig() const {
  TTlsClientConfig config;
  config.VerifyPeer = VerifyServerCertificate;
  config.CaFile = rootFile_;
  config.CertFile = certFile_;
  config.KeyFile = keyFile_;
  // The handler gets a copy, so certPwd_ stays as it was. The function captures this and must not
  // be called after the mailer is gone.
  config.OnKeyPassword = [this] {
    std::string pwd = certPwd_;
    if (OnSSLPassword) OnSSLPassword(pwd);
    return pwd;
  };
  return config;
}

void TmMailer::SetSecureTransfer(TSecTransfer value) {
  // Relies on stExplicit and stImplicit enclosing the valid TLS modes in the enum; any value
  // outside falls back to stNone.
  secure_ = value >= stExplicit && value <= stImplicit ? value : stNone;
}

void TmMailer::SetLogname(const std::string& name) {
  if (name == logName_) return;
  // An open log is closed under the old name and reopened under the new one, so later lines go to
  // the new file.
  const bool on = logOn_;
  SetWriteLogFile(false);
  logName_ = name;
  SetWriteLogFile(on);
}

void TmMailer::SetWriteLogFile(bool on) {
  if (!on) {
    logFd_.Close();
    logOn_ = false;
    return;
  }
  if (logOn_) return;
  // Stays set even if the file cannot be opened: WriteLog then does nothing, and another attempt
  // needs logging switched off first or a new name.
  logOn_ = true;
  // The log names the servers and recipients: it is the user's alone, and a
  // link planted under its name is not followed.
  if (OpenLogForAppend(logName_, logFd_) != 0) logFd_ = TFsFd();
}

void TmMailer::WriteLog(const char* kind, const std::string& text) {
  if (!logOn_ || !logFd_.IsOpen()) return;
  const std::string line = std::string(kind) + " " + LogTime() + ": " + EscapeLogText(text) + "\n";
  int64_t written = 0;
  // The result is ignored, so a full disk costs log lines but does not stop the mail.
  FsWriteAll(logFd_.Get(), line.data(), static_cast<int64_t>(line.size()), written);
}

// Each entry in errors_ makes Send return false. Failed recipients are recorded but get no "Error"
// line in the log.
void TmMailer::AddError(TSendErrorType type, const std::string& msg) {
  errors_.push_back({type, msg});
  if (type != seFailedRecipient) WriteLog("Error", msg);
}

// Keeps one value per name, compared without regard to case: a second "reply-to" replaces
// "Reply-To" in its old place. Names are not checked until BuildMessage.
void TmMailer::AddExtraHeader(const std::string& id, const std::string& contents) {
  for (auto& h : extraHeaders_) {
    if (SameText(h.first, id)) {
      h.second = contents;
      return;
    }
  }
  extraHeaders_.emplace_back(id, contents);
}

// The return value tells the SMTP client whether to go on with the other recipients. Even then the
// recorded error makes Send return false, although the others may have got the mail.
bool TmMailer::FailedRecipient(const std::string& address, const std::string& text) {
  AddError(seFailedRecipient, address.empty() ? RemoveControlChars(text) : address);
  return ContinueOnFailedRecipient;
}

// With allow8Bit false, text that is not ASCII is sent as base64. Attachments are read from disk
// at each call. Throws on a missing sender, a bad address or a bad header name.
TmMailer::TBuiltMessage TmMailer::BuildMessage(bool allow8Bit) const {
  TPart content;
  switch (ContentType) {
    case ctUtf8:
      content = TextPart(Body, "plain", true, allow8Bit);
      break;
    case ctHtml:
      if (Body.empty()) {
        content = TextPart(HTMLBody, "html", false, allow8Bit);
      } else {
        // The plain text comes first because the parts of multipart/alternative stand in rising
        // order of preference, so a reader that shows HTML picks the last.
        content = Multipart("alternative", {TextPart(Body, "plain", false, allow8Bit),
                                            TextPart(HTMLBody, "html", false, allow8Bit)});
      }
      break;
    default:
      content = TextPart(Body, "plain", false, allow8Bit);
      break;
  }
  if (!Attachments.AttachedFiles.empty()) {
    // The text made so far, perhaps itself a multipart, becomes the first part, so it is shown
    // ahead of the files.
    std::vector<TPart> parts{content};
    for (const std::string& line : Attachments.AttachedFiles) parts.push_back(AttachmentPart(line, allow8Bit));
    content = Multipart("mixed", parts);
  }

  if (From.Address.empty()) throw ESmtpError("No sender address specified.");
  std::string head = HeaderLine("From", AddressHeader(From));
  if (Recipients.Count()) head += HeaderLine("To", AddressListHeader(Recipients));
  if (CCList.Count()) head += HeaderLine("Cc", AddressListHeader(CCList));
  // Blind copies are checked like the others but never named in the message.
  AddressListHeader(BCCList);
  head += HeaderLine("Subject", HeaderText(Subject));
  head += HeaderLine("Date", RfcDate(std::time(nullptr)));
  const size_t at = From.Address.rfind('@');
  const std::string domain = at == std::string::npos ? "localhost" : From.Address.substr(at + 1);
  // Random digits and the time make the id unique; building the message a second time gives it a
  // new one.
  head += HeaderLine("Message-ID", "<" + RandomHex(12) + "." + std::to_string(std::time(nullptr)) + "@" + domain + ">");
  head += "MIME-Version: 1.0\r\n";
  head += PriorityHeaders(Priority);
  for (const auto& [id, value] : extraHeaders_) {
    if (!IsHeaderName(id)) throw ESmtpError("Invalid mail header name: \"" + OneLine(id) + "\"");
    head += HeaderLine(id, HeaderText(value));
  }
  TBuiltMessage msg;
  // Both header blocks end in CR LF, so the added one forms the empty line that separates head and
  // body.
  msg.Text = head + content.Headers + "\r\n" + content.Body;
  // Judged by the bytes and not by the "8bit" labels: a purely ASCII message does not need
  // 8BITMIME.
  msg.EightBit = !IsAscii(msg.Text);
  return msg;
}

bool TmMailer::SaveToFile(const std::string& fileName) {
  try {
    // Built before any file is created, so a message that cannot be built leaves nothing behind.
    const std::string text = BuildMessage(true).Text;
    const size_t slash = fileName.rfind('/');
    // "mail.eml" gives ".", "/mail.eml" gives "/", and "/a/mail.eml" gives "/a". The temporary
    // file must be in the target's own directory, as a rename does not work across file systems.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    TFsFd fd;
    std::string temp;
    if (FsCreateTemp(dir, "." + base, 0600, fd, temp) != 0) return false;
    int64_t written = 0;
    uint32_t err = FsWriteAll(fd.Get(), text.data(), static_cast<int64_t>(text.size()), written);
    // The data is synced before the rename, so the target name holds either the old file or the
    // complete new one. Each step runs only if the ones before it succeeded, and a failure removes
    // the temporary file.
    if (err == 0) err = FsSync(fd.Get());
    if (err == 0) err = fd.Close();
    if (err == 0) err = FsRename(temp, fileName);
    if (err != 0) FsUnlink(temp);
    return err == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool TmMailer::Send() {
  errors_.clear();
  // When TLS is asked for but not available, sending stops here instead of going on unencrypted.
  if (secure_ != stNone && !tlsAvail_) {
    const std::string Missing = TTlsContext::LoadError();
    AddError(seNoSecure, Missing.empty() ? std::string(kNoSslSession)
                                         : std::string(kNoSslSession) + " (" + Missing + ")");
    return false;
  }
  TSmtpClient smtp;
  smtp.Host = Host;
  smtp.Username = UserId;
  smtp.Password = Password;
  smtp.HeloName = HeloName;
  smtp.ConnectTimeout = ConnectTimeout;
  smtp.ReadTimeout = ReadTimeout;
  smtp.TlsMode = secure_ == stExplicit   ? TSmtpTlsMode::Explicit
                 : secure_ == stRequired ? TSmtpTlsMode::Required
                 : secure_ == stImplicit ? TSmtpTlsMode::Implicit
                                         : TSmtpTlsMode::None;
  if (tlsAvail_) smtp.TlsConfig = TlsConfig();
  // The callbacks capture this; smtp is local to Send, so they do not outlive the mailer.
  smtp.OnLog = [this](TLogKind kind, const std::string& line) {
    WriteLog(kind == TLogKind::Sent ? "Sent" : kind == TLogKind::Received ? "Recv" : kind == TLogKind::Error ? "Error" : "Stat",
             line);
  };
  smtp.OnConnected = OnConnected;
  smtp.OnDisconnected = OnDisconnected;
  smtp.OnFailedRecipient = [this](const std::string& address, int, const std::string& text) {
    return FailedRecipient(address, text);
  };
  smtp.OnWorkBegin = OnBeginSend;
  smtp.OnWork = OnSending;
  smtp.OnWorkEnd = OnEndSend;

  try {
    // Checked before the cast to 16 bits, which would otherwise turn 65561 into port 25.
    if (Port <= 0 || Port > 65535) throw ESmtpError("Invalid port number: " + std::to_string(Port));
    smtp.Port = static_cast<uint16_t>(Port);
    // Built before connecting, so an unreadable attachment or a bad address fails without a
    // session on the server.
    TBuiltMessage msg = BuildMessage(true);
    std::vector<std::string> rcpts;
    for (const TEmailAddressList* list : {&Recipients, &CCList, &BCCList}) {
      // Blind copies are part of the envelope here, though the headers do not show them. An
      // address that is in two lists is passed twice.
      for (const TEmailAddressItem& item : list->Items) rcpts.push_back(CheckedAddress(item.Address));
    }
    smtp.Connect();
    // Logs in only with both a name and a password; with either one empty the mail goes without
    // authentication.
    if (!UserId.empty() && !Password.empty()) smtp.Authenticate();
    // A server without 8BITMIME gets every part in 7-bit form.
    if (msg.EightBit && !smtp.HasCapability("8BITMIME")) msg = BuildMessage(false);
    smtp.SendMail(From.Address, rcpts, msg.Text, msg.EightBit);
    smtp.Disconnect(true);
  } catch (const ENetError& e) {
    smtp.Disconnect(true);
    AddError(seSmtp, e.what());
  } catch (const EStreamError& e) {
    smtp.Disconnect(true);
    AddError(seSmtp, e.what());
  } catch (const std::exception&) {
    smtp.Disconnect(true);
    // The specific handlers above pass on their own text; what lands here, such as a lack of
    // memory, is reported in general words.
    AddError(seUnknown, kUnknownError);
  }
  return errors_.empty();
}
