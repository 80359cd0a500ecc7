/*
 * Turns a restore, verify or cleanup task file into the texts a tools page panel shows, and plans
 * and writes the desktop shortcut that starts the task. ReadToolTaskInfo resolves the file name
 * and passes it to the Describe function of its kind, which loads the task and builds its lines
 * from the filter, age and label helpers. What differs between the kinds by plain value comes from
 * one constant table, reached through ToolPanelDef. For a shortcut, PlanToolShortcut works out the
 * link name and the question without writing anything; CreateToolShortcut then writes the link.
 */
#include "app/logic/ToolTaskInfo.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/SettingsLocations.h"
#include "core/ShellUtils.h"
#include "core/Streams.h"
#include "core/StringUtils.h"
#include "core/TaskSummaries.h"
#include "core/Translate.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

// Indexed directly by TToolKind, so the rows must stay in the order of that enum: restore, verify,
// cleanup. ShortcutArgs starts with a blank because it is appended straight to the task file name.
const TToolPanelDef kPanels[] = {
    {"rsj", "Restore", 3, N_("Restore files"), N_("Load restore task"), N_("Restore tasks|*.%s"),
     "Zv-Rest-", N_("Restore: "), N_("Restore task"), " /r /h", 2, 0xC000000F, 1},
    {"vfj", "Verify", 4, N_("Verify files"), N_("Load verify task"), N_("Verify tasks|*.%s"),
     "Zv-Ver-", N_("Verify: "), N_("Verify task"), " /v /h", 3, 0xC0000014, 2},
    {"cuj", "Cleanup", 5, N_("Delete files"), N_("Load cleanup task"), N_("Cleanup tasks|*.%s"),
     "Zv-Clean-", N_("Cleanup: "), N_("Cleanup task"), " /c /h", 1, 0xC0000010, 3},
};

std::string DateText(TDateTime Date) { return FormatDateTime(DateFormat, Date); }

// 1 day, 3 weeks, ... for the units 0 days to 3 years.
std::string CountText(int Unit, int Count) {
  // N_ only marks the words for translation, since a static table is filled once; the lookup
  // through _() happens at the call, in the language then in use. Unit must lie in 0 to 3, it is
  // not checked here.
  static const char* const kNouns[4][2] = {{N_("day"), N_("days")},
                                           {N_("week"), N_("weeks")},
                                           {N_("month"), N_("months")},
                                           {N_("year"), N_("years")}};
  return NumberWithNoun(_(kNouns[Unit][0]), _(kNouns[Unit][1]), Count, true);
}

// "Restore from single zip archive:" and its twins: the kind of backup as
// the run takes it (only an archive can be one).
std::string SourceLabel(TToolKind Kind, int Mode) {
  // A mode that is neither of the two zip modes counts as separated files, so an unknown value
  // still gets a label.
  if (Kind == tkRestore) {
    if (Mode == kRestZipDirs) return _("Restore from zip archives per directory:");
    if (Mode == kRestZipFile) return _("Restore from single zip archive:");
    return _("Restore separated files from:");
  }
  if (Mode == kVerifyZipDirs) return _("Verify zip archives per directory:");
  if (Mode == kVerifyZipFile) return _("Verify single zip archive:");
  return _("Verify separated files from:");
}

std::string TargetText(bool Origin, const std::string& DestDir) {
  return Origin ? std::string(_("Orginal source")) : DestDir;
}

// Whatever is neither "older" nor "none" is worded as overwriting all files.
std::string OverwriteText(int Overwrite) {
  if (Overwrite == kOverwriteOlder) return _("overwrite older files");
  if (Overwrite == kOverwriteNone) return _("overwrite no files");
  return _("overwrite all files");
}

// Info is filled step by step and a reader may throw EStreamError on the way; ReadToolTaskInfo
// catches that and throws the half-filled Info away. The same holds for the verify and cleanup
// twins.
void DescribeRestore(const std::string& File, TToolTaskInfo& Info) {
  TRestoreTask Task;
  std::string Message;
  ReadRestoreTaskFile(File, Task, Message);
  Info.Source = Task.RsFtp ? FtpParamsToUrl(Task.FtpPar) : Task.Source;
  Info.Target = TargetText(Task.Origin, Task.DestDir);
  Info.SourceLabel = SourceLabel(tkRestore, Task.RestMode);
  Info.Info = RestoreAgeText(Task.AgeMode, Task.TimeCount, Task.Date, true) + "\r\n";
  const std::string Filter = ToolFilterText(Task.FilterMode, Task.Filter, Task.FilterRegular);
  // The overwrite line follows, so an empty filter text has to be skipped together with its line
  // break, or a blank line would appear between the two.
  if (!Filter.empty()) Info.Info += Filter + "\r\n";
  Info.Info += OverwriteText(Task.Overwrite);
}

