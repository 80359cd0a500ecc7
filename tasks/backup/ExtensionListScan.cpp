/*
 * Counts an entry's files by type through a recursive folder walk that can be cancelled.
 * RescanDirectories picks the entries that are due, RescanDirEntry gives a copy of each to a
 * TTypeScan, and CountFile books each file the walk hands it under Include or Exclude, adding it
 * to the totals if the selection takes it. TDirScanThread runs this on a thread of its own, where
 * the walk polls a shared cancel flag and publishes its progress for other threads to read.
 */
#include "tasks/backup/ExtensionListScan.h"

#include <set>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "platform/FileSystem.h"

void TDirScanProgress::SetFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FFolder = Folder;
}

std::string TDirScanProgress::Folder() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FFolder;
}

void TDirScanProgress::SetFound(int Files, int64_t Bytes) {
  FFiles = Files;
  FBytes = Bytes;
}

namespace {

// Identity of a folder, so that no folder is counted twice when links lead
// back into the tree.
struct TDirId {
  // An inode number is unique only within its device, so both parts are compared.
  uint64_t Dev, Ino;
  friend auto operator<=>(const TDirId&, const TDirId&) = default;
};

// One object serves one walk of one entry: FVisited is never emptied, and the entry, options and
// cancel flag it refers to must outlive it.
class TTypeScan {
public:
  TTypeScan(TExtensionList& Entry, const TDirScanOptions& Options, const std::atomic<bool>& Cancel,
            TDirScanProgress* Progress)
      : FEntry(Entry), FOptions(Options), FCancel(Cancel), FProgress(Progress) {}

  // False only when cancelled.
  bool ScanDirTypes(const std::string& Base, const std::string& Rel, bool InsideTagged,
                    const std::string& LinkRoot);

private:
  void CountFile(const TSearchRec& Rec);
  static void Register(TExtTypeList& List, const std::string& Type, bool Selected, int64_t Size);

