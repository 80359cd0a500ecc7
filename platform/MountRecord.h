#pragma once
// The mount points runs have found inside the folders they back up or
// compare with. A disk that is not mounted leaves an empty folder where it
// was mounted (or none, when the desktop removed it), and only this record
// tells that folder from one a user emptied or deleted: a synchronisation
// that took it for the source would delete the whole backup of the disk.
//
// The record lives beside the backup it protects, as "$MountPoints.zvu" in
// the destination's base folder, so that every run and every account that
// writes that backup sees it. Its text: the line "# Zembra mount points",
// one absolute path a line (blanks, line breaks and backslashes escaped as
// in the mount table), and the line "# end"; a file that is not whole in
// that form cannot be read, and then guards what a complete one would.
// Earlier versions kept one record per account in
// $XDG_STATE_HOME/Zembra6/mount-points (the same lines without the two
// marks); a destination without a record of its own takes that one.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kMountRecordName = "$MountPoints.zvu";

// Absolute mount points, in path order.
using TMountPoints = std::set<std::string>;

// The text of a record holding Points, and the points of such a text
// (false for any text that is not a whole record).
std::string MountRecordText(const TMountPoints& Points);
bool ParseMountRecord(std::string_view Text, TMountPoints& Points);

// The per-account record of earlier versions.
std::string LegacyMountRecordFile();
// A record whose text is not whole reads as this error.
uint32_t DamagedMountRecordError();

// What a run knows of the disks once mounted inside its sources.
struct TMountRecordRead {
  TMountPoints Points;
  uint32_t Error = 0;  // the record is there and cannot be read: it guards all
  std::string File;    // the file read (or the one that failed)
  bool Legacy = false; // Points come from the per-account record
};

// Reads the record in folder Dir. When Dir has none (or Dir is missing),
// the per-account record of earlier versions stands in for it. A record
// that is a folder, a link, not whole or not readable is an Error.
TMountRecordRead ReadMountRecord(const std::string& Dir);
// That per-account record alone (Legacy set; none at all is no error).
TMountRecordRead ReadLegacyMountRecord();

// Adds Points to the record in Dir, keeping what is recorded there (also
// what another run added meanwhile): 0 or the system error. A record that
// cannot be read is not replaced.
uint32_t AddToMountRecord(const std::string& Dir, const TMountPoints& Points);

// The mount points strictly below Root (its links resolved) in the mount
// table now.
TMountPoints MountPointsBelow(const std::string& Root);

// What a run that reads the source RealRoot (links resolved) adds to the
// record it read: the mount points below RealRoot that the record lacks;
// from a per-account record of earlier versions, also what that holds below
// RealRoot, which moves beside the backup.
TMountPoints MountPointsToRecord(const TMountRecordRead& Record, const std::string& RealRoot);

// Of Points, those strictly below Root (its links resolved) that are disks
// not there now: nothing is mounted on them and their folder is missing or
// empty but for a desktop's ".directory" file. In path order.
std::vector<std::string> AbsentDisksBelow(const TMountPoints& Points, const std::string& Root);

// Folder lists nothing but, maybe, the ".directory" file a desktop puts into
// the folder of a disk: what an unmounted disk leaves. False when it cannot
// be listed.
bool IsLeftMountFolder(const std::string& Folder);

// Path (absolute) lies strictly below Root (absolute, no trailing "/").
bool IsPathBelowRoot(const std::string& Path, const std::string& Root);
