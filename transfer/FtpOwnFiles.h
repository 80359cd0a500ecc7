#pragma once
// The program's own names and records on an FTP server.
//
// Uploads never go to a name a user's file can have ("note.txt.tmp" is a
// file like any other): they go to a hidden name of the form local
// temporary files have, ".NAME.<12 hex digits>.tmp" with the proof that
// this account's program made it (platform/TempFiles.h), and are renamed
// over the copy when complete. What a cut or killed run leaves under such a
// name is the program's, and the next run deletes it; a name of that form
// without the proof is a user's file like any other.
//
// The records a run keeps on a server are read as a local run reads them:
// whatever letter case the server's names carry (the ChangeNames setting
// of the run that wrote them may have been another), and never more of one
// than a local reader takes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "platform/MountRecord.h"
#include "transfer/FtpUtils.h"

// The client addresses names as listed (remote forms), without its case
// mapping, for as long as the object lives.
class TListedNames {
public:
  explicit TListedNames(TExtFtp& Ftp) : FFtp(Ftp), FMode(Ftp.CaseMode()) { Ftp.SetCaseMode(tcNone); }
  ~TListedNames() { FFtp.SetCaseMode(FMode); }
  TListedNames(const TListedNames&) = delete;
  TListedNames& operator=(const TListedNames&) = delete;

private:
  TExtFtp& FFtp;
  TTextChange FMode;
};

// The bound of the local reader of the mount-point record
// (platform/MountRecord.cpp): more is no record, wherever it lies.
inline constexpr int64_t kMaxFtpMountRecordBytes = 4 << 20;

// A fresh hidden name for an upload that is to replace FName.
std::string FtpUploadTempName(const std::string& FName);
// A listed remote form (FFileName) is such a name as Ftp writes it, its
// letter case changed as every name is.
bool IsFtpUploadTempName(const TExtFtp& Ftp, const std::string& RemoteName);
// Deletes the leftovers under those names in the client's current folder,
// once the replacements killed runs recorded there are finished
// (transfer/FtpRecords.h), and never what a record that stays still needs:
// the number deleted (NotDeleted receives the names of those that stay),
// -1 when the folder cannot be listed.
int SweepFtpUploadTempNames(TExtFtp& Ftp, std::vector<std::string>& NotDeleted);
// Deletes what an upload left under the hidden name Name (no leftover at
// all is none to delete): also on servers whose listings leave hidden
// names out. False when a listed one could not be deleted.
bool RemoveFtpUploadTemp(TExtFtp& Ftp, const std::string& Name);
// Uploads Source under a fresh hidden name and renames it over DestFile: a
// cut upload leaves the previous file whole. 0 or the copy error of the
// step that failed; nothing of the upload is left then.
uint32_t FtpFlushInPlace(TExtFtp& Ftp, TStream& Source, const std::string& DestFile);

// The indexes of List's entries that are FName in any letter case, the one
// Ftp writes FName as first: a file of the program's written under another
// ChangeNames setting is still its own.
std::vector<int> FtpListedForms(const TExtFtp& Ftp, const TFtpNameList& List,
                                const std::string& FName);
// Downloads entry Index of List (the client's current folder) into Dest by
// its listed name, holding at most MaxBytes: a larger file is refused by
// its listed size, or once MaxBytes have come, never read whole. 0 or the
// copy error (the client's stored text says why).
uint32_t FtpFillBounded(TExtFtp& Ftp, const TFtpNameList& List, int Index, TStream& Dest,
                        int64_t MaxBytes);

// Reads the record of the disks mounted inside the sources from the
// client's current folder, whose files Files lists: every file that is the
// record's name in any letter case, their points together (a guard fails
// closed, so none is passed over). 0 with Found false when there is none;
// otherwise 0 or the error of the first that cannot be read (one larger
// than the bound, or not whole, is damaged; Damaged, when given, then
// takes what it holds, as far as it was read).
uint32_t ReadFtpMountRecord(TExtFtp& Ftp, const TFileList& Files, TMountPoints& Points,
                            bool& Found, std::string* Damaged = nullptr);
// Adds this account's copies' key to the record of the keys that prove a
// backup's copies (platform/CopyKeys.h) in the client's current folder, the
// backup's base: 0 or the error. A server's files are its login's, so a
// record there is the backup's own; one that is no record is left as it is
// (ERROR_FILE_INVALID).
uint32_t KeepFtpCopyKey(TExtFtp& Ftp);
// Trusts the keys of that record in the client's current folder, in
// whatever letter case the server holds it; false when there is none that
// reads whole.
bool TrustFtpCopyKeys(TExtFtp& Ftp);

// The record beside the backup in the client's current folder Dir, into
// Read as ReadBesideMountRecord reads a local one: a folder of the record's
// name is ERROR_DIRECTORY, a folder that cannot be listed
// ERROR_PATH_NOT_FOUND.
void ReadFtpBesideMountRecord(TExtFtp& Ftp, const std::string& Dir, TMountRecordRead& Read);
