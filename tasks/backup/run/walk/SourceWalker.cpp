// The directory walk of one source with its run-time file selection, the
// preview listing of the editor and the information files of links that
// are not followed.
//
// Links: a symbolic link to a folder counts as a junction. The walk enters
// one only when the task asks for it, and never a folder it has entered
// already (by device and inode), so links that lead back into the walked
// tree cannot make it go round; a folder that is its own ancestor (a bind
// mount) is not entered either. A link to a file is copied as the file it
// points to under the same option, and left out otherwise. Files that are
// neither regular files nor links (pipes, sockets, devices) are never
// copied: reading a pipe would stall the run.
#include "tasks/backup/run/walk/SourceWalker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/LinkPlaceholder.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "platform/CopyKeys.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/MountRecord.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/DirFilters.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "tasks/backup/run/zip/DirZip.h"
#include "tasks/backup/run/TaskLog.h"
#include "core/FolderLookAhead.h"
#include "core/FolderSnapshot.h"
#include "engine/WorkerFiles.h"

namespace {

constexpr uint32_t kErrNotFound = 2;
constexpr uint32_t kErrPathNotFound = 3;
constexpr uint32_t kErrNoMoreFiles = 18;
constexpr uint32_t kErrInvalidName = 123;

constexpr TFileErrorCode kWarnTimestamp = errWarning | ekTimestamp;      // 527
constexpr TFileErrorCode kWarnPermissions = errWarning | ekPermissions;  // 531

const std::string kIndent = "      ";
const std::string kDirPrefix = "   => ";

bool IsNotFound(uint32_t Err) { return Err == kErrNotFound || Err == kErrPathNotFound; }

// End of a listing: nothing found or nothing more is no error.
bool IsListingEnd(uint32_t Err) {
  return Err == 0 || Err == kErrNotFound || Err == kErrNoMoreFiles;
}

// File systems whose permissions the run copies.
bool SourceKeepsPermissions(TFileSystem Kind) {
  switch (Kind) {
    case fsNtfs:
    case fsLtfs:
    case fsRemote:
    case fsReFS:
    case fsBTRFS:
    case fsExt4:
      return true;
    default:
      return false;
  }
}

using TFolderId = std::pair<uint64_t, uint64_t>;

bool FolderIdOf(const std::string& Path, TFolderId& Id) {
  TFsStat St;
  if (FsStat(AddLongPathPrefix(RemovePathDelimiter(Path)), true, St) != 0) return false;
  Id = {St.Dev, St.Ino};
  return true;
}

// How a file entry of a listing turned out when looked at again.
enum TFileLook : std::uint8_t {
  flFile,        // a file to decide on; Info filled
  flVanished,    // deleted since the listing
  flLinkLeft,    // a link that is not followed
  flSpecial,     // no regular file
  flUnreadable,  // could not be looked at; Info holds the listing's data
};

// Looks at the file Path (named Name in its folder) when its turn comes:
// the one look the walk takes, since the listing named it only. A link to
// a file counts as that file when links are followed. Seen receives what
// was seen of a file (links followed).
TFileLook LookAtFile(const std::string& Path, const std::string& Name, bool FollowLinks,
                     TFileInfo& Info, TWin32FindData& Data, uint32_t& Err,
                     std::string& LinkTarget, TFsStat& Seen, const TDirHandle* Folder = nullptr,
                     const TFsStat* Looked = nullptr) {
  TSearchRec Now;
  Now.Name = Name;
  Now.FindData.FileName = Name;
  // Whatever is not a file looked at is taken by its name alone.
  const auto ByName = [&](TFileLook Look) {
    SearchRecToFileInfo(Now, Info);
    Data = Now.FindData;
    return Look;
  };
  TFsStat& St = Seen;
  // Relative to the open folder where there is one: one name to look up;
  // none where the folder was looked at ahead of the walk.
  if (Looked) {
    St = *Looked;
    Err = 0;
  } else {
    Err = Folder ? DirStatAt(*Folder, Name, false, St) : FsStat(AddLongPathPrefix(Path), false, St);
  }
  if (IsNotFound(Err)) return ByName(flVanished);
  if (Err != 0) return ByName(flUnreadable);
  if (S_ISLNK(St.Mode)) {
    int Kind = lkNone;
    GetLinkInfo(Path, faReparsePoint, LinkTarget, Kind);
    if (!FollowLinks || LinkTarget.empty()) return ByName(flLinkLeft);
    Err = FsStat(AddLongPathPrefix(Path), true, St);
    if (IsNotFound(Err)) return ByName(flLinkLeft);  // dangling since the listing
    if (Err != 0) return ByName(flUnreadable);
  }
  if (!S_ISREG(St.Mode)) return ByName(flSpecial);
  TWin32FileAttributeData Current;
  AttributeDataFromStat(Path, St, false, Current);
  static_cast<TWin32FileAttributeData&>(Now.FindData) = Current;
  Now.FindData.ReparseTag = 0;
  Now.Size = Current.FileSize;
  Now.Attr = Current.FileAttributes;
  SearchRecToFileInfo(Now, Info);
  Data = Now.FindData;
  return flFile;
}

}  // namespace

// What a call of BackupDirectory listed on entering its folder. A folder
// without subfolders has nothing walked between its start and its files:
// its file pass takes these listings over instead of listing again.
struct TSourceWalker::TFolderListings {
  bool Source = false;  // SourceEntries hold the source folder's entries
  TDirHandle SourceFolder;
  TFolderNames SourceEntries;
  // Looks at the entries taken ahead of the walk, in their order (or none).
  std::vector<TFsStat> SourceStats;
  std::vector<char> SourceLooked;
  std::shared_ptr<TFolderSnapshot> Dest;  // the destination folder, for local copies
  // Closes the folders on a thread of its own, where there is one.
  TFolderLookAhead* Closer = nullptr;
  TFolderListings() = default;
  TFolderListings(const TFolderListings&) = delete;
  TFolderListings& operator=(const TFolderListings&) = delete;
  ~TFolderListings() {
    if (!Closer) return;
    Closer->FreeLater(std::move(SourceFolder));
    Closer->FreeLater(std::move(Dest));
  }
};

// The state of one call of BackupDirectory besides its parameters.
struct TSourceWalker::TFolder {
  std::string SrcDir;  // with "/"
  std::string DstDir;  // with "/"
  std::string RelDir;  // below the source root, with "/"; empty for the root
  bool IsRoot = false;
  bool IsLink = false;
  std::string Visited;  // the visited path handed to the subfolders
  uint32_t DirAttr = 0;
  TFileTimestamps DirTimes;
};