void DescribeVerify(const std::string& File, TToolTaskInfo& Info) {
  TVerifyTask Task;
  std::string Message;
  ReadVerifyTaskFile(File, Task, Message);
  Info.Source = Task.VfFtp ? FtpParamsToUrl(Task.FtpPar) : Task.Source;
  Info.Target = TargetText(Task.Origin, Task.DestDir);
  Info.SourceLabel = SourceLabel(tkVerify, Task.VerifyMode);
  // The filter is the last part here, so it needs no test: without one the text just ends with the
  // line break after the age.
  Info.Info = RestoreAgeText(Task.AgeMode, Task.TimeCount, Task.Date, false) + "\r\n" +
              ToolFilterText(Task.FilterMode, Task.Filter, Task.FilterRegular);
}

void DescribeCleanup(const std::string& File, TToolTaskInfo& Info) {
  TCleanupTask Task;
  std::string Message;
  ReadCleanupTaskFile(File, Task, Message);
  Info.Source = Task.CuFtp ? FtpParamsToUrl(Task.FtpPar) : Task.Directory;
  // Decides the wording of the subject: the "Only ..." variants end in a blank because the filter
  // text is appended to them directly, as in "Only files matching to "*.tmp"". Unfiltered,
  // ToolFilterText returns an empty string and the subject stands alone.
  const bool Filtered = Task.FilterMode != fmOff;
  std::string Text;
  switch (Task.Subject) {
    case kSubjectRootDirs:
      Text = Filtered ? _("Only root directories ") : _("All root directories");
      break;
    case kSubjectSecCopies:
      Text = Filtered ? _("Only security backups ") : _("Security backups");
      break;
    default:
      Text = Filtered ? _("Only files ") : _("All files");
  }
  Text += ToolFilterText(Task.FilterMode, Task.Filter, Task.FilterRegular) + "\r\n";
  const std::string Age = CleanupAgeText(Task.AgeMode, Task.TimeCount, Task.Date);
  if (!Age.empty()) Text += Age + "\r\n";
  // TypeList matters just for the two restricting modes and goes in as stored, between double
  // quotes.
  if (Task.TypesMode != kTypesAll) {
    Text += std::string(Task.TypesMode == kTypesOnly ? _("only these file types")
                                                     : _("all except these file types")) +
            ": \"" + Task.TypeList + "\"\r\n";
  }
  // The two Sync values exclude each other, so at most one of these lines ends the text; with
  // neither, it ends with a line break.
  if (Task.Sync == kSyncOrigin) Text += _("Synchronize with source directory");
  if (Task.Sync == kSyncDir) Text += _("Synchronize with specified directory");
  Info.Info = Text;
}

}  // namespace

const TToolPanelDef& ToolPanelDef(TToolKind Kind) { return kPanels[Kind]; }

std::string ToolFilterText(int FilterMode, const std::string& Filter, bool Regular) {
  if (FilterMode == fmOff) return {};
  // Any mode other than off and include is worded as an exclusion.
  std::string Text = SafeFormat(
      FilterMode == fmInclude ? _("matching to \"%s\"") : _("not matching to \"%s\""), {Filter});
  if (Regular) Text += " (RE)";
  return Text;
}

std::string RestoreAgeText(int Mode, int Count, TDateTime Date, bool WithDay) {
  std::string Text;
  if (Mode == 1) {
    Text = SafeFormat(_("older than %s"), {DateText(Date)});
  } else if (Mode == 2) {
    Text = SafeFormat(_("since %s"), {DateText(Date)});
  } else if (Mode >= 3 && Mode <= 10) {
    const bool Older = Mode % 2 == 1;
    Text = SafeFormat(Older ? _("older than %s") : _("not older than %s"),
                      {CountText((Mode - 3) / 2, Count)});
  } else if (Mode == 11 && WithDay) {
    Text = SafeFormat(_("from %s"), {DateText(Date)});
  }
  const std::string All = _("All files");
  // Mode 0, unknown modes and mode 11 without WithDay leave Text empty, which reads as no age
  // limit.
  return Text.empty() ? All : All + " " + Text;
}

