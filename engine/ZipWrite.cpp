#include "engine/ZipWrite.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/WinApiUtils.h"
#include "core/XlFileUtils.h"
#include "engine/WorkerFiles.h"
#include "engine/WriteStream.h"
#include "engine/ZipEntryStore.h"
#include "engine/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/Mounts.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// Mode of entries that come from a stream rather than a file.
constexpr uint32_t kStreamEntryMode = S_IFREG | 0644;
// Offset of the method inside the AES extra (tag, size, version, vendor,
// strength come first).
constexpr int kAesExtraMethod = 9;

std::string Fmt(const char* Pattern, const TFormatArgs& Args) { return SafeFormat(_(Pattern), Args); }

void PatchBytes(TStream& Stream, int64_t Position, const std::string& Bytes) {
  Stream.SetPosition(Position);
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

}  // namespace

// Compressed size per mille of the source size, halves to the even
// neighbour; -1 when nothing was saved.
int ZipRatioOf(int64_t CSize, int64_t USize) {
  const int64_t scaled = CSize * 1000;
  int64_t ratio = scaled / USize;
  const int64_t twice = 2 * (scaled % USize);
  if (twice > USize || (twice == USize && (ratio & 1))) ++ratio;
  return ratio >= 1000 ? -1 : static_cast<int>(ratio);
}


namespace {

// A unique hidden name beside ZipName, created exclusively so that no one
// else writes there; Lock keeps it locked (platform/TempFiles.h). An archive
// gathers files of many modes, private ones among them: only its owner may
// read it, whatever the umask.
std::string ReserveArchiveName(const std::string& ZipName, TFsFd& Lock) {
  std::string path;
  const std::string name = AddLongPathPrefix(ZipName);
  // A name that already is one of the program's hidden names (a run's
  // temporary archive) is written in place: a hidden name of a hidden name
  // would give its parts the temporary prefix twice.
  if (IsHiddenTempName(ExtractFileName(name))) {
    uint32_t err = 0;
    // A cleanup beside it may take the new file for a leftover before it
    // is locked: it is made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
      TFsFd made;
      err = FsOpen(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, made);
      if (err == 0) err = TempLockPath(name, Lock);
      if (err == 0) return name;
      if (made.IsOpen() && err != ERROR_FILE_NOT_FOUND) FsUnlink(name);
      if (err != ERROR_FILE_NOT_FOUND) break;
    }
    throw EZipError(Fmt(N_("Error creating \"%s\""), {ZipName}), ekCreate | errError,
                    FormatSystemError(err));
  }
  if (uint32_t err = TempCreateLocked(ExtractFileDir(name), '.' + ExtractFileName(name), O_RDWR,
                                      0600, Lock, path))
    throw EZipError(Fmt(N_("Error creating \"%s\""), {ZipName}), ekCreate | errError,
                    FormatSystemError(err));
  return path;
}

}  // namespace

struct TZipWrite::TReservedName {
  explicit TReservedName(const std::string& ZipName) : Path(ReserveArchiveName(ZipName, Lock)) {}
  ~TReservedName() {
    if (!Kept && !Path.empty()) FsUnlink(Path);
  }
  TFsFd Lock;
  std::string Path;
  bool Kept = false;
};

// --- Creation -------------------------------------------------------------------------------

TZipWrite::TZipWrite(const std::string& ZipName, const std::string& BasicDirectory,
                     int64_t AMaxSize, const std::string& Password, int AKeyMode, int ABufSize)
    : TZipWrite(ZipName, BasicDirectory, AMaxSize, Password, AKeyMode, ABufSize,
                TReservedName(ZipName)) {}

TZipWrite::TZipWrite(const std::string& ZipName, const std::string& BasicDirectory,
                     const std::string& Password, int AKeyMode, int ABufSize)
    : TZipWrite(ZipName, BasicDirectory, 0, Password, AKeyMode, ABufSize) {}

TZipWrite::TZipWrite(const std::string& ZipName, const std::string& BasicDirectory,
                     int64_t AMaxSize, const std::string& Password, int AKeyMode, int ABufSize,
                     TReservedName&& Reserved) try
    : TZip(Reserved.Path, Password, AKeyMode, ABufSize, fmOpenReadWrite | fmShareExclusive),
      fMaxSize(AMaxSize > 0 ? AMaxSize : 0),
      FFileName(Reserved.Path) {
  ZName = ZipName;
  FBaseDir = BasicDirectory.empty() ? std::string() : AddPathDelimiter(BasicDirectory);
  if (fMaxSize > 0) {
    std::string marker;
    PutLE32(marker, kZipSplitMarker);
    FStream->WriteBuffer(marker.data(), static_cast<int64_t>(marker.size()));
  }
  FNameLock = std::move(Reserved.Lock);
  Reserved.Kept = true;
} catch (const EStreamError& e) {
  throw EZipError(Fmt(N_("Error creating \"%s\""), {ZipName}), ekCreate | errError, e.what());
}