// Counts the calls of the walk (and of the preview) on the stack; the
// outermost one starts with no folder entered.
class TSourceWalker::TWalkDepth {
public:
  explicit TWalkDepth(TSourceWalker& Walker) : FWalker(Walker) {
    if (FWalker.FDepth++ == 0) {
      FWalker.FVisited.clear();
      FWalker.FStack.clear();
    }
  }
  ~TWalkDepth() { --FWalker.FDepth; }
  TWalkDepth(const TWalkDepth&) = delete;
  TWalkDepth& operator=(const TWalkDepth&) = delete;

private:
  TSourceWalker& FWalker;
};

// One folder on the current path of the walk, noted while the call runs.
class TSourceWalker::TEnteredFolder {
public:
  explicit TEnteredFolder(TSourceWalker& Walker) : FWalker(Walker) {}
  ~TEnteredFolder() {
    if (FNoted) FWalker.FStack.erase(FId);
  }
  TEnteredFolder(const TEnteredFolder&) = delete;
  TEnteredFolder& operator=(const TEnteredFolder&) = delete;

  // False when the folder may not be entered: a link target entered before,
  // or a folder that is its own ancestor. A folder that cannot be looked at
  // is let through; its listing then reports the failure. Known: its id
  // from a look the caller took already.
  bool Enter(const std::string& Path, bool ThroughLink, const TFolderId* Known = nullptr) {
    if (Known)
      FId = *Known;
    else if (!FolderIdOf(Path, FId))
      return true;
    if (FWalker.FStack.count(FId) > 0) return false;
    if (ThroughLink && FWalker.FVisited.count(FId) > 0) return false;
    FWalker.FVisited.insert(FId);
    FWalker.FStack.insert(FId);
    FNoted = true;
    return true;
  }

private:
  TSourceWalker& FWalker;
  TFolderId FId;
  bool FNoted = false;
};

// The folders looked at ahead of one walk of a source: a few threads (one
// on two cores, two on three or four, two fewer than the cores on five or
// more, at most six), the next 32 folders the walk enters.
class TSourceWalker::TWalkLookAhead {
public:
  TWalkLookAhead(TSourceWalker& Walker, bool Wanted) : FWalker(Walker) {
    if (!Wanted || FWalker.FLookAhead) return;
    constexpr size_t kFoldersAhead = 32;
    FOwn = std::make_unique<TFolderLookAhead>(TFolderLookAhead::ThreadsForThisMachine(), kFoldersAhead,
                                              TFolderLookAhead::kEntriesAhead, FWalker.FPrepared.BaseDir);
    FWalker.FLookAhead = FOwn.get();
  }
  ~TWalkLookAhead() {
    if (FOwn) FWalker.FLookAhead = nullptr;
  }
  TWalkLookAhead(const TWalkLookAhead&) = delete;
  TWalkLookAhead& operator=(const TWalkLookAhead&) = delete;

private:
  TSourceWalker& FWalker;
  std::unique_ptr<TFolderLookAhead> FOwn;
};

bool TSourceWalker::WasEntered(const std::string& Path) const {
  TFolderId Id;
  return FolderIdOf(Path, Id) && FVisited.count(Id) > 0;
}

TSourceWalker::TSourceWalker(const TRunContext& Context, std::unique_ptr<ISourceWalkHost> Host)
    : TRunStage(Context),
      FHost(std::move(Host)),
      FSink(FHost->FileSink()) {}

TSourceWalker::~TSourceWalker() = default;

// ---- Links ----

// The placeholder's path for the link at LinkPath whose copy would be
// LinkDestPath: named after the link, unless a user's own entry of the
// link's folder is copied under that name, which keeps it; the placeholder
// then takes another name and holds the link's name (Link.Name). Empty
// when no name is free.
static std::string PlaceholderPathFor(const TBackupTaskData& Task, const std::string& LinkPath,
                                      const std::string& LinkDestPath, TLinkPlaceholder& Link) {
  const std::string Dest = RemovePathDelimiter(LinkDestPath);
  const std::string LinkName = ExtractFileName(Dest);
  std::vector<TDirEntry> Entries;
  // A folder that cannot be listed holds no names to keep apart from.
  if (DirReadEntries(ExtractFileDir(RemovePathDelimiter(LinkPath)), Entries) != 0) Entries.clear();
  // Compared as the destination names them, and without case: a copy on a
  // disk that ignores case must not meet the placeholder either.
  const auto Taken = [&](const std::string& Candidate) {
    return std::any_of(Entries.begin(), Entries.end(), [&](const TDirEntry& E) {
      return SameText(DestinationName(Task, E.Name), Candidate);
    });
  };
  const std::string Name = FreeLinkPlaceholderName(LinkName, Taken);
  if (Name.empty()) return std::string();
  if (Name != ExtractFileName(LinkPlaceholderName(Dest))) Link.Name = LinkName;
  return AddPathDelimiter(ExtractFileDir(Dest)) + Name;
}

// The mode of a placeholder for a link in the folder LinkDir, open at Fd:
// like every output, written by this account alone and read by no one the
// link's folder keeps out. A group read stays only where the placeholder has
// the folder's group, given as a copy is given its source's (a setgid
// destination hands down a group of its own).
static mode_t PlaceholderMode(const std::string& LinkDir, int Fd, const TFsStat& Placeholder) {
  mode_t Mode = S_IRUSR | S_IWUSR;
  TFsStat Folder;
  if (FsStat(LinkDir, true, Folder) != 0) return Mode;
  if ((Folder.Mode & S_IROTH) != 0) Mode |= S_IROTH;
  if ((Folder.Mode & S_IRGRP) != 0 &&
      (Folder.Gid == Placeholder.Gid || FsChownFd(Fd, static_cast<uid_t>(-1), Folder.Gid) == 0))
    Mode |= S_IRGRP;
  return Mode & DefaultFileMode();
}

