#pragma once
// Which files of a source entry a backup takes. The run's walk, its
// synchronisation, the editor's type scan and the previews all ask the same
// predicate, so a file counted in the editor is the file the run copies.
//
// Linux files carry no archive attribute: the faArchive bit of a TFileInfo
// means "changed since this task last backed it up" only after
// ApplyArchiveState has set it from the task's archive state. Read-only and
// hidden come with the file info as core reads them.
#include <cstdint>
#include <string>

#include "core/ArchiveState.h"
#include "core/FileUtils.h"
#include "core/TimePeriod.h"

// Only named here, so the entry's own headers (its scan selects files) can
// include this one.
class TExtensionList;
struct TAttributes;
struct TSizeLimits;

// What the selection needs of the run besides the entry.
struct TSelectionContext {
  // The run's own period (command line). Mode tmOff: every entry uses its
  // own; tmError: no file is selected; any other mode replaces the periods
  // of all entries.
  TTimePeriod CmdTmPeriod = OffPeriod();
  TDateTime Today = 0;           // midnight of the day the run started
  TDateTime LastBackupTime = 0;  // the task's last backup, for tmUpdate

  static TTimePeriod OffPeriod() {
    TTimePeriod Period;
    Period.Mode = tmOff;
    return Period;
  }
};

// The extension rule. Ext receives the file's type (upper case, no dot,
// kNoExtType without extension). With buInclude the type must be in the
// entry's Include list, with buExclude it must not be in Exclude.
bool IsExtensionSelected(const std::string& Name, const TExtensionList& Entry, std::string& Ext);

// Every attribute marked amInclude is set in Attr, every amExclude is clear.
bool MatchesAttributes(const TAttributes& Rules, uint32_t Attr);

bool MatchesSizeLimits(const TSizeLimits& Limits, int64_t Size);

// False for a period that cannot select anything as it stands: tmOff,
// tmError, tmPrompt, or a mode whose start date is missing (a date the task
// file could not read). Taking such a period as "all files" would back up,
// or synchronise away, far more than the user asked for.
bool IsPeriodUsable(const TTimePeriod& Period);

// The period that applies to Entry in this run.
const TTimePeriod& EffectivePeriod(const TExtensionList& Entry, const TSelectionContext& Context);

// Name filter, attribute rule, size limits and time period, in this order.
// Run markers of the program are never selected.
bool CheckFileSelection(const std::string& Name, const TFileInfo& Info,
                        const TExtensionList& Entry, const TSelectionContext& Context);

// A link is judged by its name alone (the extension rule and the name
// filter): its size and times are the link's, not those of a file.
bool IsLinkNameSelected(const std::string& Name, const TExtensionList& Entry);

// CheckFileSelection with Info.Name. The extension rule is separate
// (IsExtensionSelected): callers that need the type test it first.
bool IsFileSelected(const TFileInfo& Info, const TExtensionList& Entry,
                    const TSelectionContext& Context);

// Sets or clears faArchive of Info for the file at Path by the task's
// archive state: set when the task has not backed up the file as it is now.
// Folders never carry it. Seen, when given, is the file as the caller just
// looked at it (links followed); otherwise it is looked at here.
void ApplyArchiveState(const TArchiveState& State, const std::string& Path, TFileInfo& Info,
                       const TArchiveEntry* Seen = nullptr);
