/*
 * Turns single lines of directory listings and MLSx time stamps into entries and dates, and writes
 * such stamps. A LIST line goes by its first character to the DOS or the Unix reader; both split
 * off leading tokens but take the name from the raw line, so blanks inside it survive. An MLSD
 * line is cut into facts instead. Each reader checks a date with ValidDate before EncodeDateTime
 * turns it into a day count. LIST times are read as local and UTC is derived from them, MLSD times
 * the other way round. Nothing is kept between calls, but a Unix date without a year depends on
 * the current date.
 */
#include "transfer/FtpListing.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr TDateTime kUnixEpochDays = 25569.0;  // 1970-01-01 as a day count

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, so the leap day ends the
  // counted year. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080, and
  // 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Second 60 passes as a leap second; EncodeDateTime then carries it into the next minute.
bool ValidDate(int y, int mo, int d, int h, int mi, int s) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 60) {
    return false;
  }
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month was checked above, so the index stays inside the table. February has 29 days there
  // and is held to 28 outside leap years.
  return d <= (mo == 2 && !leap ? 28 : kDays[mo - 1]);
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, double ms) {
  const int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // 1970-01-02 12:00 gives 1 + 25569 + 0.5 = 25570.5.
  return static_cast<double>(days) + kUnixEpochDays + (h * 3600.0 + mi * 60.0 + s + ms / 1000.0) / 86400.0;
}

TDateTime UtcToLocal(TDateTime utc) {
  TDateTime local = 0;
  // A time that cannot be converted is returned as it came, so the entry still has a date;
  // LocalToUtc does the same.
  if (!FileTimeToLocalDateTime(DateTimeToFileTime(utc), local)) return utc;
  return local;
}

TDateTime LocalToUtc(TDateTime local) {
  TDateTime utc = 0;
  if (!FileTimeToDateTime(LocalDateTimeToFileTime(local), utc)) return local;
  return utc;
}

std::string Lower(std::string s) {
  // The cast matters where char is signed: tolower is undefined for negative values other than
  // EOF, which bytes above 127 would become.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ToInt64(const std::string& s, int64_t& v) {
  // Eighteen digits always fit into int64_t, so stoll cannot throw. On failure v keeps its old
  // value, which ParseMlsdLine relies on.
  if (!AllDigits(s) || s.size() > 18) return false;
  v = std::stoll(s);
  return true;
}

struct TToken {
  std::string Text;
  // Lets NameAfter go on in the raw line, where the blanks between tokens still stand.
  size_t End;  // position after the token in the line
};

std::vector<TToken> Tokens(const std::string& line, size_t maxTokens) {
  std::vector<TToken> t;
  size_t p = 0;
  while (t.size() < maxTokens) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    if (p >= line.size()) break;
    size_t e = p;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    t.push_back({line.substr(p, e - p), e});
    p = e;
  }
  return t;
}

int MonthOf(const std::string& token) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string m = Lower(token);
  for (int i = 0; i < 12; ++i) {
    if (m == kMonths[i]) return i + 1;
  }
  return 0;
}

bool ParseHourMinute(std::string s, int& h, int& mi) {
  int add = 0;
  const std::string low = Lower(s);
  if (low.size() > 2 && (low.ends_with("am") || low.ends_with("pm"))) {
    add = low.ends_with("pm") ? 12 : 0;
    s = s.substr(0, s.size() - 2);
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    // The remainder turns hour 12 into 0 before the half day is added: 12:05AM gives 0:05, 12:05PM
    // gives 12:05 and 03:04PM gives 15:04. Seconds are not accepted in this form.
    h = std::atoi(s.substr(0, colon).c_str()) % 12 + add;
    mi = std::atoi(s.substr(colon + 1).c_str());
    return AllDigits(s.substr(0, colon)) && AllDigits(s.substr(colon + 1)) && h < 24 && mi < 60;
  }
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  const std::string hs = s.substr(0, colon);
  std::string ms = s.substr(colon + 1);
  if (const size_t c2 = ms.find(':'); c2 != std::string::npos) ms = ms.substr(0, c2);  // hh:mm:ss
  if (!AllDigits(hs) || !AllDigits(ms)) return false;
  h = std::atoi(hs.c_str());
  mi = std::atoi(ms.c_str());
  return h < 24 && mi < 60;
}

