#pragma once
// The mount points runs have found inside the folders they back up or
// compare with. A disk that is not mounted leaves an empty folder where it
// was mounted, and only this record tells that folder from one a user
// emptied: a synchronisation that took it for the source would delete the
// whole backup of the disk. Kept in $XDG_STATE_HOME/Zembra6/mount-points,
// one path a line (blanks, line breaks and backslashes escaped as in the
// mount table), shared by every run of the user.
#include <cstdint>
#include <string>
#include <vector>

std::string MountRecordFile();

// Adds the mount points that lie strictly below Root (its links resolved)
// in the mount table to the record; 0 or the system error.
uint32_t RecordMountPointsBelow(const std::string& Root);

// The recorded mount points below Root (its links resolved) with nothing
// mounted on them now whose folders are there and empty: disks that are
// not there. Root itself is not looked at. In path order.
std::vector<std::string> UnmountedRecordedFolders(const std::string& Root);
