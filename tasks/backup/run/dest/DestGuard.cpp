// The destination guard of a run (DestGuard.h tells its rule).
#include "tasks/backup/run/dest/DestGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/CopyErrors.h"
#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/CopyKeys.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "platform/SysErrors.h"
#include "platform/WriteProtect.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/run/prepare/PreparedRun.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/TaskLog.h"

namespace {

// MakeFoldersBelow met another account's folder, and said so.
constexpr uint32_t kOthersFolder = 0xFFFF0101u;

constexpr uint32_t kErrNotFound = 2;
constexpr uint32_t kErrPathNotFound = 3;
constexpr uint32_t kErrAccessDenied = 5;

constexpr int kRenameAttempts = 5;
constexpr int kCreateAttempts = 6;
constexpr int kAttrAttempts = 6;

// A rename that reported an error is looked at again after this pause: on a
// network share it may have taken effect all the same.
constexpr uint32_t kRenameSettleMs = 200;
// A missing folder on a network share is looked for once more after this.
constexpr uint32_t kRemoteRetestMs = 100;

// Copy-engine warning "Attributes could not be set".
constexpr TFileErrorCode kWarnAttributes = errWarning | ekAttributes;

// Of the attribute word only read-only lives in a Linux file system (hidden
// is the name, archive the task's own state), so only it is compared.
constexpr uint32_t kStoredAttributes = faReadOnly;

const std::string kIndent = "      ";

std::string AttemptText(uint32_t Err, int Attempts) {
  return SafeFormat(_("System error: %s"), {SystemErrorText(Err)}) + " (" +
         std::to_string(Attempts) + ")";
}

// Path as the log shows it: relative to Base when it lies below it.
std::string LogName(const std::string& Base, const std::string& Path) {
  if (Base.empty()) return Path;
  std::string Rel = MakeRelativePath(Base, Path);
  return Rel.empty() ? Path : Rel;
}

bool IsNotFound(uint32_t Err) { return Err == kErrNotFound || Err == kErrPathNotFound; }

// Creates Dir with every missing parent; 0 or the error of the folder that
// could not be made.
uint32_t MakeDirTree(const std::string& Dir) {
  const std::string Path = RemovePathDelimiter(Dir);
  if (Path.empty()) return kErrPathNotFound;
  if (LongDirectoryExists(Path, true)) return 0;
  const std::string Parent = ParentDirectory(Path);
  if (!Parent.empty() && Parent != Path) {
    if (uint32_t Err = MakeDirTree(Parent)) return Err;
  }
  uint32_t Err = FsMkdir(AddLongPathPrefix(Path), 0777);
  // Another process (or a share that answered late) may have made it.
  if (Err != 0 && LongDirectoryExists(Path, true)) return 0;
  return Err;
}

// Dir is a folder below Base (not Base itself).
bool LiesBelow(const std::string& Base, const std::string& Dir) {
  const std::string Root = AddPathDelimiter(Base);
  const std::string Path = AddPathDelimiter(Dir);
  return !Base.empty() && Path.size() > Root.size() && Path.compare(0, Root.size(), Root) == 0;
}

// Below the run's destination folder Base every folder is the run's own: a
// symbolic link planted where one belongs would lead its copies (and the
// deletion of other stored forms) into a folder outside the destination.
// Such a link is removed, never what it leads to, so the folder is made
// anew. Links in Base itself and above it are the user's way to the
// medium and stay. Each level is opened, and made where missing, relative
// to the level above it, never by its path: a link swapped in between a
// look and a creation leads nowhere. Made is set when a level was made;
// 0 or the error of the level that failed.
uint32_t MakeFoldersBelow(TTaskLog& Log, const std::string& Base, const std::string& Dir,
                          bool& Made) {
  const std::string Root = AddPathDelimiter(Base);
  const std::string Path = AddPathDelimiter(Dir);
  const std::string Top = Root.size() > 1 ? RemovePathDelimiter(Root) : Root;
  TDirHandle Parent;
  if (uint32_t Err = DirOpen(Top, true, Parent)) {
    if (!IsNotFound(Err)) return Err;
    if ((Err = MakeDirTree(Base)) != 0) return Err;
    if ((Err = DirOpen(Top, true, Parent)) != 0) return Err;
    Made = true;
  }
  for (size_t Start = Root.size(); Start < Path.size();) {
    const size_t Slash = Path.find('/', Start);
    const std::string Name = Path.substr(Start, Slash - Start);
    const std::string Folder = Path.substr(0, Slash);
    Start = Slash + 1;
    TDirHandle Sub;
    uint32_t Err = DirOpenAt(Parent, Name, Sub);
    // A few rounds: whoever plants links may plant them again.
    for (int Round = 0; Err != 0 && Round < 8; ++Round) {
      TFsStat St;
      const uint32_t Look = DirStatAt(Parent, Name, false, St);
      if (Look == 0 && S_ISLNK(St.Mode)) {
        // Swapped for a folder again before it goes, it stays, and the
        // next round opens it.
        const std::string Target = GetLinkTargetText(Folder);
        if (DirUnlinkAt(Parent, Name) == 0)
          Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("Link in place of a destination "
                                                           "folder was removed: \"%s\" => "
                                                           "\"%s\""),
                                                         {Folder, Target}));
      } else if (Look == 0 && !S_ISDIR(St.Mode)) {
        return Err;
      } else if (Look != 0 && !IsNotFound(Look)) {
        return Look;
      }
      if (Look != 0 || S_ISLNK(St.Mode)) {
        if (mkdirat(Parent.Get(), Name.c_str(), 0777) == 0)
          Made = true;
        else if (errno != EEXIST)
          return SysErrorFromErrno(errno);
      }
      Err = DirOpenAt(Parent, Name, Sub);
    }
    if (Err != 0) return Err;
    // Another account's folder, made there before the run came (or put in
    // place of the one it made), would give that account every copy.
    if (uid_t Owner = 0; OthersFolder(Sub.Get(), Owner)) {
      Log.WriteToLog(kLineShort, kLogError + OthersFolderText(Folder, Owner));
      return kOthersFolder;
    }
    Parent = std::move(Sub);
  }
  return 0;
}

