#pragma once
// The program's own temporary files: a hidden unique name beside the file
// being written (".NAME.<12 hex digits>.tmp", never longer than a file name
// may be), created exclusively and locked with an open-file-description lock
// for as long as the writer keeps it open. Six of the digits are random, the
// other six a proof that this account's program made the name
// (platform/OwnNames.h): a name of that form without it is a user's file.
// A later run can therefore tell a leftover of a killed run of its own
// (proven, and nobody holds its lock) from a user's file and from a living
// write of another run, and removes only the former.
// Every call returns 0 or a Windows-numbered system error (SysErrors.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The longest file name Linux file systems take (NAME_MAX).
inline constexpr size_t kMaxFileNameBytes = 255;

// prefix + "." + 6 hex digits of unique and 6 of the proof + ".tmp"; prefix
// is cut (at a character boundary) so the whole stays within
// kMaxFileNameBytes. The one maker of the program's temporary names.
std::string TempFileName(const std::string& prefix, uint64_t unique);
// A fresh random value for TempFileName.
uint64_t TempUniqueValue();

// The parts of a name laid out as TempFileName lays its names out: Prefix
// (one byte at least) + "." + 6 hex digits of Random + 6 of Proof + Ext,
// where Ext is ".tmp" for the temporary itself and "." and three more bytes
// for the names made from one (".set", ".z01"). The split proves nothing.
struct TTempNameParts {
  std::string Prefix;
  std::string Random;
  std::string Proof;
  std::string Ext;
  // The name a hidden temporary was made for: Prefix without its leading
  // dot; empty when there is nothing after the dot or no dot.
  std::string Origin() const;
  // The whole name again.
  std::string Name() const;
};
// The parts of name, or nothing when it is not of that layout. AnyCase takes
// the digits and Ext in capitals too, as a server that writes names in
// capitals shows them, and gives them in lower case. The one reader of the
// layout.
std::optional<TTempNameParts> SplitTempName(const std::string& name, bool anyCase = false);

// Names TempFileName("." + something, ...) made for this account: the only
// names the leftover sweep considers. The one checker of the proof; the
// forms below derive from it.
bool IsHiddenTempName(const std::string& name);
// Any name TempFileName made for this account, hidden or not.
bool IsProvenTempName(const std::string& name);
// ".NAME.<12 hex digits>.tmp", proven or not: a name a living run of any
// account, or of an earlier version, may be writing under.
bool HasHiddenTempForm(const std::string& name);

// Names of the numbered parts of a split archive written under a hidden
// temporary name (".NAME.<12 hex digits>.z01" beside ".NAME.<12 hex
// digits>.tmp"); temp receives the temporary's name.
bool IsHiddenTempPartName(const std::string& name, std::string* temp = nullptr);

// Names of the record a set replacement keeps beside the set while its
// parts move (".NAME.<12 hex digits>.set", engine/SetJournal.h).
bool IsSetJournalName(const std::string& name);

// Any of the three forms above: a name only the program itself gives.
bool IsOwnTempName(const std::string& name);

// An unnamed file (O_TMPFILE) in folder (relative to dirFd, or AT_FDCWD):
// its descriptor, or -1 with errno set, EOPNOTSUPP where the file system
// makes none (vfat, exFAT, NFS, CIFS). ZEMBRA_NO_UNNAMED_TEMPORARIES set in
// the environment makes every file system refuse them, so the tests run the
// other way on any disk.
int OpenUnnamedAt(int dirFd, const std::string& folder, int flags, mode_t mode);

// An unnamed file in the open folder dirFd that LinkUnnamedAt can give a
// name once it is whole: -1 with errno set where the file system makes
// none (as OpenUnnamedAt) or this process cannot name one (no /proc).
int OpenUnnamedToNameAt(int dirFd, int flags, mode_t mode);
// Gives the unnamed file fd the entry name of the open folder dirFd (in
// which it was made), only while that name is free: the file appears there
// as it is, in one step. With lock it holds the lock TempCreateLocked
// takes before the name exists. 0, or the error of the link
// (ERROR_FILE_EXISTS or ERROR_ALREADY_EXISTS: the name is taken).
uint32_t LinkUnnamedAt(int fd, int dirFd, const std::string& name, bool lock);
// The same under a fresh hidden temporary name of prefix, always locked
// first; name receives it.
uint32_t LinkUnnamedLockedAt(int fd, int dirFd, const std::string& prefix, std::string& name);

