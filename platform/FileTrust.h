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
  OtherOwner,       // it belongs to another account than this one or root
  AllMayWrite,      // every account may write to it
  GroupMayWrite,    // a group with another member may write to it
  AccountMayWrite,  // an access list entry lets another account write to it
};

// Which entry on the way to the file is at fault.
enum class TTrustEntry { File, Folder, Link };

struct TFileTrust {
  TTrustFault Fault = TTrustFault::None;
  TTrustEntry Entry = TTrustEntry::File;
  // The entry at fault: the file, a folder above it, or a link on the way.
  std::string Path;
  uid_t Owner = 0;
  gid_t Group = 0;
  // The account an access list entry lets write (AccountMayWrite).
  uid_t Writer = 0;
  // The write was granted by an access list entry, not by the mode.
  bool ByAcl = false;
  // The entry lies on a file system whose permissions come from its mount
  // options (vfat, exFAT): chmod changes nothing there.
  bool MountModes = false;
};

// A file opened once for reading and judged on that descriptor: what is
// read from Fd is what was judged, whatever its name leads to meanwhile.
struct TTrustedFile {
  TFsFd Fd;
  // The folder that holds it (O_PATH), and its entry there: a write-back
  // goes into that folder and replaces that entry only while it is still
  // this file.
  TFsFd Folder;
  std::string Name;
  // Its path with every link, "." and ".." resolved.
  std::string RealPath;
  TFsStat Stat;
};

// Opens the file at Path for the effective account of this process and
// judges it. No link is ever followed by the system: each link on the way
// is read and followed here, and must belong to this account or root (a
// link of another account could be turned to another file at any time).
// Every folder a name is looked up in is judged as sshd's StrictModes
// judges folders: this account's or root's, and writable by no other
// account unless sticky. The file itself must belong to this account or
// root and be writable by no other account, by mode or by access list.
// Returns 0 with Trust.Fault set (and File open only when it is None), or
// the error that kept the file from being opened; an error leaves Trust
// untouched. A file that is not there (ERROR_FILE_NOT_FOUND) in a folder
// that passed leaves File with that folder and its name only, for a
// writer to make it there (WriteBackTrustedFile). Anything but a regular file is refused
// with ERROR_INVALID_FUNCTION, without waiting on a fifo.
uint32_t OpenTrustedFile(const std::string& Path, TTrustedFile& File, TFileTrust& Trust);
// OpenTrustedFile judging as the account Account would: its files or
// root's, on a way no account but it may change. For root reading what
// another account keeps for itself; the caller decides whose it must be.
uint32_t OpenTrustedFileAs(const std::string& Path, uid_t Account, TTrustedFile& File,
                           TFileTrust& Trust);

// The way to a folder a run writes into or deletes in (a backup's
// destination, a restore target, a cleanup location): where it leads and
// what other accounts can do to it.
struct TFolderWay {
  // The folder is there (else the way to the part of it that is).
  bool Exists = false;
  // A folder on the way lets another account rename or replace its entries
  // (writable by it and not sticky, or its own): the path may lead
  // elsewhere at any moment, and only the folder held open is the one judged.
  bool Exposed = false;
  // The folder (O_PATH), when it is there and nothing is at fault.
  TFsFd Folder;
  // Its path with every link, "." and ".." resolved.
  std::string RealPath;
};

// Walks to the folder at Path as OpenTrustedFile walks to a file: each link
// on the way must belong to this account or root, and so must the folder
// itself (Trust.Entry File stands for the folder); a folder on the way that
// another account may change only makes the way Exposed. A way that ends
// in a missing name is judged up to there. 0 with Trust set, or the error
// that ended the walk (ERROR_DIRECTORY where a file is in the way). With
// AnyOwner (a folder a run only reads to decide: a synchronisation source,
// a comparison folder) the folder itself may be another account's; the
// links on its way may not.
uint32_t JudgeFolderWay(const std::string& Path, TFolderWay& Way, TFileTrust& Trust,
                        bool AnyOwner = false);

// Called, when set, on a walk between the look at a folder's name and its
// open: tests turn the way there, as another account may at any moment.
extern void (*FolderWayBetweenLookAndOpen)(int Folder, const char* Name);

// OpenTrustedFile without keeping the file open.
uint32_t CheckFileTrust(const std::string& Path, TFileTrust& Trust);

// Judges only the open file Fd (owner, mode, access list), for records and
// notes the program finds in folders others may write to: what it reads
// from Fd is what was judged.
uint32_t CheckOpenFileTrust(int Fd, TFileTrust& Trust);

// The whole content of the open file Fd, read from its start.
uint32_t ReadTrustedFile(const TTrustedFile& File, std::string& Bytes);

// Replaces File with Bytes: a new file under a hidden name in File's
// folder, with File's mode and owner, complete and on the medium, then put
// in place of File's entry, but only while that entry is still the file
// that was opened. Another file at the name (moved there since the read)
// is left as it is and the write refused with ERROR_FILE_INVALID; the
// name is never read again. A File that was not there (its folder and name
// only) is made, private to its owner, only while nothing has the name.
// Now, when given, receives the file written, for a later write into it.
uint32_t WriteBackTrustedFile(const TTrustedFile& File, const std::string& Bytes,
                              TTrustedFile* Now = nullptr);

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