// What happened to one folder of a tree deletion.
struct TTreeResult {
  bool Ok = true;     // nothing that was to go failed
  bool Gone = false;  // the folder itself is gone
};

}  // namespace

// The recursion of DeleteDirTreeEx. Links are removed as entries, never
// entered, and a folder with another file system mounted on it is left
// alone: deleting the destination must never reach beyond it. Each folder
// is opened relative to its parent without following a link, and what is
// in it goes relative to it: a folder of the tree swapped for a link while
// the deletion runs leads nowhere.
class TDestGuard::TTreeDeleter {
public:
  TTreeDeleter(TDestGuard& Guard, const std::string& BaseDir, int& ErrorCount, int& DeletedCount,
               int CountOffset, int Total, bool Log, bool DeleteFiles, const std::string& Group)
      : FGuard(Guard),
        FBase(AddPathDelimiter(BaseDir)),
        FErrors(ErrorCount),
        FDeleted(DeletedCount),
        FOffset(CountOffset),
        FTotal(Total),
        FLogging(Log),
        FDeleteFiles(DeleteFiles),
        FGroup(Group) {}

  // Parent: the open folder that holds SubDir; none for the top.
  TTreeResult Delete(const std::string& SubDir, bool DeleteItself, uint64_t Device,
                     const TDirHandle* Parent = nullptr);

private:
  // The entry Name of the open folder Dir (none: Path itself).
  bool DeleteFile(const TDirHandle* Dir, const std::string& Name, const std::string& Path);
  void LogError(const std::string& Text, uint32_t Err) {
    if (FLogging) FGuard.FLog.WriteErrorToLog(kLineShort, FGroup, Text, Err);
  }

  TDestGuard& FGuard;
  std::string FBase;
  int& FErrors;
  int& FDeleted;
  int FOffset;
  int FTotal;
  bool FLogging;
  bool FDeleteFiles;
  std::string FGroup;
};

bool TDestGuard::TTreeDeleter::DeleteFile(const TDirHandle* Dir, const std::string& Name,
                                          const std::string& Path) {
  // A simulation walks the tree as the deletion would, and counts and names
  // what would go.
  const uint32_t Err = !FGuard.FOptions.DoBackup ? 0
                       : Dir             ? DirUnlinkAt(*Dir, Name)
                                         : LongDeleteFile(Path, true);
  if (IsNotFound(Err)) return true;  // gone meanwhile
  if (Err != 0) {
    ++FErrors;
    LogError(SafeFormat(_("Error deleting file: \"%s\""), {Path}), Err);
    return false;
  }
  ++FDeleted;
  IProgressSink& Progress = FGuard.FRunHost.Progress();
  Progress.WriteStatus(2, CountText(_("No files deleted"), _("1 file deleted"),
                                    _("%u files deleted"), FOffset + FDeleted, true));
  if (FTotal > 0) Progress.SetStepProgress(PercentOf(FDeleted, FTotal, true));
  if (FLogging)
    FGuard.FLog.WriteToLog(kLineVerbose,
                           "     -> " + FGuard.FOwner->DeletedText(LogName(FBase, Path)));
  return true;
}

