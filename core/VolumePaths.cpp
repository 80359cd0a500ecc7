/*
 * Turns paths that name a disk by its label into paths below its present mount point and back, and
 * builds on that to judge destinations, name per-drive folders and fill placeholders.
 * CheckVolumePresent is the hub: it tells plain paths (0), resolved ones (1) and absent media (2)
 * apart, and its callers branch on that number. A drive is a mount point here; DriveOf finds it,
 * and PathBelowDrive and JoinRoot split and rejoin paths around it. The functions keep no state of
 * their own between calls, so mounting or removing a disk can change the next answer.
 */
#include "core/VolumePaths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/Languages.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/WinDevUtils.h"
#include "core/WinNet.h"
#include "platform/MediumPresence.h"
#include "platform/CopyKeys.h"
#include "platform/MountRecord.h"

namespace {

// The mount roots are installed before the split, so that the drive of "/media/usb/a" is its mount
// point "/media/usb" when a disk is mounted there.
std::string DriveOf(const std::string& Path) {
  InstallMountDriveRoots();
  return ExtractFileDrive(Path);
}

// Path after its drive, beginning with "/" (empty when Path is the drive).
std::string PathBelowDrive(const std::string& Path, const std::string& Drive) {
  // For "/" the whole path is kept: cutting one character off "/home/a" would leave "home/a"
  // without its leading "/". On "/mnt/d" the path "/mnt/d/x" gives "/x".
  return Drive == "/" ? Path : Path.substr(Drive.size());
}

// A new root and the part below the old one, without a doubled "/".
std::string JoinRoot(const std::string& Root, const std::string& Below) {
  // Below brings its own "/", so the root gives up a trailing one. A bare "/" is the exception:
  // "/" and "/x" must give "/x", not "//x".
  const std::string root = RemovePathDelimiter(Root);
  if (root == "/") return Below.empty() ? root : Below;
  return root + Below;
}

std::string VolumePrefix(const std::string& Label) {
  // A ":" inside the label is doubled so that it cannot be taken for the one that ends the label:
  // "A:B" becomes ":A::B:".
  return ':' + ReplaceAllText(Label, ":", "::") + ":";
}

std::string SpaceText(const std::string& Root) {
  return " (" + SizeToText(false, GetDiskFreeBytes(Root)) + " " + _("free of") + " " +
         SizeToText(false, GetDiskTotalBytes(Root)) + ")";
}

std::string CurrentFolder() {
  // With an error code the call reports a deleted or unreadable current folder here instead of
  // throwing; "/" then stands in.
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  return error ? std::string("/") : folder;
}

// The name of a drive in its per-drive folder.
std::string DriveName(const std::string& Drive) {
  // A label written in the path comes first, so a volume form gets its name without its disk being
  // mounted. Next comes the label of the mounted file system, even for "/", and last the mount
  // point: "/mnt/usb" gives "mnt_usb".
  std::string label, rest;
  if (SplitVolumePath(Drive, label, rest)) return label;
  const std::string point = DriveOf(Drive);
  std::string name;
  if (GetVolumeLabel(point, name) && !name.empty()) return name;
  if (point == "/") return "root";
  return ReplaceChar(point.substr(1), U'/', U'_');
}

// Makes one pass from left to right. Values go straight to the result and are not searched again,
// so a value that itself holds "%evar(X)%" stays as it is and cannot make the loop endless. The
// variable done marks the end of the input already copied.
std::string ExpandEvarTokens(const std::string& Text) {
  static constexpr std::string_view kStart = "%evar(";
  static constexpr std::string_view kEnd = ")%";
  std::string result;
  size_t done = 0;
  for (size_t pos = FindAsciiNoCase(Text, kStart); pos != std::string::npos;
       pos = FindAsciiNoCase(Text, kStart, done)) {
    const size_t close = Text.find(kEnd, pos + kStart.size());
    // An opening without its ")%" ends the search; the append after the loop copies it and the
    // rest unchanged.
    if (close == std::string::npos) break;
    const std::string name = Text.substr(pos + kStart.size(), close - pos - kStart.size());
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    result.append(Text, done, pos - done);
    if (value && *value) {
      result += value;
    } else {
      result.append(Text, pos, close + kEnd.size() - pos);
    }
    done = close + kEnd.size();
  }
  result.append(Text, done, std::string::npos);
  return result;
}

std::string VolumeOfDest(const std::string& Dest) {
  std::string path = Dest;
  std::string label;
  // Ask is false, so filling in a name never stops to ask for a disk. A plain path (0) goes on to
  // the label of the file system it lies on.
  switch (CheckVolumePresent(path, label, false)) {
    case 1:
      return label;
    case 2:
      return {};
    default:
      break;
  }
  if (!IsLocalOrRemovablePath(Dest) || !GetVolumeLabel(Dest, label)) return {};
  return label;
}

}  // namespace

