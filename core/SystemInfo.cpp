/*
 * Describes the running Linux system by joining the assignments of an os-release file with what
 * uname reports. GetSysVersionInfo gathers both and hands them to SysVersionInfoFrom, which works
 * on its arguments alone; SysVersionText then turns the record into one translated line. No result
 * is kept between calls, so each request reads the files again. The queries for product codes and
 * server editions give fixed answers.
 */
#include "core/SystemInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "core/StringUtils.h"
#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/DesktopInfo.h"
#include "platform/UserHost.h"

namespace {

// The distribution's file, and the place the standard gives for it when a
// system has no copy in /etc.
const char* const kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};

// Value part of one assignment: quotes removed, escapes resolved.
std::string UnquoteValue(const std::string& Raw) {
  if (Raw.empty()) return Raw;
  char quote = Raw[0];
  if (quote != '"' && quote != '\'') return Raw;
  std::string value;
  for (size_t i = 1; i < Raw.size(); ++i) {
    char c = Raw[i];
    // The closing quote ends the value, and text behind it is dropped: 'a'b gives a.
    if (c == quote) return value;
    // A backslash escapes only inside double quotes and only before a double quote, backslash,
    // dollar sign or backtick. So "a\$b" gives a$b, while "a\nb" keeps its backslash.
    if (quote == '"' && c == '\\' && i + 1 < Raw.size() &&
        std::string_view("\"\\$`").find(Raw[i + 1]) != std::string_view::npos) {
      value += Raw[++i];
      continue;
    }
    value += c;
  }
  return value;  // unterminated quote: take what there is
}

// The leading number of Text from Pos on; Pos moves behind it and a
// following separator.
int NextNumber(const std::string& Text, size_t& Pos) {
  int value = 0;
  bool any = false;
  while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos]))) {
    // Once value reaches 100000000, further digits are passed over but not added. It thus stays at
    // or below 999999999 and the int cannot overflow.
    if (value < 100000000) value = value * 10 + (Text[Pos] - '0');
    ++Pos;
    any = true;
  }
  if (any && Pos < Text.size() && Text[Pos] == '.') {
    ++Pos;
    return value;
  }
  Pos = Text.size();  // a number not followed by "." ends the version part
  return value;
}

// A missing key and a key with an empty value look alike to the caller, so the fallbacks need only
// one test.
std::string Lookup(const std::map<std::string, std::string>& Map, const char* Key) {
  auto it = Map.find(Key);
  return it == Map.end() ? std::string() : it->second;
}

// The first file that yields an assignment is used alone; the two are never merged. A file that
// cannot be read or holds only comments passes the turn to the next.
std::map<std::string, std::string> ReadSystemOsRelease() {
  for (const char* file : kOsReleaseFiles) {
    auto values = ReadOsReleaseFile(file);
    if (!values.empty()) return values;
  }
  return {};
}

}  // namespace

std::map<std::string, std::string> ReadOsReleaseFile(const std::string& FileName) {
  std::map<std::string, std::string> values;
  std::ifstream in(FileName);
  if (!in) return values;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // Only the first "=" splits the line, so a value may contain more of them. Trimming comes
    // before unquoting, which keeps blanks inside quotes, and a key given twice keeps its last
    // value.
    values[Trim(line.substr(0, eq))] = UnquoteValue(Trim(line.substr(eq + 1)));
  }
  return values;
}

TSysVersionInfo SysVersionInfoFrom(const std::map<std::string, std::string>& OsRelease,
                                   const std::string& KernelRelease, bool Is64BitMachine) {
  TSysVersionInfo info;
  info.SystemName = Lookup(OsRelease, "NAME");
  if (info.SystemName.empty()) info.SystemName = "Linux";
  info.SubVersion = Lookup(OsRelease, "VERSION");
  if (info.SubVersion.empty()) info.SubVersion = Lookup(OsRelease, "VERSION_ID");
  size_t pos = 0;
  // The three calls share pos and must stay in this order. "6.1.0-18-amd64" gives 6, 1 and 0, and
  // the "-" then moves pos to the end. "6.1-rc2" leaves Build at 0, because the third call finds
  // no digits.
  info.MajorVersion = NextNumber(KernelRelease, pos);
  info.MinorVersion = NextNumber(KernelRelease, pos);
  info.Build = NextNumber(KernelRelease, pos);
  info.IsX64 = Is64BitMachine;
  return info;
}