TTreeResult TDestGuard::TTreeDeleter::Delete(const std::string& SubDir, bool DeleteItself,
                                             uint64_t Device, const TDirHandle* Parent) {
  TTreeResult Result;
  const std::string Dir =
      SubDir.empty() ? FBase : AddPathDelimiter(FBase + RemovePathDelimiter(SubDir));
  const std::string DirName = RemovePathDelimiter(Dir);
  const std::string OwnName = ExtractFileName(DirName);
  // The folder itself goes when it is below the base, or when asked to.
  const bool MayGo = DeleteItself || !SubDir.empty();
  TFsStat Own;
  uint32_t StatErr = Parent ? DirStatAt(*Parent, OwnName, false, Own)
                            : FsStat(AddLongPathPrefix(DirName), false, Own);
  if (IsNotFound(StatErr)) {
    Result.Gone = true;
    return Result;
  }
  if (StatErr != 0) {
    LogError(SafeFormat(DirectoryErrorText(StatErr), {DirName}), StatErr);
    Result.Ok = false;
    return Result;
  }
  if (S_ISLNK(Own.Mode)) {
    // A link in place of the folder: only the link itself may go.
    if (!MayGo) return Result;
    Result.Ok = DeleteFile(Parent, OwnName, DirName);
    Result.Gone = Result.Ok;
    return Result;
  }
  if (Device == 0) Device = Own.Dev;

  TDirHandle Here;
  uint32_t Err = Parent ? DirOpenAt(*Parent, OwnName, Here) : DirOpen(DirName, false, Here);
  std::vector<TDirEntry> Entries;
  if (Err == 0) Err = DirReadEntries(Here, Entries);
  if (IsNotFound(Err)) {
    Result.Gone = true;  // gone meanwhile
    return Result;
  }
  if (Err != 0) {
    LogError(SafeFormat(DirectoryErrorText(Err), {DirName}), Err);
    Result.Ok = false;
    return Result;
  }
  std::vector<std::string> Dirs, Files;
  for (const TDirEntry& Entry : Entries)
    (Entry.Kind == TDirEntryKind::Dir ? Dirs : Files).push_back(Entry.Name);

  bool Remaining = false;
  for (const std::string& Name : Dirs) {
    if (FGuard.FReport.IsStopped()) return {false, false};
    TFsStat Child;
    if (DirStatAt(Here, Name, false, Child) == 0 && Child.Dev != Device) {
      Remaining = true;  // a mount point
      continue;
    }
    TTreeResult Sub = Delete(AddPathDelimiter(SubDir) + Name, false, Device, &Here);
    if (!Sub.Ok) {
      Result.Ok = false;
      Remaining = true;
      break;
    }
    if (!Sub.Gone) Remaining = true;
  }

  // The record of the disks inside the sources guards the backup it lies
  // in: clearing the base folder keeps it.
  const std::string& Base = FGuard.RunBase();
  const bool RunBase = !Base.empty() && Dir == AddPathDelimiter(Base);
  for (const std::string& Name : Files) {
    if (FGuard.FReport.IsStopped()) return {false, false};
    if (!FDeleteFiles ||
        (RunBase && (Name == kMountRecordName || Name == kCopyKeyRecordName))) {
      Remaining = true;
      continue;
    }
    if (!DeleteFile(&Here, Name, Dir + Name)) {
      Result.Ok = false;
      Remaining = true;
    }
  }

  if (Remaining || !Result.Ok || !MayGo) return Result;
  if (FGuard.FOptions.DoBackup && !(Own.Mode & S_IWUSR)) FsChmodFd(Here.Get(), (Own.Mode & 07777) | S_IWUSR);
  Here = TDirHandle();
  Err = !FGuard.FOptions.DoBackup ? 0 : Parent ? DirRemoveAt(*Parent, OwnName)
                                       : LongRemoveDirectory(DirName);
  if (Err != 0 && !IsNotFound(Err)) {
    LogError(SafeFormat(_("Error deleting directory: \"%s\""), {DirName}), Err);
    Result.Ok = false;
    return Result;
  }
  Result.Gone = true;
  if (FLogging)
    FGuard.FLog.WriteToLog(kLineVerbose,
                           "     -> " + SafeFormat(_("Empty directory was deleted: \"%s\""), {DirName}));
  return Result;
}

