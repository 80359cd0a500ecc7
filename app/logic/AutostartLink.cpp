#include "app/logic/AutostartLink.h"

#include <exception>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"

std::string AutostartLinkFile(const std::string& StartupFolder) {
  return ShellLinkFileName(CompleteFileName(StartupFolder, ProgName, "lnk"));
}

TAutostartChange UpdateAutostartLink(const TAutostartWish& Wish, const std::string& StartupFolder,
                                     const std::string& Program, const std::string& WorkDir,
                                     const std::string& Description) {
  if (Wish.NoAutoMenu || StartupFolder.empty()) return TAutostartChange::acNone;
  const std::string LinkFile = AutostartLinkFile(StartupFolder);
  if (!Wish.AutoActive && !Wish.KeepRunning) {
    if (!FileExists(LinkFile, false)) return TAutostartChange::acNone;
    return DeleteFile(LinkFile) ? TAutostartChange::acDeleted : TAutostartChange::acFailed;
  }

  const std::string Arguments = Wish.AutoActive ? "-auto" : "-auto -stay";
  std::string Target, OldArguments, OldDir, OldDescription;
  bool RunAsAdmin = false;
  // The arguments count too: an entry left with "-stay" would keep the
  // program waiting after the automatic backups are switched off, one
  // without it would end the program the user wants to keep running.
  if (ReadShellLink(LinkFile, Target, OldArguments, OldDir, OldDescription, RunAsAdmin) == S_OK &&
      Target == Program && OldArguments == Arguments && !RunAsAdmin) {
    return TAutostartChange::acNone;
  }
  // A new user account has no autostart folder yet.
  try {
    if (!ForceDirectories(StartupFolder)) return TAutostartChange::acFailed;
  } catch (const std::exception&) {
    return TAutostartChange::acFailed;
  }
  return CreateProgramLink(LinkFile, Program, Arguments, WorkDir, Description, false) == S_OK
             ? TAutostartChange::acWritten
             : TAutostartChange::acFailed;
}