// Creates dir/TempFileName(prefix, random) with O_CREAT|O_EXCL and flags
// (O_RDWR or O_WRONLY, maybe O_DSYNC), and locks it. A name whose lock is
// taken at once by a sweep that found it first is dropped for another one.
uint32_t TempCreateLocked(const std::string& dir, const std::string& prefix, int flags,
                          mode_t mode, TFsFd& fd, std::string& path);
// TempCreateLocked in the open folder dirFd: the file is made with openat
// (O_EXCL, O_NOFOLLOW) relative to that folder, whatever its path leads to
// by now; name receives the new entry's name in it.
uint32_t TempCreateLockedAt(int dirFd, const std::string& prefix, int flags, mode_t mode,
                            TFsFd& fd, std::string& name);
// The same without the lock, for files whose owner locks them its own way.
uint32_t TempCreate(const std::string& dir, const std::string& prefix, int flags, mode_t mode,
                    TFsFd& fd, std::string& path);

// A second descriptor of fd's open file: the lock stays held while the
// writer closes its own descriptor to see its last write errors, until the
// file is renamed into place.
uint32_t TempKeepLock(const TFsFd& fd, TFsFd& holder);

// Links the entry name of the open folder fromFd as link (a name made by
// TempFileName) in the open folder intoFd, the file locked before the new
// name exists, so that no sweep or cleanup finds the link unlocked; holder
// keeps the lock until the caller has put the link in place or removed it.
// The lock is the file's: its other names show it held too. A file this
// account may not open for writing is linked without a lock. AT_FDCWD
// takes paths. 0, or the error of the link (ERROR_FILE_EXISTS: link is
// taken).
uint32_t TempLinkLockedAt(int fromFd, const std::string& name, int intoFd,
                          const std::string& link, TFsFd& holder);

// Opens path (no link followed) and locks it as TempCreateLocked does, for a
// writer that put a new file under its temporary name by other means;
// holder keeps the lock. A sweep or cleanup that holds the name for a
// moment to look at it is waited out, up to a second; a file it removed
// meanwhile is not found.
uint32_t TempLockPath(const std::string& path, TFsFd& holder);

// Whether the entry name of the open folder dirFd is a file another open
// file holds locked (a living writer's). A file this account may not open
// (another account's) is looked up in the kernel's list of locks; where
// that list cannot be read, it counts as held.
bool TempIsHeldAt(int dirFd, const std::string& name);
// The same for the entry name of the folder dir.
bool TempIsHeld(const std::string& dir, const std::string& name);
// Waits until a holder of one of the entries names of the folder dir lets it
// go (closes it, or removes or renames the entry), or timeoutMs passes, but
// at most half a second: the caller looks again either way. No wait when
// one is not held at the start. Where the system tells nothing of such
// changes it waits a short moment.
void TempWaitForRelease(const std::string& dir, const std::vector<std::string>& names,
                        int timeoutMs);
// Whether the entry name of the open folder dirFd is a file a living run of
// any account or version is writing: a hidden temporary or a part of a
// split archive beside it (".NAME.<12 hex digits>.z01") while the
// temporary, the set record or a part of that set is held, or a held set
// record. No cleanup or run takes such a file.
bool TempIsLivingAt(int dirFd, const std::string& name);

// Removes dir/name when it is a leftover: a plain file that nobody holds
// locked and no living run writes (TempIsLivingAt). removed tells whether
// it went; a file in use is no error.
uint32_t TempRemoveLeftover(const std::string& dir, const std::string& name, bool& removed);
// The same for the entry name of the open folder dirFd.
uint32_t TempRemoveLeftoverAt(int dirFd, const std::string& name, bool& removed);
// Removes the entry name of the open folder dirFd, a name of the program's
// temporary forms a cleanup chose, unless a living run writes it
// (TempIsLivingAt); living tells it stayed, or went meanwhile (its run put
// it in place). The look and the removal happen under one read lock, so
// that a writer that takes the name meanwhile takes another. What cannot
// be looked at (a file of another account, a file system without locks)
// goes as any other file, and so does a link but one in a part's form
// beside a held temporary of its owner's (a link a run makes so).
uint32_t TempRemoveUnlessLivingAt(int dirFd, const std::string& name, bool& living);
