// The part of a synchronisation that does not depend on where the
// destination is: the step around it, the decisions on folders and files,
// and how deletions are counted and shown.
#include <algorithm>

#include "core/DisplayTexts.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/SyncSourceRoot.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinNet.h"
#include "core/XlFileUtils.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/run/RunHost.h"
#include "tasks/backup/run/RunReport.h"
#include "tasks/backup/run/end/RunResult.h"
#include "tasks/backup/run/sync/SyncRules.h"
#include "tasks/backup/run/TaskLog.h"

namespace {

// Frames a synchronisation step and decides which copies at the destination have to go, while the
// walk and the deleting itself are left to the callers. BeginSyncStep refuses an unreadable source
// before anything is judged, and EndSyncStep closes each step it let through. In between, a
// TSyncPass lists source folders and gives a verdict on each subfolder and file it is asked about.
// A folder must be planned before its contents are listed or judged, because planning records the
// source's spelling of its path. Anything that makes the source doubtful sets FHalted, since a
// missing listing would make good copies look obsolete.
const std::string kIndent = "      ";

// A simulation deletes nothing: its counts say what would go.
std::string DeletedText(int Count, bool Simulation) {
  if (Simulation)
    return CountText(_("No files would be deleted"), _("1 file would be deleted"),
                     _("%u files would be deleted"), Count, true);
  return CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), Count, true);
}

// The source file whose security copy is Name with the suffix taken off,
// where the copy's stem was shortened to fit (its extension kept, or cut
// with it); Name itself where no source file's stem shortens to it.
std::string SourceOfShortenedCopy(const TSyncSourceFolder& Source, const std::string& Name) {
  // Two splits are tried, at the last dot and at the end: "notes.txt" is taken as "notes" with
  // ".txt", then as "notes.txt" with no extension. A name without a dot gets the second split
  // only.
  for (const size_t End : {Name.rfind('.'), Name.size()}) {
    if (End == std::string::npos) continue;
    const std::string Short = Name.substr(0, End);
    const std::string_view Ext = std::string_view(Name).substr(End);
    std::string Kept;
    if (!ShortenedSecStemKept(Short, Kept)) continue;
    // Names that start with Kept lie together in the sorted listing, so the scan begins at the
    // first of them and stops at the first name without that prefix.
    for (size_t I = Source.Entries.LowerBound(Kept); I < Source.Entries.size(); ++I) {
      const std::string_view Candidate = Source.Entries.Name(I);
      if (Candidate.substr(0, Kept.size()) != Kept) break;
      // The candidate must be longer than the extension, so that a stem is left to compare.
      if (Candidate.size() > Ext.size() && Candidate.ends_with(Ext) &&
          IsShortenedSecStemOf(Short, Candidate.substr(0, Candidate.size() - Ext.size())))
        return std::string(Candidate);
    }
  }
  return Name;
}

}  // namespace

std::string SyncFileCountText(int64_t Count) {
  return CountText(_("No files"), _("1 file"), _("%u files"), Count, true);
}

// True obliges the caller to finish with EndSyncStep, which enables pausing again. After false
// nothing of the progress display has been changed, and the error is already reported and counted.
bool BeginSyncStep(ISyncHost& Host, TRunReport& Report, const std::string& SourcePath,
                   const std::string& DestText) {
  uint32_t Err = 0;
  bool Available = IsPathAvailable(SourcePath);
  if (Available && !LongIsDirectoryReadable(SourcePath, Err)) Available = false;
  if (!Available) {
    // A failed availability check supplies no error code, so 3 is used to give the message and the
    // log one.
    if (Err == 0) Err = 3;
    const std::string Text = std::string(_("Synchronize")) + " - " +
                             SafeFormat(DirectoryErrorText(Err), {SourcePath});
    // The error is shown on screen only in an interactive run whose task does not skip missing
    // folders; mail and log get it in either case.
    if (Host.Interactive() && !Host.Task().SkipDir) Report.ProgressShowError(Text);
    Report.AddToMail(kLogError + Text);
    Report.Log().WriteErrorToLog(kSyncGroup, Text, Err);
    Host.CountError();
    return false;
  }

  IProgressSink& Progress = Host.Progress();
  Report.WriteToLogAndMail(kLineShort, kLogInfo + _("Synchronize") + ": " + DestText);
  Progress.SetActionHint(_("is being synchronized"));
  Progress.SetSourceType(ssDir);
  Progress.SetStepProgress(0);
  Progress.SetPauseEnabled(false);
  Progress.SetSpeed(std::string());
  return true;
}

