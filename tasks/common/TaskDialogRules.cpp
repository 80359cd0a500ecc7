/*
 * Pure functions that translate between what the windows show and what a task stores. The button,
 * unit and mode functions form pairs, one pair for restore and verify and another for cleanup, and
 * both directions must be changed together. The rest derive texts, locations and option states
 * from their arguments; a few also look at the file system or the translation. The two start
 * checks return an empty string when nothing stands in the way.
 */
#include "tasks/common/TaskDialogRules.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

// Period modes alternate between older and newer: weeks (Unit 1) give 2 * 1 + 3 = 5 for older and
// 6 for newer. A unit outside 0 to 3 counts as days.
int AgeModeOfButton(TAgeButton Button, int Unit) {
  if (Unit < 0 || Unit > 3) Unit = 0;
  switch (Button) {
    case abNewer: return 2 * Unit + 4;
    case abSince: return 2;
    case abOlder: return 2 * Unit + 3;
    case abBefore: return 1;
    case abDate: return 11;
    case abAll: break;
  }
  return 0;
}

TAgeButton AgeButtonOfMode(int Mode) {
  if (Mode == 1) return abBefore;
  if (Mode == 2) return abSince;
  if (Mode == 11) return abDate;
  // Within 3 to 10 the odd modes are "older" and the even ones "newer", the reverse of
  // AgeModeOfButton.
  if (Mode >= 3 && Mode <= 10) return Mode % 2 == 1 ? abOlder : abNewer;
  return abAll;
}

// Integer division joins each older/newer pair: modes 7 and 8 both give 2, months.
int AgeUnitOfMode(int Mode) { return Mode >= 3 && Mode <= 10 ? (Mode - 3) / 2 : -1; }

// Cleanup has no "newer" periods, so the modes run without gaps: Unit 2 (months) gives mode 3, and
// CleanAgeUnitOfMode takes the 1 off again.
int CleanAgeModeOfButton(TCleanAgeButton Button, int Unit) {
  if (Unit < 0 || Unit > 3) Unit = 0;
  switch (Button) {
    case cbAgeOlder: return Unit + 1;
    case cbAgeBefore: return 5;
    case cbAgeSince: return 6;
    case cbAgeAll: break;
  }
  return 0;
}

TCleanAgeButton CleanAgeButtonOfMode(int Mode) {
  if (Mode >= 1 && Mode <= 4) return cbAgeOlder;
  if (Mode == 5) return cbAgeBefore;
  if (Mode == 6) return cbAgeSince;
  return cbAgeAll;
}

int CleanAgeUnitOfMode(int Mode) { return Mode >= 1 && Mode <= 4 ? Mode - 1 : -1; }

std::string AgeUnitText(int Unit) {
  static const char* const Units[] = {N_("days"), N_("weeks"), N_("months"), N_("years")};
  if (Unit < 0 || Unit > 3) Unit = 0;
  return _(Units[Unit]);
}

std::string AgeCountHint(int Unit) { return _("Enter number of ") + AgeUnitText(Unit); }

std::string SecCopyDescription(const TSecSettings& Sec) {
  std::string Text;
  if (Sec.Selection.Contains(ssDirs))
    Text = SafeFormat(_("Directories with prefix \"%s\""), {Sec.DirPrefix});
  if (Sec.Selection.Contains(ssFiles)) {
    if (!Text.empty()) Text += "\n";
    Text += SafeFormat(_("Files with suffix \"%s\""), {Sec.FileSuffix});
  }
  return Text.empty() ? std::string(_("none")) : Text;
}

std::string SaveChangesQuestion(const std::string& TaskFile, const std::string& Unnamed) {
  if (TaskFile.empty()) return Unnamed + "?";
  return SafeFormat(_("Save changed task to \"%s\"?"), {TaskFile});
}

std::string WithDrivePlaceholder(const std::string& DriveId) {
  return DriveId.find('?') == std::string::npos ? DriveId + "?" : DriveId;
}

std::string DrivePlaceholderHint(const std::string& DriveId) {
  const std::string Id = WithDrivePlaceholder(DriveId);
  // The split is at the first "?", which WithDrivePlaceholder guarantees; a further "?" stays in
  // After as plain text.
  const size_t Mark = Id.find('?');
  const std::string Before = Id.substr(0, Mark), After = Id.substr(Mark + 1);
  std::string Spoken;
  if (Before.empty() && After.empty()) {
    Spoken = _("the volume label");
  } else if (After.empty()) {
    Spoken = SafeFormat(_("%s, then the volume label"), {Before});
  } else if (Before.empty()) {
    Spoken = SafeFormat(_("the volume label, then %s"), {After});
  } else {
    Spoken = SafeFormat(_("%s, then the volume label, then %s"), {Before, After});
  }
  return SafeFormat(_("Folder name per volume: %s"), {Spoken});
}

// In mode 0 "/bak/all.zip" becomes "/bak/", with the slash kept, and "/all.zip" becomes "/". A
// bare "all.zip" has no folder part and gives an empty string. Other modes return the location
// unchanged.
std::string LocationForMode(const std::string& Location, int Mode) {
  if (Mode != 0 || Location.empty()) return Location;
  const size_t Slash = Location.find_last_of('/');
  const std::string Name = Slash == std::string::npos ? Location : Location.substr(Slash + 1);
  // A folder named "x.d" is a folder; only a file that exists or a name
  // with an extension that is not there as a folder counts as a file.
  if (Name.find('.') == std::string::npos || Name == "." || Name == "..") return Location;
  if (DirectoryExists(Location, true)) return Location;
  if (Slash == std::string::npos) return std::string();
  return Slash == 0 ? std::string("/") : Location.substr(0, Slash + 1);
}

bool LocationNeedsArchive(const std::string& Location, int Mode) {
  if (Mode == 0) return false;
  // The size test keeps substr in range and means that ".zip" alone does not count as an archive
  // name. The comparison ignores case.
  const bool Zip = Location.size() > 4 && SameText(Location.substr(Location.size() - 4), ".zip");
  return !(Zip && FileExists(Location, true));
}

TRestoreOptionState RestoreOptionState(int Mode, bool Ftp, TFileSystem Fs) {
  TRestoreOptionState State;
  State.Uncompress = Mode == 0;
  // Decryption is not offered for an FTP location, while unpacking depends on the mode alone.
  State.Decrypt = Mode == 0 && !Ftp;
  if (Mode != 0 || Ftp) return State;
  // Permissions and extended attributes come back only where the backup
  // could keep them: the POSIX file systems (ext4 and those counted with
  // it, Btrfs) and network mounts, which hold what the server holds.
  const bool Posix = Fs == fsExt4 || Fs == fsBTRFS || Fs == fsNtfs;
  State.Permissions = Posix || Fs == fsRemote || Fs == fsLtfs || Fs == fsReFS;
  State.AltStreams = Posix;
  State.Links = true;
  return State;
}

// The checks run in order and only the first failure is reported. FTP skips them all, and a
// restore to the origin needs no Dest.
std::string RestoreStartError(bool Ftp, const std::string& Location, bool Origin,
                              const std::string& Dest) {
  if (Ftp) return std::string();
  if (Location.empty()) return _("Please select the location from which to restore files!");
  if (!Origin && Dest.empty()) return _("Please specify the directory you want to restore");
  return std::string();
}

std::string CleanupStartError(bool Ftp, const std::string& Directory) {
  if (!Ftp && Directory.empty()) return _("No directory specified!");
  return std::string();
}
