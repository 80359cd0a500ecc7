#include "programs/common/CompanionHelpers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <vector>

#include "BuildInfo.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/Languages.h"
#include "core/SettingsLocations.h"
#include "core/TaskLock.h"
#include "core/ZvSettings.h"
#include "core/Translate.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace {

std::string CurrentDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

bool IsRegularFile(const std::string& Name) {
  struct stat st {};
  return stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Same file by device and inode, or by equal normalised names when either is
// missing (a missing file cannot be told apart otherwise).
bool SameFile(const std::string& A, const std::string& B) {
  struct stat sa {}, sb {};
  if (stat(A.c_str(), &sa) == 0 && stat(B.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return MakeAbsolutePath(CurrentDir(), A) == MakeAbsolutePath(CurrentDir(), B);
}

}  // namespace

std::vector<std::string> StartCompanion(int argc, char** argv) {
  ForbidCoreDumps();
  std::vector<std::string> Args(argv + 1, argv + argc);
  std::setlocale(LC_ALL, "");
  InitTranslation(GetIniPathFromRegistry("Zembra6/"), "Zembra.cfg", {});
  InitDateTimeFormats();
  return Args;
}

bool AsksForHelp(const std::vector<std::string>& Args) {
  for (const std::string& Arg : Args)
    if (Arg == "--help" || Arg == "-help" || Arg == "-h" || Arg == "-?" || Arg == "/?") return true;
  return false;
}

void ReportUnknownSwitches(const char* Program, const std::vector<std::string>& Switches,
                           const std::string& Hint) {
  for (const std::string& Switch : Switches)
    std::fprintf(stderr, "%s: %s: %s\n", Program, _("Unknown switch"), Switch.c_str());
  std::fprintf(stderr, "%s\n", Hint.c_str());
}

std::string FindMainProgram() { return MainProgramFile(); }

std::string MainProgramMissingText() {
  return SafeFormat(_("\"%s\" not found on this system!"), {std::string("zembra")});
}

bool RestoreMissingSettingsFile(const std::string& Name) {
  std::string dir = GetAppDataDir();
  if (dir.empty()) return false;
  std::string userCopy = AddPathDelimiter(AddPathDelimiter(dir) + "Zembra6") + ExtractFileName(Name);
  if (SameFile(userCopy, Name)) return true;
  if (FileExists(Name, false) || !IsRegularFile(userCopy)) return false;
  try {
    CopyFileWithAttributes(userCopy, Name, -1, 262144);
  } catch (const std::exception&) {
    // The caller reads what is there and falls back to its defaults.
  }
  return true;
}

std::string AboutText(const std::string& MainProgram, const std::string& VersionText, int Parts) {
  // Nothing to add, or the version once more: the line ends with the version.
  std::string text = ProgramVersionText(0) + " (" + ::VersionText(ZV_VERSION_TEXT, 4) + ")";
  if (!VersionText.empty() && text.find(VersionText) == std::string::npos) text += " - " + VersionText;
  text += "\r\n" + CopyrightAddressLines();
  // Program files carry no version block here; the suite's own main program
  // is of this build, so its name and version are known.
  if (MainProgram.empty() || !IsRegularFile(MainProgram) ||
      ProgramNameFromFile(MainProgram) != "Zembra")
    return text;
  std::string part = "Zembra" + BitnessText();
  if (Parts > 0) part += " (" + ::VersionText(ZV_VERSION_TEXT, Parts) + ")";
  return text + "\r\n" + _("Part of program package:") + "\r\n" + part;
}

std::string TaskBusyText(const std::string& TaskFile, const std::string& Account) {
  // Another account's runs, started with a clean environment, keep their
  // state in its home.
  std::string StateHome;
  std::optional<uid_t> StateOwner;
  if (!Account.empty()) {
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwnam_r(Account.c_str(), &Entry, Buffer.data(), Buffer.size(), &Found) != 0 ||
        Found == nullptr || Found->pw_dir == nullptr)
      return {};
    StateHome = std::string(Found->pw_dir) + "/.local/state";
    StateOwner = Found->pw_uid;
  }
  if (TaskFile.empty() || !TTaskLock::HeldByARun(TaskFile, StateHome, StateOwner)) return {};
  return SafeFormat(_("The task is being backed up by another run: \"%s\""), {TaskFile});
}