TDestGuard::TDestGuard(std::unique_ptr<IDestGuardHost> Owner, const TRunContext& Context)
    : TRunStage(Context), FOwner(std::move(Owner)) {}

const std::string& TDestGuard::RunBase() const { return FPrepared.BaseDir; }

uint32_t TDestGuard::RetryPauseMs() const {
  const int Seconds = ZvSettings.OtherSettings.MaxWaitTime;
  return Seconds > 0 ? static_cast<uint32_t>(Seconds) * 1000 / 5 : 0;
}

void TDestGuard::RetryPause(uint32_t Ms) {
  // A cancel from a signal handler cannot wake anybody, so the pause looks
  // at the requests again at the interval the pause wait of the requests
  // uses; a test clock sees each slice.
  constexpr uint32_t kSliceMs = 250;
  while (Ms > 0 && !FReport.IsStopped()) {
    const uint32_t Slice = Ms < kSliceMs ? Ms : kSliceMs;
    FRunHost.Clock().SleepMs(Slice);
    Ms -= Slice;
  }
}

int TDestGuard::RenameWithRetry(const std::string& BaseDir, const std::string& OldName,
                                const std::string& NewName, std::string& ErrorText, int LogMode,
                                int64_t Attr, const TDirHandle* FromDir,
                                const TDirHandle* ToDir) {
  ErrorText.clear();
  const auto LogRenamed = [&] {
    FLog.WriteToLog(kLineVerbose,
                    kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                         {_("File"), LogName(BaseDir, OldName),
                                          LogName(BaseDir, NewName)}));
  };
  // A simulation names what would move, and moves nothing, wherever the
  // caller stands.
  if (!FOptions.DoBackup) {
    LogRenamed();
    return 0;
  }
  const std::string From = FromDir ? DirEntryPath(*FromDir, ExtractFileName(OldName)) : OldName;
  const std::string To = ToDir ? DirEntryPath(*ToDir, ExtractFileName(NewName)) : NewName;
  const auto Move = [&]() -> int64_t {
    if (!FromDir || !ToDir) return LongMoveFile(OldName, NewName);
    return FsRenameAt(FromDir->Get(), ExtractFileName(OldName), ToDir->Get(),
                      ExtractFileName(NewName), true);
  };
  int64_t Result = 0;
  int Attempt = 0;
  const auto SetAttr = [&]() -> int64_t {
    if (Attr == -1) return 0;
    return -static_cast<int64_t>(LongFileSetAttr(To, static_cast<uint32_t>(Attr), false));
  };
  while (Attempt < kRenameAttempts) {
    ++Attempt;
    Result = Move();
    if (Result == 0) Result = SetAttr();
    if (Result == 0) break;
    if (Result < 0) {
      // The move is done; the attributes get one more chance.
      RetryPause(kRenameSettleMs);
      Result = SetAttr();
      break;
    }
    // A file that is gone (someone else removed it) comes back with no
    // attempt.
    if (LongPathNotFound(From) && LongPathNotFound(To)) break;
    RetryPause(kRenameSettleMs);
    if (LongPathNotFound(From) && !LongPathNotFound(To)) {
      // The share reported a failure, but the file did move.
      Result = SetAttr();
      break;
    }
    if (Attempt < kRenameAttempts && !FReport.IsStopped()) RetryPause(RetryPauseMs());
    if (FReport.IsStopped()) break;
  }
  if (Result == 0) {
    LogRenamed();
    return 0;
  }
  const uint32_t Err = static_cast<uint32_t>(Result > 0 ? Result : -Result);
  ErrorText = AttemptText(Err, Attempt);
  if (Result > 0) {
    FLog.WriteErrorToLog(LogMode, "B",
                         SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                    {_("File"), OldName, NewName}),
                         ErrorText, std::string());
  } else {
    FLog.WriteErrorToLog(LogMode + 4, "B",
                         CopyErrorText(kWarnAttributes, NewName,
                                       FileAttrToText(static_cast<uint32_t>(Attr))),
                         ErrorText, std::string());
  }
  return static_cast<int>(Result);
}