bool TSourceWalker::WriteLinkInfoFile(const std::string& LinkPath, const std::string& LinkDestPath,
                                      TLinkPlaceholder Link) {
  if (!FHost->DoBackup()) return true;
  const std::string Name = PlaceholderPathFor(FTask, LinkPath, LinkDestPath, Link);
  if (Name.empty()) {
    const std::string Own = LinkPlaceholderName(LinkDestPath);
    FLog.WriteErrorToLog(kLineShort, "B", SafeFormat(_("Error writing to \"%s\""), {Own}),
                         ERROR_FILE_EXISTS);
    return false;
  }
  // One line per value: a text holding a line break would not read back
  // as the same link.
  std::string Content;
  if (!LinkPlaceholderContent(Link, ExtractFileName(Name), Content)) {
    FLog.WriteErrorToLog(kLineShort, "B", SafeFormat(_("Error writing to \"%s\""), {Name}),
                         kErrInvalidName);
    return false;
  }
  // At a server the walk stands in the folder that holds the link.
  if (FTask.BuFtp) return FHost->UploadFtpLinkInfo(ExtractFileName(Name), Content);
  const std::string Dir = ExtractFileDir(Name);
  if (!FHost->CreateDestFolder(Dir, true)) return false;
  // Written into the folder opened below the destination without following
  // a link, as the copies are: one swapped for a link since it was made
  // leads nowhere.
  std::shared_ptr<const TDirHandle> Folder;
  TFsFd Fd;
  std::string Temp;
  uint32_t Err = FHost->OpenDestFolder(Dir, Folder);
  if (Err == 0)
    Err = TempCreateLockedAt(Folder->Get(), '.' + ExtractFileName(Name), O_WRONLY,
                             kOutputCreationMode, Fd, Temp);
  int64_t Written = 0;
  if (Err == 0)
    Err = FsWriteAll(Fd.Get(), Content.data(), static_cast<int64_t>(Content.size()), Written);
  TFsStat Own;
  if (Err == 0) Err = FsStatFd(Fd.Get(), Own);
  if (Err == 0) {
    const mode_t Wanted =
        PlaceholderMode(ExtractFileDir(RemovePathDelimiter(LinkPath)), Fd.Get(), Own);
    if (Wanted != (Own.Mode & 07777)) Err = FsChmodFd(Fd.Get(), Wanted);
  }
  if (Err == 0) Err = FsSync(Fd.Get());
  if (Err == 0) Err = Fd.Close();
  if (Err == 0) Err = FsRenameAt(Folder->Get(), Temp, ExtractFileName(Name), true);
  if (Err != 0) {
    if (!Temp.empty()) FsUnlinkAt(Folder->Get(), Temp);
    FLog.WriteErrorToLog(kLineShort, "B", SafeFormat(_("Error writing to \"%s\""), {Name}), Err);
    return false;
  }
  return true;
}

// ---- The walk ----

// A link the walk does not follow: kept in a placeholder where the task
// keeps links (the methods that copy file by file), otherwise passed over,
// which the log names at its default level and the run counts.
void TSourceWalker::KeepOrPassOverLink(const std::string& LinkPath, const std::string& DestPath,
                                       const std::string& Line, TRunCounters& Counters) {
  const TBackupTaskData& Task = FTask;
  TLinkPlaceholder Link;
  if (!Task.IgnoreJunctions && Task.DestMode <= 3 && ReadLinkForPlaceholder(LinkPath, Link)) {
    if (!WriteLinkInfoFile(LinkPath, DestPath, Link)) ++Counters.Errors;
    FLog.WriteToLog(kLineVerbose, Line + " - " + _("write info"));
    return;
  }
  FLog.WriteToLog(kLineShort, Line + " - " + _("ignored"));
  ++Counters.LinksLeftOut;
}

// The text a link holds, for the log; where it leads when it cannot be read.
static std::string LinkTextForLog(const std::string& Path, const std::string& Target) {
  std::string Text;
  return ReadLinkText(Path, Text) == 0 ? Text : Target;
}

// A folder that is a link: followed, recorded or left as the task says.
// False when the folder ends here.
bool TSourceWalker::FollowFolderLink(const TWalkParams& P, TFolder& F, TRunCounters& Counters) {
  const std::string Folder = RemovePathDelimiter(F.SrcDir);
  std::string Target;
  int Kind = lkNone;
  GetLinkInfo(Folder, faReparsePoint, Target, Kind);
  const std::string Line =
      kDirPrefix + SafeFormat(Kind == lkJunction ? _("Symbolic link to a directory: \"%s\" => \"%s\"")
                                                 : _("Symbolic link: \"%s\" => \"%s\""),
                              {Folder, LinkTextForLog(Folder, Target)});
  const TBackupTaskData& Task = FTask;
  if (Task.UseJunctions && !Target.empty()) {
    // The target holds what was walked to get here, or was entered already.
    if (IsPathInside(Target, P.VisitedPath) || WasEntered(Target)) {
      FLog.WriteToLog(kLineVerbose, Line + " - " + _("recursive (skipped)"));
      return false;
    }
    FLog.WriteToLog(kLineLong, Line);
    F.Visited = Target;
    const int32_t Attr = LongFileGetAttr(Target, true);
    if (Attr != -1) F.DirAttr = static_cast<uint32_t>(Attr);
    LongGetDirTimestamps(Target, true, F.DirTimes);
    return true;
  }
  KeepOrPassOverLink(Folder, F.DstDir, Line, Counters);
  return false;
}

// A followed link whose target is backed up below its own drive folder,
// as a source of its own.
void TSourceWalker::WalkLinkTargetAsRoot(const TWalkParams& P, const TFolder& F,
                                         TRunCounters& Counters) {
  TLinkPlaceholder Link;
  if (!FTask.IgnoreJunctions && ReadLinkForPlaceholder(F.SrcDir, Link) &&
      !WriteLinkInfoFile(F.SrcDir, F.DstDir, Link))
    ++Counters.Errors;
  const std::string Template =
      FTask.DriveId.empty() ? GetDriveFolderTemplate() : FTask.DriveId;
  TWalkParams Sub = P;
  Sub.PlainFolder = false;
  Sub.SourceRoot = F.Visited;
  Sub.RelPath.clear();
  Sub.DestRoot = MakeDestinationPath(0, Template, FPrepared.BaseDir, F.Visited);
  Sub.VisitedPath = F.Visited;
  Sub.DirAttr = F.DirAttr;
  Sub.DirTimes = F.DirTimes;
  BackupDirectory(Sub, Counters);
}

// The record of mount points at the backup's base is the program's: not
// backed up where a source holds the backup, and no copy replaces it. The
// same name anywhere else is a user's file.
bool TSourceWalker::IsBaseMountRecord(const TFolder& F, const std::string& Name) const {
  if (FPrepared.BaseDir.empty()) return false;
  // Asked for every file: the folders are compared first, without a copy
  // of either path, since almost no file lies in the base itself.
  // (The same as comparing both with AddPathDelimiter.)
  const auto Folder = [](std::string_view Dir) {
    if (!Dir.empty() && Dir.back() == kPathDelimiter) Dir.remove_suffix(1);
    return Dir;
  };
  const std::string_view Base = Folder(FPrepared.BaseDir);
  const auto IsBase = [&](const std::string& Dir) { return Folder(Dir) == Base && !Dir.empty(); };
  const TBackupTaskData& Task = FTask;
  const auto IsRecord = [](const std::string& N) {
    return SameText(N, kMountRecordName) || SameText(N, kCopyKeyRecordName);
  };
  return (Task.DestMode < 4 && IsBase(F.DstDir) && IsRecord(DestinationName(Task, Name))) ||
         (!Task.BuFtp && IsBase(F.SrcDir) &&
          (Name == kMountRecordName || Name == kCopyKeyRecordName));
}

