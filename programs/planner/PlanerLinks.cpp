/*
 * Finds the schedules that have a registered task starting the given program, and builds desktop
 * shortcuts that run a schedule. For a shortcut, DefaultPlanerShortcut proposes the texts,
 * PlanerShortcutFile gives the link's path, and CreatePlanerShortcut joins schedule name and
 * options into the arguments and writes the link.
 */
#include "programs/planner/PlanerLinks.h"

#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "scheduler/WinTaskScheduler.h"

std::vector<std::string> ActiveScheduleNames(TWinTaskFolder& Folder, const std::string& OwnProgram) {
  std::vector<std::string> Names;
  const std::string Own = ExtractFileName(OwnProgram);
  for (int i = 0; i < Folder.TaskCount(); ++i) {
    TWinRegisteredTask& Task = Folder.Tasks(i);
    if (Task.IndexOfApp(Own) < 0) continue;
    const size_t At = Task.TaskName.find(kScheduleTaskPrefix);
    if (At == std::string::npos) continue;
    // The schedule name is what follows the first occurrence of the prefix; text in front of the
    // prefix is dropped with it.
    Names.push_back(Task.TaskName.substr(At + std::string(kScheduleTaskPrefix).size()));
  }
  return Names;
}

TPlanerShortcut DefaultPlanerShortcut(const std::string& SchedName, const std::string& Options) {
  TPlanerShortcut Shortcut;
  std::string Base = ExtractFileName(SchedName);
  const size_t Dot = Base.rfind('.');
  // Only the last extension goes: "a.b.ini" gives "a.b". A leading dot is kept, so ".ini" does not
  // become an empty name.
  if (Dot != std::string::npos && Dot > 0) Base.erase(Dot);
  Shortcut.Description = Base;
  Shortcut.Name = "ZvSched-" + Base;
  Shortcut.Options = Options;
  return Shortcut;
}

std::string PlanerShortcutArguments(const std::string& SchedName, const std::string& Options) {
  std::string Args = QuoteIfNeeded(SchedName, "");
  if (!Trim(Options).empty()) {
    Args += ' ';
    Args += Trim(Options);
  }
  // Appended even without options: "daily" with "/hide" gives "daily /hide /interactive".
  return Args + " /interactive";
}

std::string PlanerShortcutFile(const std::string& DesktopDir, const std::string& Name) {
  return ShellLinkFileName(AddPathDelimiter(DesktopDir) + Name + ".lnk");
}

int32_t CreatePlanerShortcut(const std::string& File, const std::string& OwnProgram,
                             const std::string& SchedName, const TPlanerShortcut& Shortcut,
                             const std::string& WorkDir) {
  return CreateProgramLink(File, OwnProgram, PlanerShortcutArguments(SchedName, Shortcut.Options),
                           WorkDir, Shortcut.Description, Shortcut.RunAsAdmin);
}
