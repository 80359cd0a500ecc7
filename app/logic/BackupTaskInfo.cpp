/*
 * Fills a TBackupTaskInfo from a task file and from what the caller passes in TBackupTaskSources.
 * ReadBackupTaskInfo does the main work: it resets Info, opens the file, then fills the fields in
 * an order where later steps read earlier ones. DescribeStatus adds the state of the destination
 * and TaskSchedules the slots that run the task. ProposeNewTask later works from the finished
 * Info, going back to the task file only for FTP settings.
 */
#include "app/logic/BackupTaskInfo.h"

#include <memory>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"

namespace {

constexpr const char* kGlobal = "Global";
// Destination methods from this one on write zip archives.
constexpr int kFirstZipMode = 4;

// The FTP flag wins over DestMode. Without it, DestMode 4 or more means a zip archive, and 0 to 3
// or a missing entry a plain folder.
TDestKind DestKindOf(const TUnicodeIniFile& Ini) {
  if (Ini.ReadBool(kGlobal, "FtpBackup", false)) return dkFtpServer;
  return Ini.ReadInteger(kGlobal, "DestMode", 0) >= kFirstZipMode ? dkZipInFolder : dkFolder;
}

std::vector<TTaskScheduleEntry> TaskSchedules(const std::vector<TAutoTask>* Slots,
                                              const std::string& TaskFile) {
  std::vector<TTaskScheduleEntry> Entries;
  if (Slots == nullptr) return Entries;
  for (size_t I = 0; I < Slots->size(); ++I) {
    const TAutoTask& Slot = (*Slots)[I];
    // File names compare as they are, as the slot runner finds its task.
    if (Slot.TaskPath.empty() || Slot.TaskPath != TaskFile) continue;
    // Text starts with the position in this list and ends with the slot's own number: a task in
    // slots 2 and 5 gives "1: ... (2)" and "2: ... (5)".
    const int Number = static_cast<int>(I) + 1;
    Entries.push_back({std::to_string(Entries.size() + 1) + ": " + Slot.GetStartModeText() +
                           " (" + std::to_string(Number) + ")",
                       Number});
  }
  return Entries;
}

void DescribeStatus(const TUnicodeIniFile& Ini, const TBackupTaskSources& Sources,
                    TBackupTaskInfo& Info) {
  if (Info.FtpBackup) {
    // An FTP destination counts as network but leaves QueryFreeSpace false, as the free space is
    // asked for only on the folder path below.
    Info.StatusText = _("Backup destination on FTP server");
    Info.StatusState = kDestNetwork;
    return;
  }
  // The folder itself decides, not the archive inside it.
  const std::string Dest = Ini.ReadString(kGlobal, "Destination", "");
  // Stays local if a DestinationStatus function does not set the state.
  int State = kDestLocal;
  Info.StatusText = Sources.DestinationStatus ? Sources.DestinationStatus(Dest, State)
                                              : GetDestinationStatus(Dest, State);
  Info.StatusState = State;
  Info.QueryFreeSpace = State == kDestNetwork;
}

}  // namespace

TRgbColour DestinationStatusColour(int State, bool Styled) {
  switch (State) {
    case kDestNetwork: return Styled ? TRgbColour{173, 216, 230} : TRgbColour{0, 0, 255};
    case kDestNotAvailable: return Styled ? TRgbColour{255, 160, 122} : TRgbColour{255, 0, 0};
    default: return Styled ? TRgbColour{144, 238, 144} : TRgbColour{0, 128, 0};
  }
}

std::string NoScheduleText() { return _("No schedule configured for this task"); }

bool ReadBackupTaskInfo(const std::string& Name, const TBackupTaskSources& Sources,
                        TBackupTaskInfo& Info) {
  Info = TBackupTaskInfo();
  const std::string TaskFile = MakeTaskFileName(Name, "buj");
  if (TaskFile.empty() || !FileExists(TaskFile, true)) return false;
  std::unique_ptr<TUnicodeIniFile> Ini;
  try {
    Ini = TUnicodeIniFile::CreateForRead(TaskFile);
  } catch (const EStreamError&) {
    // Info still holds its defaults here, so Read stays false and CanStart refuses, while
    // ReadError makes CanEdit refuse too.
    Info.CurrentTask = TaskFile;
    Info.ReadError = true;
    Info.Name = _("Error reading backup task!");
    return false;
  }
  Info.CurrentTask = TaskFile;
  Info.Read = true;
  Info.Name = RemoveFileExt(ExtractFileName(TaskFile));
  ReadTaskSummary(*Ini, TaskFile, Info.Summary);
  Info.SchedIndex = Sources.SchedIndex ? Sources.SchedIndex(TaskFile) : -1;
  // Set after ReadTaskSummary, which fills the same Summary. Index 0 is a valid scheduled task, so
  // only negative values mean none.
  Info.Summary.Scheduled = Info.SchedIndex >= 0;
  Info.OtherAccount = !Ini->ReadString("User", "Username", "").empty();
  Info.DestKind = DestKindOf(*Ini);
  Info.FtpBackup = Info.DestKind == dkFtpServer;
  Info.DestinationHint = std::string(_("Destination")) + ": " + Info.Summary.Destination;
  Info.LogMode = Ini->ReadInteger(kGlobal, "LogFile", 1);
  Info.LogName = Ini->ReadString(kGlobal, "LogName", "");
  Info.LogText = _("Log: ") + LogModeText(Info.LogMode);
  // Needs FtpBackup from above, and the log hint below needs the StatusState and LogName set by
  // now.
  DescribeStatus(*Ini, Sources, Info);
  // A log kept at an absent destination cannot be shown.
  if (Info.StatusState == kDestNotAvailable && FindAsciiNoCase(Info.LogName, "%dest%") == 0) {
    Info.LogButtonHint = std::string(_("Log not available")) + ":\r\n" + Info.LogName;
  } else {
    Info.LogButtonHint = std::string(_("Show log file")) + ":\r\n" + GetTaskLogName(TaskFile);
  }
  Info.Schedules = TaskSchedules(Sources.Slots, TaskFile);
  Info.CanUseScheduler = Sources.SchedulerUsable;
  return true;
}

std::string NetFreeSpaceText(bool Success, int64_t FreeBytes, int64_t TotalBytes) {
  std::string Space = _("not connected");
  if (Success) {
    Space = SizeToText(false, FreeBytes) + " " + _("free of") + " " + SizeToText(false, TotalBytes);
  }
  return std::string(_("Backup destination on server")) + " (" + Space + ")";
}

TNewTaskProposal ProposeNewTask(const TBackupTaskInfo& Info) {
  TNewTaskProposal Proposal;
  ResetFtpParams(Proposal.FtpPar);
  // Without a task that was read, the proposal keeps an empty folder and freshly reset FTP
  // settings.
  if (!Info.Read) return Proposal;
  switch (Info.DestKind) {
    case dkFtpServer:
      Proposal.Ftp = true;
      LoadFtpParams(Info.CurrentTask, Proposal.FtpPar);
      // Server settings carry over, but the new task must not write into the shown task's
      // directory.
      Proposal.FtpPar.Directory.clear();
      break;
    case dkZipInFolder:
      // Destination names the archive here, so its folder part is what a new task can share.
      Proposal.Folder = ExtractFilePath(Info.Summary.Destination);
      break;
    case dkFolder:
      Proposal.Folder = Info.Summary.Destination;
      break;
  }
  return Proposal;
}
