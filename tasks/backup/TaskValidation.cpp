/*
 * Checks a backup task against its destination, method and sources and collects what fails as
 * findings, which AcceptFindings later passes to a callback. ValidateTask first runs three checks
 * that each end the validation with a single error, then CheckSourcesAndDest, then the questions
 * about deleting data. The drive checks share helpers that clean a path and look up its mount
 * point. CheckSourcesAndDest may rewrite the destination in the task, so the checks before it see
 * the spelling that was passed in and a caller may get a changed task back.
 */
#include "tasks/backup/TaskValidation.h"

#include "core/ErrorTexts.h"
#include "core/PathRelations.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinDevUtils.h"
#include "platform/FileSystem.h"

namespace {

// The parts of Text between "/" delimiters, empty ones included.
std::vector<std::string> SplitAtSlashes(const std::string& Text) {
  // The list has at least one part: an empty text gives one empty part, and "a//b" gives "a", ""
  // and "b". The leading "/" of an absolute path gives an empty first part.
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t Stop = Text.find('/', Start);
    Parts.push_back(Text.substr(Start, Stop == std::string::npos ? std::string::npos : Stop - Start));
    if (Stop == std::string::npos) return Parts;
    Start = Stop + 1;
  }
}

// ---- Paths and their identity ----

std::string CleanPath(const std::string& Path) { return NormalisedPath(Path); }
std::string ResolvedPath(const std::string& Path) { return ResolvedAbsolutePath(Path); }

// The mount point that holds Path, from the mount table.
std::string DriveOf(const std::string& Path) {
  // The trailing delimiter is dropped because callers compare the result with "==" against cleaned
  // paths and other drives.
  InstallMountDriveRoots();
  return RemovePathDelimiter(ExtractFileDrive(Path));
}

// The drives of a path as written and with its links resolved: a source
// reached through a link lies on the target's drive as well.
std::vector<std::string> DrivesOf(const std::string& Path) {
  // The drive of the written path comes first; the resolved one is added only when it differs, so
  // the result holds one or two entries.
  std::vector<std::string> Drives{DriveOf(CleanPath(Path))};
  const std::string Real = DriveOf(ResolvedPath(Path));
  if (Real != Drives[0]) Drives.push_back(Real);
  return Drives;
}

// These two methods are exempt from the drive checks: DestOnSourceDrive and CheckMethodSources
// both let them pass.
bool IsFolderMode(int DestMode) { return DestMode == 0 || DestMode == 6; }

TTaskFinding Finding(TTaskCheck Check, TMsgDialogType Kind, std::string Message, int DirIndex = -1) {
  return {Check, Kind, std::move(Message), DirIndex};
}

// ---- Destination texts ----

