#pragma once
// The rules the restore, verify and cleanup windows follow, kept apart from
// the widgets so that they run and are tested without a display: which age
// button stands for which age mode, how a location changes with the kind of
// backup, which restore options a location can carry, the texts the windows
// show for security copies and unsaved changes, and the checks before an
// interactive start.
#include <string>

#include "core/ZvSettings.h"

// The age buttons of restore and verify, in the order the window shows them.
enum TAgeButton : std::uint8_t { abAll, abNewer, abSince, abOlder, abBefore, abDate };

// Age mode (0 to 11) of a button; Unit 0 to 3 (days to years) for the
// period buttons.
int AgeModeOfButton(TAgeButton Button, int Unit);
// The button that shows Mode; values outside 0 to 11 show "All".
TAgeButton AgeButtonOfMode(int Mode);
// The unit (0 to 3) of the period modes 3 to 10; -1 for other modes.
int AgeUnitOfMode(int Mode);

// Cleanup age modes: 0 all, 1 to 4 older than N units, 5 before, 6 since.
enum TCleanAgeButton : std::uint8_t { cbAgeAll, cbAgeOlder, cbAgeBefore, cbAgeSince };
int CleanAgeModeOfButton(TCleanAgeButton Button, int Unit);
TCleanAgeButton CleanAgeButtonOfMode(int Mode);
int CleanAgeUnitOfMode(int Mode);

// "days", "weeks", "months", "years" (translated); Unit 0 to 3.
std::string AgeUnitText(int Unit);
// The hint of the count field: "Enter number of " + the unit text.
std::string AgeCountHint(int Unit);

// The description of one security-copy record: "none", or a line for the
// folders ("Directories with prefix ...") and one for the files ("Files
// with suffix ..."), one below the other.
std::string SecCopyDescription(const TSecSettings& Sec);

// The question before unsaved changes are lost: "Save changed task to
// "<file>"?" for a task with a file, else Unnamed + "?".
std::string SaveChangesQuestion(const std::string& TaskFile, const std::string& Unnamed);

// The drive-folder template as it is kept: "?" appended when it has none.
std::string WithDrivePlaceholder(const std::string& DriveId);
// The template as a sentence a screen reader can say: "Folder name per
// volume: Drv, then the volume label" for "Drv?" (a lone "?" is read out
// letter by letter, and the name before it as one word it is not).
std::string DrivePlaceholderHint(const std::string& DriveId);

// The location when the kind of backup becomes Mode (0 separate files, 1
// archives per folder, 2 one archive): separate files lie in a folder, so
// a location naming a file (it has an extension) is cut to its folder.
std::string LocationForMode(const std::string& Location, int Mode);
// In the archive modes the location names an archive: the picker opens at
// once when it names no ".zip" file that exists.
bool LocationNeedsArchive(const std::string& Location, int Mode);

// Which restore options the location can carry: the window disables (and
// unticks) the others.
struct TRestoreOptionState {
  bool CreationTime = false;
  bool Permissions = false;
  bool AltStreams = false;
  bool Summary = false;  // document summaries: never on this system
  bool Links = false;
  bool Uncompress = false;  // the unpack boxes and "Synchronize"
  bool Decrypt = false;     // "No decryption" and the security-copy group
};
TRestoreOptionState RestoreOptionState(int Mode, bool Ftp, TFileSystem Fs);

// What keeps an interactive restore from starting: empty when it may start.
std::string RestoreStartError(bool Ftp, const std::string& Location, bool Origin,
                              const std::string& Dest);
// The same for a cleanup of a local or mounted folder.
std::string CleanupStartError(bool Ftp, const std::string& Directory);
