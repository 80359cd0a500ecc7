/*
 * Works out the running program's name, folder, version and file date, and builds titles, captions
 * and version lines from them. The program's path is read once at startup, and ProgDir, ProgName
 * and ProgVersionInfo are derived from it. Captions take their name from ProgVersionInfo, which
 * ReadProgramInfo rebuilds, so a call to that can change the name shown afterwards.
 */
#include "core/ProgramInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <ctime>

#include "BuildInfo.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/ZvSettings.h"

namespace {

std::string RunningProgramFile() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  // readlink writes no terminating zero, so the returned length has to bound the text. A failed
  // call gives an empty path.
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string FileNameWithoutExt(const std::string& FileName) {
  std::string name = ExtractFileName(FileName);
  size_t dot = name.rfind('.');
  // A dot in first place belongs to the name, so ".zembra" stays whole, while "zvstarter.bin"
  // becomes "zvstarter".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

struct TKnownProgram {
  const char* file;
  const char* name;
};

constexpr TKnownProgram kPrograms[] = {
    {"zembra", "Zembra"},       {"zvrestore", "ZvRestore"}, {"zvmailbackup", "ZvMailBackup"},
    {"zvstarter", "ZvStarter"}, {"zvplaner", "ZvPlaner"},
};

// The suite's own name when FileName is one of its programs, else empty.
std::string KnownProgramName(const std::string& FileName) {
  std::string name = FileNameWithoutExt(FileName);
  for (const auto& p : kPrograms)
    if (name == p.file) return p.name;
  return {};
}

const char* const kPublisher = "The Zembra developers";
const char* const kPublicationYears = "2025";

// What a program file's version block holds, made from the build.
TFileVersionInfo BuildVersionBlock(const std::string& ProgramFile) {
  TFileVersionInfo info;
  info.Company = kPublisher;
  info.Description = "Zembra backup suite";
  info.Version = ZV_VERSION_TEXT;
  info.InternalName = KnownProgramName(ProgramFile);
  info.Copyright = CopyrightLine();
  info.ProductName = "Zembra";
  info.ProductVersion = ZV_VERSION_TEXT;
  return info;
}

// Has to stand before ProgDir, ProgName and ProgVersionInfo: globals of one source file are
// initialised in the order of their definitions, and those three read it.
const std::string gProgramFile = RunningProgramFile();

std::string DisplayName() {
  return ProgVersionInfo.InternalName.empty() ? ProgName : ProgVersionInfo.InternalName;
}

std::string ProgramFileDate() {
  struct stat st {};
  if (stat(gProgramFile.c_str(), &st) != 0) return {};
  struct tm local {};
  if (!localtime_r(&st.st_mtime, &local)) return {};
  char buf[64];
  // "%x" writes the date in the form of the current locale. strftime returns 0 when the text does
  // not fit, which gives an empty date.
  size_t n = strftime(buf, sizeof buf, "%x", &local);
  return std::string(buf, n);
}

}  // namespace

std::string ProgramNameFromFile(const std::string& FileName) {
  std::string known = KnownProgramName(FileName);
  return known.empty() ? FileNameWithoutExt(FileName) : known;
}

std::string ProgDir = ExtractFilePath(gProgramFile);
std::string ProgName = ProgramNameFromFile(gProgramFile);
std::string LangSubDir;
std::string LangCfgFile;
TFileVersionInfo ProgVersionInfo = BuildVersionBlock(gProgramFile);

std::string GetAppDataDir() { return GetAppDataFolder(); }

// Falls back to ProgDir when there is no data folder or when creating the subfolder fails. Without
// Create nothing is checked, so the folder returned may not exist.
std::string GetAppDataSubDir(const std::string& SubPath, bool Create) {
  std::string base = GetAppDataDir();
  if (base.empty()) return ProgDir;
  if (base.back() != '/') base += '/';
  std::string dir = base + SubPath;
  if (Create && !ForceDirectories(dir)) return ProgDir;
  return dir;
}

std::string GetUserDocumentsDir() { return GetDocumentsFolder(); }

std::string GetProgramFilesRoot() { return GetProgramFilesDir(0); }

std::string VersionText(const std::string& Version, int N) {
  std::string cut = Version;
  size_t pos = 0;
  for (int i = 0; i < N; ++i) {
    pos = cut.find('.', pos);
    if (pos == std::string::npos) break;
    if (i == N - 1) {
      cut.erase(pos);
      break;
    }
    ++pos;
  }
  return std::string(_("Version")) + " " + cut;
}

std::string GetAppVersionText(int N, const std::string& Default) {
  if (!ProgVersionInfo.Version.empty()) return VersionText(ProgVersionInfo.Version, N);
  return VersionText(ReadVersionString(gProgramFile, Default), N);
}

void ReadProgramInfo(const std::string& DefName, const std::string& /*DefVersion*/,
                     const std::string& /*DefNotice*/, int N, std::string& Name,
                     std::string& VerText, std::string& DateText) {
  // Rebuilding comes first because GetAppVersionText reads the version from this block. It also
  // drops a name set by an earlier call, so a program outside kPrograms takes the DefName of this
  // call.
  ProgVersionInfo = BuildVersionBlock(gProgramFile);
  if (ProgVersionInfo.InternalName.empty()) ProgVersionInfo.InternalName = DefName;
  ProgVersionInfo.Comments = GetAppVersionText(N, "0.0.0.0");
  Name = ProgVersionInfo.InternalName;
  VerText = " (" + ProgVersionInfo.Comments + ")";
  DateText = ProgramFileDate();
}

void GetProgramTitle(const std::string& DefName, const std::string& DefVersion,
                     const std::string& DefNotice, int N, std::string& Title,
                     std::string& DateText) {
  std::string name, verText;
  ReadProgramInfo(DefName, DefVersion, DefNotice, N, name, verText, DateText);
  Title = name + verText;
}

// With both texts given, the result has the form "Zembra - Text [file]"; an empty one is left out
// together with its separators.
std::string MakeWindowCaption(const std::string& Text, const std::string& FileName) {
  std::string caption = DisplayName();
  if (!Text.empty()) caption += " - " + Text;
  if (!FileName.empty()) caption += " [" + ExtractFileName(FileName) + "]";
  return caption;
}

std::string ProgramVersionText(int Parts) {
  std::string text = DisplayName() + BitnessText();
  if (Parts > 0) text += " (" + GetAppVersionText(Parts, "0.0.0.0") + ")";
  return text;
}

std::string BitnessText() { return IsNative64 ? std::string() : " - 32-bit"; }

std::string LogBitnessText() { return IsNative64 ? " - 64-bit" : " - 32-bit"; }

std::string UserNameText() {
  // Only the main program fills CurrentUser at its start; the companion
  // programs show the same line.
  return std::string(_("User name: ")) + (CurrentUser.empty() ? GetCurrentUserName() : CurrentUser);
}

// BuildVersionBlock calls this while the globals are still being initialised, so it may use only
// what is ready by then, such as these constants.
std::string CopyrightLine() { return std::string("© ") + kPublicationYears + " " + kPublisher; }

std::string CopyrightAddressLines() {
  return CopyrightLine() + "\r\n" + _("Free backup software for Linux desktops");
}
