#pragma once
// Writing zip archives: directories, files and streams are added one at a
// time, deflated or stored, optionally AES-encrypted (names too) and
// optionally as a split set of segments of a maximum size; then the central
// directory is written and the archive can be verified by reading it back.
//
// The archive is built under a hidden unique name beside its destination
// (segments of a split set under that name's segment names). Only
// WriteDirectory, once the set is complete and on the medium, puts it in
// place of a former archive or set of the destination name. A writer freed
// before that removes what it wrote, so a failed or cancelled run leaves a
// former archive as it was.
//
// Each entry's data is produced by a worker (engine/ZipWorkers.h) while the
// calling thread waits; Cancel, Suspend and Resume may come from any thread.
// Failures raise EZipError (engine/ZipRead.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "engine/WorkerPool.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"

class TCopyThread;
class TZipEntryStore;

// Compressed size per mille of the source size, halves to the even
// neighbour; -1 when nothing was saved.
int ZipRatioOf(int64_t CSize, int64_t USize);

class TZipWrite : public TZip {
public:
  // Creates the archive; with AMaxSize > 0 a split set whose segments never
  // grow beyond AMaxSize bytes. BasicDirectory: stored names are relative to
  // it. EZipError 257 "Error creating "%s"" when the file cannot be made.
  TZipWrite(const std::string& ZipName, const std::string& BasicDirectory, int64_t AMaxSize,
            const std::string& Password, int AKeyMode = 0, int ABufSize = 0);
  TZipWrite(const std::string& ZipName, const std::string& BasicDirectory,
            const std::string& Password, int AKeyMode = 0, int ABufSize = 0);
  // Waits for nothing (no worker outlives a call); removes an archive that
  // was neither completed by WriteDirectory nor renamed.
  ~TZipWrite() override;

  // Adds a directory entry for an existing folder below the base directory;
  // the base directory itself and anything that is not a folder add nothing.
  void AddDir(const std::string& DirName);
  // The main add: SourceName's data stored under FileName (relative to the
  // base directory) with FileData's time stamp. ARatio: compressed size per
  // mille of the source size, -1 when stored or not smaller.
  void AddFile(const std::string& SourceName, const std::string& FileName,
               const TWin32FindData& FileData, int& ARatio, bool ACompress);
  // The forms below look FileData up (a missing file: kind 14) or take
  // FileName as SourceName relative to the base directory.
  void AddFile(const std::string& SourceName, const std::string& FileName, int& ARatio,
               bool ACompress);
  void AddFile(const std::string& SourceName, const std::string& FileName, bool ACompress);
  void AddFile(const std::string& SourceName, int& ARatio, bool ACompress);
  void AddFile(const std::string& SourceName, bool ACompress);
  void AddFile(const std::string& SourceName, const TWin32FindData& FileData, bool ACompress);
  // Reads SourceName but stores it under FilePath relative to the base
  // directory.
  void AddFileFrom(const std::string& SourceName, const std::string& FilePath,
                   const TWin32FindData& FileData, int& ARatio, bool ACompress);
  // The rest of ASource as entry AName, stamped now, never encrypted and
  // never split: for small generated content (reports, settings).
  void AddStream(std::unique_ptr<TStream> ASource, const std::string& AName, bool ACompress);
  // Adds the files of Directory matching one of the ";"-separated masks of
  // Filter as SubDir + name. A file that fails does not stop the others:
  // its error text goes to ErrList (when given). Count grows per file added.
  void AddFiles(const std::string& Directory, const std::string& Filter, const std::string& SubDir,
                int& Count, std::vector<std::string>* ErrList);
  // The writer's Directory() holds its latest entries only (at least the
  // last kZipListedEntries): the records of earlier ones wait for the
  // central directory in a compact store, beyond 1 MiB in a nameless file
  // of TempDir(), so that memory does not grow with the number of entries.
  static constexpr size_t kZipListedEntries = 256;
  int64_t EntryCount() const { return FEntriesOut + static_cast<int64_t>(FileList.size()); }
  // When the last entry is a directory: removes it from the archive and
  // returns its name; otherwise returns "".
  std::string RemLastDir();

  // ---- Entries made ahead ----
  // A file's entry whose data a worker makes ahead into scratch data of
  // its own (memory up to a limit, then a nameless file in the temporary
  // folder): read, deflated where asked, encrypted with an encryption object
  // of the worker's own, while the writer goes on with other entries.
  // Nothing is written to the archive before AddPrepared, so entries made
  // side by side land in the order they are appended.
  struct TPrepared;
  // The entry of SourceName stored under FilePath (as AddFileFrom), and in
  // Worker the worker that makes its data: the caller starts it and awaits
  // it, or cancels it (it owns its scratch data and may outlive the entry).
  // Its progress goes to OnProgress. Failures wait for AddPrepared.
  std::unique_ptr<TPrepared> PrepareFile(const std::string& SourceName,
                                         const std::string& FilePath,
                                         const TWin32FindData& FileData, bool ACompress,
                                         TFileProgressEvent OnProgress,
                                         std::unique_ptr<TCopyThread>& Worker);
  // Appends the entry of a prepared file whose worker is Done: the entry
  // AddFileFrom would have written, at the present end of the archive.
  // Raises EZipError as AddFileFrom does (also for the worker's failure; no
  // Worker: it was given up on after a time-out).
  void AddPrepared(TPrepared& Entry, TCopyThread* Worker, int& ARatio);