// The name after a token. Unix listings put one blank before the name,
// which may begin with blanks of its own; DOS listings pad the column.
std::string NameAfter(const std::string& line, size_t end, bool padded) {
  // Exactly one blank is skipped, so further ones stay part of the name.
  if (!padded) return end + 1 < line.size() ? line.substr(end + 1) : std::string();
  const size_t p = line.find_first_not_of(" \t", end);
  return p == std::string::npos ? std::string() : line.substr(p);
}

bool ParseUnixLine(const std::string& line, TFtpListItem& item) {
  const char type = line[0];
  // The caller has ruled out an empty line, so line[0] exists. "total 12" is refused here by its
  // "t".
  if (std::string("-dlbcps").find(type) == std::string::npos) return false;
  const std::vector<TToken> t = Tokens(line, 9);
  if (t.size() < 6 || t[0].Text.size() < 10) return false;
  // Find "month day time-or-year" from the fourth token on; the token
  // before it is the size (owner and group vary in number).
  for (size_t i = 3; i + 2 < t.size(); ++i) {
    const int mo = MonthOf(t[i].Text);
    if (!mo || !AllDigits(t[i + 1].Text)) continue;
    int64_t size = 0;
    // Requiring a number before the month keeps an owner or group called "may" from being taken
    // for the date. In "-rw-r--r-- 1 usr grp 1234 Jan 5 10:30 a b.txt" the search stops at i = 5,
    // with size 1234 and the name "a b.txt".
    if (!ToInt64(t[i - 1].Text, size)) continue;
    const int day = std::atoi(t[i + 1].Text.c_str());
    int year = 0, h = 0, mi = 0;
    const std::string& ty = t[i + 2].Text;
    if (AllDigits(ty) && ty.size() == 4) {
      year = std::atoi(ty.c_str());
    } else if (ParseHourMinute(ty, h, mi)) {
      std::time_t now = std::time(nullptr);
      struct tm lt {};
      localtime_r(&now, &lt);
      year = lt.tm_year + 1900;
      // A date later than tomorrow belongs to last year.
      if (mo > lt.tm_mon + 1 || (mo == lt.tm_mon + 1 && day > lt.tm_mday + 1)) --year;
    } else {
      continue;
    }
    if (!ValidDate(year, mo, day, h, mi, 0)) return false;
    std::string name = NameAfter(line, t[i + 2].End, false);
    if (name.empty()) return false;
    item = TFtpListItem();
    item.Kind = type == 'd' ? TFtpItemKind::Directory
                : type == 'l' ? TFtpItemKind::Link
                : type == '-' ? TFtpItemKind::File
                              : TFtpItemKind::Other;
    if (item.Kind == TFtpItemKind::Link) {
      if (const size_t arrow = name.find(" -> "); arrow != std::string::npos) name.resize(arrow);
    }
    item.FileName = name;
    item.Size = size;
    item.ModifiedDate = EncodeDateTime(year, mo, day, h, mi, 0, 0);
    item.ModifiedDateGMT = LocalToUtc(item.ModifiedDate);
    return true;
  }
  return false;
}

// "01-31-20  03:04PM  <DIR>  name" or "01-31-2020  15:04  1234 name".
bool ParseDosLine(const std::string& line, TFtpListItem& item) {
  const std::vector<TToken> t = Tokens(line, 3);
  if (t.size() < 3) return false;
  int mo = 0, d = 0, y = 0;
  char sep1 = 0, sep2 = 0;
  int used = 0;
  // The count from %n must cover the whole token, so a date with anything behind its year is
  // refused; %n itself does not add to the 5.
  if (std::sscanf(t[0].Text.c_str(), "%2d%c%2d%c%4d%n", &mo, &sep1, &d, &sep2, &y, &used) != 5 ||
      used != static_cast<int>(t[0].Text.size()) || sep1 != sep2 || (sep1 != '-' && sep1 != '/')) {
    return false;
  }
  // Eight characters mean a two-digit year: 01-31-20 is 2020 and 01-31-99 is 1999.
  if (t[0].Text.size() == 8) y += y < 70 ? 2000 : 1900;
  int h = 0, mi = 0;
  if (!ParseHourMinute(t[1].Text, h, mi) || !ValidDate(y, mo, d, h, mi, 0)) return false;
  item = TFtpListItem();
  if (Lower(t[2].Text) == "<dir>") {
    // A third column that is neither "<DIR>" nor a number refuses the line. By then item has been
    // reset, so its content counts only when the result is true.
    item.Kind = TFtpItemKind::Directory;
  } else if (!ToInt64(t[2].Text, item.Size)) {
    return false;
  }
  item.FileName = NameAfter(line, t[2].End, true);
  if (item.FileName.empty()) return false;
  item.ModifiedDate = EncodeDateTime(y, mo, d, h, mi, 0, 0);
  item.ModifiedDateGMT = LocalToUtc(item.ModifiedDate);
  return true;
}

}  // namespace

