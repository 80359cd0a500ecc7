#pragma once
// Volume paths, backup destinations and the placeholders of log-file names
// and destination paths.
//
// A removable medium is mounted wherever the desktop puts it, so a
// destination can name it by its label instead: ":LABEL:/rest" (a ":" in
// the label written doubled) is the folder "rest" on the mounted file system
// with that label. When several mounted file systems carry the label, the
// first in the mount table wins.
#include <string>

#include "core/ZvSettings.h"

// ---- Volume paths and drive mappings ----

// 2 for an empty Path; 0 when Path is no volume path (Path unchanged); for a
// volume path whose medium is mounted: 1, Path resolved and Label the
// label. When the medium is missing and Ask is set, the user is asked to
// insert it (Retry / Cancel) and the search repeats after Retry; a medium
// that stays missing gives 2 with Path unchanged. Label is emptied first.
int CheckVolumePresent(std::string& Path, std::string& Label, bool Ask);
// Path resolved; Path itself when it is no volume path or its medium is missing.
std::string ResolveVolumePath(const std::string& Path, bool Ask);
// A volume path whose medium is mounted, or any other non-empty path.
bool IsVolumePathAvailable(const std::string& Path);
// The volume form of Path: a volume path is resolved (asking for a missing
// medium); a path on a local or removable drive with a label becomes
// ":LABEL:" + the path below the mount point. Otherwise an error box and an
// empty result.
std::string MakeVolumePath(const std::string& Path);
// ":LABEL:" + Path below its mount point, when Label is not empty and Path
// lies on a local or removable drive; else Path.
std::string SetPathVolumeLabel(const std::string& Path, const std::string& Label);
// The part of Path (a folder stored with the label of its medium) below the
// mount point the medium had then, for the medium now mounted at Drive. On
// its old mount point that is plain; a medium mounted elsewhere since (its
// old mount point gone or an empty folder) is searched for the folder: below
// a folder of Path named like the label (where desktops mount a disk), else
// the longest tail of Path that is a folder on the medium. Never the medium
// as a whole by guess: when nothing fits, the part below Path's drive, which
// the run then reports as not found.
std::string PathBelowMovedMedium(const std::string& Path, const std::string& Drive,
                                 const std::string& Label);
// Map is "<mount point>=<new root>": a Path on that mount point gets the new
// root in place of the mount point. An empty map or new root, or a path on
// another drive, leaves Path unchanged.
std::string MapPathDrive(const std::string& Path, const std::string& Map);

// ---- Destinations ----

// The kind of file system that holds Path (a volume path by its label).
TFileSystem GetPathFileSystem(const std::string& Path);
// "n/a", "NTFS", "exFAT", "LTFS", "Remote", "ReFS", "BTRFS",
// "CryptomatorFS", "Ext4", "FAT/FAT32".
std::string FileSystemName(TFileSystem Kind);
// The status line of a backup destination; State 0 local or removable,
// 1 network, 2 not available.
std::string GetDestinationStatus(const std::string& Dest, int& State);
std::string DestinationStatusText(const std::string& Dest);
// Makes a destination usable and tells whether it is: a volume path is
// resolved into Path (asking for the medium unless Quiet), a network path
// is reconnected once when it does not answer, a removable drive needs its
// medium. A share must already be mounted: there is nothing to log on to,
// so no password is asked for.
bool ConnectDestination(const std::string& Title, const std::string& UserName,
                        const std::string& Password, std::string& Path, bool Quiet);
bool CheckDestination(const std::string& Title, std::string& Path, bool Quiet);
// Removable drive, or nothing reachable mounted there.
bool IsRemovableDrivePath(const std::string& Path);
// Empty when a run may write to or delete in Path; otherwise the error text
// that names the disk that is not there (AbsentMediumFolder): a run makes no
// folder for it on the disk below. A volume path whose label no mounted
// disk carries names that label.
std::string AbsentMediumText(const std::string& Path);
// Whether a label stored with the source Path may still find its disk: a
// volume path, a removable drive, or a disk that is away. A mount point
// fstab records belongs to the disk its entries name: away, it is that
// disk's place, and the label leads to another disk only when every entry
// names that disk (by "LABEL=" or by the "UUID=" of the disk of that label
// mounted now). Anywhere else the path is the source itself.
bool MayFollowVolumeLabel(const std::string& Path, const std::string& Label);
// Whether Device, as an fstab entry names it, is the file system labelled
// Label: "LABEL=" that label (quoted or not, or its /dev/disk/by-label
// form), or "UUID=" the UUID of a disk of that label mounted now.
bool FstabDeviceNamesLabel(const std::string& Device, const std::string& Label);

// ---- Per-drive folders ----

// "Lw?" for a German user interface, else "Drv?".
std::string GetDriveFolderTemplate();
// The folder, with "/", for the sources of one drive: Template with every
// "?" replaced by the drive's name (Template + name without "?"). The name
// is the file system's label, or, without one, the mount point with its
// "/" turned into "_" ("root" for "/"); for a volume form ":LABEL:" the
// label. Characters a file name cannot hold become "_". A relative Drive
// is returned as it is, with "/".
std::string MakeDriveFolderName(const std::string& Template, const std::string& Drive);
// The drive name that MakeDriveFolderName put into FolderName at the "?" of
// Template; empty when Template has no "?" or FolderName is too short.
std::string DriveLetterFromFolder(const std::string& FolderName, const std::string& Template);
// The destination folder of a source folder for a destination method: 1 and
// 7 the path below the drive, 2 nothing, 3 the last folder name, the other
// methods the per-drive folder and the path below the drive.
std::string MakeDestinationPath(int Mode, const std::string& DriveTemplate,
                                const std::string& Dest, const std::string& Source);

// ---- Names at a destination ----

std::string DefaultZipName();
// With Check, the time-stamp file, the shadow-copy document and the record
// of mount points inside the sources, in any case.
bool IsControlFileName(bool Check, const std::string& Name);
// A control file of a folder of a backup: the record of mount points is one
// only at the backup's base (Top); below it that name is a user's file.
bool IsControlFileIn(bool Top, const std::string& Name);
// Link placeholder files: extension "zvlink" in any case.
bool IsLinkFileName(const std::string& Name);

// ---- Placeholders ----

// Text with the log-name placeholders (LogNamePlaceholders) replaced, in any
// case: date, time, "%yaw%" (the ISO week with the year it belongs to),
// "%yam%", year, user, computer, "%dest%" (Dest), "%drive%" (its mount
// point) and "%volume%" (its label).
std::string ExpandDestinationPlaceholders(const std::string& Text, const std::string& Dest);
// The same at the local time Now.
std::string ExpandDestinationPlaceholders(const std::string& Text, const std::string& Dest,
                                          TDateTime Now);
// "%volume%" replaced by Volume, each "%evar(NAME)%" by the value of the
// environment variable NAME (left as written when unset or empty), then the
// date, time and counter placeholders with the start-up locale formats.
std::string ExpandVolumeAndEnvPlaceholders(const std::string& Text, const std::string& Volume,
                                           int Counter);
// Each "%NAME%" of a set, non-empty environment variable replaced; others,
// and a "%" without its closing "%", stay as written.
std::string ExpandPercentEnvVars(const std::string& Text);
