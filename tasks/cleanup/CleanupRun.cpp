// The cleanup run on a local or mounted folder, its start from a task file,
// and the command-line entry.
#include "tasks/cleanup/CleanupRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/ArchiveState.h"
#include "core/DestinationWay.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/IniFileUtils.h"
#include "core/NumberUtils.h"
#include "tasks/restore/RestoreScan.h"
#include "core/FileScan.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/TrustedFiles.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "tasks/common/TaskFileCommon.h"
#include "core/VolumePaths.h"
#include "engine/SetJournal.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "platform/Trash.h"
#include "platform/WriteProtect.h"
#include "tasks/restore/RestoreRun.h"
#include "tasks/common/TaskRunCommon.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"
#include "platform/DirListing.h"
#include "platform/CopyKeys.h"

namespace {

std::string FilesText(int N) {
  if (N == 0) return _("No files deleted");
  if (N == 1) return _("1 file deleted");
  return SafeFormat(_("%u files deleted"), {N});
}

std::string DirsText(int N) {
  if (N == 0) return _("No directory deleted");
  if (N == 1) return _("1 directory deleted");
  return SafeFormat(_("%u directories deleted"), {N});
}

std::string Quoted(const char* Format, const std::string& Path) {
  return SafeFormat(_(Format), {Path});
}

}  // namespace

bool HasDotDotPath(const std::string& Path) {
  for (const std::string& Part : PathComponents(Path)) {
    if (Part == "..") return true;
  }
  return false;
}

TCleanupRun::TCleanupRun(IRunHost& AHost, TCleanupTask& ATask, TTaskLog& ALog)
    : Host(AHost), Task(ATask), Log(ALog) {
  Mail.SetSubjectAction(_("Cleanup on "));
}

TCleanupRun::~TCleanupRun() = default;

bool TCleanupRun::Stopped() const {
  return !Unwritable.empty() || Host.Requests().CancelRequested() != TRunRequests::crNone;
}

bool TCleanupRun::LocationUnwritable(const std::string& Folder, uint32_t Failure) {
  if (!Unwritable.empty()) return true;
  if (Task.CuFtp || RootDir.empty()) return false;
  const std::string Root = RemovePathDelimiter(RootDir);
  // The deletion's own answer counts: a file system an error made read-only
  // still looks writable to every other question.
  const int Err = RunWriteBlock(Root, RootDev, RemovePathDelimiter(RootDir + Folder),
                                Failure == SysErrorFromErrno(EROFS) ? EROFS : 0);
  if (Err == 0) return false;
  Unwritable = SafeFormat(_("The location \"%s\" cannot be changed: nothing more is deleted"),
                          {Root});
  Log.WriteErrorToLog(kLineShort, "C", Unwritable, SysErrorFromErrno(Err));
  return true;
}

void TCleanupRun::KeepOldestForSpace(TFileTransferList& List) {
  std::vector<int> Files;
  for (int I = 0; I < List.Count(); ++I) {
    if (List.GetFileType(I) == ftFile) Files.push_back(I);
  }
  if (Files.empty()) return;
  std::stable_sort(Files.begin(), Files.end(), [&List](int A, int B) {
    return List.GetFileTransferInfo(A).FTimeStamp < List.GetFileTransferInfo(B).FTimeStamp;
  });
  // The file that makes the sum pass the size is the last one taken. A
  // flag per entry: a set of a million indices would take 40 MB.
  std::vector<bool> Taken(static_cast<size_t>(List.Count()), false);
  int64_t Sum = 0;
  for (int Index : Files) {
    if (Sum > Task.SpaceSize) break;
    Sum += List.GetFileTransferInfo(Index).FSize;
    Taken[static_cast<size_t>(Index)] = true;
  }
  for (int I = List.Count() - 1; I >= 0; --I) {
    if (List.GetFileType(I) == ftFile && !Taken[static_cast<size_t>(I)]) List.RemoveEntry(I);
  }
}