// ---- Volume paths and drive mappings ----

int CheckVolumePresent(std::string& Path, std::string& Label, bool Ask) {
  Label.clear();
  if (Path.empty()) return 2;
  std::string label, rest;
  if (!SplitVolumePath(Path, label, rest)) return 0;
  // Without Ask there is one lookup. With it the loop ends only when the label is found or the
  // user cancels. Path and Label are written just before the return of 1, so a caller still has
  // the path it passed in after a 2.
  for (;;) {
    const std::string root = FindDriveByLabel(label, 0);
    if (!root.empty()) {
      Path = root + rest;
      Label = label;
      return 1;
    }
    if (!Ask) return 2;
    const std::string question = SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"),
                                            {QuoteIfNeeded(label, "")});
    if (!ConfirmRetryDialog(question)) return 2;
  }
}

std::string ResolveVolumePath(const std::string& Path, bool Ask) {
  std::string path = Path;
  std::string label;
  return CheckVolumePresent(path, label, Ask) == 1 ? path : Path;
}

bool IsVolumePathAvailable(const std::string& Path) {
  std::string path = Path;
  std::string label;
  // A plain path gives 0 and passes without a look at the disk, so true does not prove that the
  // folder exists.
  return CheckVolumePresent(path, label, false) != 2;
}

std::string MakeVolumePath(const std::string& Path) {
  std::string path = Path;
  std::string label;
  switch (CheckVolumePresent(path, label, true)) {
    case 1:
      return path;
    // The user has already been asked for the medium and declined, so no error box follows; that
    // box is for plain paths without a usable label.
    case 2:
      return {};
    default:
      break;
  }
  if (IsLocalOrRemovablePath(Path) && GetVolumeLabel(Path, label) && !label.empty()) {
    return SetPathVolumeLabel(Path, label);
  }
  ErrorDialogAt(kDefaultDialogPos, _("No volume name available for ") + DriveOf(Path),
                dmActiveForm);
  return {};
}

std::string SetPathVolumeLabel(const std::string& Path, const std::string& Label) {
  if (Label.empty() || !IsLocalOrRemovablePath(Path)) return Path;
  // With the label "DISK" and a disk at "/media/usb", "/media/usb/a/b" becomes ":DISK:/a/b".
  return VolumePrefix(Label) + PathBelowDrive(Path, DriveOf(Path));
}