  // Writes the central directory (zip64 records when needed) and the end
  // record, makes the set durable and puts it in place of the destination.
  void WriteDirectory();
  // Reads every entry back and checks its CRC or authentication code.
  void Verify();
  // A second hold of the lock on the archive's hidden name, for a caller
  // that frees the writer before it puts the set in place: until Holder
  // closes, a cleanup or sweep beside it takes the set for a living one.
  uint32_t KeepNameLock(TFsFd& Holder) const;
  // Closes and removes the archive with all its segments.
  void DeleteZipFile();
  // Closes the archive and renames it and its segments to NewName.
  void RenameZipFile(const std::string& NewName);

  void Cancel();
  void Suspend();
  void Resume();

  // Starts the next segment of a split set: 0, 7 (OnFullDisk gave up) or
  // 31 (the segment could not be switched; the writer then holds no
  // archive file and can only be freed).
  int NewSegment();
  // A split set whose current segment cannot take ASpace more bytes.
  bool CheckSegment(int64_t ASpace);

  int64_t MaxSize() const { return fMaxSize; }
  bool EncryptNames() const { return FEncNames; }
  // Kept only for an encrypted archive.
  void SetEncryptNames(bool Value) { FEncNames = Value && FEncrypt; }
  // The name an entry of the file or folder Path gets (no "/" at either end).
  std::string EntryNameOf(const std::string& Path) const;
  // The archive's comment (longer than 0xFFFF bytes: none).
  void SetComment(std::string Value) { FComment = Value.size() <= 0xFFFF ? std::move(Value) : std::string(); }
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool Value) { FResetArchive = Value; }
  const std::string& TempDir() const { return fZipTmpDir; }
  // An existing folder (kept with a trailing "/"), else the user's
  // temporary folder.
  void SetTempDir(const std::string& Value);
  // Bytes per second for the data that goes to the archive's destination
  // (entries and segment copies that report with the speed-limit flag);
  // 0: no limit. Set before adding.
  void SetSpeedLimit(int64_t BytesPerSecond) { FSegmentBucket.SetRate(BytesPerSecond); }
  int64_t SpeedLimit() const { return FSegmentBucket.Rate(); }
  void SetOnVerifyProgress(TFileProgressEvent Value) { FOnVerifyProgress = std::move(Value); }
  // Asked before a new segment when the destination looks full; true gives
  // up with kind 7.
  void SetOnFullDisk(TConfirmEvent Value) { FOnFullDisk = std::move(Value); }

private:
  // What an add needs to know about its entry before the data is written.
  struct TEntryPlan {
    std::string Name;       // as listed: "/" separators, "/" behind a folder
    std::string NameBytes;  // the stored name
    std::string NameField;  // what the name field holds (a placeholder for an encrypted name)
    std::string Blob;       // the encrypted name
    std::string Extra;      // local extra fields
    uint16_t Version = kZipVersionDefault;
    uint16_t Flags = 0;
    uint16_t Method = kZipMethodStored;
    uint32_t Time = kZipDosEpoch;
    bool Zip64 = false;
    bool HasAes = false;
    TPKExtraEncField Aes;
    int64_t Offset = 0;  // of the local header, in Segment
    int Segment = 0;
    bool Placed = false;  // Offset and Segment are known: the header was begun
  };

  // The hidden name the archive is built under, removed again unless the
  // writer came into being.
  struct TReservedName;

public:
  // What the writer keeps of an entry made ahead until it appends it.
  struct TPrepared {
    TEntryPlan Plan;
    int64_t Size = 0;
    uint32_t Mode = 0;
    uint32_t Attr = 0;
    bool Compress = false;
    // A failure found before any data was made, raised by AddPrepared.
    uint32_t Kind = 0;
    std::string SysErrMsg;
  };