namespace {

// A temporary a living run is writing (its lock is held, whichever account's
// or version's run it is), a part of a split set it writes beside one, or
// the record of a set it puts in place: no cleanup takes it, nor the folder
// it is in.
bool HeldTemporaryAt(const TDirHandle& Dir, const std::string& Name) {
  return TempIsLivingAt(Dir.Get(), Name) || SetPartIsLivingAt(Dir, Name);
}

// A name of the program's own temporary forms, whoever made it.
bool HasOwnTempForm(const std::string& Name) {
  if (HasHiddenTempForm(Name)) return true;
  if (Name.size() < 4) return false;
  const std::string Ext = Name.substr(Name.size() - 4);
  const bool Part = Ext[0] == '.' && Ext[1] == 'z' && Ext[2] >= '0' && Ext[2] <= '9' &&
                    Ext[3] >= '0' && Ext[3] <= '9';
  return (Part || Ext == ".set") && HasHiddenTempForm(Name.substr(0, Name.size() - 4) + ".tmp");
}

// Whether the tree of Dir holds such a temporary: moved to the Trash as a
// whole, the run's file would go with it.
bool TreeHoldsHeldTemporary(const TDirHandle& Dir) {
  TFolderNames Entries;
  if (ReadCleanupFolder(Dir, Entries) != 0) return false;
  for (size_t I = 0; I < Entries.size(); ++I) {
    const std::string Name(Entries.Name(I));
    const bool Folder = Entries.Tag(I) == kCleanupFolder;
    if (!Folder && HeldTemporaryAt(Dir, Name)) return true;
    TDirHandle Sub;
    if (Folder && DirOpenAt(Dir, Name, Sub) == 0 && TreeHoldsHeldTemporary(Sub)) return true;
  }
  return false;
}

std::string HeldTemporaryLine(const std::string& Path) {
  return "      " + Quoted(N_("Temporary file of a running backup was left alone: \"%s\""), Path);
}

// What RemoveEntry answers for a living run's temporary it left, and for a
// file of a split archive a living run is putting in place.
constexpr uint32_t kHeldTemporary = ERROR_SHARING_VIOLATION;
constexpr uint32_t kLivingSetPart = ERROR_LOCK_VIOLATION;

// Logs a file left for a living run; false for any other answer.
bool LeftForRunningBackup(TTaskLog& Log, uint32_t Err, const std::string& Path) {
  if (Err == kHeldTemporary) {
    Log.WriteToLog(kLineShort, HeldTemporaryLine(Path));
    return true;
  }
  if (Err != kLivingSetPart) return false;
  Log.WriteToLog(kLineShort,
                 "      " + Quoted(N_("Part of an archive a running backup is replacing was "
                                      "left alone: \"%s\""),
                                   Path));
  return true;
}

// Deletes a file; one of the program's temporary forms only when no living
// run writes it, judged and deleted under one lock of the file, so that a
// run taking the name meanwhile takes another (platform/TempFiles.h).
// kHeldTemporary for such a file that stayed, or went meanwhile. A set a
// living run is replacing is judged whole by its record: none of its names
// goes, those already in place and those kept aside included.
uint32_t UnlinkFileAt(const TDirHandle& Dir, const std::string& Name) {
  if (SetPartIsLivingAt(Dir, Name)) return kLivingSetPart;
  if (!HasOwnTempForm(Name)) return DirUnlinkAt(Dir, Name);
  bool Living = false;
  const uint32_t Err = TempRemoveUnlessLivingAt(Dir.Get(), Name, Living);
  return Living ? kHeldTemporary : Err;
}

}  // namespace

uint32_t TCleanupRun::RemoveEntry(const std::string& Rel, bool IsDir) {
  if (Rel.empty() || HasDotDotPath(Rel)) return SysErrorFromErrno(EINVAL);
  const std::string Name = ExtractFileName(RemovePathDelimiter(Rel));
  const std::string Parent = Rel.substr(0, RemovePathDelimiter(Rel).size() - Name.size());
  TDirHandle Dir;
  uint32_t Err = OpenBelowRoot(Parent, Dir);
  if (Err != 0) return Err;
  TFsStat St;
  Err = DirStatAt(Dir, Name, false, St);
  // A temporary gone since the scan was a living run's, which has put it
  // in place meanwhile: nothing of the cleanup's.
  if ((Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND) && !IsDir && HasOwnTempForm(Name))
    return kHeldTemporary;
  if (Err != 0) return Err;
  // Changed since the scan: not what was established.
  if (S_ISDIR(St.Mode) != IsDir) return SysErrorFromErrno(IsDir ? ENOTDIR : EISDIR);
  if (!IsDir && TempIsLivingAt(Dir.Get(), Name)) return kHeldTemporary;
  if (!IsDir && SetPartIsLivingAt(Dir, Name)) return kLivingSetPart;
  if (IsDir && Task.UseRecycler) {
    TDirHandle Tree;
    if (DirOpenAt(Dir, Name, Tree) == 0 && TreeHoldsHeldTemporary(Tree)) return kHeldTemporary;
  }
  // The folders up to it were just opened without following a link; the
  // entry moves relative to the last of them, whatever its path leads to
  // by now.
  if (Task.UseRecycler) {
    Err = MoveToTrashAt(Dir.Get(), Name);
    const bool Gone = Err == ERROR_FILE_NOT_FOUND || Err == ERROR_PATH_NOT_FOUND;
    return Gone && !IsDir && HasOwnTempForm(Name) ? kHeldTemporary : Err;
  }
  return IsDir ? DirRemoveAt(Dir, Name) : UnlinkFileAt(Dir, Name);
}