bool TDestGuard::CreateDirWithRetry(const std::string& Dir, const std::string& Group,
                                    bool SubDir) {
  if (!FOptions.DoBackup) return true;
  const std::string& BaseDir = RunBase();
  const bool Below = LiesBelow(BaseDir, Dir);
  bool Made = false;
  if (!Below) {
    if (LongDirectoryExists(Dir, true)) return true;
    if (FPrepared.TargetType == fsRemote) {
      RetryPause(kRemoteRetestMs);
      if (LongDirectoryExists(Dir, true)) return true;
    }
    Made = true;
  }
  // The path is made as it is written: on a file system that tells letter
  // cases apart, a changed case would be another folder than the one the
  // caller goes on to use. A share may need more than one attempt.
  uint32_t Err = 0;
  for (int Attempt = 1; Attempt <= kCreateAttempts; ++Attempt) {
    Err = Below ? MakeFoldersBelow(FLog, BaseDir, Dir, Made) : MakeDirTree(Dir);
    if (Err == kOthersFolder) return false;  // said once already
    if (Err == 0 || Attempt == kCreateAttempts || FReport.IsStopped()) break;
    RetryPause(RetryPauseMs());
  }
  if (Err != 0) {
    FLog.WriteErrorToLog(kLineShort, Group, SafeFormat(_("Could not create directory: \"%s\""), {Dir}),
                         Err);
    StopsForUnwritableDestination(ExtractFilePath(RemovePathDelimiter(Dir)), Err);
    return false;
  }
  if (Made) LogFolderMade(Dir, SubDir);
  return true;
}

uint32_t OpenFolderBelow(const std::string& Base, const std::string& Dir,
                         std::shared_ptr<const TDirHandle>& Handle, bool OnlyOwnFolders) {
  Handle.reset();
  const std::string Root = AddPathDelimiter(Base);
  const std::string Path = AddPathDelimiter(Dir);
  const bool Below = !Base.empty() && Path.size() > Root.size() &&
                     Path.compare(0, Root.size(), Root) == 0;
  auto Folder = std::make_shared<TDirHandle>();
  uint32_t Err = DirOpen(RemovePathDelimiter(Below ? Root : Path), true, *Folder);
  for (size_t Start = Root.size(); Below && Err == 0 && Start < Path.size();) {
    const size_t Slash = Path.find('/', Start);
    auto Next = std::make_shared<TDirHandle>();
    Err = DirOpenAt(*Folder, Path.substr(Start, Slash - Start), *Next);
    uid_t Owner = 0;
    if (Err == 0 && OnlyOwnFolders && OthersFolder(Next->Get(), Owner)) Err = ERROR_ACCESS_DENIED;
    Folder = std::move(Next);
    Start = Slash + 1;
  }
  if (Err == 0) Handle = std::move(Folder);
  return Err;
}

uint32_t TDestGuard::OpenDestFolder(const std::string& Dir,
                                    std::shared_ptr<const TDirHandle>& Handle) {
  // Links in BaseDir and above it are the user's way to the medium; below
  // it every folder is the run's own (MakeFoldersBelow), and one swapped
  // for a link since the run made or checked it must not lead the copies
  // out of the destination.
  return OpenFolderBelow(RunBase(), Dir, Handle, true);
}

bool TDestGuard::DestFolderUnchanged(const std::string& Dir, const TDirHandle& Handle) {
  std::shared_ptr<const TDirHandle> Now;
  TFsStat Held, Found;
  return OpenDestFolder(Dir, Now) == 0 && FsStatFd(Handle.Get(), Held) == 0 &&
         FsStatFd(Now->Get(), Found) == 0 && Held.Dev == Found.Dev && Held.Ino == Found.Ino;
}

