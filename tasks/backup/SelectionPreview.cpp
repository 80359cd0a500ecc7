/*
 * Builds the request for a preview, lists the files a backup would select or leave out, and holds
 * the resulting lines for display. EntryPreviewCall and TaskPreviewCall fill a TPreviewRequest;
 * ListPreview carries it out with a TBackupRun that has no user interaction, and
 * TSelectionPreviewJob does the same on a worker thread. TPreviewList then takes the lines and
 * filters them through an index, so the lines themselves stay untouched. The worker and its owner
 * share only the cancel flag.
 */
#include "tasks/backup/SelectionPreview.h"

#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/RunHost.h"

// ---- The list ----

TPreviewList::TPreviewList(std::vector<std::string> Lines) : FLines(std::move(Lines)) {
  // FFiles runs parallel to FLines, and a folder's count sits at the index of its own line. The
  // lines "*A", " x", " y", "#B" give 2, 0, 0, 0. File lines ahead of the first folder line are
  // counted nowhere.
  FFiles.assign(FLines.size(), 0);
  int Folder = -1;
  for (size_t I = 0; I < FLines.size(); ++I) {
    const char Kind = FLines[I].empty() ? ' ' : FLines[I][0];
    if (Kind == '*' || Kind == '#') {
      Folder = static_cast<int>(I);
    } else if (Folder >= 0) {
      ++FFiles[Folder];
    }
  }
  SetShowDirs(pdAll);
}

void TPreviewList::SetShowDirs(TPreviewDirs Dirs) {
  FDirs = Dirs;
  FVisible.clear();
  FVisible.reserve(FLines.size());
  for (size_t I = 0; I < FLines.size(); ++I) {
    const char Kind = FLines[I].empty() ? ' ' : FLines[I][0];
    // Both narrower views drop the "#" folders; pdNotEmpty also drops "*" folders without files of
    // their own. File lines stay in every view.
    if (Dirs != pdAll && Kind == '#') continue;
    if (Dirs == pdNotEmpty && Kind == '*' && FFiles[I] == 0) continue;
    FVisible.push_back(static_cast<uint32_t>(I));
  }
}

TPreviewRow TPreviewList::Row(size_t Index) const {
  // Index must be below VisibleCount(); it is not checked. FVisible translates it to the position
  // in FLines, which is also the one FFiles needs.
  const uint32_t At = FVisible[Index];
  const std::string& Line = FLines[At];
  TPreviewRow Row;
  const char Kind = Line.empty() ? ' ' : Line[0];
  const std::string Rest = Line.empty() ? std::string() : Line.substr(1);
  if (Kind == '*' || Kind == '#') {
    Row.Kind = Kind == '*' ? TPreviewRow::rkDir : TPreviewRow::rkTurned;
    Row.Name = Rest;
    Row.Files = FFiles[At];
    return Row;
  }
  // A file line " a.txt|10:30|5 KB" splits into name, time and size. A missing bar leaves the
  // fields after it empty.
  const size_t Bar1 = Rest.find('|');
  Row.Name = Rest.substr(0, Bar1);
  if (Bar1 == std::string::npos) return Row;
  const size_t Bar2 = Rest.find('|', Bar1 + 1);
  Row.Time = Rest.substr(Bar1 + 1, Bar2 == std::string::npos ? std::string::npos : Bar2 - Bar1 - 1);
  if (Bar2 != std::string::npos) Row.Size = Rest.substr(Bar2 + 1);
  return Row;
}

int TPreviewList::Find(const std::string& Text, int From) const {
  if (Text.empty()) return -1;
  // The mask is held against the stored line, including its kind mark, time and size, so the text
  // "10:30" becomes "*10:30*" and finds a file by its time.
  const std::string Mask =
      Text.find_first_of("*?") == std::string::npos ? "*" + Text + "*" : Text;
  // A negative From starts at the first row; cast to size_t unchanged, it would become a huge
  // index and end the search at once.
  for (size_t I = static_cast<size_t>(std::max(From, 0)); I < FVisible.size(); ++I)
    if (MatchesFileMask(Mask, FLines[FVisible[I]])) return static_cast<int>(I);
  return -1;
}

// ---- Texts and options ----

bool PreviewArchiveRule(const TBackupTaskData& Task) { return !(Task.DestMode >= 4 && !Task.UseArch); }

TPreviewOptions EntryPreviewOptions(const TExtensionList& Entry, bool Excluded, bool Backup) {
  TPreviewOptions Options;
  if (Excluded && Entry.IncludeDirs) Options.Include(poExclude);
  if (Backup) Options.Include(poNotEmpty);
  if (Entry.TmPeriod.TmRef == trCreate) Options.Include(poShowCrTm);
  return Options;
}

std::string PreviewCountText(int FileCount, int64_t TotalBytes) {
  return CountTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), FileCount,
                      SizeToText(false, TotalBytes), true);
}