// One file of a folder: kFinishGoOn, or kFinishStop from the per-file
// step.
int TSourceWalker::WalkFile(const TWalkParams& P, const TFolder& F,
                            const TSelectionContext& Context, const TDirHandle& Folder,
                            const std::string& Name, size_t Index, const TFsStat* Looked,
                            TCopyProps& Props, TRunCounters& Counters) {
  const TBackupTaskData& Task = FTask;
  const TExtensionList& Entry = *P.Entry;
  const std::string SName = F.SrcDir + Name;
  // Named in log lines only, which an unchanged file has none of.
  const auto Rel = [&] { return F.RelDir + Name; };
  TFileInfo Info;
  TWin32FindData Data;
  uint32_t Err = 0;
  std::string Target;
  TFsStat Seen;
  const TFileLook Look = LookAtFile(SName, Name, Task.UseJunctions, Info, Data, Err, Target, Seen,
                                    Folder.IsOpen() ? &Folder : nullptr, Looked);
  switch (Look) {
    case flVanished:
      // Files come and go while a run reads a live folder; the run goes on.
      FLog.WriteErrorToLog(kLineWarning, "B",
                           SafeFormat(_("File no longer exists: \"%s\""), {Rel()}), Err);
      ++Counters.Warnings;
      return kFinishGoOn;
    case flLinkLeft:
      // Judged by its name as a file is; the root of an entry with tagged
      // subfolders keeps none of its files, nor their links.
      if (!(Entry.IncludeDirs && F.IsRoot) && IsLinkNameSelected(Name, Entry))
        KeepOrPassOverLink(SName, F.DstDir + DestinationName(Task, Name),
                           kIndent + SafeFormat(_("Symbolic link: \"%s\" => \"%s\""),
                                                {Rel(), LinkTextForLog(SName, Target)}),
                           Counters);
      else
        FLog.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("Not selected: \"%s\""), {Rel()}));
      return kFinishGoOn;
    case flSpecial:
      FLog.WriteToLog(kLineVerbose,
                      kIndent + SafeFormat(_("Not a regular file: \"%s\""), {Rel()}) + " - " +
                          _("ignored"));
      return kFinishGoOn;
    case flUnreadable:
      // Not positively gone: the file is taken as listed, and its copy
      // reports whatever really fails.
      FLog.WriteErrorToLog(kLineWarning, "B",
                           SafeFormat(_("Could not read the attributes of \"%s\""), {Rel()}),
                           Err);
      ++Counters.Warnings;
      break;
    case flFile:
      break;
  }
  if (const TArchiveState* State = FHost->ArchiveState()) {
    const TArchiveEntry Now{Seen.Size, Seen.Mtime.Sec, Seen.Mtime.Nsec, Seen.Ino};
    ApplyArchiveState(*State, SName, Info, Look == flFile ? &Now : nullptr);
  }

  std::string Ext;
  // The root of an entry with tagged subfolders is walked for its archive
  // only, never for its files.
  bool Selected = !(Entry.IncludeDirs && F.IsRoot) && IsExtensionSelected(Name, Entry, Ext) &&
                  IsFileSelected(Info, Entry, Context);
  if (Selected && IsBaseMountRecord(F, Name)) Selected = false;
  std::string RName = SName;
  if (Selected && !FHost->ReplSourceDrv().empty()) {
    RName = MapPathDrive(SName, FHost->ReplSourceDrv());
    TFsStat Mapped;
    const uint32_t MapErr = FsStat(AddLongPathPrefix(RName), true, Mapped);
    if (IsNotFound(MapErr)) {
      Selected = false;
    } else if (MapErr != 0) {
      FLog.WriteErrorToLog(kLineWarning, "B",
                           SafeFormat(_("Could not read the attributes of \"%s\""), {RName}),
                           MapErr);
      ++Counters.Warnings;
    }
  }
  if (!Selected) {
    if (FLog.Admits(kLineVerbose))
      FLog.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("Not selected: \"%s\""), {Rel()}) +
                                        " (" + SizeToText(false, Info.Size) + " " +
                                        FileAttrToText(Info.Attr) + ")");
    FHost->ShowElapsedTime();
    return kFinishGoOn;
  }
  const bool ArchiveRule = Task.UseArch && (Task.OnlyArch || Task.ClearDest || Task.DestMode >= 4);
  if (ArchiveRule && (Info.Attr & faArchive) == 0) {
    ++Counters.FilesSelected;
    Counters.BytesSelected += Info.Size;
    FLog.WriteToLog(kLineVerbose,
                    kIndent + SafeFormat(_("Skipped - archive state not set at source: \"%s\""),
                                         {Rel()}));
    return kFinishGoOn;
  }

  Props = TCopyProps();
  Props.SName = SName;
  Props.RName = RName;
  Props.DDir = F.DstDir;
  Props.DName = F.DstDir + DestinationName(Task, Name);
  Props.SRoot = P.SourceRoot;
  Props.SInfo = Info;
  Props.Timestamps = FindDataToTimestamps(Data);
  Props.WalkIndex = Index;
  return FSink.OfferFile(Props, Counters, P.Interactive);
}