void TCleanupRun::DeleteFiles(TFileTransferList& List) {
  IProgressSink& Progress = Host.Progress();
  const int Total = std::max(List.Count(), 1);
  for (int I = 0; I < List.Count(); ++I) {
    if (Stopped()) return;
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType != ftFile || !Info.IsSelected) continue;
    const std::string& Rel = Info.FDest;
    Progress.UpdatePrompt(ssFile, _("is being deleted"), Rel, Info.FSize);
    const uint32_t Err = RemoveEntry(Rel, false);
    if (LeftForRunningBackup(Log, Err, Rel)) continue;
    if (Err == 0) {
      ++Counts.Files;
      Counts.Bytes += Info.FSize;
      Log.WriteToLog(kLineShort,
                     "      " + Quoted(Task.UseRecycler ? N_("File was moved to Trash: \"%s\"")
                                                        : N_("File was deleted: \"%s\""),
                                       Rel));
    } else {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting file: \"%s\""), Rel), Err);
      if (LocationUnwritable(ExtractFilePath(Rel), Err)) return;
    }
    Progress.WriteStatus(1, SafeFormat(_("%u files deleted"), {Counts.Files}));
    Progress.SetTotalProgress(PercentOf(static_cast<int64_t>(I), static_cast<int64_t>(Total), true));
  }
  RemoveEmptyFolders(true);
}

void TCleanupRun::RemoveEmptyFolders(bool WithRoot, bool OnlyEmptied) {
  if (!Task.EmptyDirs || Stopped()) return;
  Log.WriteToLog(kLineLong, std::string("   => ") + _("Delete empty directories"));
  TDirHandle Root;
  if (OpenBelowRoot("", Root) != 0) return;
  const int Removed = Counts.EmptyDirs;
  const bool Empty = DeleteEmptyDirs(Root, "") && (!OnlyEmptied || Counts.EmptyDirs > Removed);
  Root = TDirHandle();
  // The cleaned folder itself is removed by its path: it has no parent below the root.
  if (WithRoot && Empty && Task.EmptyRoot && !Stopped() &&
      DirRemove(RemovePathDelimiter(RootDir)) == 0) {
    ++Counts.EmptyDirs;
    Log.WriteToLog(kLineShort, "      " + Quoted(N_("Empty directory was deleted: \"%s\""),
                                                 RemovePathDelimiter(RootDir)));
  }
}

bool TCleanupRun::DeleteEmptyDirs(const TDirHandle& Dir, const std::string& Rel) {
  TFolderNames Entries;
  if (ReadCleanupFolder(Dir, Entries) != 0) return false;
  int64_t Kept = 0;
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (Stopped()) return false;
    if (Entries.Tag(I) != kCleanupFolder) {
      ++Kept;
      continue;
    }
    const std::string Name(Entries.Name(I));
    TDirHandle Sub;
    uint32_t Err = 0;
    // Another file system below, or a folder that cannot be opened, stays.
    if (!Enterable(Dir, Name, RootDir + Rel + Name + "/", Sub, Err) ||
        !DeleteEmptyDirs(Sub, Rel + Name + "/")) {
      ++Kept;
      continue;
    }
    Sub = TDirHandle();
    Err = DirRemoveAt(Dir, Name);
    if (Err == 0) {
      ++Counts.EmptyDirs;
      Log.WriteToLog(kLineShort, "      " + Quoted(N_("Empty directory was deleted: \"%s\""),
                                                   Rel + Name));
    } else {
      ++Kept;
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C",
                          Quoted(N_("Error deleting directory: \"%s\""), Rel + Name), Err);
    }
  }
  return Kept == 0;
}

bool TCleanupRun::DeleteTree(const TDirHandle& Parent, const std::string& Name,
                             const std::string& Rel, bool DeleteThis, int& Files,
                             bool KeepTime) {
  TDirHandle Dir;
  uint32_t Err = 0;
  if (!Enterable(Parent, Name, RootDir + Rel, Dir, Err)) {
    if (Err != 0) {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error reading directory \"%s\""), Rel), Err);
    } else {
      Log.WriteToLog(kLineShort,
                     "      " + Quoted(N_("Other file system not entered: \"%s\""), Rel));
    }
    return false;
  }
  bool Ok = true;
  TFolderNames Entries;
  ReadCleanupFolder(Dir, Entries);
  TFsStat Before;
  KeepTime = KeepTime && FsStatFd(Dir.Get(), Before) == 0;
  // Each removal makes the folder's time new: it is put back at once.
  const auto PutTimeBack = [&] {
    if (KeepTime) FsSetTimesFd(Dir.Get(), nullptr, &Before.Mtime);
  };
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (Stopped()) return false;
    const std::string Entry(Entries.Name(I));
    const std::string Path = Rel + "/" + Entry;
    if (Entries.Tag(I) == kCleanupFolder) {
      Ok = DeleteTree(Dir, Entry, Path, true, Files) && Ok;
      PutTimeBack();
      continue;
    }
    TFsStat St;
    const bool Regular = DirStatAt(Dir, Entry, false, St) == 0 && S_ISREG(St.Mode);
    Err = UnlinkFileAt(Dir, Entry);
    PutTimeBack();
    if (LeftForRunningBackup(Log, Err, Path)) continue;
    if (Err == 0) {
      ++Files;
      if (Regular) Counts.Bytes += St.Size;
      Log.WriteToLog(kLineShort, "      " + Quoted(N_("File was deleted: \"%s\""), Path));
    } else {
      Ok = false;
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting file: \"%s\""), Path), Err);
      if (LocationUnwritable(Rel, Err)) return false;
    }
  }
  if (KeepTime && Ok && !DeleteThis) {
    const TFsTime Now{static_cast<int64_t>(std::time(nullptr)), 0};
    FsSetTimesFd(Dir.Get(), nullptr, &Now);
  }
  Dir = TDirHandle();
  if (!DeleteThis) return Ok;
  Err = DirRemoveAt(Parent, Name);
  if (Err == 0) return Ok;
  if (Err == SysErrorFromErrno(ENOTEMPTY) || Err == SysErrorFromErrno(EEXIST)) {
    Log.WriteToLog(kLineShort, "      " + Quoted(N_("Directory is not empty: \"%s\""), Rel));
    return Ok;
  }
  ++Counts.Errors;
  Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting directory: \"%s\""), Rel), Err);
  return false;
}