  TExtensionList& FEntry;
  const TDirScanOptions& FOptions;
  const std::atomic<bool>& FCancel;
  TDirScanProgress* FProgress;
  std::set<TDirId> FVisited;
};

void TTypeScan::Register(TExtTypeList& List, const std::string& Type, bool Selected, int64_t Size) {
  int Index = List.IndexOf(Type);
  if (Index < 0) {
    TExtListData Data;
    Data.Index = List.Count();
    Index = List.Add(Type, Data);
  }
  // A type whose files all fail the selection is still listed, with counts of 0.
  if (!Selected) return;
  List[Index].Data.FileCount += 1;
  List[Index].Data.SizeCount += Size;
}

void TTypeScan::CountFile(const TSearchRec& Rec) {
  TExtensionList& E = FEntry;
  ++E.TCount;
  TFileInfo Info;
  SearchRecToFileInfo(Rec, Info);
  const bool Selected = IsFileSelected(Info, E, FOptions.Selection);
  const std::string Type = FileTypeOf(Rec.Name);
  const int64_t Size = Rec.Size;
  bool BackedUp;
  if (E.EFilter.Mode() != fmOff) {
    BackedUp = E.EFilter.MatchesFilter(Type);
    Register(BackedUp ? E.Include : E.Exclude, Type, Selected, Size);
  } else if (E.InclMode == buExclude) {
    // A type not listed counts as backed up and is added to Include: with only TMP in Exclude,
    // a.txt puts TXT into Include. The last branch mirrors this for buInclude.
    BackedUp = !E.Exclude.Contains(Type);
    Register(BackedUp ? E.Include : E.Exclude, Type, Selected, Size);
  } else {
    BackedUp = E.Include.Contains(Type);
    Register(BackedUp ? E.Include : E.Exclude, Type, Selected, Size);
  }
  if (!Selected) return;
  if (BackedUp) {
    ++E.ICount;
    E.IBytes += Size;
  } else {
    ++E.ECount;
    E.EBytes += Size;
  }
  if (FProgress) FProgress->SetFound(E.ICount, E.IBytes);
}

bool TTypeScan::ScanDirTypes(const std::string& Base, const std::string& Rel, bool InsideTagged,
                             const std::string& LinkRoot) {
  const std::string Path = AddPathDelimiter(Base) + (Rel.empty() ? "" : AddPathDelimiter(Rel));
  TFsStat St;
  if (!DirectoryExists(Path, true) || FsStat(Path, true, St) != 0) return true;
  std::string NewRoot = Path;
  // The delimiter is removed because a path ending in one would be resolved to the link's target.
  if (!Rel.empty() && IsReparsePoint(RemovePathDelimiter(Path))) {
    if (!FOptions.UseJunctions) return true;
    const std::string Target = GetLinkTargetText(RemovePathDelimiter(Path));
    // Following a link to a folder that holds the one it came from would loop.
    if (Target.empty() || IsInsideDir(Target, LinkRoot)) return true;
    NewRoot = AddPathDelimiter(Target);
  }
  // A folder reached a second time through a link is not counted again.
  if (!FVisited.insert({St.Dev, St.Ino}).second) return true;
  if (FProgress) FProgress->SetFolder(Path);
  if (FOptions.OnFolder) FOptions.OnFolder(Path);

  // With /src/a/ tagged and IncludeDirs on, /src/ is walked but not counted, while /src/a/ and,
  // through Inherit, the folders below it count. With IncludeDirs off, /src/ counts and /src/a/ is
  // neither counted nor entered.
  const bool Tagged = FEntry.SubDirList.count(Path) > 0;
  const bool Counts = FEntry.IncludeDirs ? InsideTagged || Tagged : !Tagged;
  const bool Inherit = FEntry.IncludeDirs ? Counts : InsideTagged;

  if (FEntry.SubDirMode == sdmNormal && (Counts || FEntry.IncludeDirs)) {
    TSearchRec Rec;
    if (FindFirst(Path + "*", faAnyFile, Rec) == 0) {
      bool Go = true;
      do {
        // Here continue jumps to the loop condition, so FindNext still advances.
        if ((Rec.Attr & faDirectory) == 0 || !IsNotDotDir(Rec.Name)) continue;
        Go = ScanDirTypes(Base, Rel.empty() ? Rec.Name : AddPathDelimiter(Rel) + Rec.Name, Inherit,
                          NewRoot);
      } while (Go && !FCancel && FindNext(Rec) == 0);
      FindClose(Rec);
      if (!Go) return false;
    }
  }
  // Cancelling can end the loop above with Go still true.
  if (FCancel) return false;
  if (!Counts) return true;
  TSearchRec Rec;
  if (FindFirst(Path + "*", faFilesOnly, Rec) != 0) return true;
  do {
    // Leaves by break, not return, so that FindClose still runs.
    if (FCancel) break;
    if ((Rec.Attr & faDirectory) != 0 || !IsNotDotDir(Rec.Name)) continue;
    CountFile(Rec);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  return !FCancel;
}

}  // namespace

bool RescanDirEntry(TExtensionList& Entry, const TDirScanOptions& Options,
                    const std::atomic<bool>& Cancel, TDirScanProgress* Progress) {
  if (!DirectoryExists(Entry.SPath, true)) return false;
  // Counted on a copy: a scan that does not finish leaves the entry as it was.
  TExtensionList Scanned = Entry;
  // Without a type filter CountFile reads the lists as the rule, so their names and InclMode must
  // survive.
  if (Scanned.EFilter.Mode() != fmOff)
    Scanned.Clear();
  else
    Scanned.Reset();
  if (Progress) Progress->SetFound(0, 0);
  TTypeScan Scan(Scanned, Options, Cancel, Progress);
  if (!Scan.ScanDirTypes(Scanned.SPath, "", false, "")) return false;
  Entry = std::move(Scanned);
  return true;
}

bool RescanDirectories(std::vector<TExtensionList>& Dirs, bool All, const TDirScanOptions& Options,
                       const std::atomic<bool>& Cancel, TDirScanProgress* Progress) {
  for (TExtensionList& Entry : Dirs) {
    if (!Entry.DoUpdate && !(All && Entry.Selected)) continue;
    if (!RescanDirEntry(Entry, Options, Cancel, Progress)) return false;
    Entry.SyncCount = 0;
    Entry.DoUpdate = false;
  }
  return true;
}

// FThread is the last member declared, so everything the lambda uses is constructed before the
// thread starts; keep it last.
TDirScanThread::TDirScanThread(std::vector<TExtensionList> Dirs, bool All, TDirScanOptions Options,
                               std::function<void()> OnDone)
    : FDirs(std::move(Dirs)),
      FAll(All),
      FOptions(std::move(Options)),
      FOnDone(std::move(OnDone)),
      FThread([this] {
        FCompleted = RescanDirectories(FDirs, FAll, FOptions, FCancel, &FProgress);
        // Set before the callback, so OnDone already finds Done() true. OnDone must not call Wait
        // or destroy this object, as the thread would then join itself.
        FDone = true;
        if (FOnDone) FOnDone();
      }) {}

TDirScanThread::~TDirScanThread() {
  // Set before the join, which then lasts only until the walk polls the flag and OnDone returns.
  FCancel = true;
  if (FThread.joinable()) FThread.join();
}

bool TDirScanThread::Wait() {
  // After the join FCompleted and FDirs can be read without a lock; the joinable test lets Wait be
  // called again.
  if (FThread.joinable()) FThread.join();
  return FCompleted;
}