bool ParseMlsxTime(const std::string& text, TDateTime& utc) {
  if (text.size() < 14) return false;
  const std::string digits = text.substr(0, 14);
  if (!AllDigits(digits)) return false;
  double ms = 0;
  if (text.size() > 14) {
    if (text[14] != '.' || !AllDigits(text.substr(15))) return false;
    // The text from the dot on gets a leading zero: ".25" becomes 0.25 and then 250 ms.
    ms = std::atof(('0' + text.substr(14)).c_str()) * 1000.0;
  }
  auto num = [&](size_t p, size_t n) { return std::atoi(digits.substr(p, n).c_str()); };
  const int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(8, 2), mi = num(10, 2), s = num(12, 2);
  if (!ValidDate(y, mo, d, h, mi, s)) return false;
  utc = EncodeDateTime(y, mo, d, h, mi, s, ms);
  return true;
}

std::string FormatMlsxTime(TDateTime utc) {
  // Rounding is needed because a day fraction held as a double can fall just below the full
  // second, and cutting it off would lose that second.
  const int64_t secs = static_cast<int64_t>(std::llround((utc - kUnixEpochDays) * 86400.0));
  std::time_t t = static_cast<std::time_t>(secs);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool ParseListLine(const std::string& line, TFtpListItem& item) {
  if (line.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(line[0]))) return ParseDosLine(line, item);
  return ParseUnixLine(line, item);
}

bool ParseMlsdLine(const std::string& line, TFtpListItem& item, std::string& type) {
  // facts; ... ; then one blank and the name (which may hold blanks and ";").
  const size_t sp = line.find(' ');
  if (sp == std::string::npos || sp + 1 >= line.size()) return false;
  const std::string facts = line.substr(0, sp);
  // Cleared before the facts are read, so facts that are missing or unreadable leave size and
  // dates at 0, even if the caller reuses item.
  item = TFtpListItem();
  item.FileName = line.substr(sp + 1);
  type.clear();
  bool any = false;
  size_t p = 0;
  while (p < facts.size()) {
    size_t e = facts.find(';', p);
    if (e == std::string::npos) e = facts.size();
    const std::string fact = facts.substr(p, e - p);
    p = e + 1;
    // Only the first "=" separates key and value, so "type=OS.unix=slink" keeps "OS.unix=slink"
    // whole for the link test below.
    const size_t eq = fact.find('=');
    if (eq == std::string::npos) continue;
    any = true;
    const std::string key = Lower(fact.substr(0, eq));
    const std::string value = fact.substr(eq + 1);
    if (key == "type") {
      type = Lower(value);
    } else if (key == "size" || key == "sizd") {
      ToInt64(value, item.Size);
    } else if (key == "modify") {
      TDateTime utc = 0;
      if (ParseMlsxTime(value, utc)) {
        item.ModifiedDateGMT = utc;
        item.ModifiedDate = UtcToLocal(utc);
      }
    }
  }
  if (!any) return false;
  // The listed directory itself and its parent become directories too; only the returned type
  // tells them from real sub-directories.
  if (type == "dir" || type == "cdir" || type == "pdir") {
    item.Kind = TFtpItemKind::Directory;
  } else if (type == "file") {
    // The link tests below compare beginnings because a link target may follow the type. An entry
    // without a type fact counts as a file, an unknown type as Other.
    item.Kind = TFtpItemKind::File;
  } else if (type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink")) {
    item.Kind = TFtpItemKind::Link;
  } else {
    item.Kind = type.empty() ? TFtpItemKind::File : TFtpItemKind::Other;
  }
  return true;
}