// Builds a list of possible tails, likeliest first, and returns the first that is a folder on the
// medium. Say "/media/user/DISK/docs" was stored, its old mount point is gone so that its drive is
// now "/", and the label is "DISK": "docs" is tried first, then the whole part below "/", then
// "user/DISK/docs", "DISK/docs" and "docs".
std::string PathBelowMovedMedium(const std::string& Path, const std::string& Drive,
                                 const std::string& Label) {
  const std::string Old = ExtractFileDrive(Path);
  const std::string Below = MakeRelativePath(Old, Path);
  if (DirsEqual(Old, Drive)) return Below;
  // Splitting into Parts loses a final "/", so it is remembered here and Tail puts it back on
  // every tail that is not empty.
  const bool Trailing = !Below.empty() && Below.back() == kPathDelimiter;
  std::vector<std::string> Parts;
  for (size_t Start = 0; Start < Below.size();) {
    size_t End = Below.find(kPathDelimiter, Start);
    if (End == std::string::npos) End = Below.size();
    // Empty pieces are skipped, so "a//b" gives the parts "a" and "b".
    if (End > Start) Parts.push_back(Below.substr(Start, End - Start));
    Start = End + 1;
  }
  auto Tail = [&](size_t From) {
    std::string Text;
    for (size_t I = From; I < Parts.size(); ++I) Text += (Text.empty() ? "" : "/") + Parts[I];
    return Trailing && !Text.empty() ? Text + '/' : Text;
  };
  auto OnMedium = [&](const std::string& Rest) {
    return DirectoryExists(AddPathDelimiter(Drive) + Rest, true);
  };
  std::vector<std::string> Candidates;
  // The search runs from the end, so the deepest folder named like the label counts. When that is
  // the last part, the path was the mount point itself: the tail is empty and the test is made on
  // Drive.
  for (size_t I = Parts.size(); I-- > 0;) {
    if (!Label.empty() && SameText(Parts[I], Label)) {
      Candidates.push_back(Tail(I + 1));
      break;
    }
  }
  Candidates.push_back(Below);
  for (size_t I = 1; I < Parts.size(); ++I) Candidates.push_back(Tail(I));
  for (const std::string& Rest : Candidates)
    if (OnMedium(Rest)) return Rest;
  return Below;
}

std::string MapPathDrive(const std::string& Path, const std::string& Map) {
  // The first "=" divides the map, so the new root may contain one but the mount point may not.
  const size_t equals = Map.find('=');
  if (equals == std::string::npos) return Path;
  const std::string from = RemovePathDelimiter(Map.substr(0, equals));
  const std::string to = Map.substr(equals + 1);
  if (from.empty() || to.empty()) return Path;
  const std::string drive = DriveOf(Path);
  if (drive != from) return Path;
  // Only the leading mount point is swapped: the same text further down is
  // an ordinary folder name.
  return JoinRoot(to, PathBelowDrive(Path, drive));
}

// ---- Destinations ----

TFileSystem GetPathFileSystem(const std::string& Path) {
  std::string path = Path;
  std::string label, rest;
  // A label that no mounted disk carries leaves path empty, which the next line reports as not
  // available.
  if (SplitVolumePath(Path, label, rest)) path = FindDriveByLabel(label, 0);
  if (path.empty()) return fsNotAvail;
  // The drive kind is asked before the name, so a network share is fsRemote whatever file system
  // name it would report.
  switch (GetPathDriveKind(path)) {
    case dkNetwork:
      return fsRemote;
    case dkNotAvailable:
      return fsNotAvail;
    default:
      break;
  }
  const std::string name = GetRootFileSystemName(path);
  if (SameText(name, "NTFS")) return fsNtfs;
  if (SameText(name, "exFAT")) return fsExtFat;
  if (SameText(name, "CryptomatorFS")) return fsCryptomat;
  if (SameText(name, "ext4")) return fsExt4;
  if (SameText(name, "ReFS")) return fsReFS;
  if (SameText(name, "BTRFS")) return fsBTRFS;
  // A local file system that gives no name counts as LTFS, while a name not listed above, such as
  // "xfs", falls through to fsFat.
  if (name.empty() || SameText(name, "LTFS")) return fsLtfs;
  return fsFat;
}

std::string FileSystemName(TFileSystem Kind) {
  switch (Kind) {
    case fsNotAvail:
      return "n/a";
    case fsNtfs:
      return "NTFS";
    case fsExtFat:
      return "exFAT";
    case fsLtfs:
      return "LTFS";
    case fsRemote:
      return "Remote";
    case fsReFS:
      return "ReFS";
    case fsBTRFS:
      return "BTRFS";
    case fsCryptomat:
      return "CryptomatorFS";
    case fsExt4:
      return "Ext4";
    default:
      return "FAT/FAT32";
  }
}