namespace {

std::string BegunFolderRecord(const TFsStat& St) {
  char Name[96];
  std::snprintf(Name, sizeof Name, "%" PRIx64 "-%" PRIx64 "-%" PRId64 ".%09" PRIu32, St.Dev, St.Ino,
                St.Btime.Sec, St.Btime.Nsec);
  return TArchiveState::StateDir() + "/cleanup-begun/" + Name;
}

}  // namespace

bool BegunFolderTime(const TFsStat& St, int64_t& Time) {
  if (!St.HasBtime) return false;
  // The record ages a folder: only one this account keeps where no other
  // account can write steers a deletion.
  TTrustedFile Record;
  std::string Message;
  uint32_t Error = 0;
  std::string Text;
  if (!OpenTrustedFileFor(BegunFolderRecord(St), Record, Message, Error) ||
      ReadTrustedFile(Record, Text) != 0)
    return false;
  char* End = nullptr;
  const long long Recorded = std::strtoll(Text.c_str(), &End, 10);
  if (End == Text.c_str() || *End != '\n') return false;
  Time = Recorded;
  return true;
}

void RecordBegunFolder(const TFsStat& St) {
  int64_t Time = 0;
  if (!St.HasBtime || BegunFolderTime(St, Time)) return;
  const std::string Record = BegunFolderRecord(St);
  ForceDirectories(ExtractFilePath(Record));
  // A record that cannot be written costs only the finish after a kill:
  // the deletion goes on.
  WriteFileAtomically(Record, std::to_string(St.Mtime.Sec) + "\n");
}

void ForgetBegunFolder(const TFsStat& St) {
  if (St.HasBtime) FsUnlink(BegunFolderRecord(St));
}

void TCleanupRun::DeleteRootDirs(TFileTransferList& List) {
  TDirHandle Root;
  const uint32_t Err = OpenBelowRoot("", Root);
  if (Err != 0) {
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error reading directory \"%s\""), RootDir),
                        Err);
    return;
  }
  for (int I = 0; I < List.Count(); ++I) {
    if (Stopped()) break;
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType != ftDir || !Info.IsSelected || Info.FDest.empty()) continue;
    const std::string& Rel = Info.FDest;
    Host.Progress().UpdatePrompt(ssDir, _("is being deleted"), Rel, 0);
    Log.WriteToLog(kLineLong, std::string("   => ") + _("Subdirectory") + ": " +
                                  Rel);
    int Files = 0;
    bool Ok = false;
    const std::string Below = RootDir + Rel + "/";
    const bool HoldsMount =
        std::any_of(MountPoints.begin(), MountPoints.end(), [&Below](const std::string& M) {
          return M.compare(0, Below.size(), Below) == 0;
        });
    if (Task.UseRecycler && HoldsMount) {
      // Moved as a whole, the other file system would go along with it.
      Log.WriteErrorToLog(kLineShort, "C",
                          Quoted(N_("Directory holds another file system, not moved: \"%s\""), Rel),
                          std::string(), std::string());
    } else if (Task.UseRecycler) {
      const uint32_t TrashErr = RemoveEntry(Rel, true);
      Ok = TrashErr == 0;
      if (!Ok)
        Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting directory: \"%s\""), Rel),
                            TrashErr);
    } else {
      // Chosen by its age: a rerun after a kill must find it as old.
      TFsStat Before;
      const bool ByAge = AgeKind != kAgeKindAll && DirStatAt(Root, Rel, false, Before) == 0;
      if (ByAge) RecordBegunFolder(Before);
      Ok = DeleteTree(Root, Rel, Rel, Task.EmptyRoot, Files, true);
      if (ByAge && !Stopped()) ForgetBegunFolder(Before);
      if (!Ok)
        Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting directory: \"%s\""), Rel),
                            std::string(), std::string());
    }
    Counts.Files += Files;
    if (Ok) {
      ++Counts.Dirs;
      const char* Done = Task.UseRecycler ? N_("Directory was moved to Trash: \"%s\"")
                         : Task.EmptyRoot ? N_("Directory was deleted: \"%s\"")
                                          : N_("Directory was emptied, the directory itself kept: \"%s\"");
      Log.WriteToLog(kLineShort, "      " + Quoted(Done, Rel));
    } else {
      ++Counts.Errors;
    }
    Host.Progress().WriteStatus(1, SafeFormat(_("%u directories deleted"), {Counts.Dirs}));
  }
}

