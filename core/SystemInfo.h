#pragma once
// What the running system is: distribution, version, kernel and bitness, as a
// record and as the one line that logs and the information window show.
#include <cstdint>
#include <map>
#include <string>

struct TSysVersionInfo {
  std::string SystemName;  // the distribution's NAME ("Debian GNU/Linux"), else "Linux"
  std::string SubVersion;  // the distribution's VERSION, else VERSION_ID; empty for rolling releases
  int MajorVersion = 0;    // kernel release numbers: 6.1.0 gives 6, 1 and 0
  int MinorVersion = 0;
  int Build = 0;
  int ServicePackMajor = 0;  // no counterpart: 0
  int ServicePackMinor = 0;
  uint32_t ProductType = 0;  // no edition codes here: 0
  uint16_t SuiteMask = 0;
  bool IsX64 = false;  // the machine is a 64-bit one
};

// Fills Info from the os-release file and the kernel; false only when the
// kernel does not tell its release.
bool GetSysVersionInfo(TSysVersionInfo& Info);
// One line for logs; empty when GetSysVersionInfo fails.
std::string GetWindowsVersionText();
// The line for a given record:
// "Debian GNU/Linux (Version 12 (bookworm), Linux 6.1.0, 64-bit Edition)".
std::string SysVersionText(const TSysVersionInfo& Info);

// The assignments of an os-release file (os-release(5): KEY=value, values
// optionally quoted, backslash escapes inside double quotes, "#" comments).
// Empty when the file cannot be read.
std::map<std::string, std::string> ReadOsReleaseFile(const std::string& FileName);
// The record made from os-release values, a kernel release text ("6.1.0-18-amd64")
// and the machine's bitness.
TSysVersionInfo SysVersionInfoFrom(const std::map<std::string, std::string>& OsRelease,
                                   const std::string& KernelRelease, bool Is64BitMachine);

// The translated edition name with a leading blank for a product code;
// empty for codes without a name.
std::string GetEditionName(uint32_t ProductType);
// Edition codes do not exist here: false, ProductType untouched.
bool GetProductInfoSafe(int Major, int Minor, int SpMajor, int SpMinor, uint32_t& ProductType);
// No server editions here: false.
bool IsServerWindows();
// The distribution's version text (VERSION, else VERSION_ID); empty when
// unknown.
std::string GetWindowsDisplayVersion();
// The desktop's screen-reader setting (gsettings); false where it cannot be
// read.
bool IsScreenReaderActive();
