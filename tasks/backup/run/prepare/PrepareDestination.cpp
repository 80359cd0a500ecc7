// The local or network destination of a backup run (is it there, can it be
// written, what volume holds it).
#include "tasks/backup/run/BackupRun.h"

#include <filesystem>
#include <system_error>

#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/run/prepare/PrepareSteps.h"

#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/WriteProtect.h"

std::string AbsoluteToCurrentDir(const std::string& Path) {
  if (Path.empty() || IsAbsolutePath(Path)) return Path;
  std::error_code Error;
  const std::filesystem::path Current = std::filesystem::current_path(Error);
  if (Error) return Path;
  return AddPathDelimiter(Current.string()) + Path;
}

std::string QuotedVolumeLabel(const std::string& Label) { return "\"" + Label + "\""; }

bool AskRetry(IRunHost& Host, const std::string& Text) {
  TPoint Pos = kDefaultDialogPos;
  const TQuestionLock Lock(Host.Progress());
  return Host.MessageBox().Execute(Pos, Text, 0, mdtConfirmRetry, mbRetry, dmActiveForm) ==
         mrRetry;
}

namespace {

// Why the destination Path takes no writes, as the nearest folder of it
// that exists tells (read-only, no room for a new file, no permission):
// " (reason)", or nothing when it does not say.
std::string WriteBlockReason(const std::string& Path) {
  std::string Dir = RemovePathDelimiter(Path);
  while (Dir.size() > 1 && !LongDirectoryExists(Dir, true))
    Dir = RemovePathDelimiter(ExtractFileDir(Dir));
  const int Err = FolderWriteBlock(Dir);
  return Err == 0 || Err == ENOENT ? std::string()
                                   : " (" + SystemErrorText(SysErrorFromErrno(Err)) + ")";
}

// Resolves a volume path in place. A missing medium is asked for only when
// the run may ask (MayAsk); the host's answer decides, and a host without
// anybody to answer declines at once.
bool FindDestinationVolume(IRunHost& Host, bool MayAsk, std::string& Path) {
  std::string Label, Rest;
  SplitVolumePath(Path, Label, Rest);
  for (;;) {
    std::string Resolved = Path, Found;
    if (CheckVolumePresent(Resolved, Found, false) == 1) {
      Path = Resolved;
      return true;
    }
    if (!MayAsk) return false;
    if (!AskRetry(Host, SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"),
                                   {QuotedVolumeLabel(Label)})))
      return false;
  }
}

// A removable medium, or a drive that did not answer: its label is read
// until it can be, asking for the medium when the run may ask.
bool WaitForMedium(IRunHost& Host, const std::string& Path, bool Ask) {
  std::string Label;
  const std::string Drive = ExtractFileDrive(Path);
  while (!GetVolumeLabel(Path, Label)) {
    if (!Ask) return false;
    if (!AskRetry(Host, SafeFormat(_("Drive \"%s\" not ready!\r\nPlease insert medium!"), {Drive})))
      return false;
  }
  return true;
}

// The first source whose destination folder the write test tries.
std::string FirstSourcePath(const TBackupTaskData& Task) {
  for (const TExtensionList& Entry : Task.Dirs) {
    if (Entry.Selected) return Entry.SPath;
  }
  return Task.Dirs.empty() ? std::string() : Task.Dirs[0].SPath;
}

void LogDestinationVolume(TRunReport& Report, TTaskLog& Log, TPreparedRun& Out,
                          const std::string& Path, int Kind) {
  Out.TargetType = GetPathFileSystem(Path);
  std::string Volume =
      Kind == dkNetwork ? GetConnectedShare() : GetPathVolumeLabel(ExtractFileDrive(Path));
  if (!Volume.empty()) Volume += " - ";
  Volume += SizeToText(false, GetDiskFreeBytes(Path)) + _(" free of ") +
            SizeToText(false, GetDiskTotalBytes(Path));
  Report.WriteToLogAndMail(kLineShort, std::string("  ") + _("Destination volume: ") + Volume);
  Log.WriteToLog(kLineLong,
                 std::string("  ") + _("File system: ") +
                     FileSystemName(Out.TargetType));
  std::string User;
  if (GetConnectedUser(User)) {
    Log.WriteToLog(kLineShort, kLogStart + SafeFormat(_("Connected as \"%s\""), {User}));
    return;
  }
  Log.WriteToLog(kLineLong, "  " + UserNameText());
}

}  // namespace