std::string CleanupAgeText(int Mode, int Count, TDateTime Date) {
  // One mode per unit here, as a cleanup has no "not older" twin: mode 1 is days (unit 0), mode 4
  // years (unit 3).
  if (Mode >= 1 && Mode <= 4) return SafeFormat(_("older than %s"), {CountText(Mode - 1, Count)});
  if (Mode == kCleanAgeBefore) return SafeFormat(_("older than %s"), {DateText(Date)});
  if (Mode == kCleanAgeSince) return SafeFormat(_("since %s"), {DateText(Date)});
  return {};
}

bool ReadToolTaskInfo(TToolKind Kind, const std::string& Name, bool SchedulerUsable,
                      TToolTaskInfo& Info) {
  // Info is emptied before Name is read, so Name must not refer to a string inside Info, such as
  // its CurrentTask.
  Info = TToolTaskInfo();
  const TToolPanelDef& Def = ToolPanelDef(Kind);
  const std::string File = MakeTaskFileName(Name, Def.Ext);
  // Set before the file is looked for, because a restore or verify panel shows its label even
  // without a task. A cleanup has none.
  if (Kind != tkCleanup) Info.SourceLabel = SourceLabel(Kind, 0);
  if (File.empty() || !FileExists(File, true)) return false;
  try {
    switch (Kind) {
      case tkRestore: DescribeRestore(File, Info); break;
      case tkVerify: DescribeVerify(File, Info); break;
      case tkCleanup: DescribeCleanup(File, Info); break;
    }
  } catch (const EStreamError&) {
    // Starts over, since the Describe function may have filled some fields before the reader
    // failed; the caller gets the same Info as for a missing file.
    Info = TToolTaskInfo();
    if (Kind != tkCleanup) Info.SourceLabel = SourceLabel(Kind, 0);
    return false;
  }
  // Reached once the file has been read in full, so CanStart and a filled CurrentTask go together.
  Info.CurrentTask = File;
  Info.TaskName = RemoveFileExt(ExtractFileName(File));
  Info.TaskHint = File;
  Info.LogHint = std::string(_("Show log file")) + ":\r\n" + GetSectionLogName(Def.Section, File);
  Info.CanStart = true;
  Info.CanUseScheduler = SchedulerUsable;
  return true;
}

TToolShortcut PlanToolShortcut(TToolKind Kind, const std::string& TaskFile,
                               const std::string& DesktopDir) {
  const TToolPanelDef& Def = ToolPanelDef(Kind);
  const std::string Name = RemoveFileExt(ExtractFileName(TaskFile));
  TToolShortcut Shortcut;
  Shortcut.LinkFile = AddPathDelimiter(DesktopDir) + Def.ShortcutPrefix + Name + ".lnk";
  // Looks for the name the link gets on disk, which ShellLinkFileName derives; LinkFile itself
  // ends in ".lnk".
  Shortcut.Exists = FileExists(ShellLinkFileName(Shortcut.LinkFile), true);
  const std::string Question =
      Shortcut.Exists
          ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {Def.ShortcutPrefix + Name})
          : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {Name});
  Shortcut.Question = std::string(_(Def.QuestionTitle)) + "|" + Question;
  return Shortcut;
}

int32_t CreateToolShortcut(TToolKind Kind, const std::string& TaskFile, const std::string& LinkFile,
                           const std::string& ProgramFile) {
  const TToolPanelDef& Def = ToolPanelDef(Kind);
  const std::string Name = RemoveFileExt(ExtractFileName(TaskFile));
  const std::string Arguments = QuoteIfNeeded(TaskFile, "") + Def.ShortcutArgs;
  const int32_t Result = CreateProgramLink(LinkFile, ProgramFile, Arguments, CurTaskDir,
                                           _(Def.DescriptionPrefix) + Name, false);
  // The desktop is told about a new link after a success; a failure code goes back unchanged for
  // ToolShortcutErrorText.
  if (Succeeded(Result)) NotifyShellChanged();
  return Result;
}

std::string ToolShortcutErrorText(int32_t Result) {
  return std::string(_("Error creating desktop shortcut!")) + "\r\n" +
         SystemErrorText(static_cast<uint32_t>(Result));
}