// The files of a folder. False when the walk was stopped: the folder
// then ends at once.
bool TSourceWalker::WalkFiles(const TWalkParams& P, const TFolder& F, TFolderListings& Listed,
                              TRunCounters& Counters) {
  IProgressSink& Progress = FRunHost.Progress();
  Progress.SetActionHint(_("is being scanned:"));
  Progress.SetPrompt(F.SrcDir);
  if (FLog.Admits(kLineVerbose))
    FLog.WriteToLog(kLineVerbose,
                    kIndent + SafeFormat(_("Scan for files in \"%s\""), {F.SrcDir}));
  const TSelectionContext Context = FHost->SelectionContext();
  const bool LocalCopies = FTask.DestMode < 4 && !FTask.BuFtp;
  // The stored copies the decisions ask about, for local copies.
  if (LocalCopies) {
    // One owner only: a medium to be changed must find the folder closed.
    std::shared_ptr<TFolderSnapshot> Dest = std::move(Listed.Dest);
    if (!Dest) {
      Dest = std::make_shared<TFolderSnapshot>();
      Dest->Take(F.DstDir);
    }
    FSink.HoldFolderListing(std::move(Dest));
  }
  TCopyProps Props;
  TFolderNames Entries;
  // Left with the listings, which close it where the walk need not wait.
  TDirHandle& Folder = Listed.SourceFolder;
  uint32_t Err = 0;
  std::vector<TFsStat> Stats;
  std::vector<char> Looked;
  if (Listed.Source) {
    Entries = std::move(Listed.SourceEntries);
    Stats = std::move(Listed.SourceStats);
    Looked = std::move(Listed.SourceLooked);
  } else {
    Err = DirOpen(AddLongPathPrefix(RemovePathDelimiter(F.SrcDir)), true, Folder);
    if (Err == kErrNotFound) Err = kErrPathNotFound;
    if (Err == 0) Err = ListFolderNames(Folder, Entries);
  }
  constexpr size_t kNoRewind = static_cast<size_t>(-1);
  size_t I = 0;
  for (;;) {
    for (; I < Entries.size(); ++I) {
      const TNamedEntry Entry = Entries[I];
      FRunHost.Requests().WaitWhilePaused();
      if (FReport.IsStopped()) return false;
      if (IsListedFolder(Entry)) continue;
      const std::string Name(Entry.Name);
      if (IsRunMarkerName(Name)) continue;
      const TFsStat* Ahead = I < Looked.size() && Looked[I] ? &Stats[I] : nullptr;
      const int Step =
          WalkFile(P, F, Context, Folder, Name, I, Ahead, Props, Counters);
      if (const size_t Rewind = FSink.TakeRewind(); Rewind != kNoRewind) {
        // A copy went to a new medium: what came after it is walked again,
        // and looked at again.
        I = Rewind - 1;
        Looked.clear();
        continue;
      }
      if (Step == kFinishStop) {
        // The per-file step stops the folder: the run is ending, or the
        // destination folder could not be made (the folder's end still runs).
        if (FReport.IsStopped() || !FReport.Outcome().Going()) return false;
        break;
      }
      if (FReport.IsStopped()) return false;
    }
    // A run that may ask for a new medium books the copies still in flight
    // before the folder ends: the medium may send the walk back once more.
    if (!LocalCopies || !P.Interactive) break;
    if (FSink.CompletePending(Counters, P.Interactive) == kFinishStop) return false;
    const size_t Rewind = FSink.TakeRewind();
    if (Rewind == kNoRewind) break;
    I = Rewind;
    Looked.clear();
  }
  if (!IsListingEnd(Err)) {
    FLog.WriteErrorToLog(kLineShort, "B", _("Error scanning directory: ") + F.SrcDir, Err);
    ++Counters.Errors;
  }
  return true;
}

// After the folder's copies: an empty destination folder goes when the
// task asks, any other gets the source folder's attributes, times and
// permissions.
void TSourceWalker::FinishDestinationFolder(const TFolder& F, TRunCounters& Counters) {
  if (!FHost->DoBackup()) return;
  const TBackupTaskData& Task = FTask;
  const std::string Dst = RemovePathDelimiter(F.DstDir);
  // One look gives what the folder has: a rerun that finds its attributes
  // and times as they should be leaves it alone, so the sync at the end of
  // the run has no folder to write. Anything but a plain folder takes the
  // longer way it always took.
  TFsStat St;
  const bool Looked = FsStat(AddLongPathPrefix(Dst), false, St) == 0 && S_ISDIR(St.Mode);
  if (!Looked && !LongDirectoryExists(Dst, false)) return;
  TWin32FileAttributeData Now;
  if (Looked) AttributeDataFromStat(Dst, St, false, Now);
  const uint32_t* Current = Looked ? &Now.FileAttributes : nullptr;
  if (Task.EmptyDirs && LongIsDirectoryEmpty(Dst)) {
    if (!Task.CopyNoAttributes) LongFileSetAttr(Dst, faArchive, false);
    const uint32_t Err = LongRemoveDirectory(Dst);
    if (Err == 0) {
      FLog.WriteToLog(kLineVerbose,
                      kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Dst}));
      return;
    }
    FLog.WriteErrorToLog(kLineLong, "B",
                         SafeFormat(_("Error deleting directory: \"%s\""), {Dst}) + " (" +
                             FileAttrToText(F.DirAttr) + ")",
                         Err);
    if (!Task.CopyNoAttributes) FHost->SetAttrWithRetry(Dst, F.DirAttr, nullptr);
    return;
  }
  if (!Task.CopyNoAttributes) FHost->SetAttrWithRetry(Dst, F.DirAttr, Current);
  if (F.DirTimes.Valid &&
      !(Looked && FileTimestampsMatch(St, F.DirTimes, true, Task.CopyCreationTime))) {
    const uint32_t Err = LongSetDirTimestamps(Dst, F.DirTimes, true, Task.CopyCreationTime);
    if (Err != 0) {
      FLog.WriteErrorToLog(kLineWarning, "B", CopyErrorText(kWarnTimestamp, Dst, std::string()),
                           Err);
      ++Counters.Warnings;
    }
  }
  if (Task.CopyPermissions && SourceKeepsPermissions(FHost->SourceType())) {
    const uint32_t Err = LongCopyFileSecurity(RemovePathDelimiter(F.SrcDir), Dst);
    if (Err != 0) {
      FLog.WriteErrorToLog(kLineWarning, "B",
                           CopyErrorText(kWarnPermissions, Dst, std::string()), Err);
      ++Counters.Warnings;
    }
  }
}

// A source folder that "Delete source files after backup" has
// emptied goes too. Only an empty folder can be removed, and a link is
// never removed in place of the folder it leads to.
void TSourceWalker::RemoveEmptySourceFolder(const TFolder& F) {
  if (F.IsLink || !FHost->DoBackup()) return;
  const std::string Src = RemovePathDelimiter(F.SrcDir);
  const uint32_t Err = LongRemoveDirectory(Src);
  if (Err == 0) {
    FLog.WriteToLog(kLineVerbose,
                    kIndent + SafeFormat(_("Empty directory was deleted: \"%s\""), {Src}));
    return;
  }
  FLog.WriteErrorToLog(kLineLong, "B",
                       SafeFormat(_("Error deleting directory: \"%s\""), {Src}) + " (" +
                           FileAttrToText(F.DirAttr) + ")",
                       Err);
}

// The total of the progress display grows with what was selected. Once the
// walk has passed the stored counts (or there were none), the total is what
// the walk found so far, and the display says that counting goes on (and
// takes no share of it); the final total comes with the end of the run.
void TSourceWalker::ShowWalkTotal(const TRunCounters& Counters) {
  const int64_t Selected =
      ZvSettings.ViewSettings.SizeProgress ? Counters.BytesSelected : Counters.FilesSelected;
  if (Selected <= FHost->TotalSize()) return;
  FHost->CountTotal(Selected);
}