bool TCleanupRun::SyncSourceUsable(const std::string& Source, const std::string& Where,
                                   bool BackupHolds) {
  const std::string Path = RemovePathDelimiter(Source);
  const std::string Absent = AbsentMediumText(Path);
  if (!Absent.empty()) {
    ++SourceFailures;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Source directory not available, nothing deleted in "
                                     "\"%s\": \"%s\""),
                                   {Where, Path}) +
                            " - " + Absent,
                        std::string(), std::string());
    return false;
  }
  // What is compared with decides what goes: a link of another account on
  // its way could make every file of the location obsolete.
  std::string Refusal;
  TFsAnchor Held;
  if (!HoldSourceWay(Path, Held, Refusal)) {
    ++SourceFailures;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Source directory not available, nothing deleted in "
                                     "\"%s\": \"%s\""),
                                   {Where, Path}) +
                            " - " + Refusal,
                        std::string(), std::string());
    return false;
  }
  if (Held.IsHeld()) SourcesHeld.push_back(std::move(Held));
  // A disk mounted inside the source that is not there leaves an empty
  // folder or none: the backup of that disk is no leftover.
  if (!KeepAbsentDisks(Path, Where)) return false;
  bool Holds = false;
  // A folder that cannot be listed is reported where the walk opens it.
  if (DirHasEntry(Path, Holds) != 0 || Holds) return true;
  const std::vector<TMountEntry> Mounts = ReadMountTable();
  const std::string Resolved = ResolvedAbsolutePath(Path);
  const auto MountedAt = [&](const std::string& Point) {
    return Point == NormalisedPath(Path) || Point == Resolved;
  };
  const bool MountedNow = std::any_of(Mounts.begin(), Mounts.end(), [&](const TMountEntry& M) {
    return MountedAt(M.MountPoint);
  });
  const std::vector<std::string> Recorded = ReadFstabMountPoints(FstabFile);
  if (IsUnmountedMediumFolder(Path, MountedNow,
                              std::any_of(Recorded.begin(), Recorded.end(), MountedAt))) {
    ++SourceFailures;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Source directory not available (nothing is mounted on it), "
                                     "nothing deleted in \"%s\": \"%s\""),
                                   {Where, Path}),
                        std::string(), std::string());
    return false;
  }
  if (!BackupHolds) return true;
  // Most likely a medium that is not there: as with a missing source,
  // nothing of this comparison goes, and the run fails.
  ++SourceFailures;
  Log.WriteErrorToLog(kLineShort, "C", EmptySourceText(Path));
  return false;
}

TBuResult TCleanupRun::RunCleanup(bool Prompt, bool Quiet, int Wait) {
  if (Task.Directory.empty()) return brError;
  std::string D = Task.Directory;
  if (HasDotDotPath(D) || (Task.Sync == kSyncDir && HasDotDotPath(Task.SyncDir))) {
    RunStatus = kExitInvalidTask;
    return brError;
  }
  if (Task.Sync != kSyncOff) Task.FreeSpace = false;
  if (Task.FreeSpace && Task.SpaceSize <= 0) {
    RunStatus = kExitInvalidTask;
    return brError;
  }
  // The folder of a disk that is not there is not the backup location; a
  // volume path leads to its mounted disk, or names the label to connect.
  if (!D.empty()) {
    AbsentMedium = AbsentMediumText(D);
    if (!AbsentMedium.empty()) return brError;
  }
  if (!ConnectDestination(_("Delete files"), Task.UserAccount, Task.UserPwd, D, Quiet) ||
      D.empty() || D[0] != '/')
    return brError;
  // Deletes only in a folder of this account's (or root's), reached through
  // its own links, and where another account could turn the path, in the
  // folder judged.
  if (!HoldFolderWay(D, RootHeld, AbsentMedium)) return brError;
  RootDir = AddPathDelimiter(D);
  // A gzip copy is told from a user's .gz by the keys kept beside the backup.
  TrustCopyKeysAbove(D);
  {
    TDirHandle Root;
    TFsStat St;
    if (DirOpen(RemovePathDelimiter(RootDir), true, Root) != 0 || FsStatFd(Root.Get(), St) != 0)
      return brError;
    RootDev = St.Dev;
  }
  LoadMountRecords();
  MountPoints.clear();
  for (const TMountEntry& Mount : ReadMountTable()) {
    if (Mount.MountPoint.size() > RootDir.size() &&
        Mount.MountPoint.compare(0, RootDir.size(), RootDir) == 0)
      MountPoints.insert(Mount.MountPoint);
  }
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;
  PrepareRules(std::floor(Host.Clock().Now()));

  TFileTransferList List;
  int Count = 0, Pairs = 0;
  if (Task.Subject == kSubjectFiles && Task.Sync == kSyncOrigin) {
    // The backup was made into per-drive folders: each stands for the
    // mounted file system of its name.
    const std::vector<std::string> Parts = PathComponents(RemovePathDelimiter(RootDir));
    bool Inside = false;
    for (size_t I = 0; I < Parts.size() && !Inside; ++I) {
      if (!MatchesFileMask(DriveFolderMask(Task.DriveIdent), Parts[I])) continue;
      const std::string Mount = DriveFolderMountPoint(Parts[I], Task.DriveIdent);
      if (Mount.empty()) continue;
      std::string Source = Mount == "/" ? std::string() : Mount;
      for (size_t J = I + 1; J < Parts.size(); ++J) Source += "/" + Parts[J];
      if (Source.empty()) Source = "/";
      List.AddItem(Source + " <=>", ftTarget, "", "", 0, 0);
      if (SyncSourceUsable(Source, RemovePathDelimiter(RootDir), FolderHoldsBackup(RootDir)))
        Count += Scan("", Source, List);
      Pairs = 1;
      Inside = true;
    }
    if (!Inside) {
      TFolderNames Entries;
      TDirHandle Root;
      if (DirOpen(RootDir, true, Root) == 0) ReadCleanupFolder(Root, Entries);
      for (size_t I = 0; I < Entries.size(); ++I) {
        if (Stopped()) break;
        if (Entries.Tag(I) != kCleanupFolder) continue;
        const std::string Folder(Entries.Name(I));
        if (!MatchesFileMask(DriveFolderMask(Task.DriveIdent), Folder)) continue;
        const std::string Mount = DriveFolderMountPoint(Folder, Task.DriveIdent);
        if (Mount.empty()) continue;
        List.AddItem(Mount + " <=>", ftTarget, "", "", 0, 0);
        if (SyncSourceUsable(Mount, RootDir + Folder, FolderHoldsBackup(RootDir + Folder)))
          Count += Scan(Folder + "/", Mount, List);
        ++Pairs;
      }
    }
  } else {
    const bool Syncs = Task.Subject == kSubjectFiles && Task.Sync == kSyncDir;
    if (!Syncs || SyncSourceUsable(Task.SyncDir, RemovePathDelimiter(RootDir),
                                   FolderHoldsBackup(RootDir)))
      Count = Scan("", Syncs ? Task.SyncDir : "", List);
    Pairs = 1;
  }
  if (Stopped()) {
    RunStatus = kExitCancelled;
    return brError;
  }
  if (Task.FreeSpace) KeepOldestForSpace(List);
  return DeleteCandidates(List, Count, Pairs, Prompt, Wait, RemovePathDelimiter(RootDir), nullptr);
}