std::string GetDestinationStatus(const std::string& Dest, int& State) {
  std::string path = Dest;
  std::string label;
  const int present = CheckVolumePresent(path, label, false);
  if (present == 2) {
    State = 2;
    return _("Backup destination not available");
  }
  // A label found among the mounted file systems is reported as local at once, with its mount
  // point in the text; the drive kind is not asked.
  if (present == 1) {
    const std::string drive = DriveOf(path);
    State = 0;
    return _("Backup destination on a local file system") + std::string(" ") + drive + SpaceText(drive);
  }
  int kind = GetPathDriveKind(Dest);
  if (kind == dkNotAvailable) {
    // One reconnect is tried and the kind is read again whatever the call returned, so the tests
    // below judge the state after the attempt.
    ReconnectNetworkPath(Dest);
    kind = GetPathDriveKind(Dest);
  }
  if (kind == dkNetwork) {
    State = 1;
    return _("Backup destination on server");
  }
  if (kind == dkNotAvailable) {
    State = 2;
    return _("Backup destination not available");
  }
  // A relative destination has no drive, so its free space is measured at the current folder.
  const std::string root = kind == dkNoDrive ? CurrentFolder() : AddPathDelimiter(DriveOf(Dest));
  State = 0;
  return _("Backup destination on a local file system") + SpaceText(root);
}

std::string DestinationStatusText(const std::string& Dest) {
  int state = 0;
  return GetDestinationStatus(Dest, state);
}

bool ConnectDestination(const std::string& /*Title*/, const std::string& UserName,
                        const std::string& Password, std::string& Path, bool Quiet) {
  std::string label;
  // This resolves Path in place, so the checks below and the caller work with the mounted folder.
  // Quiet turns the question for the medium off.
  if (CheckVolumePresent(Path, label, !Quiet) == 2) return false;
  int kind = GetPathDriveKind(Path);
  if (kind == dkNotAvailable && ReconnectNetworkPath(Path)) kind = GetPathDriveKind(Path);
  switch (kind) {
    case dkNotAvailable:
      return false;
    case dkRemovable:
      // Reading the label serves as the test for a medium in the drive; the label itself is not
      // used.
      return GetVolumeLabel(Path, label);
    case dkNetwork: {
      TUserAccount account;
      SetUserAccount(UserName, Password, account);
      return ConnectNetworkPath(Path, CurrentUser, account, true, !Quiet) == 0;
    }
    default:
      return true;
  }
}

bool CheckDestination(const std::string& Title, std::string& Path, bool Quiet) {
  return ConnectDestination(Title, "", "", Path, Quiet);
}

bool IsRemovableDrivePath(const std::string& Path) {
  const int type = GetPathDriveType(Path);
  return type == DRIVE_REMOVABLE || type == DRIVE_NO_ROOT_DIR;
}

std::string AbsentMediumText(const std::string& Path) {
  // A disk named by its label is there when a file system with that label
  // is mounted; the label is what the user can look for on the disk.
  std::string Label, Rest;
  if (SplitVolumePath(Path, Label, Rest)) {
    if (!FindDriveByLabel(Label, 0).empty()) return {};
    return SafeFormat(_("Directory \"%s\" not available: connect the disk labelled \"%s\""),
                      {Path, Label});
  }
  const std::string Folder = AbsentMediumFolder(Path);
  if (Folder.empty()) return {};
  return SafeFormat(_("Directory \"%s\" not available: connect the disk that is mounted at "
                      "\"%s\""),
                    {Path, Folder});
}

namespace {

// The value of a device named as Key ("LABEL=" or "UUID=") or by its udev
// link below Folder ("/dev/disk/by-label/"), with quotes and the escapes
// of those links taken off; false when Device names it otherwise.
bool DeviceNamedBy(const std::string& Device, const std::string& Key, const std::string& Folder,
                   std::string& Value) {
  if (Device.rfind(Key, 0) == 0) {
    Value = Device.substr(Key.size());
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
      Value = Value.substr(1, Value.size() - 2);
    return true;
  }
  if (Device.rfind(Folder, 0) != 0) return false;
  Value.clear();
  const std::string Link = Device.substr(Folder.size());
  for (size_t I = 0; I < Link.size(); ++I) {
    if (Link.compare(I, 2, "\\x") == 0 && I + 4 <= Link.size() &&
        std::isxdigit(static_cast<unsigned char>(Link[I + 2])) &&
        std::isxdigit(static_cast<unsigned char>(Link[I + 3]))) {
      Value += static_cast<char>(std::stoi(Link.substr(I + 2, 2), nullptr, 16));
      I += 3;
      continue;
    }
    Value += Link[I];
  }
  return true;
}

}  // namespace