void TDestGuard::LimitCopyFolder(const std::string& Dest, const std::string& Source) {
  // The folder the user chose, and what lies above it, keep their modes.
  if (!FOptions.DoBackup || !LiesBelow(RunBase(), Dest)) return;
  const std::string Dir = RemovePathDelimiter(Dest);
  TFsStat Src, Dst;
  if (FsStat(RemovePathDelimiter(Source), true, Src) != 0 || FsStat(Dir, false, Dst) != 0 ||
      !S_ISDIR(Src.Mode) || !S_ISDIR(Dst.Mode))
    return;
  // Another account's folder is none of the run's to change (and gets no
  // copy: MakeFoldersBelow).
  if (Dst.Uid != 0 && Dst.Uid != geteuid()) return;
  // A folder made in a folder whose setgid bit hands down its group would
  // let that group into a private source folder's copy.
  mode_t Wanted = Dst.Mode & 07777 & ~(0077 & ~Src.Mode);
  if ((Wanted & 0070) != 0 && Dst.Gid != Src.Gid &&
      FsChown(Dir, static_cast<uid_t>(-1), Src.Gid, false) != 0)
    Wanted &= ~0070;
  if (Wanted == (Dst.Mode & 07777)) return;
  if (const uint32_t Err = FsChmod(Dir, Wanted, false))
    FLog.WriteErrorToLog(kLineWarning, "B", CopyErrorText(errWarning | ekPermissions, Dir, std::string()),
                         Err);
}

void TDestGuard::LogFolderMade(const std::string& Dir, bool SubDir) {
  if (SubDir)
    FLog.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("Creating subdirectory: \"%s\""), {Dir}));
  else
    FLog.WriteToLog(kLineLong, "  " + SafeFormat(_("Creating directory: \"%s\""), {Dir}));
}

uint32_t TDestGuard::SetAttrWithRetry(const std::string& Path, uint32_t Attr,
                                      const std::string& Group, bool SetWithoutReading,
                                      const uint32_t* Current) {
  if (!FOptions.DoBackup) return 0;
  const bool Read = !SetWithoutReading;
  if (Read) {
    const int32_t Looked = Current ? 0 : LongFileGetAttr(Path, false);
    if (Looked == -1) return kErrNotFound;
    const uint32_t Cur = Current ? *Current : static_cast<uint32_t>(Looked);
    // A folder keeps the read-only state it has: on Linux a folder made
    // read-only would refuse the files of the next run.
    if (Cur & faDirectory) Attr = (Attr & ~faReadOnly) | (Cur & faReadOnly);
    if (((Cur ^ Attr) & kStoredAttributes) == 0) return 0;
  }
  uint32_t Err = 0;
  int Attempt = 0;
  while (Attempt < kAttrAttempts) {
    ++Attempt;
    Err = LongFileSetAttr(Path, Attr, false);
    if (Err == 0 || Err == kErrAccessDenied || Attempt == kAttrAttempts || FReport.IsStopped()) break;
    RetryPause(RetryPauseMs());
  }
  if (Err != 0) {
    FLog.WriteErrorToLog(kLineWarning, Group,
                         CopyErrorText(kWarnAttributes, Path, FileAttrToText(Attr)),
                         AttemptText(Err, Attempt), std::string());
    return Err;
  }
  const std::string Text =
      SafeFormat(_("Attributes of \"%s\" were changed to %s"), {Path, FileAttrToText(Attr)});
  if (FLog.CurrentLogMode() == kLineVerbose)
    FLog.WriteToLog(kLineVerbose, "     -> " + Text);
  else if (Read)
    FLog.WriteToLog(kLineLong, kIndent + Text);
  return 0;
}

bool TDestGuard::FileDelete(const std::string& BaseDir, const std::string& FileName,
                            const TDirHandle* Dir) {
  // A simulation names what would go, and deletes nothing.
  if (!FOptions.DoBackup && !LongFileExists(FileName, false)) return true;
  uint32_t Err = 0;
  if (FOptions.DoBackup)
    Err = Dir ? DirUnlinkAt(*Dir, ExtractFileName(FileName)) : LongDeleteFile(FileName, true);
  if (IsNotFound(Err)) return true;
  if (Err == 0) {
    FLog.WriteToLog(kLineVerbose, kIndent + FOwner->DeletedText(FileName));
    return true;
  }
  FLog.WriteErrorToLog(kLineLong, "B",
                       SafeFormat(_("Error deleting file: \"%s\""), {LogName(BaseDir, FileName)}),
                       Err);
  return false;
}

