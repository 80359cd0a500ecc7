#include "transfer/FtpOwnFiles.h"

#include "platform/CopyKeys.h"

#include <set>
#include <stdexcept>

#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "platform/CopyKeys.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "transfer/FtpRecords.h"

namespace {

constexpr uint32_t kFtpReadError = errError | ekFtpRead;    // 280
constexpr uint32_t kFtpWriteError = errError | ekFtpWrite;  // 281
constexpr uint32_t kFtpRenameError = errError | ekRename;   // 291

std::string TooLargeText(int64_t MaxBytes) {
  return SafeFormat("The file is larger than %d bytes.", {MaxBytes});
}

// A file larger than the reader takes: the client gives the download up
// as failed and does not try again.
class ETooLarge : public std::runtime_error {
public:
  explicit ETooLarge(int64_t MaxBytes) : std::runtime_error(TooLargeText(MaxBytes)) {}
};

// Writes through to the caller's stream up to a bound: a server that sends
// more than it listed is cut off there, so no more is ever held.
class TBoundedSink : public TStream {
public:
  TBoundedSink(TStream& Target, int64_t MaxBytes)
      : FTarget(Target), FLimit(Target.GetPosition() + MaxBytes), FMaxBytes(MaxBytes) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FTarget.GetPosition() + Count > FLimit) throw ETooLarge(FMaxBytes);
    return FTarget.Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FTarget.Seek(Offset, Origin); }
  int64_t GetSize() override { return FTarget.GetSize(); }
  void SetSize(int64_t NewSize) override { FTarget.SetSize(NewSize); }

private:
  TStream& FTarget;
  int64_t FLimit;
  int64_t FMaxBytes;
};

}  // namespace

std::string FtpUploadTempName(const std::string& FName) {
  return TempFileName("." + FName, TempUniqueValue());
}

bool IsFtpUploadTempName(const TExtFtp& Ftp, const std::string& RemoteName) {
  const TTextChange Mode = Ftp.CaseMode();
  // Only the form this connection writes: a name the mapping would change
  // was not written through it.
  if (ChangeTextCase(RemoteName, Mode) != RemoteName) return false;
  if (Mode != tcUpper) return IsHiddenTempName(RemoteName);
  // The upper-case mapping turns the digits and ".tmp" into capitals too.
  const std::optional<TTempNameParts> Parts = SplitTempName(RemoteName, true);
  return Parts && IsHiddenTempName(Parts->Name());
}

int SweepFtpUploadTempNames(TExtFtp& Ftp, std::vector<std::string>& NotDeleted) {
  NotDeleted.clear();
  TFileList Files;
  if (!Ftp.GetFileList(Files)) return -1;
  // A replacement a killed run recorded here is finished first: the new
  // parts or versions it puts in place wait under such names.
  TFtpSettled Settled;
  if (SettleFtpFolder(Ftp, Files, 0, Settled)) {
    Ftp.SetValidDirectoryListing(false);
    if (!Ftp.GetFileList(Files)) return -1;
  }
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  int Count = 0;
  for (int I = 0; I < Files.Count(); ++I) {
    if (!IsFtpUploadTempName(Ftp, Files.Objects(I).FFileName) ||
        Busy.count(Files.Objects(I).FFileName))
      continue;
    // The local form maps back to exactly this name: it is in the form the
    // connection writes.
    if (Ftp.DeleteFile(Files.Strings(I), true))
      ++Count;
    else
      NotDeleted.push_back(Files.Strings(I));
  }
  return Count;
}

bool RemoveFtpUploadTemp(TExtFtp& Ftp, const std::string& Name) {
  const int Listed = Ftp.DeleteExistingFile(Name);
  if (Listed != 0) return Listed > 0;
  // Unlisted: hidden by the server's listing, or never made. The refusal
  // of a name that is not there is no news.
  if (!Ftp.DeleteFile(Name, true)) Ftp.IndyError();
  return true;
}

uint32_t FtpFlushInPlace(TExtFtp& Ftp, TStream& Source, const std::string& DestFile) {
  const std::string Temp = FtpUploadTempName(DestFile);
  uint32_t Result = Ftp.Flush(Source, Temp, false);
  if (Result == 0 && !Ftp.RenameFile(Temp, DestFile, true)) {
    // A server that renames only onto a free name: the old file goes
    // first, and the new one is whole under its hidden name meanwhile.
    const int Old = Ftp.DeleteExistingFile(DestFile);
    if (Old < 0 || !Ftp.RenameFile(Temp, DestFile, true))
      Result = Old < 0 ? kFtpWriteError : kFtpRenameError;
    else
      Ftp.IndyError();  // the refused first rename is no error of the caller's
  }
  if (Result != 0) RemoveFtpUploadTemp(Ftp, Temp);
  return Result;
}