// Also called after a failed walk: what was deleted until then is still reported, and Ok is handed
// back unchanged.
bool EndSyncStep(ISyncHost& Host, TRunReport& Report, int Deleted, bool Ok) {
  Report.WriteToLogAndMail(kLineShort, "    => " + std::string(_("Status: ")) +
                                           DeletedText(Deleted, !Host.DoBackup()));
  if (!Ok)
    Report.WriteToLogAndMail(kLineShort,
                             kLogError + _("Warning: There were errors during synchronization!"));
  IProgressSink& Progress = Host.Progress();
  Progress.SetStepProgress(0);
  Progress.SetPauseEnabled(true);
  return Ok;
}

TSyncPass::TSyncPass(ISyncHost& Host, TRunReport& Report, TExtensionList& Entry,
                     const std::string& SourceRoot)
    : FHost(Host),
      FReport(Report),
      FTask(Host.Task()),
      FEntry(Entry),
      FSelect(SyncSelectionEntry(Entry)),
      FContext(SyncSelectionContext(Host.SelectionContext())),
      FSrcRoot(AddPathDelimiter(SourceRoot)),
      FEncrypts(Host.Encrypts()) {
  // Collects the folders of other sources that lie below this one's, relative to it. With / as the
  // delimiter, Own "A/" and another source's "A/B/" store "B/". A source with the very same folder
  // adds nothing, as the remainder would be empty.
  const std::string Own = EntryFolderBelowBase(FTask, Entry);
  for (const TExtensionList& Other : FTask.Dirs) {
    if (&Other == &Entry) continue;
    const std::string Folder = EntryFolderBelowBase(FTask, Other);
    if (Folder.size() > Own.size() && Folder.compare(0, Own.size(), Own) == 0)
      FOtherFolders.insert(Folder.substr(Own.size()));
  }
}

// Gives the source's spelling of a destination folder. A folder not planned yet, such as the top
// one with its empty Rel, keeps the name it came with.
std::string TSyncPass::SourceRelOf(const std::string& Rel) const {
  const auto It = FSourceRels.find(Rel);
  return It != FSourceRels.end() ? It->second : Rel;
}

// An exact match, so Rel must end in the delimiter. Folders of absent disks count too once
// KeepAbsentDisks has added them.
bool TSyncPass::IsOtherSourceFolder(const std::string& Rel) const {
  return FOtherFolders.count(Rel) > 0;
}

bool TSyncPass::HoldsOtherSourceFolder(const std::string& Rel) const {
  // In the ordered set, entries starting with Rel follow directly from its lower bound, so one
  // look is enough: for "A/" and a stored "A/B/" the bound is "A/B/" and the answer is true.
  auto It = FOtherFolders.lower_bound(Rel);
  return It != FOtherFolders.end() && It->compare(0, Rel.size(), Rel) == 0;
}

// Only the first cause is logged; later calls just leave the flag set. Nothing is thrown, so
// callers have to act on the result they get or on FHalted.
void TSyncPass::Halt(const std::string& Path, uint32_t Err) {
  if (!FHalted)
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup,
                                  std::string(_("Synchronize")) + " - " +
                                      SafeFormat(DirectoryErrorText(Err), {Path}),
                                  Err);
  FHalted = true;
}

// A folder that cannot be listed halts the pass, because with an empty listing every copy in it
// would seem to have lost its source.
bool TSyncPass::ListSource(const std::string& Rel, TSyncSourceFolder& Source) {
  const std::string S = FSrcRoot + SourceRelOf(Rel);
  if (uint32_t Err = ListSyncSourceFolder(S, FTask, Source)) {
    Halt(S, Err);
    return false;
  }
  return true;
}

// Must run before subfolders are planned, since it adds to the set that planning consults. False
// means the pass is halted.
bool TSyncPass::KeepAbsentDisks(const std::function<bool(const std::string&)>& CopyHolds) {
  const std::string Prefix = std::string(_("Synchronize")) + " - ";
  std::vector<std::pair<std::string, std::string>> Disks;
  std::string Unread;
  if (!FHost.AbsentDisks(FEntry, FSrcRoot, Disks, Unread)) {
    // Without the record, no empty folder of this source can be told from
    // a disk that is not there.
    const std::string Text = Prefix + Unread;
    FReport.AddToMail(kLogError + Text);
    FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, Text);
    FHalted = true;
    return false;
  }
  for (const auto& [Rel, Disk] : Disks) {
    // A disk whose copies are gone from the backup is gone for good.
    if (!CopyHolds(Rel)) continue;
    // Treated like another source's folder, the disk's copy is skipped by PlanSubfolder, and a
    // folder above it is not deleted as a whole.
    FOtherFolders.insert(Rel);
    FHost.ReportAbsentDisk(Prefix, Disk);
  }
  return true;
}