bool GetSysVersionInfo(TSysVersionInfo& Info) {
  struct utsname uts {};
  // On failure Info is not written, so the caller's record keeps its former values.
  if (uname(&uts) != 0) return false;
  Info = SysVersionInfoFrom(ReadSystemOsRelease(), uts.release, IsMachine64Bit());
  return true;
}

std::string SysVersionText(const TSysVersionInfo& Info) {
  std::string bitness = Info.IsX64 ? _("64-bit") : _("32-bit");
  // The edition brings its own leading blank, which is why the formats join the first two fields
  // directly. ProductType 0 has no table entry and adds nothing.
  std::string edition = GetEditionName(Info.ProductType);
  if (!Info.SubVersion.empty())
    return SafeFormat(_("%s%s (Version %s, Linux %d.%d.%d, %s)"),
                      {Info.SystemName, edition, Info.SubVersion, Info.MajorVersion,
                       Info.MinorVersion, Info.Build, bitness});
  return SafeFormat(_("%s%s (Linux %d.%d.%d, %s)"),
                    {Info.SystemName, edition, Info.MajorVersion, Info.MinorVersion, Info.Build,
                     bitness});
}

std::string GetWindowsVersionText() {
  TSysVersionInfo info;
  if (!GetSysVersionInfo(info)) return {};
  return SysVersionText(info);
}

std::string GetEditionName(uint32_t ProductType) {
  static const struct {
    uint32_t code;
    const char* name;
  } kEditions[] = {
      {1, "Ultimate Edition"},
      {28, "Ultimate Edition"},
      {2, "Home Basic"},
      {5, "Home Basic"},
      {3, "Home Premium"},
      {26, "Home Premium"},
      {4, "Enterprise"},
      {27, "Enterprise"},
      {6, "Business"},
      {16, "Business"},
      {7, "Server Standard Edition (full)"},
      {8, "Server Datacenter (full)"},
      {9, "Small Business Server"},
      {10, "Server Enterprise (full)"},
      {11, "Starter Edition"},
      {12, "Server Datacenter (core)"},
      {13, "Server Standard Edition (core)"},
      {14, "Server Enterprise (core)"},
      {15, "Server Enterprise for Itanium-based Systems"},
      {17, "Web Server Edition"},
      {18, "Cluster Server"},
      {19, "Home Server"},
      {20, "Storage Server Express"},
      {21, "Storage Server Standard"},
      {22, "Storage Server Workgroup"},
      {23, "Storage Server Enterprise"},
      {24, "Essential Server"},
      {25, "Small Business Server Premium"},
      {29, "Web Server Edition (core)"},
      {30, "Essential Business Management Server"},
      {31, "Essential Business Security Server"},
      {32, "Essential Business Messaging Server"},
      {33, "Server Foundation"},
      {34, "Home Premium Server"},
      {35, "Essential Server without Hyper-V"},
      {42, "Hyper-V Server"},
      {48, "Professional"},
      {49, "Professional"},
      {103, "Professional with Media Center"},
      {0xABCDABCD, "Unlicensed product"},
  };
  // The table holds untranslated names and translation happens at each lookup, so the static data
  // is not tied to one language.
  for (const auto& e : kEditions)
    if (e.code == ProductType) return std::string(" ") + _(e.name);
  return {};
}

bool GetProductInfoSafe(int, int, int, int, uint32_t&) { return false; }

bool IsServerWindows() { return false; }

std::string GetWindowsDisplayVersion() {
  // Goes to the files directly, so the version text does not depend on uname succeeding.
  auto values = ReadSystemOsRelease();
  std::string version = Lookup(values, "VERSION");
  return version.empty() ? Lookup(values, "VERSION_ID") : version;
}

bool IsScreenReaderActive() { return ScreenReaderEnabled(); }
