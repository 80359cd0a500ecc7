#pragma once
// The checks a backup task must pass before it is saved or started by hand:
// the destination's syntax, the destination against the sources, the backup
// method against the sources, and the two options that delete data, which
// the user must confirm.
//
// The checks do not show anything. They return findings: what failed, the
// message for the user, the kind of box it belongs in and the source entry
// it concerns. The editor shows them in order (AcceptFindings).
//
// Whether a destination and a source overlap is decided on the paths as
// written, on the paths with every link resolved, and on device and inode of
// the folders, so that neither a symbolic link nor a bind mount can hide a
// destination inside a source (or a source inside the destination). Drives
// are mount points (the longest mount point that holds a path).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/PathRelations.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

enum TTaskCheck : std::uint8_t {
  vcDestChars,         // a character a destination folder cannot hold
  vcDestOnSourceRoot,  // destination is the root of a source's drive
  vcUniqueRootNames,   // methods 3 and 5 need distinct last folder names
  vcOneSourceDrive,    // the method needs all sources on one drive
  vcNoSource,          // no source entry
  vcFtpAccount,        // FTP server or user name missing
  vcOverlap,           // source and destination overlap
  vcNoDestination,     // no local destination
  vcDeleteSource,      // "Delete source files after backup" is ticked
  vcClearDest,         // a backup mode that empties the destination
};

struct TTaskFinding {
  TTaskCheck Check = vcDestChars;
  // mdtError: refused. mdtConfirm: a Yes/No question, mdtConfirmError: a
  // Yes/Cancel error question; the task passes only on Yes.
  TMsgDialogType Kind = mdtError;
  std::string Message;  // translated
  int DirIndex = -1;    // the source entry concerned; -1 for the task as a whole
};
using TTaskFindings = std::vector<TTaskFinding>;

// What the checks need beyond the task value.
struct TValidationContext {
  // Server and user name of the task's FTP settings.
  std::string FtpHost;
  std::string FtpUser;
  // A stored task is started as its runs treat it: an empty user name logs
  // in as "anonymous", and only a missing server stops the start. The editor
  // asks for the user name instead, and lets it stay empty on OK.
  bool AnonymousLogin = false;
};

// The whole validation, in the order the user meets it. A finding of kind
// mdtError is the last one. The destination may come back normalised
// (CheckSourcesAndDest). AppendText follows the two confirmation texts
// ("Do you really want to save this task?" when saving).
TTaskFindings ValidateTask(TBackupTaskData& Task, const TValidationContext& Context,
                           const std::string& AppendText);

// ValidateTask on the task file TaskFile as it is stored (a start of the
// file without the editor). A file that cannot be read gives no findings:
// the start reports that itself.
TTaskFindings ValidateTaskFile(const std::string& TaskFile, const std::string& AppendText);

// Shows the findings in order through Answer and tells whether the task may
// be saved or started. An error is shown and refuses the task; a question
// refuses it unless Answer returns true. For vcFtpAccount and vcNoDestination
// a Yes means: open the FTP settings or the folder picker, and Answer returns
// true only when the user completed them there.
bool AcceptFindings(const TTaskFindings& Findings,
                    const std::function<bool(const TTaskFinding&)>& Answer);

// ---- The single checks ----

// Every component of a local destination can be a folder name; a volume
// path's label must be a name as well. An empty path is valid.
bool IsValidDestPath(const std::string& Path);
// The destination as it is stored: blanks at the end of a component dropped,
// an empty component ("//" inside the path) becomes "NewDir", no trailing
// "/" except after the root or a volume label alone.
std::string NormalizeDestPath(const std::string& Path);

// A local destination that is the root of a drive holding one of the
// sources, with a method that puts folders straight into that root (all but
// 0 and 6). DirIndex receives the first such source.
bool DestOnSourceDrive(const TBackupTaskData& Task, int* DirIndex = nullptr);
// Methods 3 and 5 (5 with two sources or more): two sources end in the same
// folder name, ignoring case (a destination that ignores case would merge
// them). DirIndex receives the later of the first such pair.
bool HasDuplicateRootNames(const TBackupTaskData& Task, int* DirIndex = nullptr);
// Whether the method fits the sources. With NewPath empty the present
// entries are checked; otherwise NewPath (on the medium NewLabel) as a source
// to add, or to put in place of entry SkipIndex.
std::optional<TTaskFinding> CheckMethodSources(const TBackupTaskData& Task,
                                               const std::string& NewPath,
                                               const std::string& NewLabel, int SkipIndex);
// At least one source; an FTP destination needs server and user; a local
// destination is normalised in Task and must not overlap a source.
std::optional<TTaskFinding> CheckSourcesAndDest(TBackupTaskData& Task,
                                                const TValidationContext& Context);
// The questions for the options that delete data, in order.
TTaskFindings ConfirmRiskyOptions(const TBackupTaskData& Task, const std::string& AppendText);

// The first entry other than SkipIndex whose folder holds Path (folder
// entries only); with AlsoContained, failing that, the first entry of any
// kind that lies inside Path. -1 when none.
int FindSourceOverlap(const TBackupTaskData& Task, const std::string& Path, bool AlsoContained,
                      int SkipIndex);
int FindAnySourceOverlap(const TBackupTaskData& Task, const std::string& Path, int SkipIndex);

// All sources on the first source's drive, or on media with its label.
// SourceType receives the file system of the first source (fsNotAvail
// without sources).
bool AllSourcesOnOneDrive(const TBackupTaskData& Task, TFileSystem& SourceType);
// The label of the one drive that holds every source folder; empty without
// sources, when they lie on several drives, or when that drive has no label
// (or cannot be reached). Mount points are told apart by their spelling,
// case included: "/media/USB" and "/media/usb" are two drives here.
std::string GetCommonSourceVolume(const TBackupTaskData& Task);