TBuResult TCleanupRun::DeleteCandidates(TFileTransferList& List, int Count, int Pairs, bool Prompt,
                                        int Wait, const std::string& Where, TExtFtp* Ftp) {
  const TDateTime Now = Host.Clock().Now();
  std::string TypesText = _("all");
  if (Task.TypesMode == kTypesExcept)
    TypesText = SafeFormat(_("except for types \"%s\""), {Task.TypeList});
  else if (Task.TypesMode == kTypesOnly)
    TypesText = SafeFormat(_("of type \"%s\""), {Task.TypeList});
  std::string Reason;
  if (Pairs == 0) {
    Reason = _("No info found for synchronizing with origin!");
  } else if (Count == 0) {
    Reason = Task.Subject == kSubjectRootDirs ? _("No matching directories found!")
                                              : _("No matching files for Cleanup found!");
  }
  if (!Reason.empty()) {
    if (Prompt) {
      // Asked to confirm, the user learns why there is nothing to confirm.
      TQuestionLock Lock(Host.Progress());
      TPoint Pos = kDefaultDialogPos;
      Host.MessageBox().Execute(Pos, Reason, 0, mdtInformation, mbOK, dmActiveForm);
    }
  } else if (Prompt) {
    TConfirmRequest Request;
    const bool Dirs = Task.Subject == kSubjectRootDirs;
    Request.CMode = Dirs ? cmCleanUpDirs : cmCleanupFiles;
    Request.ContextMode = Dirs ? cmNone : cmView;
    Request.Taskname = TaskName;
    Request.Source = Where;
    if (Task.Sync == kSyncOrigin)
      Request.sDest = _("will be synchronized with source directory");
    else if (Task.Sync == kSyncDir)
      Request.sDest = SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(Task.SyncDir, 40)});
    Request.sAlter = Dirs ? std::string(_("Directories only"))
                          : SafeFormat(_("Mode: %s"), {TypesText});
    Request.sTypen = SafeFormat(_("Age: %s"), {AgeText});
    Request.sFilter = SafeFormat(_("Filter: %s"),
                                 {NameFilter ? FilterDescription(*NameFilter) : std::string(_("All files"))});
    Request.Anzahl = Count;
    IFileConfirmer* Asked = Confirmer != nullptr ? Confirmer : Host.FileConfirmer();
    TConfirmAnswer Answer = TConfirmAnswer::NobodyToAsk;
    if (Asked != nullptr && Asked->CanConfirm()) {
      TQuestionLock Lock(Host.Progress());
      Answer = Asked->ConfirmFiles(Request, List) ? TConfirmAnswer::Yes : TConfirmAnswer::No;
    }
    if (Answer == TConfirmAnswer::NobodyToAsk) {
      // Nobody can confirm: a question that cannot be asked is no yes.
      Reason = _("The deletion cannot be confirmed without a display: nothing was deleted");
      RunStatus = kExitErrors;
    } else if (Answer == TConfirmAnswer::No) {
      Reason = _("Canceled by user");
    }
  } else {
    for (int I = 0; I < List.Count(); ++I) List.SetSelected(I, true);
  }

  const std::string Title = Task.CJobName.empty()
                                ? std::string(_("Cleanup"))
                                : _("Cleanup task") + std::string(": ") + Task.CJobName;
  Log.BeginLog(Now, Title);
  Mail.Init(Task.MailMode, Now, _("Clean up backup directory"), Title);
  const std::string DirLine = std::string("  ") + _("Directory") + ": " + Where;
  Mail.Add(DirLine);
  const char* ModeWord = Task.Subject == kSubjectRootDirs    ? N_("Delete root directories")
                         : Task.Subject == kSubjectSecCopies ? N_("Delete security backups")
                                                             : N_("Delete files");
  Log.WriteToLog(kLineShort, "  " + SafeFormat(_("Mode: %s"), {std::string(_(ModeWord))}));
  std::string Selection = std::string("  ") + _("Selection: ") + AgeText;
  if (Task.FilterMode != fmOff) Selection += " [" + Task.Filter + "]";
  if (Task.TypesMode != kTypesAll) Selection += " " + TypesText;
  Log.WriteToLog(kLineShort, Selection);
  Log.WriteToLog(kLineShort, DirLine);
  if (Task.Sync == kSyncOrigin)
    Log.WriteToLog(kLineShort, std::string("    ") + _("will be synchronized with source directory"));
  else if (Task.Sync == kSyncDir)
    Log.WriteToLog(kLineShort, "    " + SafeFormat(_("will be synchronized with \"%s\""),
                                                   {ShortenPath(Task.SyncDir, 40)}));

  if (!Reason.empty()) {
    const bool Failed = RunStatus != 0 || SourceFailures > 0 || ScanErrors > 0;
    Log.WriteToLog(kLineShort, (RunStatus != 0 ? kLogError : kLogStart) + Reason);
    Mail.Add((RunStatus != 0 ? kLogError : kLogStart) + Reason);
    if (SourceFailures > 0) RunStatus = kExitSourceUnavailable;
    else if (ScanErrors > 0 && RunStatus == 0)
      RunStatus = kExitErrors;
    // Folders a killed run had emptied go now: with nothing left to delete
    // they would stay for good. So does the location, as a clean run would
    // have left it, when those folders were all it held.
    if (!Failed && Pairs != 0 && Count == 0 && Ftp == nullptr &&
        Task.Subject != kSubjectRootDirs)
      RemoveEmptyFolders(true, true);
    StatusText = Failed ? Reason : "OK";
    return brOK;
  }
  Host.Progress().ShowProgress(Title, _("Directory"), Where, TProgressOptions{poAction, poPause},
                               SelAction, Wait, false);
  try {
    if (Ftp != nullptr && Task.Subject == kSubjectRootDirs)
      DeleteFtpRootDirs(*Ftp, List);
    else if (Ftp != nullptr)
      DeleteFtpFiles(*Ftp, List);
    else if (Task.Subject == kSubjectRootDirs)
      DeleteRootDirs(List);
    else
      DeleteFiles(List);
  } catch (const std::exception& E) {
    ++Counts.Errors;
    Log.WriteToLog(kLineShort, kLogError + _("Unexpected error") + " (" + E.what() + ")");
  }
  return FinishRun(Wait, Title);
}