private:
  TZipWrite(const std::string& ZipName, const std::string& BasicDirectory, int64_t AMaxSize,
            const std::string& Password, int AKeyMode, int ABufSize, TReservedName&& Reserved);

  void MainAdd(const std::string& SourceName, const std::string& StoredName,
               const TWin32FindData& FileData, int& ARatio, bool ACompress);
  // Runs one write worker over at most MaxBytes of SourceName into Dest
  // (none: CRC pass only); 0 or its kind.
  uint32_t RunWriteWorker(const std::string& SourceName, TStream* Dest, bool AEncrypt,
                          bool ACompress, bool ASpeedLimit, int64_t MaxBytes, uint32_t& Crc,
                          int64_t& UTotal, int64_t& CTotal, std::string& SysErrMsg);
  // Runs Worker to its end; its code without the origin (0: success).
  uint32_t RunWorker(TCopyThread& Worker, std::string& SysErrMsg);
  // Copies Length bytes of Source into the split set, starting new
  // segments as they fill; 0 or a kind.
  uint32_t CopyIntoSegments(TStream& Source, int64_t Length, std::string& SysErrMsg);
  uint32_t CopyStream(TStream& Source, TStream& Dest, int64_t Length, bool ASpeedLimit,
                      std::string& SysErrMsg);
  // Writes Length bytes of Source from its position to Dest on the
  // caller's thread; 0 or a kind.
  uint32_t WriteFromMemory(TMemoryStream& Source, TStream& Dest, int64_t Length,
                           bool ASpeedLimit, std::string& SysErrMsg);
  // Name, flags and blob of an entry (the name encrypted when asked).
  void EncodeEntryName(const std::string& Name, std::string& NameBytes, std::string& Blob,
                  uint16_t& Flags) const;
  // The values of a written entry that its local header holds.
  struct TEntryTotals {
    uint32_t Crc = 0;
    int64_t UTotal = 0;
    int64_t CTotal = 0;
  };
  // The name as the local header of Plan stores it: a placeholder where
  // names are encrypted.
  std::string LocalNameField(const TEntryPlan& Plan) const;
  // Writes the local header of Plan at the current position, after the
  // segment check when asked; 0 or a kind. With Final the header holds the
  // entry's values at once, as FillInLocalHeader would make it. Data, when
  // given, follows the header in the same write (an entry's data made
  // ahead, where the segment holds both): a full disk there is
  // ekDiskSpace.
  uint32_t WriteLocalHeader(TEntryPlan& Plan, bool SegmentCheck, std::string& SysErrMsg,
                            const TEntryTotals* Final = nullptr, std::string_view Data = {});
  // The kind of a failed write of entry data to the archive.
  static uint32_t WriteFailureKind(const EStreamError& E);
  // Plans the entry of a file as MainAdd does; false (Kind and SysErrMsg
  // set) for a source that is no regular file.
  bool PlanFileEntry(const std::string& SourceName, const std::string& StoredName,
                     const TWin32FindData& FileData, bool ACompress, TEntryPlan& Plan,
                     int64_t& Size, uint32_t& Mode, uint32_t& Kind, std::string& SysErrMsg,
                     uint32_t* Attr = nullptr);
  // The extra fields of Plan for an entry with these sizes.
  void SetEntryExtra(TEntryPlan& Plan, int64_t UTotal, int64_t CTotal) const;
  // A plan for an entry whose source turned out empty: stored, not deflated.
  static void SettleEmpty(TEntryPlan& Plan, int64_t Read);
  // CRC and sizes into the local header written for Plan.
  void FillInLocalHeader(const TEntryPlan& Plan, uint32_t Crc, int64_t UTotal, int64_t CTotal);
  // The entry list's record of an entry whose data is written.
  void AppendEntry(const TEntryPlan& Plan, uint32_t Crc, uint32_t Attr, int64_t CSize,
                   int64_t USize, uint32_t Mode);
  // The central record of an entry at 0-based position Index.
  std::string CentralRecord(const TPkHeader& Header, int64_t Index) const;
  // Moves all but the last kZipListedEntries entries into FStore.
  void MoveOutEntries();
  // Cuts a failed entry off again (also undoing segments it started).
  void CutBack(const TEntryPlan& Plan);
  std::string RelativeName(const std::string& Path) const;
  std::string SegmentFile(int Index) const;
  // Opens segment Index of the archive for reading (the archive file
  // itself for the current segment).
  std::unique_ptr<TStream> OpenSegment(int Index) const;
  // Re-reads one entry; 0 or the worker's code.
  uint32_t VerifyEntry(const TPkHeader& Header, std::string& SysErrMsg);
  void CloseArchive();
  void RemoveUncommitted();
  [[noreturn]] void RaiseAddError(const std::string& Pattern, uint32_t Kind,
                                  const std::string& SysErrMsg);
  // The same with the pattern of a file's entry.
  [[noreturn]] void RaiseAddFileError(uint32_t Kind, const std::string& SysErrMsg);

  TFileProgressEvent FOnVerifyProgress;
  TConfirmEvent FOnFullDisk;
  std::mutex FThreadLock;
  TCopyThread* ZipThread = nullptr;  // the running worker, not owned
  TCopyStreamThread* FCopyThread = nullptr;  // the running segment copy, not owned
  bool FResetArchive = false;
  std::atomic<bool> FCanceled{false};
  // The speed limit, and what paces the segment copies under it.
  TTokenBucket FSegmentBucket;
  int64_t fMaxSize = 0;
  // The file the archive is being written to (the hidden name until it is
  // committed), and whether it is in place under ZName or a renamed name.
  std::string FFileName;
  std::string FComment;
  bool FCommitted = false;
  // Holds the lock of the file under its hidden name while it is written
  // (and, once committed, until the writer goes, for a caller that puts it
  // in place later), so that a sweep of leftovers by another run leaves it
  // alone.
  TFsFd FNameLock;
  std::string FSegmentError;  // the system text of the last failed switch
  // Encryption objects of finished workers of entries made ahead.
  std::vector<std::unique_ptr<TEncryption>> FSpareCrypts;
  // The entries moved out of FileList, none before the first move.
  std::unique_ptr<TZipEntryStore> FStore;
};