// Where the first component of a path ends: after the label of a volume
// path (":LABEL:", a doubled ":" standing for one), else at the first "/".
size_t FirstComponentEnd(const std::string& Path) {
  if (!Path.empty() && Path[0] == ':') {
    // A doubled colon is skipped as a pair, so in ":A::B:/x" the colons at 2 and 3 belong to the
    // label, the one at 5 closes it and the result is 6. A label that is not closed falls through
    // to the search for "/".
    for (size_t i = 1; i < Path.size(); ++i) {
      if (Path[i] != ':') continue;
      if (i + 1 < Path.size() && Path[i + 1] == ':') {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  const size_t Slash = Path.find('/');
  return Slash == std::string::npos ? Path.size() : Slash;
}

// A folder name of a destination. ":" is allowed: network mounts of the
// desktop carry it in their folder names ("smb-share:server=...").
bool IsValidDestComponent(const std::string& Name) {
  return IsValidFileName(RemoveChar(Name, U':'));
}

std::string TrimTrailingBlanks(const std::string& Text) {
  // Only spaces are trimmed, not tabs. A text of nothing but spaces becomes empty, which
  // NormalizeDestPath then turns into "NewDir".
  const size_t Last = Text.find_last_not_of(' ');
  return Last == std::string::npos ? std::string() : Text.substr(0, Last + 1);
}

}  // namespace

bool IsValidDestPath(const std::string& Path) {
  if (Path.empty()) return true;
  std::string Rest = RemovePathDelimiter(Path);
  if (Rest[0] == ':') {
    // ":LABEL:" and then nothing or "/": a label without its closing colon
    // would be taken for a folder name.
    const size_t End = FirstComponentEnd(Rest);
    // The shortest label is one character, as in ":A:" with End 3; "::" ends at 2 and is refused.
    // In ":USB:/a" End is 5, so the label checked below is the three characters from index 1.
    if (End < 3 || Rest[End - 1] != ':' || (End < Rest.size() && Rest[End] != '/')) return false;
    if (!IsValidDestComponent(Rest.substr(1, End - 2))) return false;
    Rest = End < Rest.size() ? Rest.substr(End + 1) : std::string();
  }
  // An absolute path brings an empty first name here, so this loop depends on IsValidFileName
  // accepting an empty name.
  for (const std::string& Name : SplitAtSlashes(Rest)) {
    if (!IsValidDestComponent(Name)) return false;
  }
  return true;
}

std::string NormalizeDestPath(const std::string& Path) {
  if (Path.empty()) return Path;
  std::string Start, Rest;
  if (Path[0] == '/') {
    // A run of "/" at the start is the root: there are no server names here.
    const size_t First = Path.find_first_not_of('/');
    Rest = First == std::string::npos ? std::string() : Path.substr(First);
  } else {
    const size_t End = FirstComponentEnd(Path);
    Start = Path.substr(0, End);
    // The "/" after the first component is skipped because the result gets its own separators
    // below; text that follows a label directly is kept whole.
    if (End < Path.size()) Rest = Path.substr(Path[End] == '/' ? End + 1 : End);
  }
  while (!Rest.empty() && Rest.back() == '/') Rest.pop_back();
  // With nothing left, "/" and "///" give "/", and ":USB:" gives ":USB:/".
  if (Rest.empty()) return Start + "/";

  std::string Result = Start;
  for (const std::string& Part : SplitAtSlashes(Rest)) {
    const std::string Name = TrimTrailingBlanks(Part);
    // "/a //b/" becomes "/a/NewDir/b": the blank after "a" goes, the empty part gets a name and
    // the last "/" was removed before the split.
    Result += "/" + (Name.empty() ? std::string("NewDir") : Name);
  }
  return Result;
}

bool DestOnSourceDrive(const TBackupTaskData& Task, int* DirIndex) {
  if (DirIndex) *DirIndex = -1;
  if (Task.BuFtp || IsFolderMode(Task.DestMode)) return false;
  const std::string Dest = CleanPath(ResolveVolumePath(Task.Destination, false));
  // A destination that does not resolve to an absolute path has no mount point to compare, so
  // nothing is reported for it.
  if (Dest.empty() || Dest[0] != '/') return false;

  // The destination counts as a drive root when it is one as written or
  // once its links are resolved.
  std::vector<std::string> Roots;
  if (DriveOf(Dest) == Dest) Roots.push_back(Dest);
  const std::string RealDest = ResolvedPath(Dest);
  if (DriveOf(RealDest) == RealDest && RealDest != Dest) Roots.push_back(RealDest);
  if (Roots.empty()) return false;

  // Sources form the outer loop, so DirIndex gets the lowest matching entry, whichever of its
  // drives or of the two roots matched.
  for (size_t i = 0; i < Task.Dirs.size(); ++i) {
    const std::string& Source = Task.Dirs[i].SPath;
    if (Source.empty()) continue;
    for (const std::string& Drive : DrivesOf(Source)) {
      for (const std::string& Root : Roots) {
        if (Drive != Root) continue;
        if (DirIndex) *DirIndex = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

bool HasDuplicateRootNames(const TBackupTaskData& Task, int* DirIndex) {
  if (DirIndex) *DirIndex = -1;
  if (Task.DestMode != 3 && !(Task.DestMode == 5 && Task.Dirs.size() >= 2)) return false;
  // Each entry is compared with those before it, so /a/x, /b/y and /c/X report index 2, the later
  // entry of the pair.
  for (size_t i = 1; i < Task.Dirs.size(); ++i) {
    const std::string Name = LastDirName(CleanPath(Task.Dirs[i].SPath));
    // An entry without a last folder name cannot collide and is passed over.
    if (Name.empty()) continue;
    for (size_t k = 0; k < i; ++k) {
      if (!SameText(Name, LastDirName(CleanPath(Task.Dirs[k].SPath)))) continue;
      if (DirIndex) *DirIndex = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::optional<TTaskFinding> CheckMethodSources(const TBackupTaskData& Task,
                                               const std::string& NewPath,
                                               const std::string& NewLabel, int SkipIndex) {
  const int Count = static_cast<int>(Task.Dirs.size());
  if (Task.DestMode == 3 || Task.DestMode == 5) {
    const auto Refused = [&](int Index) {
      return Finding(vcUniqueRootNames, mdtError,
                     SafeFormat(_("The selected method \"%s\" requires\r\nunique names of the "
                                  "last subdirectory of each selected path!"),
                                {_("Separated by root directory")}),
                     Index);
    };
    // An empty NewPath means the entries are compared with one another. In this branch SkipIndex
    // plays no part.
    if (NewPath.empty()) {
      int Index = -1;
      if (HasDuplicateRootNames(Task, &Index)) return Refused(Index);
      return std::nullopt;
    }
    const std::string Clean = CleanPath(NewPath);
    const std::string Name = LastDirName(Clean);
    // A new source that is a drive root, or has no last folder name, is accepted without
    // comparison.
    if (Name.empty() || IsDriveRoot(Clean)) return std::nullopt;
    for (int i = 0; i < Count; ++i) {
      if (i == SkipIndex) continue;
      // The index reported is that of the existing entry the new path collides with, as the new
      // path has no index yet.
      if (SameText(Name, LastDirName(CleanPath(Task.Dirs[i].SPath)))) return Refused(i);
    }
    return std::nullopt;
  }
  if (IsFolderMode(Task.DestMode)) return std::nullopt;

  // The other methods rebuild the source paths below one destination
  // without the drive, so sources of two drives could land on each other.
  std::string RefDrive, RefLabel;
  // First becomes 1 when entry 0 supplies the reference drive, so that it is not compared with
  // itself; a new path is compared from entry 0 on.
  int First = 0;
  if (!NewPath.empty()) {
    RefDrive = DriveOf(CleanPath(NewPath));
    RefLabel = NewLabel;
  } else {
    if (Count == 0) return std::nullopt;
    RefDrive = DriveOf(CleanPath(Task.Dirs[0].SPath));
    RefLabel = Task.Dirs[0].VName;
    First = 1;
  }
  for (int i = First; i < Count; ++i) {
    // The entry about to be replaced must not count against its replacement, or a single source
    // could not be moved to another drive.
    if (i == SkipIndex) continue;
    const TExtensionList& Entry = Task.Dirs[i];
    if (DriveOf(CleanPath(Entry.SPath)) == RefDrive) continue;
    // The same label on another mount point counts as the same drive. An empty reference label is
    // excluded, since two unlabelled drives would otherwise match.
    if (!RefLabel.empty() && SameText(RefLabel, Entry.VName)) continue;
    return Finding(vcOneSourceDrive, mdtError,
                   SafeFormat(_("If a task contains more than one source drive, you must use\r\n"
                                "either the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                              {_("Separate files"),
                               _("Separate directories for volumes"),
                               _("Zip archive(s)"),
                               _("Separated by volume and subdirectory")}),
                   i);
  }
  return std::nullopt;
}

std::optional<TTaskFinding> CheckSourcesAndDest(TBackupTaskData& Task,
                                                const TValidationContext& Context) {
  if (Task.Dirs.empty())
    return Finding(vcNoSource, mdtError, _("You must select at least one directory for backup!"));
  // An FTP task returns from this block in each case, so its Destination is neither normalised nor
  // checked for overlap.
  if (Task.BuFtp) {
    if (Trim(Context.FtpHost).empty() || (Trim(Context.FtpUser).empty() && !Context.AnonymousLogin))
      return Finding(vcFtpAccount, mdtConfirm, _("Please specify FTP server and username"));
    return std::nullopt;
  }
  // A destination of blanks alone counts as missing, and the return keeps NormalizeDestPath from
  // making a folder name of it.
  if (Trim(Task.Destination).empty()) {
    return Finding(vcNoDestination, mdtConfirmError,
                   _("Please select a destination directory for your backup!"));
  }

  // The stored form turns an empty folder name ("//") into a new folder,
  // while a run given the path as it stands reads "//" as "/": neither
  // spelling may reach into a source.
  const std::string Given = ResolveVolumePath(Task.Destination, false);
  // Given must be taken before this assignment overwrites the text. For "/src//x" the stored form
  // is "/src/NewDir/x", while a run reading the original would use "/src/x".
  Task.Destination = NormalizeDestPath(Task.Destination);
  const std::string Stored = ResolveVolumePath(Task.Destination, false);
  const auto Overlap = [](size_t Index) {
    return Finding(vcOverlap, mdtError,
                   _("Overlapping of source and destination directories is not allowed!"),
                   static_cast<int>(Index));
  };
  for (const std::string& Dest : {Given, Stored}) {
    // Single-file methods other than 0 rebuild the source below the
    // destination; a source inside the destination would be walked into
    // its own backup.
    if (Task.DestMode != 0 && Task.DestMode != 4) {
      for (size_t i = 0; i < Task.Dirs.size(); ++i) {
        // The outer folder is the first argument of IsPathInside, so this asks whether the source
        // lies in the destination; the loop below swaps the two.
        if (IsPathInside(Dest, Task.Dirs[i].SPath)) return Overlap(i);
      }
    }
    // A destination inside a source is backed up into itself on every run.
    // Single files of a folder do not reach into its subfolders.
    for (size_t i = 0; i < Task.Dirs.size(); ++i) {
      const TExtensionList& Entry = Task.Dirs[i];
      // Entries of the other SubDirMode values are all checked, whatever the method.
      if (Entry.SubDirMode == sdmFiles) continue;
      if (IsPathInside(Entry.SPath, Dest)) return Overlap(i);
    }
  }
  return std::nullopt;
}

TTaskFindings ConfirmRiskyOptions(const TBackupTaskData& Task, const std::string& AppendText) {
  TTaskFindings Findings;
  // Both questions can be raised for one task, this one first. Each text ends in a line break, so
  // AppendText starts on a new line.
  if (Task.DeleteSource) {
    Findings.push_back(Finding(
        vcDeleteSource, mdtConfirm,
        _("You selected the option \"Delete source files after backup\"!\r\nAfter a successful "
          "backup, the files will be deleted at source!\r\n") +
            AppendText));
  }
  // Only the mode "Update" keeps the destination; the zip methods are not
  // emptied.
  if (Task.ClearDest && Task.DestMode < 4) {
    Findings.push_back(Finding(
        vcClearDest, mdtConfirm,
        _("You selected one of the backup modes \"Full\", \"Differential\" or \"Incremental\"!"
          "\r\nThis will delete the destination directory before backup!\r\n") +
            AppendText));
  }
  return Findings;
}

TTaskFindings ValidateTask(TBackupTaskData& Task, const TValidationContext& Context,
                           const std::string& AppendText) {
  // The syntax is checked first because the later checks resolve and compare this path. FTP tasks
  // skip it.
  if (!Task.BuFtp && !IsValidDestPath(Task.Destination))
    return {Finding(vcDestChars, mdtError, _("Illegal character in destination directory!"))};
  int Index = -1;
  if (DestOnSourceDrive(Task, &Index)) {
    return {Finding(vcDestOnSourceRoot, mdtError,
                    SafeFormat(_("Your destination is the root directory of the source drive!\r\n"
                                 "Select another destination path or the backup method \"%s\"!"),
                               {_("Separate directories for volumes")}),
                    Index)};
  }
  // An empty NewPath with index -1 selects the check of the entries already in the task.
  if (auto Refused = CheckMethodSources(Task, "", "", -1)) return {*Refused};

  TTaskFindings Findings;
  if (auto Found = CheckSourcesAndDest(Task, Context)) {
    Findings.push_back(*Found);
    // Questions do not stop the collection: with a missing destination or FTP account the
    // questions about deleting data still follow.
    if (Found->Kind == mdtError) return Findings;
  }
  for (TTaskFinding& Question : ConfirmRiskyOptions(Task, AppendText))
    Findings.push_back(std::move(Question));
  return Findings;
}

TTaskFindings ValidateTaskFile(const std::string& TaskFile, const std::string& AppendText) {
  TBackupTaskData Task;
  TTaskReadOptions Options;
  Options.CheckSources = false;
  TTaskFileResult Result;
  // Findings stay empty for an unreadable file, and AcceptFindings returns true for an empty list,
  // so callers must detect the read failure themselves.
  if (!ReadTaskFile(TaskFile, Task, Options, Result)) return {};
  // Task is a local copy, so a destination normalised during validation is dropped and the file
  // keeps its text.
  return ValidateTask(Task, TValidationContext{Task.FtpPar.Host, Task.FtpPar.Username, true}, AppendText);
}

bool AcceptFindings(const TTaskFindings& Findings,
                    const std::function<bool(const TTaskFinding&)>& Answer) {
  for (const TTaskFinding& Found : Findings) {
    // Answer is called for errors as well, so that they are shown, but its result cannot save the
    // task then. The first refusal ends the loop and later findings are not put to the user.
    const bool Yes = Answer(Found);
    if (Found.Kind == mdtError || !Yes) return false;
  }
  return true;
}

int FindSourceOverlap(const TBackupTaskData& Task, const std::string& Path, bool AlsoContained,
                      int SkipIndex) {
  const int Count = static_cast<int>(Task.Dirs.size());
  for (int i = 0; i < Count; ++i) {
    // Only sdmNormal entries count as containers here, which is narrower than CheckSourcesAndDest,
    // where just sdmFiles is left out.
    if (i == SkipIndex || Task.Dirs[i].SubDirMode != sdmNormal) continue;
    if (IsPathInside(Task.Dirs[i].SPath, Path)) return i;
  }
  if (!AlsoContained) return -1;
  // This second pass runs only when no entry contains Path. With entries /a/b/c and /a and the
  // path /a/b, the first pass already returns 1, although entry 0 lies inside the path.
  for (int i = 0; i < Count; ++i) {
    if (i == SkipIndex) continue;
    if (IsPathInside(Path, Task.Dirs[i].SPath)) return i;
  }
  return -1;
}

int FindAnySourceOverlap(const TBackupTaskData& Task, const std::string& Path, int SkipIndex) {
  return FindSourceOverlap(Task, Path, true, SkipIndex);
}

bool AllSourcesOnOneDrive(const TBackupTaskData& Task, TFileSystem& SourceType) {
  // Set before the early return so that the caller gets a defined value without sources, a case
  // that counts as one drive.
  SourceType = fsNotAvail;
  if (Task.Dirs.empty()) return true;
  const TExtensionList& First = Task.Dirs[0];
  // The type is that of the first source even when the function goes on to return false.
  SourceType = GetPathFileSystem(First.SPath);
  const std::string Drive = DriveOf(CleanPath(First.SPath));
  for (size_t i = 1; i < Task.Dirs.size(); ++i) {
    const TExtensionList& Entry = Task.Dirs[i];
    if (DriveOf(CleanPath(Entry.SPath)) == Drive) continue;
    // Follows the label rule of CheckMethodSources: equal labels match across mount points, empty
    // ones do not.
    if (!First.VName.empty() && SameText(First.VName, Entry.VName)) continue;
    return false;
  }
  return true;
}

std::string GetCommonSourceVolume(const TBackupTaskData& Task) {
  if (Task.Dirs.empty()) return {};
  const std::string Drive = DriveOf(CleanPath(Task.Dirs.front().SPath));
  for (const TExtensionList& Entry : Task.Dirs) {
    // Labels do not help here, unlike in AllSourcesOnOneDrive: two mount points with the same
    // label still give an empty result.
    if (DriveOf(CleanPath(Entry.SPath)) != Drive) return {};
  }
  std::string Label;
  if (!GetVolumeLabel(Drive, Label)) return {};
  return Label;
}