// Against an empty source, every copy would be judged as having lost its original. Besides
// halting, this counts an error and sets the exit code, which Halt does not do.
void TSyncPass::StopAtEmptySource() {
  const std::string Text =
      std::string(_("Synchronize")) + " - " + EmptySourceText(RemovePathDelimiter(FSrcRoot));
  FReport.AddToMail(kLogError + Text);
  FReport.Log().WriteErrorToLog(kLineShort, kSyncGroup, Text);
  FHost.CountError();
  FReport.SetExitCode(kExitSourceUnavailable, FHost.TaskNr());
  FHalted = true;
}

// Puts the protection of other sources' folders around the decision for this source. Tagged
// reports whether the folder belongs to the selection and is true where the selection plays no
// part.
TSyncDirStep TSyncPass::PlanSubfolder(const std::string& Rel, const std::string& Name,
                                      const TSyncSourceFolder& Source, bool Selected,
                                      bool LinksCount, bool WalkUntagged, bool& Tagged) const {
  const std::string SubRel = Rel + Name + kPathDelimiter;
  Tagged = true;
  if (IsOtherSourceFolder(SubRel)) return TSyncDirStep::Skip;
  const TSyncDirStep Step =
      PlanOwnSubfolder(Rel, Name, Source, Selected, LinksCount, WalkUntagged, Tagged);
  // Deleting this folder would take the other source's backup along. A verdict of Enter needs no
  // such change, as the inner folder is skipped when the walk reaches it.
  if (Step == TSyncDirStep::Obsolete && HoldsOtherSourceFolder(SubRel)) return TSyncDirStep::Skip;
  return Step;
}

// SyncMode 1 asks only whether the source folder exists. Otherwise the folder selection counts as
// well: for a folder outside it, mode 3 answers Obsolete even if the source still has it, while
// the remaining mode leaves it alone.
TSyncDirStep TSyncPass::PlanOwnSubfolder(const std::string& Rel, const std::string& Name,
                                         const TSyncSourceFolder& Source, bool Selected,
                                         bool LinksCount, bool WalkUntagged, bool& Tagged) const {
  const std::optional<TSyncSourceEntry> Original = Source.Find(Name);
  // A link in the source stands for a folder only if LinksCount says so; otherwise its copy is
  // handled as if the source folder were gone.
  const bool Exists = Original && Original->IsDir && (!Original->IsLink || LinksCount);
  const std::string SourceDir =
      FSrcRoot + SourceRelOf(Rel) + (Original ? Original->Name : Name) + kPathDelimiter;
  // The folder is entered by its name at the destination; its source
  // folder has the source's own name.
  if (Exists) FSourceRels[Rel + Name + kPathDelimiter] = SourceDir.substr(FSrcRoot.size());
  Tagged = true;
  if (FTask.SyncMode == 1) return Exists ? TSyncDirStep::Enter : TSyncDirStep::Obsolete;
  if (FEntry.IncludeDirs) {
    // With IncludeDirs the list names the folders to take, by full source path with the delimiter
    // at the end. Selected lets a folder count without being listed itself.
    Tagged = Selected || FEntry.SubDirList.count(SourceDir) > 0;
    // WalkUntagged enters a folder outside the selection too; Tagged stays false to tell the
    // caller so.
    if (Exists && (Tagged || WalkUntagged)) return TSyncDirStep::Enter;
    return Tagged || FTask.SyncMode == 3 ? TSyncDirStep::Obsolete : TSyncDirStep::Skip;
  }
  // Without IncludeDirs the same list names the folders to leave out.
  const bool Excluded = FEntry.SubDirList.count(SourceDir) > 0;
  if (!Excluded) return Exists ? TSyncDirStep::Enter : TSyncDirStep::Obsolete;
  return FTask.SyncMode == 3 ? TSyncDirStep::Obsolete : TSyncDirStep::Skip;
}

void TSyncPass::CountExamined(uint32_t& FolderExamined) {
  ++FolderExamined;
  ++Examined;
  IProgressSink& Progress = FHost.Progress();
  // A count of 0 means no total is known, so the bar is left alone and nothing is divided by zero.
  if (FEntry.SyncCount > 0)
    Progress.SetStepProgress(PercentOf(Examined, FEntry.SyncCount));
  Progress.SetElapsedTime(FHost.ElapsedTime());
}