TZipWrite::~TZipWrite() {
  if (!FCommitted) RemoveUncommitted();
  FileList.clear();
}

void TZipWrite::SetTempDir(const std::string& Value) { fZipTmpDir = TempDirOrDefault(Value); }

// --- Names and headers ----------------------------------------------------------------------

std::string TZipWrite::RelativeName(const std::string& Path) const {
  std::string name = Path;
  if (!FBaseDir.empty()) {
    if (AddPathDelimiter(Path) == FBaseDir) return std::string();
    if (Path.starts_with(FBaseDir)) name = Path.substr(FBaseDir.size());
  }
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

std::string TZipWrite::EntryNameOf(const std::string& Path) const {
  std::string Name = RelativeName(Path);
  while (!Name.empty() && Name.back() == '/') Name.pop_back();
  return Name;
}

void TZipWrite::EncodeEntryName(const std::string& Name, std::string& NameBytes, std::string& Blob,
                                uint16_t& Flags) const {
  TZipNameBytes stored = EncodeZipName(Name);
  NameBytes = stored.Bytes;
  Flags |= stored.Flags;
  Blob.clear();
  // A name that cannot be encrypted is stored as it is rather than lost.
  if (FEncNames && FEncryption && EncryptZipName(*FEncryption, NameBytes, Blob))
    Flags |= kZipFlagEncryptedName;
  else
    Blob.clear();
}

uint32_t TZipWrite::WriteFailureKind(const EStreamError& E) {
  return IsErrorNumber(E.ErrorCode, ERROR_DISK_FULL) ? ekDiskSpace : ekWrite;
}

std::string TZipWrite::LocalNameField(const TEntryPlan& Plan) const {
  return (Plan.Flags & kZipFlagEncryptedName) ? EncryptedNamePlaceholder(EntryCount() + 1)
                                              : Plan.NameBytes;
}

uint32_t TZipWrite::WriteLocalHeader(TEntryPlan& Plan, bool SegmentCheck, std::string& SysErrMsg,
                                     const TEntryTotals* Final, std::string_view Data) {
  Plan.NameField = LocalNameField(Plan);
  if (Plan.NameField.size() > 0xFFFF || Plan.Extra.size() > 0xFFFF) return ekPathTooLong;
  TZipLocalHeader h;
  h.VersionNeeded = Plan.Version;
  h.Flags = Plan.Flags;
  h.Method = Plan.Method;
  h.TimeStamp = Plan.Time;
  h.CSize = h.USize = Plan.Zip64 ? kZip32Mark : 0;
  if (Final) {
    // AE-2 entries keep 0: only the authentication code protects them.
    if (!(Plan.HasAes && Plan.Aes.Version == 2)) h.Crc = Final->Crc;
    if (!Plan.Zip64) {
      h.CSize = static_cast<uint32_t>(Final->CTotal);
      h.USize = static_cast<uint32_t>(Final->UTotal);
    }
  }
  h.NameLength = static_cast<uint16_t>(Plan.NameField.size());
  h.ExtraLength = static_cast<uint16_t>(Plan.Extra.size());
  std::string bytes = EncodeLocalHeader(h) + Plan.NameField + Plan.Extra;
  if (!FStream) return ekNoStream;
  if (SegmentCheck && CheckSegment(static_cast<int64_t>(bytes.size()))) {
    if (uint32_t kind = NewSegment()) {
      SysErrMsg = FSegmentError;
      return kind;
    }
  }
  try {
    Plan.Offset = FStream->GetPosition();
    Plan.Segment = FCurSeg;
    Plan.Placed = true;
    bytes.append(Data);
    FStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (const EStreamError& e) {
    SysErrMsg = e.what();
    return Data.empty() ? ekWrite : WriteFailureKind(e);
  }
  return 0;
}

void TZipWrite::FillInLocalHeader(const TEntryPlan& Plan, uint32_t Crc, int64_t UTotal,
                                  int64_t CTotal) {
  std::string bytes;
  PutLE16(bytes, Plan.Flags);
  PutLE16(bytes, Plan.Method);
  PatchBytes(*FStream, Plan.Offset + kLhFlags, bytes);
  // AE-2 entries keep 0: only the authentication code protects them.
  if (!(Plan.HasAes && Plan.Aes.Version == 2)) {
    bytes.clear();
    PutLE32(bytes, Crc);
    PatchBytes(*FStream, Plan.Offset + kLhCrc, bytes);
  }
  const int64_t extraStart =
      Plan.Offset + kZipLocalHeaderSize + static_cast<int64_t>(Plan.NameField.size());
  bytes.clear();
  if (Plan.Zip64) {
    PutLE64(bytes, static_cast<uint64_t>(UTotal));
    PutLE64(bytes, static_cast<uint64_t>(CTotal));
    PatchBytes(*FStream, extraStart + 4, bytes);
  } else {
    PutLE32(bytes, static_cast<uint32_t>(CTotal));
    PutLE32(bytes, static_cast<uint32_t>(UTotal));
    PatchBytes(*FStream, Plan.Offset + kLhCSize, bytes);
  }
  if (Plan.HasAes) {
    bytes.clear();
    PutLE16(bytes, Plan.Aes.Method);
    PatchBytes(*FStream, extraStart + (Plan.Zip64 ? kZip64LocalExtraSize : 0) + kAesExtraMethod,
               bytes);
  }
  FStream->Seek(0, soEnd);
}

void TZipWrite::CutBack(const TEntryPlan& Plan) {
  if (!FStream || !Plan.Placed) return;
  try {
    if (Plan.Segment != FCurSeg) {
      // The entry ran on into segments of its own: they go, and the segment
      // that holds its header becomes the archive file again. That segment
      // is held before the held archive file goes, so that the set shows
      // as living to a cleanup beside it at every moment.
      TFsFd segmentLock;
      if (!FCommitted) TempLockPath(SegmentFile(Plan.Segment), segmentLock);
      FStream.reset();
      FsUnlink(FFileName);
      for (int seg = FCurSeg - 1; seg > Plan.Segment; --seg) FsUnlink(SegmentFile(seg));
      if (FsRename(SegmentFile(Plan.Segment), FFileName) != 0) return;
      FStream = std::make_unique<TZipStream>(FFileName, fmOpenReadWrite | fmShareExclusive);
      if (segmentLock.IsOpen()) FNameLock = std::move(segmentLock);
      FCurSeg = FNumSeg = Plan.Segment;
    }
    FStream->SetSize(Plan.Offset);
    FStream->Seek(0, soEnd);
  } catch (const EStreamError&) {
    // The add fails anyway; its own error is the one to report.
  }
}

void TZipWrite::AppendEntry(const TEntryPlan& Plan, uint32_t Crc, uint32_t Attr, int64_t CSize,
                            int64_t USize, uint32_t Mode) {
  FileList.push_back(
      {Plan.Name, std::make_unique<TPkHeader>(
                      Plan.NameBytes, Plan.Blob, 0, 0, Plan.Time, Crc, static_cast<uint16_t>(Attr),
                      Plan.Version, Plan.Flags, Plan.Method, Plan.HasAes ? Plan.Aes.Version : 0,
                      Plan.HasAes ? Plan.Aes.Strength : 0, Plan.HasAes ? Plan.Aes.Method : 0,
                      static_cast<uint16_t>(Plan.Segment), Plan.Offset, CSize, USize, Mode)});
  if (FileList.size() >= 2 * kZipListedEntries) MoveOutEntries();
}

void TZipWrite::MoveOutEntries() {
  if (!FStore) FStore = std::make_unique<TZipEntryStore>(fZipTmpDir);
  const size_t moved = FileList.size() - kZipListedEntries;
  for (size_t i = 0; i < moved; ++i) {
    const TPkHeader& header = *FileList[i].Header;
    FStore->Add(CentralRecord(header, FEntriesOut + static_cast<int64_t>(i)), FileList[i].Name,
                header);
  }
  FileList.erase(FileList.begin(), FileList.begin() + static_cast<std::ptrdiff_t>(moved));
  FEntriesOut += static_cast<int64_t>(moved);
}

void TZipWrite::RaiseAddError(const std::string& Pattern, uint32_t Kind,
                              const std::string& SysErrMsg) {
  FErrorFlag = Kind == ekWrite || Kind == ekDiskSpace;
  throw EZipError(SafeFormat(Pattern, {ZName}), Kind + errError, SysErrMsg);
}

void TZipWrite::RaiseAddFileError(uint32_t Kind, const std::string& SysErrMsg) {
  // Translated only here: entries are added by the hundred thousand.
  RaiseAddError(_("Error adding file to \"%s\""), Kind, SysErrMsg);
}

// --- Workers ----------------------------------------------------------------------------------

uint32_t TZipWrite::RunWorker(TCopyThread& Worker, std::string& SysErrMsg) {
  Worker.AdoptTempDir(fZipTmpDir);
  {
    std::lock_guard lock(FThreadLock);
    ZipThread = &Worker;
  }
  if (!FCanceled) {
    Worker.Start();
    WaitForWorker(Worker);
  }
  {
    std::lock_guard lock(FThreadLock);
    ZipThread = nullptr;
  }
  if (FCanceled) return ekUserBreak;
  SysErrMsg = Worker.SysErrorMsg();
  return Worker.ErrorCode() & 0xFFF;
}

uint32_t TZipWrite::RunWriteWorker(const std::string& SourceName, TStream* Dest, bool AEncrypt,
                                   bool ACompress, bool ASpeedLimit, int64_t MaxBytes,
                                   uint32_t& Crc, int64_t& UTotal, int64_t& CTotal,
                                   std::string& SysErrMsg) {
  TZipWriteThread worker(AddLongPathPrefix(SourceName), AEncrypt ? FEncryption.get() : nullptr,
                         Dest, ACompress, true, ASpeedLimit, FBufferSize, FPriority, FOnProgress,
                         MaxBytes);
  worker.SetSpeedLimit(SpeedLimit());
  const uint32_t code = RunWorker(worker, SysErrMsg);
  Crc = worker.Crc();
  UTotal = worker.GetUTotal();
  CTotal = worker.GetCTotal();
  return code & 0xFF;
}

uint32_t TZipWrite::CopyStream(TStream& Source, TStream& Dest, int64_t Length, bool ASpeedLimit,
                               std::string& SysErrMsg) {
  if (FCanceled) return ekUserBreak;
  // Data made ahead is in memory already and at most a few MiB: it goes out
  // on this thread as it does into an archive of one part. A thread and a
  // block buffer for each entry cost a split set of small files many times
  // the writes themselves.
  auto* memory = dynamic_cast<TMemoryStream*>(&Source);
  if (memory && !(ASpeedLimit && SpeedLimit() > 0))
    return WriteFromMemory(*memory, Dest, Length, ASpeedLimit, SysErrMsg);
  TCopyStreamThread copy(Source, Dest, Length, true, ASpeedLimit,
                         static_cast<uint32_t>(FBufferSize));
  // The copy waits for its handler after each block: the limit is kept
  // there, as the entry workers keep it in their own reports.
  int64_t Paced = 0;
  copy.SetOnProgress([this, &Paced](TFileAction Action, int64_t Count, bool Limit) {
    if (Limit && Count > Paced)
      FSegmentBucket.Consume(Count - Paced, [this] { return FCanceled.load(); });
    Paced = std::max(Paced, Count);
    if (FOnProgress) FOnProgress(Action, Count, Limit);
  });
  {
    std::lock_guard lock(FThreadLock);
    FCopyThread = &copy;
  }
  copy.Start();
  WaitForCopy(copy);
  {
    std::lock_guard lock(FThreadLock);
    FCopyThread = nullptr;
  }
  SysErrMsg = copy.SysErrorMsg();
  return copy.ErrorCode() & 0xFF;
}

uint32_t TZipWrite::WriteFromMemory(TMemoryStream& Source, TStream& Dest, int64_t Length,
                                    bool ASpeedLimit, std::string& SysErrMsg) {
  if (Length <= 0) return 0;
  const int64_t from = Source.GetPosition();
  if (from + Length > Source.GetSize()) {
    SysErrMsg = FormatSystemError(ERROR_HANDLE_EOF);
    return ekRead;
  }
  try {
    Dest.WriteBuffer(Source.Memory() + from, Length);
  } catch (const EStreamError& e) {
    SysErrMsg = e.what();
    return WriteFailureKind(e);
  }
  Source.SetPosition(from + Length);
  if (FOnProgress) FOnProgress(acCopy, Length, ASpeedLimit);
  return 0;
}

uint32_t TZipWrite::CopyIntoSegments(TStream& Source, int64_t Length, std::string& SysErrMsg) {
  const bool speedLimit = !FIsTemp;
  const auto report = [this, speedLimit](TFileAction Action, int64_t Count) {
    if (FOnProgress) FOnProgress(Action, -Count, speedLimit);
  };
  // A header larger than a whole segment may already have overrun it.
  const int64_t space = std::max<int64_t>(fMaxSize - FStream->GetPosition(), 0);
  // This copy is the entry's way to the destination, the only one the
  // limit holds: what went before only read the source or staged it.
  if (Length <= space) {
    report(acZipCopy, Length);
    return CopyStream(Source, *FStream, Length, speedLimit, SysErrMsg);
  }
  report(acZipCopy, space);
  int64_t left = Length;
  int64_t piece = space;
  for (;;) {
    if (uint32_t kind = CopyStream(Source, *FStream, piece, speedLimit, SysErrMsg)) return kind;
    left -= piece;
    if (left == 0) return 0;
    if (FCanceled) return ekUserBreak;
    if (uint32_t kind = NewSegment()) {
      SysErrMsg = FSegmentError;
      return kind;
    }
    piece = std::min(left, fMaxSize);
    report(acSegmentCopy, piece);
  }
}

// --- Adding -----------------------------------------------------------------------------------

void TZipWrite::AddDir(const std::string& DirName) {
  if (!LongDirectoryExists(DirName, true)) return;
  const std::string relative = RelativeName(RemovePathDelimiter(DirName));
  if (relative.empty()) return;
  const std::string dirXL = AddLongPathPrefix(DirName);

  TEntryPlan plan;
  plan.Name = ZipEntryName(relative, true);
  EncodeEntryName(plan.Name, plan.NameBytes, plan.Blob, plan.Flags);
  plan.Version = FEncrypt ? kZipVersionAes : kZipVersionDefault;
  plan.Time = ZipTimeStamp(GetDirFileDate(dirXL));
  if (plan.Flags & kZipFlagEncryptedName) {
    plan.HasAes = true;
    plan.Aes.Version = 2;
    plan.Aes.Strength = PkExtraCrypt.Strength;
    plan.Aes.Method = kZipMethodStored;
    plan.Extra = EncodeAesExtra(plan.Aes) + EncodeEncryptedNameExtra(plan.Blob);
  }
  std::string sysErrMsg;
  if (uint32_t kind = WriteLocalHeader(plan, true, sysErrMsg)) {
    CutBack(plan);
    RaiseAddError(_("Error adding directory to \"%s\""), kind, sysErrMsg);
  }

  int32_t attr = FileGetAttr(dirXL, true);
  if (attr < 0) attr = faDirectory;
  if (FResetArchive) attr &= ~faArchive;
  TFsStat st;
  const uint32_t mode = FsStat(dirXL, true, st) == 0 ? st.Mode : (S_IFDIR | 0755);
  AppendEntry(plan, 0, static_cast<uint32_t>(attr), 0, 0, mode);
}

void TZipWrite::AddFile(const std::string& SourceName, const std::string& FileName,
                        const TWin32FindData& FileData, int& ARatio, bool ACompress) {
  MainAdd(SourceName, FileName, FileData, ARatio, ACompress);
}

void TZipWrite::AddFile(const std::string& SourceName, const std::string& FileName, int& ARatio,
                        bool ACompress) {
  TWin32FindData data;
  if (uint32_t err = GetFindData(AddLongPathPrefix(SourceName), data)) {
    FErrorFlag = false;
    const bool missing = err == 2 || err == 3;
    throw EZipError(Fmt(N_("Error adding file to \"%s\""), {ZName}),
                    (missing ? ekNotFound : ekRead) | errError,
                    missing ? std::string() : FormatSystemError(err));
  }
  MainAdd(SourceName, FileName, data, ARatio, ACompress);
}

void TZipWrite::AddFile(const std::string& SourceName, const std::string& FileName,
                        bool ACompress) {
  int ratio = 0;
  AddFile(SourceName, FileName, ratio, ACompress);
}

void TZipWrite::AddFile(const std::string& SourceName, int& ARatio, bool ACompress) {
  AddFile(SourceName, RelativeName(SourceName), ARatio, ACompress);
}

void TZipWrite::AddFile(const std::string& SourceName, bool ACompress) {
  int ratio = 0;
  AddFile(SourceName, RelativeName(SourceName), ratio, ACompress);
}

void TZipWrite::AddFile(const std::string& SourceName, const TWin32FindData& FileData,
                        bool ACompress) {
  int ratio = 0;
  MainAdd(SourceName, RelativeName(SourceName), FileData, ratio, ACompress);
}

void TZipWrite::AddFileFrom(const std::string& SourceName, const std::string& FilePath,
                            const TWin32FindData& FileData, int& ARatio, bool ACompress) {
  MainAdd(SourceName, RelativeName(FilePath), FileData, ARatio, ACompress);
}

bool TZipWrite::PlanFileEntry(const std::string& SourceName, const std::string& StoredName,
                              const TWin32FindData& FileData, bool ACompress, TEntryPlan& Plan,
                              int64_t& Size, uint32_t& Mode, uint32_t& Kind,
                              std::string& SysErrMsg, uint32_t* Attr) {
  // The size the entry is laid out for is taken now: whatever the file
  // grows by while it is read stays out, so the zip64 and AE-2 decisions
  // below hold for the data actually stored.
  TFsStat st;
  const bool haveStat = FsStat(AddLongPathPrefix(SourceName), true, st) == 0;
  // A pipe would block the reader forever and a device has no end: only
  // regular files have data to store.
  if (haveStat && !S_ISREG(st.Mode)) {
    Kind = ekOpen;
    SysErrMsg = SourceName + ": " + _("not a regular file");
    return false;
  }
  Size = haveStat ? st.Size : FileData.FileSize;
  Mode = haveStat ? st.Mode : kStreamEntryMode;
  if (Attr) {
    // What FileGetAttr reads of it.
    TWin32FileAttributeData data;
    if (haveStat) AttributeDataFromStat(AddLongPathPrefix(SourceName), st, false, data);
    *Attr = haveStat ? data.FileAttributes : FileData.FileAttributes;
  }

  Plan.Name = ZipEntryName(StoredName, false);
  EncodeEntryName(Plan.Name, Plan.NameBytes, Plan.Blob, Plan.Flags);
  Plan.Time = ZipTimeStamp(FileTimeToLocalDosTime(FileData.LastWriteTime));
  Plan.Zip64 = Size > kZip64Threshold;
  if (FEncrypt) {
    Plan.Version = kZipVersionAes;
    Plan.Flags |= kZipFlagEncrypted;
    Plan.Method = kZipMethodAes;
    Plan.HasAes = true;
    Plan.Aes.Version = Size < kZipAe2Limit ? 2 : 1;
    Plan.Aes.Strength = PkExtraCrypt.Strength;
    Plan.Aes.Method = Size > 0 ? kZipMethodDeflated : kZipMethodStored;
  } else {
    Plan.Version = Plan.Zip64 ? kZipVersionZip64 : kZipVersionDefault;
    if (Size > 0 && ACompress) {
      Plan.Method = kZipMethodDeflated;
      Plan.Flags |= kZipFlagDeflated;
    }
  }
  SetEntryExtra(Plan, 0, 0);
  return true;
}

void TZipWrite::SetEntryExtra(TEntryPlan& Plan, int64_t UTotal, int64_t CTotal) const {
  Plan.Extra.clear();
  if (Plan.Zip64)
    Plan.Extra += EncodeLocalZip64Extra(static_cast<uint64_t>(UTotal), static_cast<uint64_t>(CTotal));
  if (Plan.HasAes) Plan.Extra += EncodeAesExtra(Plan.Aes);
  if (Plan.Flags & kZipFlagEncryptedName) Plan.Extra += EncodeEncryptedNameExtra(Plan.Blob);
}

void TZipWrite::SettleEmpty(TEntryPlan& Plan, int64_t Read) {
  if (Read > 0) return;
  if (Plan.HasAes) Plan.Aes.Method = kZipMethodStored;
  if (Plan.Method == kZipMethodDeflated) {
    Plan.Method = kZipMethodStored;
    Plan.Flags &= ~kZipFlagDeflated;
  }
}

void TZipWrite::MainAdd(const std::string& SourceName, const std::string& StoredName,
                        const TWin32FindData& FileData, int& ARatio, bool ACompress) {
  ARatio = -1;
  const std::string sourceXL = AddLongPathPrefix(SourceName);
  TEntryPlan plan;
  int64_t size = 0;
  uint32_t mode = 0;
  uint32_t planKind = 0;
  std::string planError;
  if (!PlanFileEntry(SourceName, StoredName, FileData, ACompress, plan, size, mode, planKind,
                     planError))
    RaiseAddFileError(planKind, planError);
  const bool compress = FEncrypt || ACompress;

  std::string sysErrMsg;
  if (uint32_t kind = WriteLocalHeader(plan, true, sysErrMsg)) {
    CutBack(plan);
    RaiseAddFileError(kind, sysErrMsg);
  }

  uint32_t crc = 0;
  int64_t uTotal = 0, cTotal = 0;
  // A source that turned out empty was stored as it is, not deflated.
  const auto settle = [&plan](int64_t Read) { SettleEmpty(plan, Read); };
  const auto fillIn = [&]() -> uint32_t {
    try {
      FillInLocalHeader(plan, crc, uTotal, cTotal);
    } catch (const EStreamError& e) {
      sysErrMsg = e.what();
      return ekWrite;
    }
    return 0;
  };

  uint32_t kind = 0;
  if (fMaxSize <= 0) {
    kind = RunWriteWorker(SourceName, FStream.get(), FEncrypt, compress, !FIsTemp, size, crc,
                          uTotal, cTotal, sysErrMsg);
    if (kind == 0) {
      settle(uTotal);
      kind = fillIn();
    }
  } else if (compress && (FEncrypt || size > 0)) {
    // The header of a split entry must be complete before its data can run
    // on into the next segment: the data is produced aside first.
    std::unique_ptr<TStream> stage =
        NewStagingStream(size, kZipTmpMemoryLimit, fZipTmpDir, sysErrMsg);
    kind = stage ? 0 : static_cast<uint32_t>(ekCreate);
    if (kind == 0)
      kind = RunWriteWorker(SourceName, stage.get(), FEncrypt, compress, false, size, crc, uTotal,
                            cTotal, sysErrMsg);
    if (kind == 0) {
      settle(uTotal);
      kind = fillIn();
    }
    if (kind == 0) {
      stage->SetPosition(0);
      kind = CopyIntoSegments(*stage, cTotal, sysErrMsg);
    }
  } else {
    // The pass for the CRC reads the source only: the copy into the
    // segments is paced.
    kind = RunWriteWorker(SourceName, nullptr, false, false, false, size, crc, uTotal, cTotal,
                          sysErrMsg);
    cTotal = uTotal;
    std::unique_ptr<TStream> source;
    if (kind == 0) {
      try {
        source = std::make_unique<TExtFileStream>(sourceXL, fmOpenRead | fmShareDenyNone);
      } catch (const EStreamError& e) {
        sysErrMsg = e.what();
        kind = ekOpen;
      }
    }
    if (kind == 0) {
      settle(uTotal);
      kind = fillIn();
    }
    if (kind == 0) kind = CopyIntoSegments(*source, uTotal, sysErrMsg);
  }
  if (FCanceled) kind = ekUserBreak;
  if (kind) {
    CutBack(plan);
    RaiseAddFileError(kind, sysErrMsg);
  }

  if (compress && uTotal > 0) ARatio = ZipRatioOf(cTotal, uTotal);
  int32_t attr = FileGetAttr(sourceXL, true);
  if (attr < 0) attr = static_cast<int32_t>(FileData.FileAttributes);
  if (FResetArchive) attr &= ~faArchive;
  AppendEntry(plan, crc, static_cast<uint32_t>(attr), cTotal, uTotal, mode);
}

void TZipWrite::AddStream(std::unique_ptr<TStream> ASource, const std::string& AName,
                          bool ACompress) {
  const std::string errPattern = _("Error adding stream to \"%s\"");
  int64_t size = 0;
  try {
    if (ASource) size = ASource->GetSize() - ASource->GetPosition();
  } catch (const EStreamError& e) {
    RaiseAddError(errPattern, ekRead, e.what());
  }
  TEntryPlan plan;
  plan.Name = ZipEntryName(AName, false);
  // Names are encoded as for files; streams are never encrypted, so neither
  // are their names.
  const TZipNameBytes stored = EncodeZipName(plan.Name);
  plan.NameBytes = stored.Bytes;
  plan.Flags = stored.Flags;
  plan.Time = ZipTimeStamp(FileTimeToLocalDosTime(CurrentFileTime()));
  const bool compress = size > 0 && ACompress;
  if (compress) {
    plan.Method = kZipMethodDeflated;
    plan.Flags |= kZipFlagDeflated;
  }
  std::string sysErrMsg;
  if (uint32_t kind = WriteLocalHeader(plan, false, sysErrMsg)) {
    CutBack(plan);
    RaiseAddError(errPattern, kind, sysErrMsg);
  }
  TZipWriteThread worker(std::move(ASource), nullptr, FStream.get(), compress, true, !FIsTemp,
                         FBufferSize, FPriority, FOnProgress);
  worker.SetSpeedLimit(SpeedLimit());
  uint32_t kind = RunWorker(worker, sysErrMsg) & 0xFF;
  const int64_t uTotal = worker.GetUTotal(), cTotal = worker.GetCTotal();
  // Without a zip64 field the sizes must fit their 32-bit places; a larger
  // stream would leave an archive that lies about its entry.
  if (kind == 0 && (uTotal >= kZip32Mark || cTotal >= kZip32Mark)) kind = ekFormat;
  if (kind == 0) {
    try {
      FillInLocalHeader(plan, worker.Crc(), uTotal, cTotal);
    } catch (const EStreamError& e) {
      sysErrMsg = e.what();
      kind = ekWrite;
    }
  }
  if (FCanceled) kind = ekUserBreak;
  if (kind) {
    CutBack(plan);
    RaiseAddError(errPattern, kind, sysErrMsg);
  }
  AppendEntry(plan, worker.Crc(), 0, cTotal, uTotal, kStreamEntryMode);
}

void TZipWrite::AddFiles(const std::string& Directory, const std::string& Filter,
                         const std::string& SubDir, int& Count, std::vector<std::string>* ErrList) {
  const std::string folder = AddPathDelimiter(Directory);
  // A file that several masks match is added once.
  std::set<std::string> added;
  std::string masks = Filter;
  while (!masks.empty()) {
    const std::string mask = GetFirstItemTrimmed(masks, ';');
    ReadNextItem(masks, ';');
    if (mask.empty()) continue;
    TSearchRec rec;
    for (uint32_t found = LongFindFirst(folder + mask, faHidden, rec); found == 0;
         found = FindNext(rec)) {
      if ((rec.Attr & faDirectory) || rec.Name == "." || rec.Name == "..") continue;
      if (!added.insert(rec.Name).second) continue;
      try {
        AddFile(folder + rec.Name, SubDir + rec.Name, true);
        ++Count;
      } catch (const EZipError& e) {
        if (ErrList)
          ErrList->push_back(folder + rec.Name + ": " +
                             (e.SysErrorMsg.empty() ? std::string(e.what()) : e.SysErrorMsg));
      }
    }
    FindClose(rec);
  }
}

std::string TZipWrite::RemLastDir() {
  if (FileList.empty() || !FileList.back().Header->IsDir || !FStream) return std::string();
  const TPkHeader& last = *FileList.back().Header;
  TEntryPlan plan;
  plan.Offset = last.Offset;
  plan.Segment = last.Segment;
  plan.Placed = true;
  std::string name = FileList.back().Name;
  CutBack(plan);
  FileList.pop_back();
  return name;
}

// --- Segments ---------------------------------------------------------------------------------

std::string TZipWrite::SegmentFile(int Index) const { return SegmentName(FFileName, Index); }

bool TZipWrite::CheckSegment(int64_t ASpace) {
  return fMaxSize > 0 && FStream && FStream->GetPosition() + ASpace > fMaxSize;
}

void TZipWrite::CloseArchive() {
  if (!FStream) return;
  try {
    FStream.reset();
  } catch (...) {
    // A stream that cannot even be closed is gone all the same.
  }
}

int TZipWrite::NewSegment() {
  if (fMaxSize <= 0) return 0;
  FSegmentError.clear();
  // A finished segment is made durable before the set moves on, so that
  // the set is complete on the medium when it is put in place.
  uint32_t err = FStream ? FStream->Flush() : 0;
  CloseArchive();
  int result = 0;
  TFsSpace space;
  const std::string folder = ExtractFileDir(FFileName);
  if (FOnFullDisk && GetPathFileSystem(folder) != fsRemote && FsQuerySpace(folder, space) == 0 &&
      space.FreeBytes <= static_cast<uint64_t>(fMaxSize) && FOnFullDisk()) {
    result = ekDiskSpace;
  } else {
    const std::string segment = SegmentFile(FCurSeg);
    if (err == 0) err = LongDeleteFileIfExists(segment, true);
    if (err == 0) err = FsRename(FFileName, segment);
    if (err == 0) {
      try {
        // Private as the first part is, whatever the umask.
        FStream = std::make_unique<TZipStream>(FFileName, fmCreate, 0600);
        ++FCurSeg;
        if (!FCommitted) TempLockPath(FFileName, FNameLock);
      } catch (const EStreamError& e) {
        FSegmentError = e.what();
        result = ekNewSegment;
      }
    } else {
      FSegmentError = FormatSystemError(err);
      result = ekNewSegment;
    }
  }
  FNumSeg = FCurSeg;
  return result;
}

// --- Control from other threads ---------------------------------------------------------------

void TZipWrite::Cancel() {
  std::lock_guard lock(FThreadLock);
  FCanceled = true;
  if (ZipThread) {
    ZipThread->SetPaused(false);
    if (!ZipThread->Done()) ZipThread->CancelThread();
  }
  if (FCopyThread) FCopyThread->SetPaused(false);
  FSegmentBucket.Wake();
}

void TZipWrite::Suspend() {
  std::lock_guard lock(FThreadLock);
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(true);
  if (FCopyThread && !FCopyThread->Done()) FCopyThread->SetPaused(true);
}

void TZipWrite::Resume() {
  std::lock_guard lock(FThreadLock);
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(false);
  if (FCopyThread && !FCopyThread->Done()) FCopyThread->SetPaused(false);
}