// The end of a folder whose files are booked: its destination folder's
// attributes and times, the source folder that deletion emptied, the
// total of the display.
void TSourceWalker::FinishWalkedFolder(const TFolder& F, TRunCounters& Counters) {
  const TBackupTaskData& Task = FTask;
  if (!F.IsRoot) {
    if (!IsRunZipMethod(Task.DestMode)) FinishDestinationFolder(F, Counters);
    // The sources in the run's archive go only once it is in place, and
    // their folders with them: a folder is removed here only when empty.
    if (Task.DeleteSource && (Task.DelSourceDelDir & 1) != 0 &&
        (!IsRunZipMethod(Task.DestMode) || LongIsDirectoryEmpty(RemovePathDelimiter(F.SrcDir))))
      RemoveEmptySourceFolder(F);
  }
  ShowWalkTotal(Counters);
}

// Where names change, two subfolders of one folder may be stored into one
// destination folder, and then so may every subfolder of theirs: the files
// of both claim their stored names in one table (TBackupRun::
// ClaimStoredName), though the walk goes through the subfolders of the
// second between the files of the two.
void TSourceWalker::NoteSharedDestFolders(const TFolder& F, const TFolderNames& Entries) {
  const bool Shared = FHost->IsSharedDestFolder(F.DstDir);
  std::map<std::string, int> Stored;
  for (const TNamedEntry Sub : Entries)
    if (IsListedFolder(Sub)) ++Stored[DestinationName(FTask, std::string(Sub.Name))];
  for (const auto& [Name, Count] : Stored)
    if (Shared || Count > 1) FHost->NoteSharedDestFolder(F.DstDir + Name + kPathDelimiter);
}