TBuResult TCleanupRun::FinishRun(int Wait, const std::string& Title) {
  (void)Title;
  const int Errors = Counts.Errors + ScanErrors;
  const std::string CountsText =
      Task.Subject == kSubjectRootDirs ? DirsText(Counts.Dirs) + " (" + FilesText(Counts.Files) + ")"
                                       : FilesText(Counts.Files);
  TResultStatus Mode = psOK;
  std::string Line = CountsText;
  if (!Unwritable.empty()) {
    Mode = psError;
    StatusText = Unwritable;
    Line = CountsText + " - " + StatusText;
    RunStatus = kExitErrors;
  } else if (Stopped()) {
    Mode = psCancel;
    StatusText = _("Canceled by user");
    RunStatus = kExitCancelled;
  } else if (SourceFailures > 0) {
    Mode = psError;
    StatusText = SafeFormat(_("%u source directories not available"), {SourceFailures});
    Line = CountsText + " - " + StatusText;
    RunStatus = kExitSourceUnavailable;
  } else if (Errors > 0) {
    Mode = psError;
    Line = CountsText + " - " + ErrorCountText(Errors);
    StatusText = SafeFormat(_("%u error(s) on deleting"), {Errors});
    RunStatus = kExitErrors;
  } else {
    StatusText = "OK";
  }
  return ShowTaskRunEnd(
      Host, Log, TaskRunEndOf(*this), Mode, _("Cleanup completed"), Line, std::string(),
      std::string("  ") + _("Status: ") + StatusText + " (" + Line + ")", Line, Wait, brOK, [&] {
        const std::string Freed =
            std::string("  ") + _("Space freed") + ": " + SizeToText(true, Counts.Bytes);
        Log.WriteToLog(kLineShort, Freed);
        Mail.Add(Freed);
      });
}

