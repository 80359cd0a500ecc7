#include "app/logic/DirectStart.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "tasks/backup/BackupTaskFile.h"

namespace {

// The zip method that writes one archive for the whole task.
constexpr int kZipWholeTask = 4;

}  // namespace

std::string DirectZipName(const std::string& Typed, int BackupCount) {
  return SetFileExt(ExpandVolumeAndEnvPlaceholders(Typed, "", BackupCount), "zip", 0);
}

bool PlanDirectStart(const std::string& TaskFile, const TAutoBackups& Auto, TDirectStartPlan& Plan) {
  Plan = TDirectStartPlan();
  // A manual run would move the alternating schedule's step on behind its
  // back: the next automatic run would write into the wrong set.
  if (Auto.CheckSchedule(TaskFile)) {
    Plan.Question = TDirectStartQuestion::dqRefused;
    Plan.Text = _("This backup task is in use as automatic task for alternating schedules!\r\n"
                  "Starting manually is not allowed!");
    return true;
  }
  TBackupTaskData Task;
  TTaskFileResult Read;
  if (!ReadTaskFile(TaskFile, Task, TTaskReadOptions(), Read)) {
    Plan.Question = TDirectStartQuestion::dqRefused;
    Plan.Text = Read.ErrorText.empty() ? _("Error reading backup task!") : Read.ErrorText;
    return false;
  }
  if (Task.DestMode != kZipWholeTask) return true;
  Plan.Title = _("Backup to zip archive");
  if (Task.ZipName.empty()) {
    Plan.Question = TDirectStartQuestion::dqAskZipName;
    Plan.Text = _("Filename:");
    return true;
  }
  const std::string Name = DirectZipName(Task.ZipName, Task.BackupCount);
  if (Task.BuFtp) {
    Plan.Question = TDirectStartQuestion::dqFtpZip;
    Plan.Text = Plan.Title + "\r\n" + _("Write to zip archive: ") + Name;
    return true;
  }
  // The archive is looked for where the task names its destination, before
  // any placeholder of the destination is expanded, as the run will replace
  // only that one.
  if (!Task.KeepBak && FileExists(CombinePath(Task.Destination, Name), true)) {
    Plan.Question = TDirectStartQuestion::dqReplaceZip;
    Plan.Text = Plan.Title + "\r\n" +
                SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {Name});
  }
  return true;
}

std::vector<std::string> DirectStartCommand(const std::string& ProgramFile,
                                            const std::string& IniFile,
                                            const std::string& TaskFile,
                                            const std::string& ZipName, bool Simulate) {
  std::vector<std::string> Args = {ProgramFile, "-force", "-prompt:wait", "-notray"};
  if (!IniFile.empty()) Args.push_back("-ini:" + IniFile);
  if (!ZipName.empty()) Args.push_back("-zipname:" + ZipName);
  if (Simulate) Args.push_back("-simulate");
  Args.push_back(TaskFile);
  return Args;
}
