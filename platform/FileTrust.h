#pragma once
// Files that steer what a run of this account does (task files, settings
// files, group files) and files at names the program knows (its logs, a
// lock beside a profile) can be put in place by another account wherever a
// folder is shared. Such a file is trusted only as cron and sshd trust
// theirs: it belongs to this account or to root, and no other account can
// change it. A group that only the owner belongs to (the private group of
// each user, which a umask of 002 makes writable) is no other account.
// Every call returns 0 or a Windows-numbered system error (SysErrors.h).
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

// Why a file is not trusted.
enum class TTrustFault {
  None,
  OtherOwner,      // it belongs to another account than this one or root
  AllMayWrite,     // every account may write to it
  GroupMayWrite,   // a group with another member may write to it
};

struct TFileTrust {
  TTrustFault Fault = TTrustFault::None;
  // The entry at fault: the file, or the link that leads to it.
  std::string Path;
  uid_t Owner = 0;
  gid_t Group = 0;
};

// Judges the file at Path for the effective account of this process. A link
// at Path is followed, and must itself belong to this account or root: a
// link of another account could be turned to another file at any time.
// An error (the file is not there) leaves Trust untouched; the caller reports
// a missing file as it always does.
uint32_t CheckFileTrust(const std::string& Path, TFileTrust& Trust);

// Whether an account other than Owner belongs to Group: named among its
// members, or having it as its own group.
bool GroupHasOtherMember(gid_t Group, uid_t Owner);

// The name of an account or group for a message; the number when it has none.
std::string AccountName(uid_t Uid);
std::string GroupName(gid_t Gid);

// Opens a file at a name the program knows (Flags as for open(2), with
// O_CREAT and Mode for a file it may create) without following a link at
// that name and without waiting on a fifo or device someone put there:
// anything but a regular file is refused with ERROR_INVALID_FUNCTION. The
// descriptor is set back to blocking before it is returned.
uint32_t FsOpenPlainFile(const std::string& Path, int Flags, mode_t Mode, TFsFd& Fd);