// Finds the source name behind a copy, checks whether that source exists, then applies the
// selection for modes 2 and up. Name.Source may be rewritten on the way, and SourcePath is filled
// whatever the verdict.
TSyncFileVerdict TSyncPass::JudgeFile(const std::string& Rel, const std::string& DestName,
                                      TSyncName& Name, bool FromHeader,
                                      const TSyncSourceFolder& Source, std::string& SourcePath) {
  const bool Top = Rel.empty();
  const int SyncMode = FTask.SyncMode;
  // A name that fits the security suffix is the user's own file as long as
  // the source has a file of exactly that name.
  const std::optional<TSyncSourceEntry> Own = Source.Find(Name.Source);
  if (!FromHeader && FTask.KeepBak && !(Own && !Own->IsDir) &&
      HasSecSuffix(Name.Source, FTask.BakSec.FileSuffix, false)) {
    Name.Source = RemoveSecSuffix(Name.Source, FTask.BakSec.FileSuffix);
    // Only when the stripped name is not in the source can the copy's stem have been shortened, so
    // the search is left until then.
    if (!Source.Find(Name.Source)) Name.Source = SourceOfShortenedCopy(Source, Name.Source);
  }

  const std::optional<TSyncSourceEntry> Original = Source.Find(Name.Source);
  const std::optional<TSyncSourceEntry> Full = Source.Find(DestName);
  TSyncSource Known;
  Known.Exists = Original && !Original->IsDir;
  Known.FullNameExists = Full && !Full->IsDir;
  SourcePath = FSrcRoot + SourceRelOf(Rel) + (Original ? Original->Name : Name.Source);

  // With chosen folders only, files directly in the top folder lie outside the selection. Mode 3
  // removes them without further checks; mode 2 keeps them below.
  if (SyncMode == 3 && FEntry.IncludeDirs && Top) return TSyncFileVerdict::Obsolete;
  bool Obsolete = IsObsoleteCopy(Name, DestName, Known, FTask, FEncrypts);
  if (SyncMode >= 2) {
    // A copy whose source is gone still belongs to the selection when its
    // name does.
    std::string Ext;
    bool FilterFailed = false;
    const bool TypeSelected = IsExtensionSelected(Name.Source, FSelect, Ext);
    bool InSelection = TypeSelected && SyncNameFilterAccepts(FSelect, Name.Source, FilterFailed);
    // A copy that only a bare mask's wider reading leaves out (the
    // exclusion "core" taking "core" besides "core.1") is kept, as the
    // narrower reading kept it: a task written for that reading would
    // otherwise lose the copies it always had.
    const bool KeptByBareMask = SyncMode == 3 && TypeSelected && !InSelection &&
                                !FilterFailed &&
                                SyncNameFilterAccepts(FSelect, Name.Source, FilterFailed, false);
    // A failed filter gives no usable answer. Read as "not selected", it would make mode 3 delete
    // the copy, so the pass halts instead.
    if (FilterFailed) {
      Halt(FSrcRoot + SourceRelOf(Rel), 13);
      return TSyncFileVerdict::Halted;
    }
    if (InSelection && Known.Exists) {
      TFileInfo Info;
      // Size, dates or attributes cannot be tested without the file's data, so the copy stays.
      if (!LongGetFileInfo(SourcePath, Info)) return TSyncFileVerdict::KeptUnread;
      InSelection = IsFileSelected(Info, FSelect, FContext);
    }
    // Mode 2 deletes only obsolete copies inside the selection; mode 3 also deletes what lies
    // outside it. A copy whose source exists but is filtered out is kept by mode 2 and removed by
    // mode 3.
    if (SyncMode == 2)
      Obsolete = Obsolete && InSelection && !(FEntry.IncludeDirs && Top);
    else
      Obsolete = Obsolete || (!InSelection && !KeptByBareMask);
  }
  return Obsolete ? TSyncFileVerdict::Obsolete : TSyncFileVerdict::Kept;
}

void TSyncPass::LogExistingSource(const std::string& SourcePath) {
  FReport.Log().WriteToLog(kLineVerbose,
                           "        " + SafeFormat(_("Existing source file: \"%s\""), {SourcePath}));
}

// The prefix has a meaning only while the task keeps security copies; without KeepBak such a
// folder is an ordinary one.
bool TSyncPass::IsBackupSecFolder(const std::string& Name) const {
  return FTask.KeepBak && HasSyncPrefix(Name, FTask.BakSec.DirPrefix);
}

void TSyncPass::LogKeptFolder(const std::string& Path) {
  FReport.Log().WriteToLog(
      kLineVerbose,
      kIndent + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"),
                           {Path}));
}

void TSyncPass::LogFileRenamed(const std::string& From, const std::string& To) {
  FReport.Log().WriteToLog(kLineLong,
                           kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), From, To}));
}

void TSyncPass::LogDirRenamed(const std::string& From, const std::string& To, int64_t Count) {
  FReport.Log().WriteToLog(kLineLong, kIndent +
                                          SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("Directory"), From, To}) +
                                          " (" + FileCountText(Count, false) + ")");
}

void TSyncPass::ShowDeleted() {
  // The host's total does not yet include this pass: 12 from earlier steps and 3 here show as 15.
  FHost.Progress().WriteStatus(2, DeletedText(FHost.SyncDeleted() + Deleted, !FHost.DoBackup()));
}