// ---------------------------------------------------------------------------

TBuResult RunCleanupTask(TCleanupTask& Task, const std::string& TaskFile,
                         const std::vector<TTaskFileFinding>& Findings, int Wait,
                         TInteraction IaMode, IRunHost& Host, TRunResult& Result,
                         const std::function<bool(TFileTransferList&, int)>& Confirm, int SelAction) {
  TTaskRunFrame Frame(Host, IaMode, TaskFile,
                      {'C', TRunKind::Cleanup, _("Clean up backup directory"), _("Cleanup task")},
                      Task, Task.Directory, Result);
  TCleanupRun Run(Host, Task, Frame.Log());
  Frame.Attach(Run);
  Run.TaskName = ExtractFileName(TaskFile);
  Run.SelAction = SelAction;
  TCallbackConfirmer Given(
      Confirm ? [&Confirm](const TConfirmRequest& Request, TFileTransferList& List) {
        return Confirm(List, Request.Anzahl);
      } : TCallbackConfirmer::TAnswer());
  if (Confirm) Run.Confirmer = &Given;
  TBuResult Outcome = brError;
  std::string Failure;
  // A task the window started was never read from a file: the
  // synchronisation it cannot apply is refused here all the same.
  std::vector<TTaskFileFinding> Refusals = Findings;
  const std::string SyncRefusal = CleanupSyncRefusal(Task);
  if (Refusals.empty() && !SyncRefusal.empty())
    Refusals.push_back(TTaskFileFinding{-1, "Cleanup", "Sync", SyncRefusal});
  // The scan would pass over a name filter it cannot apply and so delete
  // what the filter was to keep.
  if (Refusals.empty())
    CheckTaskFilter("Cleanup", Task.FilterRegular, Task.FilterMode, Task.Filter, Refusals);
  if (!Refusals.empty()) {
    // Nothing is deleted by a task whose selection cannot be read as written.
    Frame.ReportInvalid(Refusals);
  } else if (Task.CuFtp) {
    std::string ConnectFailure;
    if (HasDotDotPath(Task.FtpPar.Directory)) {
      Run.RunStatus = kExitInvalidTask;
    } else {
      Frame.RunOnFtp(Task.FtpPar, ConnectFailure, [&](TExtFtp& Ftp) {
        Outcome = Run.RunFtpCleanup(Ftp, Frame.Prompt(), Frame.Quiet(), Wait);
      });
    }
    if (Outcome == brError && Run.RunStatus == kExitCancelled) {
      Failure = _("Canceled by user");
    } else if (Outcome == brError && Run.RunStatus == kExitInvalidTask) {
      Failure = _("Invalid task configuration");
    } else if (Outcome == brError) {
      Run.RunStatus = kExitSourceUnavailable;
      Failure = Frame.ServerFailed(ConnectFailure, Task.FtpPar);
    }
  } else {
    Outcome = Run.RunCleanup(Frame.Prompt(), Frame.Quiet(), Wait);
    if (Outcome == brError && Run.RunStatus == kExitCancelled) {
      Failure = _("Canceled by user");
    } else if (Outcome == brError && !Run.AbsentMedium.empty()) {
      Run.RunStatus = kExitDestUnavailable;
      Failure = Run.AbsentMedium;
    } else if (Outcome == brError && Run.RunStatus == kExitInvalidTask) {
      Failure = _("Invalid task configuration");
    } else if (Outcome == brError) {
      Run.RunStatus = kExitSourceUnavailable;
      Failure = SafeFormat(_("Could not find directory: \"%s\""),
                           {Task.Directory});
    }
  }
  if (!Failure.empty()) {
    Outcome = brError;
    Frame.ReportFailure(Failure);
  }
  Result.Counters.Errors = Run.Counts.Errors + Run.ScanErrors;
  Frame.Finish(Outcome);
  return Outcome;
}

TBuResult StartCleanup(const std::string& TaskFile, int Wait, TInteraction IaMode, IRunHost& Host,
                       TRunResult& Result,
                       const std::function<bool(TFileTransferList&, int)>& Confirm, int SelAction) {
  return RunTaskFile<TCleanupTask>(
      TaskFile, Result, ReadCleanupTaskFile,
      [&](TCleanupTask& Task, const std::vector<TTaskFileFinding>& Findings) {
        return RunCleanupTask(Task, TaskFile, Findings, Wait, IaMode, Host, Result, Confirm, SelAction);
      });
}

int RunCleanupTaskFiles(const std::string& List, TInteraction IaMode, IRunHost& Host, int SelAction,
                        TBuResult* Outcome) {
  return RunTaskFileList(
      List, "cuj", Host, true, [&](const std::string& Item, TRunResult& Result) {
        const TBuResult Last =
            StartCleanup(Item, ZvSettings.ViewSettings.AutoWaitTime, IaMode, Host, Result, {}, SelAction);
        if (Outcome) *Outcome = Last;
      });
}