int TDestGuard::FileRename(const std::string& BaseDir, const std::string& OldName,
                           const std::string& NewName, int& ErrorCount, int& WarningCount,
                           const TDirHandle* FromDir, const TDirHandle* ToDir) {
  int64_t Attr = -1;
  if (!FTask.CopyNoAttributes) {
    const int32_t Current = LongFileGetAttr(
        FromDir ? DirEntryPath(*FromDir, ExtractFileName(OldName)) : OldName, false);
    if (Current != -1) Attr = Current;
  }
  std::string ErrorText;
  const int Result = RenameWithRetry(BaseDir, OldName, NewName, ErrorText, kLineLong, Attr,
                                     FromDir, ToDir);
  if (Result > 0) ++ErrorCount;
  if (Result < 0) ++WarningCount;
  return Result;
}

void TDestGuard::DeleteOldFiles(const std::string& Dir, const std::string& Mask, TDateTime Date) {
  if (!FOptions.DoBackup) return;
  const std::string Folder = AddPathDelimiter(Dir);
  std::vector<TFileInfo> Old;
  TSearchRec Rec;
  if (LongFindFirst(Folder + Mask, faFilesOnly, Rec) != 0) return;
  do {
    if (Rec.Attr & faDirectory) continue;
    TFileInfo Info;
    SearchRecToFileInfo(Rec, Info);
    if (Info.DateTime < Date) Old.push_back(Info);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  for (const TFileInfo& Info : Old) {
    const std::string Path = Folder + Info.Name;
    const uint32_t Err = LongDeleteFile(Path, true);
    if (Err == 0)
      FLog.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("File was deleted: \"%s\""), {Path}));
    else if (!IsNotFound(Err))
      FLog.WriteErrorToLog(kLineLong, "B", SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                           Err);
  }
}

bool TDestGuard::DeleteDirTreeEx(const std::string& BaseDir, const std::string& SubDir,
                                 int& ErrorCount, int& DeletedCount, int CountOffset, int Total,
                                 bool Log, bool DeleteFiles, bool DeleteRoot,
                                 const std::string& Group) {
  TTreeDeleter Deleter(*this, BaseDir, ErrorCount, DeletedCount, CountOffset, Total, Log,
                       DeleteFiles, Group);
  // A tree below the run's destination (an obsolete folder) is reached
  // from the destination down without following a link: its path may lead
  // through a folder swapped for a link since the run listed it.
  const std::string Root = AddPathDelimiter(RunBase());
  const std::string Tree = AddPathDelimiter(BaseDir);
  std::shared_ptr<const TDirHandle> Parent;
  if (SubDir.empty() && !RunBase().empty() && Tree.size() > Root.size() &&
      Tree.compare(0, Root.size(), Root) == 0) {
    const std::string Above = ExtractFileDir(RemovePathDelimiter(Tree));
    if (const uint32_t Err = OpenDestFolder(Above, Parent)) {
      if (IsNotFound(Err)) return true;  // nothing there to delete
      ++ErrorCount;
      if (Log)
        FLog.WriteErrorToLog(kLineShort, Group,
                             SafeFormat(DirectoryErrorText(Err), {RemovePathDelimiter(Tree)}),
                             Err);
      return false;
    }
  }
  return Deleter.Delete(SubDir, DeleteRoot, 0, Parent.get()).Ok;
}

bool TDestGuard::StopsForUnwritableDestination(const std::string& Dir, uint32_t Failure) {
  if (!FOptions.DoBackup || FTask.BuFtp || !FReport.Outcome().Going()) return false;
  const std::string Base = RemovePathDelimiter(RunBase());
  if (Base.empty()) return false;
  int Err = RunWriteBlock(Base, 0, RemovePathDelimiter(Dir),
                          Failure == SysErrorFromErrno(EROFS) ? EROFS
                          : Failure == ERROR_IO_DEVICE        ? EIO
                                                              : 0);
  // A disk unmounted under the run leaves its mount point behind, which
  // takes writes into the disk below: the destination is gone.
  TFsStat St;
  if (Err == 0 && FPrepared.DestDev != 0 && !FPrepared.DestPath.empty() &&
      (FsStat(FPrepared.DestPath, true, St) != 0 || St.Dev != FPrepared.DestDev))
    Err = ENOENT;
  if (Err == 0) return false;
  const std::string Reason = SafeFormat(_("The destination \"%s\" cannot be written: %s"),
                                        {Base, SystemErrorText(SysErrorFromErrno(Err))});
  FLog.WriteToLog(kLineShort, kLogError + Reason);
  FReport.StopProgress();
  FReport.Outcome().MediumStopped(Reason);
  return true;
}