bool TRunPreparation::CheckLocalDestination(std::string& Path, std::string& Message) {
  return CheckLocalDestination(FStored, Path, Message);
}

bool TRunPreparation::CheckLocalDestination(TPreparedRun& Out, std::string& Path,
                                            std::string& Message) {
  Message.clear();
  const std::string CouldNotWrite = _("Could not write to path \"%s\"!");
  const std::string FirstSource = FirstSourcePath(FTask);
  // The way to the destination is judged before anything is written there,
  // and again once the folder is there: from then on the run works in the
  // folder it judged, whatever its path leads to later.
  const auto WayTrusted = [&]() { return HoldFolderWay(AbsoluteToCurrentDir(Path), FShared.DestHeld, Message); };
  bool Usable = false;
  int Kind = dkLocal;
  std::string Label, Rest;
  // A volume path leads to its mounted disk; any other path may lead to the
  // folder of a disk that is not there, which is no place for a backup.
  if (!SplitVolumePath(Path, Label, Rest)) {
    Message = AbsentMediumText(AbsoluteToCurrentDir(Path));
    if (!Message.empty()) {
      FLog.WriteToLog(kLineShort, kLogError + Message);
      return false;
    }
  }
  if (SplitVolumePath(Path, Label, Rest)) {
    Usable = FindDestinationVolume(FRunHost, Out.Interaction.MayAsk, Path);
    // The label is what the user can look for on the disk to connect.
    if (!Usable) Message = AbsentMediumText(Path);
    if (Usable && !WayTrusted()) {
      Usable = false;
    } else if (Usable && !FPasses.CheckFirstDestination(Path, FirstSource)) {
      Usable = false;
      Message = SafeFormat(CouldNotWrite, {Path}) + WriteBlockReason(Path);
    }
  } else {
    Kind = GetPathDriveKind(Path);
    bool Reconnected = false;
    if (Kind == dkNotAvailable) {
      Reconnected = ReconnectNetworkPath(Path);
      Kind = GetPathDriveKind(Path);
    }
    switch (Kind) {
      case dkNetwork: {
        // Shares are mounted by the system; a stored account cannot log on
        // to one, so there is no password to ask for here.
        TUserAccount Account;
        SetUserAccount(FTask.UserAccount, FTask.UserPwd, Account);
        const uint32_t Code =
            ConnectNetworkPath(Path, GetCurrentUserName(), Account, false,
                               Out.Interaction.WaitValue == 0);
        Usable = Code == 0;
        if (!Usable)
          Message =
              std::string(_("Error connecting to network resource: ")) + SystemErrorText(Code);
        break;
      }
      case dkNoDrive:
      case dkLocal:
        Path = AbsoluteToCurrentDir(Path);
        if (!WayTrusted()) break;
        Usable = FPasses.CheckFirstDestination(Path, FirstSource);
        if (!Usable) Message = SafeFormat(CouldNotWrite, {Path}) + WriteBlockReason(Path);
        break;
      case dkRemovable:
        Usable = WaitForMedium(FRunHost, Path, Out.Interaction.MayAsk);
        if (!Usable) Message = SafeFormat(_("Drive \"%s\" not ready!"), {ExtractFileDrive(Path)});
        break;
      default:
        Usable = !Reconnected && Out.Interaction.MayAsk && WaitForMedium(FRunHost, Path, true);
        if (!Usable) Message = SafeFormat(_("Drive \"%s\" not ready!"), {ExtractFileDrive(Path)});
        break;
    }
  }
  if (Usable && !LongDirectoryExists(Path, true) &&
      !CreateDirWithRetry(Out, Path)) {
    Usable = false;
    Message = SafeFormat(CouldNotWrite, {Path}) + WriteBlockReason(Path);
  }
  if (Usable && !WayTrusted()) Usable = false;
  if (!Message.empty()) FLog.WriteToLog(kLineShort, kLogError + Message);
  if (!Usable) return false;
  TFsStat St;
  Out.DestDev = FsStat(Path, true, St) == 0 ? St.Dev : 0;
  LogDestinationVolume(FReport, FLog, Out, Path, Kind);
  return true;
}