void TSourceWalker::BackupDirectory(const TWalkParams& P, TRunCounters& ACounters) {
  if (!P.Entry) return;
  TWalkDepth Depth(*this);
  const TBackupTaskData& Task = FTask;
  TExtensionList& Entry = *P.Entry;
  // An unattended walk has the next folders looked at ahead. Archives are
  // written into no folder the walk decides on: their runs look at the
  // source only, so a run that may change its medium keeps no folder of it
  // open. Where names change, two source folders may share one
  // destination folder, and a look taken before the first wrote there
  // would be out of date for the second.
  const bool SameNames = Task.FnMode == tcNone && Task.ReplMode != cpSimple;
  const bool LooksAtDest = Task.DestMode < 4;
  const TWalkLookAhead AheadOwner(*this, FDepth == 1 && !Task.BuFtp && !P.Interactive &&
                                             (SameNames || !LooksAtDest));

  TFolder F;
  F.IsRoot = P.RelPath.empty();
  F.RelDir = F.IsRoot ? std::string() : AddPathDelimiter(P.RelPath);
  F.SrcDir = AddPathDelimiter(P.SourceRoot) + F.RelDir;
  F.DstDir = AddPathDelimiter(P.DestRoot) + DestinationRelPath(Task, F.RelDir);
  F.Visited = RemovePathDelimiter(F.SrcDir);
  F.DirAttr = P.DirAttr;
  F.DirTimes = P.DirTimes;
  // The source's own folder is looked at by the look-ahead too: a large one
  // has its two sides looked at side by side.
  const bool AheadRoot = FLookAhead && F.IsRoot && FDepth == 1;
  if (AheadRoot) FLookAhead->Expect({{F.SrcDir, LooksAtDest ? F.DstDir : std::string(), false}});

  // Folder patterns tag folders whenever the entry is shown; those tags are
  // not stored, so the run makes them again before its walk.
  if (FDepth == 1 && F.IsRoot && !Entry.DirMask.empty()) ApplyDirFilters(Entry, true);

  // Which folders count: the tagged ones and what lies below them, or all
  // but the tagged ones.
  const bool Tagged = Entry.SubDirList.count(F.SrcDir) > 0;
  bool Selected = !Tagged;
  bool PassOn = false;
  if (Entry.IncludeDirs) {
    PassOn = P.Selected || Tagged;
    Selected = F.IsRoot || PassOn;
  }

  F.IsLink = !F.IsRoot && !P.PlainFolder && LongIsReparsePoint(RemovePathDelimiter(F.SrcDir));
  if (F.IsLink && (!Selected || !FollowFolderLink(P, F, ACounters))) return;

  if (F.IsLink && Task.FollowJunctions && Task.DestMode == 0 && !Task.BuFtp) {
    WalkLinkTargetAsRoot(P, F, ACounters);
    return;
  }

  TEnteredFolder Entered(*this);
  const TFolderId Looked{P.FolderDev, P.FolderIno};
  if (!Entered.Enter(F.IsLink ? F.Visited : F.SrcDir, F.IsLink,
                     P.PlainFolder ? &Looked : nullptr)) {
    FLog.WriteToLog(kLineVerbose,
                    kDirPrefix + SafeFormat(_("Current directory: \"%s\""), {F.SrcDir}) + " - " +
                        _("recursive (skipped)"));
    return;
  }

  if (Selected) {
    // Formatted only where the log takes it: a rerun of many small folders
    // spends a good part of each folder's time here otherwise.
    if (FLog.Admits(kLineVerbose))
      FLog.WriteToLog(kLineVerbose, kDirPrefix +
                                        SafeFormat(_("Current directory: \"%s\""), {F.SrcDir}) +
                                        " (" + FileAttrToText(F.DirAttr) + ")");
  } else {
    const std::string Letters = " (" + FileAttrToText(F.DirAttr) + ")";
    const std::string Text = Entry.IncludeDirs ? _("Not selected: \"%s\"")
                                               : _("Excluded directory: \"%s\"");
    FLog.WriteToLog(kLineVerbose, kDirPrefix + SafeFormat(Text, {F.SrcDir}) + Letters);
    // An excluded folder is not entered, so nothing below it is taken.
    if (!Entry.IncludeDirs) return;
  }

  // At a server the folder is entered (and made) now, and left when this
  // call ends. Locally, with "Delete empty directories at destination" a
  // folder is made only for its first copied file.
  const std::unique_ptr<IWalkRemoteFolder> RemoteFolder = FHost->RemoteFolder();
  IWalkRemoteFolder& Remote = *RemoteFolder;
  TFolderListings Listed;
  Listed.Closer = FLookAhead;
  // What was looked at ahead of the walk, for a plain folder only (a link
  // is looked at where it leads, by the walk itself).
  std::unique_ptr<TFolderLook> Ahead =
      FLookAhead && (P.PlainFolder || AheadRoot) && Selected && !Remote.Used()
          ? FLookAhead->Take(F.SrcDir)
          : nullptr;
  // A destination folder the look opened as a folder (or made, where the
  // walk would have) needs nothing made: the levels above it were made (and
  // links in their place replaced) at their own turn, before this folder
  // was looked at.
  const bool DestThere = Ahead && !F.IsRoot && Ahead->Dest && Ahead->Dest->Opened();
  if (Remote.Used()) {
    if (!Remote.Enter(P.FtpRoot, F.DstDir, F.IsRoot, Selected, ACounters)) return;
  } else if (IsRunZipMethod(Task.DestMode)) {
    // The run's archive holds the folders: nothing is made at the destination.
    if (Selected && !FHost->AddZipFolderEntry(F.SrcDir, F.IsRoot, ACounters)) Selected = false;
  } else if (Selected && !Task.EmptyDirs && !DestThere &&
             !FHost->CreateDestFolder(F.DstDir, !F.IsRoot)) {
    ++ACounters.Errors;
    Selected = false;
  } else if (Selected && !Task.EmptyDirs && DestThere && Ahead->MadeDest) {
    FHost->LogFolderMade(F.DstDir, true);
  }
  if (Selected && !Task.EmptyDirs && !Remote.Used() && !IsRunZipMethod(Task.DestMode))
    FHost->LimitCopyFolder(F.DstDir, F.SrcDir);
  if (Selected && !Remote.Used()) {
    // The run's archive is built beside its final place; every other
    // method writes into the folder's destination folder. The listing of a
    // folder of local copies serves their decisions too.
    if (Task.DestMode < 4 && Ahead) {
      Listed.Dest = std::move(Ahead->Dest);
    } else if (Task.DestMode < 4) {
      Listed.Dest = std::make_shared<TFolderSnapshot>();
      Listed.Dest->Take(F.DstDir);
    }
    if (!IsRunZipMethod(Task.DestMode))
      SweepLeftovers(F.DstDir, F.SrcDir, ACounters, Listed.Dest.get());
    else if (F.IsRoot)
      SweepLeftovers(FPrepared.BaseDir, std::string(), ACounters);
  }

  // The subfolders first, then the files.
  bool ListingFailed = false;
  const bool WalkSubs =
      Entry.SubDirMode == sdmNormal && (Selected || (Entry.IncludeDirs && !F.IsLink));
  if (WalkSubs && !FReport.IsStopped()) {
    // Only the folders are looked at here; the files wait for their turn.
    TFolderNames Entries;
    TDirHandle Folder;
    uint32_t Err = 0;
    if (Ahead) {
      Folder = std::move(Ahead->SourceFolder);
      Entries = std::move(Ahead->SourceEntries);
    } else {
      Err = DirOpen(AddLongPathPrefix(RemovePathDelimiter(F.SrcDir)), true, Folder);
      if (Err == kErrNotFound) Err = kErrPathNotFound;
      if (Err == 0) Err = ListFolderNames(Folder, Entries);
    }
    const bool Leaf = Err == 0 && std::none_of(Entries.begin(), Entries.end(),
                                               IsListedFolder);
    if (!Leaf && DestinationNamesChange(Task)) NoteSharedDestFolders(F, Entries);
    if (FLookAhead && !Leaf && !FReport.IsStopped()) {
      // Which subfolders the walk will make at the destination on entering
      // them: the selected ones, where this folder was made.
      const bool MakeSubs = Selected && !Task.EmptyDirs && !Remote.Used() &&
                            !IsRunZipMethod(Task.DestMode);
      std::vector<TExpectedFolder> Next;
      for (const TNamedEntry Sub : Entries) {
        if (!IsListedFolder(Sub)) continue;
        const std::string Name(Sub.Name);
        TExpectedFolder& Folder = Next.emplace_back();
        Folder.Source = F.SrcDir + Name + kPathDelimiter;
        if (LooksAtDest) Folder.Dest = F.DstDir + DestinationName(Task, Name) + kPathDelimiter;
        const bool SubTagged = Entry.SubDirList.count(Folder.Source) > 0;
        Folder.MakeDest = MakeSubs && (Entry.IncludeDirs ? PassOn || SubTagged : !SubTagged);
      }
      FLookAhead->Expect(Next);
    }
    for (const TNamedEntry Sub : Entries) {
      if (FReport.IsStopped()) break;
      if (!IsListedFolder(Sub)) continue;
      const std::string Name(Sub.Name);
      TWin32FindData Data;
      TWalkParams SubParams = P;
      SubParams.PlainFolder = false;
      SubParams.RelPath = F.RelDir + Name;
      SubParams.Selected = PassOn;
      SubParams.VisitedPath = F.Visited;
      // Looked at relative to this folder: a plain folder needs no further
      // look by its path (whether it is a link, where it leads). A folder
      // gone since the listing is walked as listed: its walk reports that it
      // cannot be read.
      TFsStat St;
      if (FsStatAt(Folder.Get(), Name, false, St) == 0 && S_ISDIR(St.Mode)) {
        FindDataFromStat(F.SrcDir + Name, St, false, Data);
        SubParams.DirAttr = Data.FileAttributes;
        SubParams.DirTimes = FindDataToTimestamps(Data);
        SubParams.PlainFolder = true;
        SubParams.FolderDev = St.Dev;
        SubParams.FolderIno = St.Ino;
      } else if (GetFindData(AddLongPathPrefix(F.SrcDir + Name), Data) == 0) {
        SubParams.DirAttr = Data.FileAttributes;
        SubParams.DirTimes = FindDataToTimestamps(Data);
      } else {
        SubParams.DirAttr = faDirectory;
      }
      BackupDirectory(SubParams, ACounters);
      if (FLookAhead) FLookAhead->Drop(F.SrcDir + Name + kPathDelimiter);
    }
    if (FReport.IsStopped()) return;
    if (Leaf) {
      Listed.Source = true;
      Listed.SourceFolder = std::move(Folder);
      Listed.SourceEntries = std::move(Entries);
      if (Ahead) {
        Listed.SourceStats = std::move(Ahead->SourceStats);
        Listed.SourceLooked = std::move(Ahead->SourceLooked);
      }
    } else {
      // Folders walked meanwhile may have written into this one (link
      // information files): its destination is listed again for the files.
      if (FLookAhead) {
        FLookAhead->FreeLater(std::move(Listed.Dest));
        FLookAhead->FreeLater(std::move(Folder));
      }
      Listed.Dest.reset();
    }
    if (!IsListingEnd(Err)) {
      ListingFailed = true;
      if (Selected || !Entry.IncludeDirs) {
        // The listing fails as a whole: no entry of it was read.
        FLog.WriteErrorToLog(kLineShort, "B",
                             SafeFormat(DirectoryErrorText(Err), {F.SrcDir}) + " (" +
                                 SystemErrorText(Err) + ")",
                             Err);
        ++ACounters.Errors;
      }
    }
  }

  // With tagged subfolders the files of the root are never taken (the
  // root still gets its own archive where every folder has one).
  const bool DirZipMethod = IsDirZipMethod(Task.DestMode);
  if (!Selected || ListingFailed || (Entry.IncludeDirs && F.IsRoot && !DirZipMethod) ||
      FReport.IsStopped())
    return;

  if (!Remote.List(ACounters)) return;
  const std::unique_ptr<IWalkFolderArchive> DirZip = FHost->FolderArchive();
  const bool TakeFiles = !DirZipMethod || DirZip->Open(F.SrcDir, F.DstDir, F.RelDir, ACounters);
  if (TakeFiles && !WalkFiles(P, F, Listed, ACounters)) return;
  // The entries made ahead go into the archive before it is finished or
  // its folder entry looked at.
  if ((DirZipMethod || IsRunZipMethod(Task.DestMode)) &&
      FSink.CompletePending(ACounters, P.Interactive) == kFinishStop)
    return;
  DirZip->Finish(F.IsRoot, ACounters);
  if (IsRunZipMethod(Task.DestMode)) FHost->DropEmptyZipFolderEntry(F.SrcDir, F.IsRoot);

  // Folders carry no archive bit here, so none is cleared on them. The
  // copies still running are booked before the folder gets its times: an
  // unattended walk goes on and leaves the folder's end to come after
  // their bookings; a run that may ask for a new medium, and the end of
  // the source, wait for them here.
  std::shared_ptr<TFolderSnapshot> DestListing = FSink.ReleaseFolderListing();
  if (FLookAhead) FLookAhead->FreeLater(std::move(DestListing));
  DestListing.reset();
  const auto FinishFolder = [this, F](TRunCounters& Counters) {
    FinishWalkedFolder(F, Counters);
  };
  if (!F.IsRoot && !P.Interactive && FSink.DeferUntilBooked(FinishFolder, ACounters)) return;
  if (FSink.CompletePending(ACounters, P.Interactive) == kFinishStop) return;
  FinishFolder(ACounters);
}

