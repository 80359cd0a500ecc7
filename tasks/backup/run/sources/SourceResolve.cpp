// The resolution of a source of a backup run (SourcePasses.h): the folder
// a source stands for today, found through the volume label the task
// stores with it; the write test of the folder the first source will use
// at the destination; sources that lie inside earlier ones.
#include "tasks/backup/run/sources/SourcePasses.h"

#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/prepare/PrepareSteps.h"

bool TSourcePasses::CheckFirstDestination(const std::string& Dest, const std::string& SourcePath) {
  const std::string Root = ExtractFileDrive(SourcePath);
  const std::string Rel = MakeRelativePath(Root, AddPathDelimiter(SourcePath));
  std::string TestDir = AddPathDelimiter(Dest);
  switch (FTask.DestMode) {
    case 2:
    case 4:
    case 5:
      break;
    case 1:
    case 7:
      TestDir += Rel;
      break;
    case 3:
      TestDir += SourceFolderBelowBase(SourcePath, Root, Rel);
      break;
    default:
      TestDir += MakeDriveFolderName(FTask.DriveId, Root);
      break;
  }
  // A simulation asks without the test file, which would touch the folder.
  return FOptions.DoBackup ? CheckWriteAccess(TestDir) : WriteAccessGranted(TestDir);
}

int TSourcePasses::ResolveSourcePath(const std::string& Path, const std::string& VolumeName,
                                     std::string& RelPath, std::string& Root, std::string& FullPath,
                                     bool AInteractive) {
  const std::string P = AddPathDelimiter(Path);
  FullPath = P;
  RelPath.clear();

  // A source written as ":LABEL:/rest" names its medium itself: it can only
  // be found through the label, whatever the task says about volume names.
  std::string Label, FormRest;
  const bool VolumeForm = SplitVolumePath(P, Label, FormRest);
  if (!VolumeForm) Label = VolumeName;
  if (!VolumeForm && (VolumeName.empty() || FTask.NoVolCheck)) {
    int Kind = GetPathDriveKind(P);
    if (Kind == dkNotAvailable && ReconnectNetworkPath(P)) Kind = GetPathDriveKind(P);
    Root = ExtractFileDrive(P);
    RelPath = MakeRelativePath(Root, P);
    switch (Kind) {
      case dkNotAvailable:
        return kResolveNotAvailable;
      case dkNetwork: {
        TUserAccount Account;
        SetUserAccount(FTask.UserAccount, std::string(), Account);
        return static_cast<int>(ConnectNetworkPath(P, GetCurrentUserName(), Account, true,
                                                   AInteractive && !FTask.SkipDir));
      }
      case dkRemovable: {
        std::string MediumLabel;
        return GetVolumeLabel(P, MediumLabel) ? 0 : kResolveNotAvailable;
      }
      default:
        return 0;
    }
  }

  std::string Drive = FindDriveByLabel(Label, 0);
  while (Drive.empty()) {
    if (!AInteractive || FTask.SkipDir) return kResolveNotAvailable;
    // The question has no Skip button of its own: Cancel ends the search,
    // as the user's cancel of the volume question does.
    const std::string Where = VolumeForm ? std::string() : " (" + ExtractFileDrive(P) + ")";
    const std::string Text = std::string(_("Backup of ")) + P + "|" +
                             SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"),
                                        {QuotedVolumeLabel(Label) + Where});
    if (!AskRetry(FRunHost, Text)) return kResolveCancelled;
    Drive = FindDriveByLabel(Label, 0);
  }

  // The medium may be mounted elsewhere than when the task was saved: the
  // path below its old mount point is carried over to the new one.
  const std::string Below = VolumeForm ? FormRest : PathBelowMovedMedium(P, Drive, Label);
  FullPath = AddPathDelimiter(Drive) + Below;
  RelPath = Below;
  // The per-drive folder of the methods 0 and 6 is named after the medium,
  // whatever mount point it has today.
  if (FTask.DestMode == 0 || FTask.DestMode == 6)
    Root = ':' + ReplaceAllText(Label, ":", "::") + ":";
  else
    Root = RemovePathDelimiter(Drive);
  return 0;
}

bool TSourcePasses::NoEarlierSourceInside(const std::string& Path, int Index) const {
  const int Count = std::min(Index, static_cast<int>(FTask.Dirs.size()));
  for (int i = 0; i < Count; ++i) {
    if (IsPathInside(Path, FTask.Dirs[static_cast<size_t>(i)].SPath)) return false;
  }
  return true;
}