bool FstabDeviceNamesLabel(const std::string& Device, const std::string& Label) {
  if (Label.empty()) return false;
  std::string Value;
  // An entry that names a label is decided by its text alone, so this works while the disk is
  // away. A UUID entry can only match through a mounted disk with that label, whose UUID is looked
  // up below.
  if (DeviceNamedBy(Device, "LABEL=", "/dev/disk/by-label/", Value))
    return !Value.empty() && SameText(Value, Label);
  if (!DeviceNamedBy(Device, "UUID=", "/dev/disk/by-uuid/", Value) || Value.empty()) return false;
  const std::string Root = FindDriveByLabel(Label, 0);
  if (Root.empty()) return false;
  const std::string Uuid = GetVolumeGuidName(RemovePathDelimiter(Root));
  return !Uuid.empty() && SameText(Uuid, "UUID=" + Value);
}

bool MayFollowVolumeLabel(const std::string& Path, const std::string& Label) {
  std::string Stored, Rest;
  if (SplitVolumePath(Path, Stored, Rest)) return true;
  const std::string Away = AbsentMediumFolder(Path);
  if (!Away.empty()) {
    const std::vector<std::string> Devices = FstabDevicesOf(Away);
    // With two entries, one naming another disk is enough for false. An empty list gives true, as
    // all_of does on an empty range, so the label may then be followed.
    return std::all_of(Devices.begin(), Devices.end(), [&Label](const std::string& Device) {
      return FstabDeviceNamesLabel(Device, Label);
    });
  }
  return IsRemovableDrivePath(Path);
}

// ---- Per-drive folders ----

std::string GetDriveFolderTemplate() { return CurrentLangCode == "de" ? "Lw?" : "Drv?"; }

std::string MakeDriveFolderName(const std::string& Template, const std::string& Drive) {
  // Only a mount point or a volume form has a drive name to put in; anything else, an empty Drive
  // included, goes back without the template.
  if (Drive.empty() || (Drive[0] != '/' && Drive[0] != ':')) return AddPathDelimiter(Drive);
  const std::string name = PathComponentValue(ReplaceInvalidFileChars(DriveName(Drive), '_'));
  if (Template.find('?') == std::string::npos) return AddPathDelimiter(Template + name);
  // For a disk labelled "DATA", "Drv?" gives "DrvDATA/"; the template "Disk", which has no "?",
  // gives "DiskDATA/" one line above.
  return AddPathDelimiter(ReplaceAllText(Template, "?", name, true));
}

std::string DriveLetterFromFolder(const std::string& FolderName, const std::string& Template) {
  const size_t mark = Template.find('?');
  if (mark == std::string::npos) return {};
  const size_t after = Template.size() - mark - 1;
  // Works by lengths alone: "Drv?" has 3 characters before the mark and 0 after it, so "DrvDATA"
  // gives "DATA" and "Drv" gives nothing. FolderName must therefore come from this template and
  // without its final "/", which would end up in the name.
  if (FolderName.size() <= mark + after) return {};
  return FolderName.substr(mark, FolderName.size() - mark - after);
}

std::string MakeDestinationPath(int Mode, const std::string& DriveTemplate,
                                const std::string& Dest, const std::string& Source) {
  const std::string drive = DriveOf(Source);
  const std::string rel = StripDrive(Source);
  const std::string dest = AddPathDelimiter(Dest);
  // For the source "/media/usb/a/b" on a disk labelled "DATA", the destination "/bak" and the
  // template "Drv?", methods 1 and 7 give "/bak/a/b" and the default gives "/bak/DrvDATA/a/b". The
  // default keeps equal paths from differently named drives apart.
  switch (Mode) {
    case 1:
    case 7:
      return dest + rel;
    case 2:
      return dest;
    case 3:
      return dest + LastDirName(rel);
    default:
      return dest + MakeDriveFolderName(DriveTemplate, drive) + rel;
  }
}