// ---- The preview ----

void TSourceWalker::ListSelectedFiles(const std::string& Root, const std::string& RelPath,
                                      const TExtensionList& Entry, std::vector<std::string>& Lines,
                                      int64_t& TotalBytes, int& FileCount, bool ArchiveRule,
                                      bool FullPath, bool Excluded, bool ParentSelected,
                                      const std::string& VisitedPath) {
  const auto Stopped = [this] { return FHost->ListCancelled(); };
  const TBackupTaskData& Task = FTask;
  if (Stopped()) return;
  TWalkDepth Depth(*this);
  const std::string RelDir = RelPath.empty() ? std::string() : AddPathDelimiter(RelPath);
  const std::string Dir = AddPathDelimiter(Root) + RelDir;
  const std::string Folder = RemovePathDelimiter(Dir);

  // Rule 1: links only where the task follows them, never round in circles.
  std::string Visited = Folder;
  const bool IsLink = !RelPath.empty() && LongIsReparsePoint(Folder);
  if (IsLink) {
    if (!Task.UseJunctions) return;
    Visited = GetLinkTargetText(Folder);
    if (Visited.empty() || IsPathInside(Visited, VisitedPath) || WasEntered(Visited)) return;
  }
  TEnteredFolder Entered(*this);
  if (!Entered.Enter(Visited, IsLink)) return;

  // Rule 2.
  const bool Tagged = Entry.SubDirList.count(Dir) > 0;
  bool Shown = !Tagged;
  bool PassOn = ParentSelected;
  if (Entry.IncludeDirs || Excluded) {
    Shown = ParentSelected || Tagged;
    PassOn = Shown;
  }

  // Rules 3 to 5.
  const std::string Header = FullPath ? Dir : "./" + RelDir;
  const bool Listed = Shown != Excluded;
  Lines.push_back((Listed ? "*" : "#") + Header);
  if (Listed) {
    const TSelectionContext Context = FHost->SelectionContext();
    const bool ArchiveDecides =
        ArchiveRule && Task.UseArch && (Task.OnlyArch || Task.ClearDest || Task.DestMode >= 4);
    const bool ByCreation = EffectivePeriod(Entry, Context).TmRef == trCreate;
    TSearchRec Rec;
    if (LongFindFirst(Dir + "*", faFilesOnly, Rec) == 0) {
      do {
        if (Stopped()) break;
        if ((Rec.Attr & faDirectory) != 0 || IsRunMarkerName(Rec.Name)) continue;
        TFileInfo Info;
        TWin32FindData Data;
        uint32_t Err = 0;
        std::string Target;
        TFsStat Seen;
        if (LookAtFile(Dir + Rec.Name, Rec.Name, Task.UseJunctions, Info, Data, Err, Target,
                       Seen) != flFile)
          continue;
        if (const TArchiveState* State = FHost->ArchiveState()) {
          const TArchiveEntry Now{Seen.Size, Seen.Mtime.Sec, Seen.Mtime.Nsec, Seen.Ino};
          ApplyArchiveState(*State, Dir + Rec.Name, Info, &Now);
        }
        std::string Ext;
        const bool Taken =
            IsExtensionSelected(Rec.Name, Entry, Ext) && IsFileSelected(Info, Entry, Context);
        bool Show = Taken != Excluded;
        if (ArchiveDecides) Show = Taken && (((Info.Attr & faArchive) != 0) != Excluded);
        if (!Show) continue;
        const TDateTime Time = ByCreation ? Info.CreationTime : Info.DateTime;
        Lines.push_back(" " + Info.Name + "|" + FormatDateTime(DateFormat + " " + TimeFormatSec, Time) +
                        "|" + SizeToText(false, Info.Size));
        ++FileCount;
        TotalBytes += Info.Size;
      } while (FindNext(Rec) == 0);
      FindClose(Rec);
    }
  }

  // Rule 6.
  if (Entry.SubDirMode != sdmNormal || (!Listed && Excluded == Entry.IncludeDirs)) return;
  TSearchRec Rec;
  if (LongFindFirst(Dir + "*", faAnyFile, Rec) != 0) return;
  do {
    if (Stopped()) break;
    if ((Rec.Attr & faDirectory) == 0 || !IsNotDotDir(Rec.Name)) continue;
    ListSelectedFiles(Root, RelDir + Rec.Name, Entry, Lines, TotalBytes, FileCount, ArchiveRule,
                      FullPath, Excluded, PassOn, Visited);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
}