std::vector<int> FtpListedForms(const TExtFtp& Ftp, const TFtpNameList& List,
                                const std::string& FName) {
  std::vector<int> Forms;
  const int Mapped = List.IndexOfRemote(Ftp.ModifyName(FName));
  if (Mapped >= 0) Forms.push_back(Mapped);
  for (int I = 0; I < List.Count(); ++I)
    if (I != Mapped && SameText(List.Strings(I), FName)) Forms.push_back(I);
  return Forms;
}

uint32_t FtpFillBounded(TExtFtp& Ftp, const TFtpNameList& List, int Index, TStream& Dest,
                        int64_t MaxBytes) {
  if (List.Objects(Index).FSize > MaxBytes) {
    Ftp.SetIndyError(TooLargeText(MaxBytes));
    return kFtpReadError;
  }
  const TListedNames AsListed(Ftp);
  TBoundedSink Bounded(Dest, MaxBytes);
  return Ftp.Fill(List.Strings(Index), Bounded);
}

uint32_t ReadFtpMountRecord(TExtFtp& Ftp, const TFileList& Files, TMountPoints& Points,
                            bool& Found, std::string* Damaged) {
  const std::vector<int> Forms = FtpListedForms(Ftp, Files, kMountRecordName);
  Found = !Forms.empty();
  for (const int Index : Forms) {
    // Larger than a record can be: what the local reader calls damaged,
    // told by the listing before anything is read.
    if (Files.Objects(Index).FSize > kMaxFtpMountRecordBytes) return DamagedMountRecordError();
    TMemoryStream Stream;
    if (const uint32_t Err = FtpFillBounded(Ftp, Files, Index, Stream, kMaxFtpMountRecordBytes))
      return Err;
    TMountPoints One;
    if (!ParseMountRecord(Stream.ToString(), One)) {
      if (Damaged != nullptr) *Damaged = Stream.ToString();
      return DamagedMountRecordError();
    }
    Points.insert(One.begin(), One.end());
  }
  return 0;
}

uint32_t KeepFtpCopyKey(TExtFtp& Ftp) {
  TFileList Files;
  if (!Ftp.GetFileList(Files)) return ERROR_PATH_NOT_FOUND;
  std::string Text;
  const std::vector<int> Forms = FtpListedForms(Ftp, Files, kCopyKeyRecordName);
  if (!Forms.empty()) {
    TMemoryStream Stream;
    if (const uint32_t Err =
            FtpFillBounded(Ftp, Files, Forms.front(), Stream, kMaxCopyKeyRecordBytes))
      return Err;
    Text = Stream.ToString();
    if (Text.empty()) return ERROR_FILE_INVALID;
  }
  std::string Merged;
  bool Changed = false;
  if (!AddOwnCopyKey(Text, Merged, Changed)) return ERROR_FILE_INVALID;
  if (!Changed) return 0;
  TMemoryStream Stream(Merged);
  return FtpFlushInPlace(Ftp, Stream, kCopyKeyRecordName);
}

bool TrustFtpCopyKeys(TExtFtp& Ftp) {
  TFileList Files;
  if (!Ftp.GetFileList(Files)) return false;
  bool Any = false;
  for (const int Index : FtpListedForms(Ftp, Files, kCopyKeyRecordName)) {
    TMemoryStream Stream;
    if (FtpFillBounded(Ftp, Files, Index, Stream, kMaxCopyKeyRecordBytes) == 0 &&
        TrustCopyKeyRecord(Stream.ToString()))
      Any = true;
  }
  return Any;
}

void ReadFtpBesideMountRecord(TExtFtp& Ftp, const std::string& Dir, TMountRecordRead& Read) {
  const std::string File = AddPathDelimiter(Dir.empty() ? std::string("/") : Dir) + kMountRecordName;
  if (Read.File.empty()) Read.File = File;
  const auto Fail = [&](uint32_t Err) {
    if (Read.Error != 0) return;
    Read.Error = Err;
    Read.File = File;
  };
  TFileList Files;
  TDirectoryList Dirs;
  if (!Ftp.GetFileList(Files) || !Ftp.GetDirList(Dirs)) return Fail(ERROR_PATH_NOT_FOUND);
  if (!FtpListedForms(Ftp, Dirs, kMountRecordName).empty()) return Fail(ERROR_DIRECTORY);
  // The record in whatever letter case the server holds it.
  TMountPoints Found;
  bool Any = false;
  std::string Damaged;
  const uint32_t Err = ReadFtpMountRecord(Ftp, Files, Found, Any, &Damaged);
  if (Err == DamagedMountRecordError()) {
    TakeRemoteMountRecord(Read, Damaged, File);
  } else if (Err != 0) {
    Fail(Err);
  } else if (Any) {
    TakeRemoteMountRecord(Read, MountRecordText(Found), File);
  }
}
