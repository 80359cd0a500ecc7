#pragma once
// The mount points runs have found inside the folders they back up or
// compare with. A disk that is not mounted leaves an empty folder where it
// was mounted (or none, when the desktop removed it), and only this record
// tells that folder from one a user emptied or deleted: a synchronisation
// that took it for the source would delete the whole backup of the disk.
//
// The record is kept twice and read as the union of both: as
// "$MountPoints.zvu" in the destination's base folder, so that every run and
// every account that writes that backup sees it, and in the running
// account's own state ($XDG_STATE_HOME/Zembra6/mount-points), so that a
// record deleted by hand beside the backup, or one this account may not
// write, takes no disk off the guard. Records never lose a path; a disk
// given up for good is told by deleting its copies from the backup.
// Their text: the line "# Zembra mount points", one absolute path a line
// (blanks, line breaks and backslashes escaped as in the mount table), and
// the line "# end"; a file that is not whole in that form is damaged. A
// damaged copy is as good as a lost one while the other copy reads whole:
// the run goes on with that one, keeps the damaged text aside in the
// account's state for inspection and writes the copy again. With no whole
// copy the record cannot be read, and then guards what a complete one
// would. Earlier versions wrote the account's record as the bare lines,
// which still reads. A path the reader would not give back as it stands
// (not absolute, "/" itself, a NUL in it) is never written.
// Writers take turns by a lock on the record file itself, never waited for
// long: a folder shared with other accounts lets any of them take it.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kMountRecordName = "$MountPoints.zvu";

// Absolute mount points, in path order.
using TMountPoints = std::set<std::string>;

// The text of a record holding Points, and the points of such a text
// (false for any text that is not a whole record). What the reader gives
// back is what the writer was given, for every path IsRecordablePath takes;
// the writer leaves out any other.
std::string MountRecordText(const TMountPoints& Points);
bool ParseMountRecord(std::string_view Text, TMountPoints& Points);
// An absolute path other than "/" without a NUL byte.
bool IsRecordablePath(std::string_view Path);

// The running account's record.
std::string AccountMountRecordFile();
// A record whose text is not whole reads as this error.
uint32_t DamagedMountRecordError();

// A copy of the record that is there but not whole.
struct TDamagedMountRecord {
  std::string File;
  std::string Text;     // what it holds
  bool Own = false;     // the account's record, else one beside the backup
  bool Remote = false;  // on a server: its run writes it again
};

// What a run knows of the disks once mounted inside its sources.
struct TMountRecordRead {
  TMountPoints Points;  // both records together: what the guard judges by
  TMountPoints Beside;  // the record beside the backup
  TMountPoints Own;     // the running account's record
  uint32_t Error = 0;   // a record is there and cannot be read: it guards all
  std::string File;     // the record beside the backup, or the one that failed
  bool WholeBeside = false;  // a record beside the backup was read whole
  bool WholeOwn = false;     // the account's record was read whole
  // Damaged copies the run goes on without (Error 0), or that made Error.
  std::vector<TDamagedMountRecord> Damaged;
};

// Reads the record in folder Dir (none there, or Dir missing, is no error)
// and the account's record. A record that is a folder, a link or not
// readable is an Error; so is a damaged one unless the other copy is whole.
TMountRecordRead ReadMountRecord(const std::string& Dir);
// Adds the record in folder Dir to what Read holds beside the backup.
void ReadBesideMountRecord(TMountRecordRead& Read, const std::string& Dir);
// Adds the text of the record File read beside the backup from a server.
void TakeRemoteMountRecord(TMountRecordRead& Read, std::string_view Text, const std::string& File);
// Adds the account's record to Read, once what lies beside the backup is
// read, and judges the damaged copies: a damaged copy whose other copy is
// not whole (damaged too, or not there) is the Error.
void ReadAccountMountRecord(TMountRecordRead& Read);

// What became of a damaged copy the run went on without.
struct THealedMountRecord {
  std::string File;
  std::string Aside;       // where its text is kept; empty when it could not be kept
  bool Rewritten = false;  // written again from what the run knows
  bool Own = false;
  uint32_t Error = 0;      // why it could not be written again
};

// Keeps each damaged copy of Read (when Read.Error is 0) aside in the
// account's state and writes it again (unless not Write: then each is only
// told): a local copy here, one on a server through RewriteRemote (none: it
// is left to the backup's run). A copy
// beside the backup is written again empty (the run then records what lies
// below each of its sources), the account's with what lies beside the
// backup; another run's points added meanwhile stay.
std::vector<THealedMountRecord> HealMountRecords(
    TMountRecordRead& Read, bool Write, const std::function<uint32_t(const std::string& File)>& RewriteRemote,
    const std::function<bool()>& Stopped);

// Adds Points to the record in Dir, or to the account's record (its folder
// made when missing), keeping what is recorded there (also what another run
// adds at the same time): 0 or the system error. A record that cannot be
// read is not replaced; a path IsRecordablePath refuses is
// ERROR_INVALID_PARAMETER, and nothing is written. Another writer's lock is waited for a few seconds
// at most, and no longer once Stopped says so.
uint32_t AddToMountRecord(const std::string& Dir, const TMountPoints& Points,
                          const std::function<bool()>& Stopped = {});
uint32_t AddToAccountMountRecord(const TMountPoints& Points,
                                 const std::function<bool()>& Stopped = {});

// What writing both records for one source came to: 0 or the error of
// each; a record with nothing to add is 0.
struct TMountRecordWrite {
  uint32_t Own = 0;
  uint32_t Beside = 0;
};

// Adds what MountPointsToRecord gives for the source RealRoot to the
// account's record and, through WriteBeside (the local record or a
// server's; none when empty), to the record beside the backup; Record
// takes what each now holds.
TMountRecordWrite RecordMountPoints(TMountRecordRead& Record, const std::string& RealRoot,
                                    const std::function<uint32_t(const TMountPoints&)>& WriteBeside,
                                    const std::function<bool()>& Stopped);

// The mount points strictly below Root (its links resolved) in the mount
// table now.
TMountPoints MountPointsBelow(const std::string& Root);

// What a run that reads the source RealRoot (links resolved) adds to the
// record that holds Known: the mount points below RealRoot now and those
// either record of Record holds below it, as far as Known lacks them.
TMountPoints MountPointsToRecord(const TMountRecordRead& Record, const TMountPoints& Known,
                                 const std::string& RealRoot);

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