// ---- Names at a destination ----

std::string DefaultZipName() { return "ZV-Zip-%date%"; }

bool IsControlFileName(bool Check, const std::string& Name) {
  if (!Check) return false;
  // The record of the disks mounted inside the sources guards the backup
  // beside it, and the keys beside it prove its copies: they are no copies,
  // and nothing may take them for one.
  return SameText(Name, "$TimeStamp.zvu") || SameText(Name, "VssBackupDoc.xml") ||
         SameText(Name, kMountRecordName) || SameText(Name, kCopyKeyRecordName);
}

bool IsControlFileIn(bool Top, const std::string& Name) {
  // Only the mount record and the key record depend on Top; the other two names count as control
  // files in every folder.
  return IsControlFileName(true, Name) &&
         (Top || !(SameText(Name, kMountRecordName) || SameText(Name, kCopyKeyRecordName)));
}

bool IsLinkFileName(const std::string& Name) {
  return AnsiLowerCase(GetFileExtNoDot(Name)) == "zvlink";
}

// ---- Placeholders ----

std::string ExpandDestinationPlaceholders(const std::string& Text, const std::string& Dest) {
  // The clock is read once for the whole text, so date, time and week in one name belong to the
  // same moment.
  return ExpandDestinationPlaceholders(Text, Dest,
                                       FileTimeToLocalDateTimeDef(CurrentFileTime()));
}

std::string ExpandDestinationPlaceholders(const std::string& Text, const std::string& Dest,
                                          TDateTime Now) {
  // Returns a function instead of text: a date is formatted only when its placeholder occurs. The
  // lookups of user, computer and label below wait in the same way.
  const auto dated = [Now](const char* Pattern) {
    return [Now, Pattern] {
      return ExpandDateTimePlaceholders(Pattern, DefFormatSettings, 0, Now);
    };
  };
  // In the order of LogNamePlaceholders.
  const std::function<std::string()> values[LogNamePlaceholders.size()] = {
      dated("%date%"),
      dated("%time%"),
      // The year the week belongs to, so the days around New Year never
      // share a name with the first week of the year before.
      dated("%yaw%"),
      dated("%year%-%month%"),
      dated("%year%"),
      // Names from outside (the network's host name, a disk's label) stay
      // one name; the destination is a path by design.
      [] { return PathComponentValue(GetCurrentUserName()); },
      [] { return PathComponentValue(GetLocalComputerName()); },
      [&Dest] { return Dest; },
      [&Dest] { return DriveOf(Dest); },
      [&Dest] { return PathComponentValue(VolumeOfDest(Dest)); },
  };
  std::string result = Text;
  // Each placeholder is replaced in the result of the ones before it. A Dest that holds "%volume%"
  // thus has it replaced later, while a "%date%" inside a label stays, because the turn of the
  // date has passed.
  for (size_t i = 0; i < LogNamePlaceholders.size(); ++i) {
    if (FindAsciiNoCase(result, LogNamePlaceholders[i]) == std::string::npos) continue;
    result = ReplaceAllText(result, LogNamePlaceholders[i], values[i](), true);
  }
  return result;
}

std::string ExpandVolumeAndEnvPlaceholders(const std::string& Text, const std::string& Volume,
                                           int Counter) {
  // A label is whatever the disk says (255 bytes on btrfs): it never leads
  // the path out of its folder.
  const std::string text =
      ExpandEvarTokens(ReplaceAllText(Text, "%volume%", PathComponentValue(Volume), true));
  // The date pass runs last, over the values already filled in, so a "%date%" that comes from an
  // environment variable is expanded too.
  return ExpandDateTimePlaceholders(text, DefFormatSettings, Counter);
}

std::string ExpandPercentEnvVars(const std::string& Text) { return ExpandEnvVars(Text); }