TPreviewCall EntryPreviewCall(const TBackupTaskData& Task, const std::string& TaskFile, size_t Index,
                              TEntryPreview Kind) {
  // Indexed by Kind, so the order must follow TEntryPreview.
  static const char* const Titles[] = {N_("Preview of backup selection"), N_("Preview of excluded files"),
                                       N_("Preview of files to be backed up"),
                                       N_("Preview of files not to be backed up")};
  TPreviewCall Call;
  const bool Excluded = Kind == epExcluded || Kind == epNotToBackup;
  const bool Backup = Kind == epToBackup || Kind == epNotToBackup;
  Call.Title = Titles[Kind];
  Call.Request.Task = Task;
  Call.Request.TaskFile = TaskFile;
  Call.Request.Entries = {Index};
  Call.Request.Excluded = Excluded;
  Call.Request.ArchiveRule = Backup && PreviewArchiveRule(Task);
  // An Index past the end leaves Base and Options empty, and ListPreview skips the same index
  // later.
  if (Index < Task.Dirs.size()) {
    Call.Base = Task.Dirs[Index].SPath;
    Call.Options = EntryPreviewOptions(Task.Dirs[Index], Excluded, Backup);
  }
  return Call;
}

TPreviewCall TaskPreviewCall(const TBackupTaskData& Task, const std::string& TaskFile) {
  TPreviewCall Call;
  Call.Title = N_("Preview of files to be backed up");
  Call.Base = _("All selected directories");
  Call.Request.Task = Task;
  Call.Request.TaskFile = TaskFile;
  for (size_t I = 0; I < Task.Dirs.size(); ++I)
    if (Task.Dirs[I].Selected) Call.Request.Entries.push_back(I);
  Call.Request.ArchiveRule = PreviewArchiveRule(Task);
  Call.Request.FullPaths = true;
  Call.Options = TPreviewOptions{poNotEmpty, poNoDirSel};
  return Call;
}

// ---- The listing ----

TPreviewResult ListPreview(const TPreviewRequest& Request, const std::atomic<bool>& Cancelled) {
  TPreviewResult Out;
  THeadlessRunHost Host(false);
  TRunResult RunResult;
  TRunOptions Options;
  Options.Interaction = iaNone;
  TBackupRun Run(Host, Options, RunResult);
  Run.Task = Request.Task;
  Run.ActTaskName = Request.TaskFile;
  // The archive state is loaded only when the rule takes part, the task uses it, and there is a
  // task file to derive the state file's name from.
  if (Request.ArchiveRule && (Run.Task.UseArch || Run.Task.ArchBit) && !Request.TaskFile.empty()) {
    Run.ArchiveState =
        std::make_unique<TArchiveState>(TArchiveState::StateFileForTask(Request.TaskFile));
    // An unreadable state counts every file as changed, as in the run.
    (void)Run.ArchiveState->Load();
  }
  // The run keeps a pointer to the caller's flag, so a cancel can also take effect inside the
  // listing of one source, not just between sources.
  Run.ListCancel = &Cancelled;
  for (size_t Index : Request.Entries) {
    if (Cancelled.load(std::memory_order_acquire)) break;
    if (Index >= Run.Task.Dirs.size()) continue;
    const TExtensionList& Entry = Run.Task.Dirs[Index];
    std::string RelPath, Root, FullPath;
    const int Err = Run.Passes.ResolveSourcePath(Entry.SPath, Entry.VName, RelPath, Root, FullPath,
                                                 false);
    // A folder that is not there has nothing to list: said, not shown as
    // an empty source.
    if (Err != 0 || !DirectoryExists(FullPath, true)) {
      Out.Errors.push_back(SafeFormat(_("Directory not found: %s"), {Entry.SPath}));
      continue;
    }
    // Each source is given the same Out, so one result covers all entries; a source that failed
    // above adds its message and the rest are still listed.
    Run.Walker.ListSelectedFiles(FullPath, "", Entry, Out.Lines, Out.TotalBytes, Out.FileCount,
                                 Request.ArchiveRule, Request.FullPaths, Request.Excluded, false,
                                 RemovePathDelimiter(FullPath));
  }
  // Read after the loop, so a cancel that arrives during the last source is reported too. The
  // lines gathered until then stay in the result.
  Out.Cancelled = Cancelled.load(std::memory_order_acquire);
  return Out;
}

// ---- The job ----

struct TSelectionPreviewJob::TShared {
  std::atomic<bool> Cancelled{false};
};

TSelectionPreviewJob::~TSelectionPreviewJob() {
  // Cancel comes first so that Wait is short. The join is required: destroying a std::thread that
  // is still joinable ends the program.
  Cancel();
  Wait();
}

void TSelectionPreviewJob::Start(TPreviewRequest Request, TDone Done) {
  // The previous listing must be finished before FThread is assigned again, so Start blocks until
  // the earlier Done has returned. A Done that itself waits for the thread calling Start would
  // therefore hang, and Done must not call Start or Wait on its own job.
  Cancel();
  Wait();
  // A new flag for each run: the cancel just set for the old listing does not carry over to the
  // new one. The thread holds its own reference to it.
  FShared = std::make_shared<TShared>();
  FThread = std::thread([Shared = FShared, Request = std::move(Request), Done = std::move(Done)] {
    Done(ListPreview(Request, Shared->Cancelled));
  });
}

void TSelectionPreviewJob::Cancel() {
  // Without an earlier Start there is no flag and nothing to cancel. The call only sets the flag
  // and returns at once; Wait is what makes sure the thread has ended.
  if (FShared) FShared->Cancelled.store(true, std::memory_order_release);
}

void TSelectionPreviewJob::Wait() {
  // After a join the thread is no longer joinable, so a repeated Wait, or one before any Start,
  // returns immediately.
  if (FThread.joinable()) FThread.join();
}
