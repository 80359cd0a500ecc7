#pragma once
// Reading zip archives: the archive base shared with the writer (TZip), the
// directory entry (TPkHeader), the failure raised by both (EZipError) and
// the reader (TZipRead).
//
// The reader takes the suite's own dialect (also split sets, zip64, AES
// entries and encrypted names) and ordinary archives of other tools: the
// end record is searched for behind an archive comment, names may use "/"
// or "\", and a data descriptor is stepped over by taking CRC and sizes
// from the central directory.
//
// Extraction never writes outside the folder the caller extracts to: an
// entry whose name is absolute or climbs with "..", or whose path runs
// through a symbolic link below that folder, is refused with kind 33 and
// the rest of the archive stays usable. A file is extracted under a unique
// temporary name beside its destination and renamed into place only when
// it is complete and checked (CRC or authentication code); a failure leaves
// a former file of that name as it was.
//
// Data work runs in one worker at a time (engine/ZipWorkers.h); the calling
// thread waits for it. Cancel may come from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/PagedArray.h"
#include "engine/AesLib.h"
#include "engine/WorkerFiles.h"
#include "engine/WriteStream.h"
#include "engine/ZipDialect.h"

class TCopyThread;
class TCopyStreamThread;

// A failure of the zip classes. The message names the archive or entry.
class EZipError : public std::runtime_error {
public:
  // ErrCode: an error kind plus 0x100 (error) or 0x200 (warning); ZipError
  // gets the zip origin 0x4000 added.
  EZipError(const std::string& ErrString, uint32_t ErrCode, const std::string& ASysErrMsg = "");
  uint32_t ZipError;
  int32_t SysError = 0;
  std::string SysErrorMsg;  // the system's text behind the failure, may be empty
  int64_t DiffOffset = -1;  // a comparison: the first byte that differed
};

// The detail behind an error of the zip reader (why an archive could not be
// opened or read), for the log line below the error; empty for any other.
std::string ZipErrorDetail(const std::exception& E);
// The error with its detail in brackets, for a line of its own.
std::string ZipErrorWithDetail(const EZipError& E);

// What is wrong with an entry whose directory record claims other sizes
// than its local header holds (a directory patched or damaged: its data is
// not what the archive says), as a line for the log; empty when they agree
// or when only the directory knows the sizes (data descriptor).
std::string ZipSizeDamage(int64_t DirCSize, int64_t DirUSize, const TZipFileInfo& Local);
// The detail of an archive whose end is missing: it was cut short.
std::string CutShortText();
// The text of the archive's damage behind a failure: ErrText, which names the
// archive, and the detail when there is one.
std::string ArchiveDamageText(const std::string& ErrText, const std::string& Detail);

// One directory entry, as read from the central directory or as the writer
// records it until it writes the directory.
class TPkHeader {
public:
  // Fn: stored name bytes (decrypted for an encrypted name); Eb: the
  // encrypted-name blob (writer); Ec: error code; Al: length of the central
  // record (46 + name + extra, reader); Ts: DOS time and date; Chk: CRC;
  // AA: DOS attributes; AV: version needed; AF: flags; AM: method; EV, ED,
  // EM: AES version, strength and actual method; SM: segment of the local
  // header; then offset, compressed and uncompressed size. AMode: the Unix
  // mode stored with the entry (0 when none).
  TPkHeader(std::string Fn, std::string Eb, uint32_t Ec, uint32_t Al, uint32_t Ts, uint32_t Chk,
            uint16_t AA, uint16_t AV, uint16_t AF, uint16_t AM, uint16_t EV, uint16_t ED,
            uint16_t EM, uint16_t SM, int64_t Ofs, int64_t CSz, int64_t USz, uint32_t AMode = 0);
  // A copy of APkHeader with another local header offset.
  static std::unique_ptr<TPkHeader> Assign(const TPkHeader& APkHeader, int64_t Ofs);

  std::string FName;
  std::string EBuffer;
  uint32_t ErrCode = 0;
  uint32_t TimeStamp = 0;
  uint32_t CRC = 0;
  uint16_t PkVersion = 0;
  uint16_t GpFlag = 0;
  uint16_t Attr = 0;
  uint16_t CompMethod = 0;
  uint16_t Tag = 0;
  uint32_t DirLength = 0;
  uint16_t Segment = 0;
  uint16_t EncMode = 0;
  uint16_t EncVers = 0;
  uint16_t EncMeth = 0;
  int64_t Offset = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  uint32_t Mode = 0;
  // A directory: the name ends in a separator, or the directory attribute
  // or a directory mode is set. An empty file is not a directory.
  bool IsDir = false;
  // Offset or one of the sizes needs a zip64 field.
  bool Zip64 = false;
  // A symbolic link stored by a Unix host ("zip -y"): its data is the
  // link's target. Such entries are not extracted.
  bool IsLink() const { return (Mode & 0170000) == 0120000; }
  // The modification time an extra field holds, in 100-ns ticks since
  // 1601 (engine/ZipDialect.h); 0 when only the DOS time is there.
  uint64_t ExactTime = 0;
};

// Reads the local header of the entry Header at View's position into Info
// and judges it against the directory: 0 with View at the entry's data, or
// errError | ekCorrupt with the damage in Detail (a header missing or cut
// short, sizes the directory does not claim, data that runs past the end).
// A failure of the medium raises EStreamError.
uint32_t ReadEntryHeader(TStream& View, const TPkHeader& Header, TZipFileInfo& Info,
                         std::string& Detail);

// The entry list: names (UTF-8, "/" as separator) in archive order with
// their headers.
struct TZipDirEntry {
  std::string Name;
  std::unique_ptr<TPkHeader> Header;
};
using TZipEntryList = std::vector<TZipDirEntry>;

// The directory of an archive that is read: every entry packed into one
// record (its header values as varints, its listed name, its stored name
// bytes only where they differ) in a record store (core/RecordStore.h), so
// that a directory of any number of entries holds a few MiB of records and
// of their positions in memory, the rest in the program's private
// temporary folder. An entry is handed out as a copy: its header lives as long as
// the TZipDirEntry it came in. Const reads may come from several threads.
class TZipDirectory {
public:
  // MemoryLimit: bytes of records in memory; the positions may take half
  // as much again.
  explicit TZipDirectory(int64_t MemoryLimit = int64_t(8) << 20);
  ~TZipDirectory();
  TZipDirectory(const TZipDirectory&) = delete;
  TZipDirectory& operator=(const TZipDirectory&) = delete;

  size_t size() const { return FPositions.size(); }
  bool empty() const { return FPositions.empty(); }
  TZipDirEntry operator[](size_t Index) const;
  // The listed name alone.
  std::string Name(size_t Index) const;
  void push_back(const std::string& Listed, const TPkHeader& Header);
  void clear();
  // Bytes of positions and records held in memory now.
  int64_t MemoryBytes() const;

  class const_iterator {
  public:
    using value_type = TZipDirEntry;
    using difference_type = std::ptrdiff_t;
    const_iterator(const TZipDirectory& Dir, size_t Index) : FDir(&Dir), FIndex(Index) {}
    TZipDirEntry operator*() const { return (*FDir)[FIndex]; }
    const_iterator& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

  private:
    const TZipDirectory* FDir;
    size_t FIndex;
  };
  const_iterator begin() const { return const_iterator(*this, 0); }
  const_iterator end() const { return const_iterator(*this, size()); }

private:
  void Unpack(size_t Index, std::string* Listed, std::unique_ptr<TPkHeader>* Header) const;

  // Where each entry's record lies, in pages that go to the scratch file
  // beyond a few MiB (core/PagedArray.h): a directory of any size holds
  // no more than that and the records' pages in memory.
  TPagedArray<uint64_t> FPositions;
  std::unique_ptr<class TRecordStore> FRecords;
};

// Block size of the workers and the encryption when none is given.
inline constexpr int kZipDefaultBufferSize = 0x80000;
// Entry data staged for a split set stays in memory up to this size.
inline constexpr int64_t kZipTmpMemoryLimit = 0x3200000;

// The archive base of reader and writer: the open archive file (the last
// segment of a split set), the encryption object and the entry list.
class TZip {
public:
  // Opens ZipName as a TZipStream with AMode (fmCreate for the writer);
  // raises the stream's error when that fails. An empty Password switches
  // encryption off.
  TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize,
       uint16_t AMode);
  virtual ~TZip();
  TZip(const TZip&) = delete;
  TZip& operator=(const TZip&) = delete;

  // Replaces the encryption object; an empty password switches it off.
  // AKeyMode 1 to 3 fixes the key mode, anything else lets the password
  // length choose it.
  void InitEncryption(const std::string& Password, int AKeyMode);
  // Copies SLength bytes from this archive's position to AZip's position in
  // a stream-copy worker; 0 or the worker's error code.
  uint32_t CopyToZip(TZip& AZip, int64_t SLength);

  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent Value);
  // Asked while waiting for a worker; true stops waiting (the worker is
  // then cancelled).
  void SetOnTimeout(TTimeOutEvent Value) { FOnTimeout = std::move(Value); }
  bool ErrorFlag() const { return FErrorFlag; }
  void SetErrorFlag(bool Value) { FErrorFlag = Value; }
  // A temporary archive: its workers report without the speed-limit flag.
  bool IsTemp() const { return FIsTemp; }
  void SetIsTemp(bool Value) { FIsTemp = Value; }
  TThreadPriority ThreadPriority() const { return FPriority; }
  void SetThreadPriority(TThreadPriority Value) { FPriority = Value; }
  bool IsEmpty() const { return FileList.empty() && FEntriesOut == 0; }
  int64_t FilePosition();
  void SetFilePosition(int64_t Value);
  int NumberOfSegments() const { return FNumSeg; }
  const TZipEntryList& Directory() const { return FileList; }

protected:
  // Waits for a running worker: until it has ended, or OnTimeout answers
  // true (the worker is then cancelled and waited for, so that it no longer
  // uses the archive). True when the wait was given up that way.
  bool WaitForWorker(TCopyThread& Worker);
  void WaitForCopy(TCopyStreamThread& Worker);

  int FBufferSize;
  int64_t FDiffOffset = -1;  // of the last worker
  bool FIsTemp = false;
  bool FEncrypt = false;
  bool FEncNames = false;
  bool FErrorFlag = false;
  std::unique_ptr<TEncryption> FEncryption;
  TPKExtraEncField PkExtraCrypt;
  TFileProgressEvent FOnProgress;
  TTimeOutEvent FOnTimeout;
  std::unique_ptr<TZipStream> FStream;
  TThreadPriority FPriority = tpNormal;
  std::string fZipTmpDir;
  std::string FBaseDir;
  std::string ZName;
  int FNumSeg = 1;
  int FCurSeg = 0;
  TZipEntryList FileList;
  // Entries before those of FileList that the writer keeps elsewhere
  // (engine/ZipEntryStore.h); always 0 for the reader.
  int64_t FEntriesOut = 0;
};

// A comparison of one entry made to run beside others: the entry's data is
// read through a view of its own on the archive (pread on a descriptor the
// view shares), so that entries of one archive are compared on several
// threads at once and the view outlives the reader if it must. Data must
// outlive Worker (members end in reverse order).
struct TZipCompareJob {
  std::unique_ptr<TStream> Data;
  std::unique_ptr<TCopyThread> Worker;
};

// Gives the extracted file open as Fd the permission bits of its entry:
// those stored by a Unix host (without set-id and sticky bits, which an
// archive must not hand out); otherwise the mode a new file of this process
// gets, less the write bits when the entry is read-only. 0 or the system
// error.
uint32_t ApplyEntryPermissions(int Fd, const TPkHeader& Header);

// The modification time to give the file extracted from Header: the
// exact one of its extra fields, else its DOS time. false when neither is
// a time.
bool EntryModTime(const TPkHeader& Header, struct TFsTime& Time);

// Called once per entry while the directory is read: index and name.
using TDirStat = void (*)(int Index, const std::string& Name);

class TZipRead : public TZip {
public:
  // Opens ZipName read-only; EZipError 258 "Error opening "%s"" with the
  // system text when that fails.
  TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode = 0,
           int ABufSize = 0);
  ~TZipRead() override;
  // What opening the archive found to say beside it: records of a set
  // replacement it passed over (another account's, one leaving its set).
  const std::vector<std::string>& SettleNotes() const { return FSettleNotes; }

  // Reads the central directory into Directory(); raises EZipError (the
  // entries read before a failure stay in the list).
  void ReadDirectory(TDirStat Callback = nullptr);
  // The entries read (the writer's list of TZip stays empty here).
  const TZipDirectory& Directory() const { return FEntries; }
  // The archive's comment, once the directory was read.
  const std::string& Comment() const { return FComment; }
  // Entry name, empty when Index is out of range.
  std::string Filename(int Index) const;
  // Index of the entry of that name (compared without case), -1 when none.
  int IndexOf(const std::string& Name) const;
  bool IsEncrypted(int Index) const;

  // Extracts the entry into the file DestFilename (a folder entry makes
  // the folder) and gives it the entry's time stamp and permissions;
  // raises EZipError, as a warning (527, 518) when only those failed.
  // With DirFd, the open folder that holds DestFilename, the file is
  // created, timed and renamed relative to that folder (the caller opened
  // it without following links) and nothing is looked up by path.
  void ExtractToFile(const TPkHeader& pkHeader, const std::string& DestFilename,
                     bool ResetArchiveBit, int DirFd = -1);
  void ExtractToFile(int Index, const std::string& DestFilename, bool ResetArchiveBit,
                     int DirFd = -1);
  // A worker that extracts the entry Index as ExtractToFile does into the
  // open folder DirFd, made to run side by side with others on the worker
  // pool (engine/ZipReadAhead.cpp): it reads the entry through a position
  // of its own on the archive's descriptor (pread), never through the
  // reader's stream, and decrypts with Crypt (its own object: none for an
  // unencrypted entry). Its error code and text are those ExtractToFile
  // raises, warnings 527 and 518 included (the file is then in place).
  // None where ExtractToFile must do it (a folder entry, a split set whose
  // parts were not all held when the directory was read) or
  // would refuse the entry before reading it: the caller then calls it,
  // and it reports why. The reader must outlive the worker; the worker is
  // not started.
  std::unique_ptr<TCopyThread> NewExtractWorker(int Index, const std::string& DestFilename,
                                                int DirFd, std::unique_ptr<TEncryption> Crypt);
  // How ExtractToFile and the workers of NewExtractWorker treat a file
  // found at the destination name when the extracted file is put in place:
  // without a check it is replaced; with one only when the check allows it,
  // else the extraction ends with ekExists and the file stays as it is.
  void SetReplaceCheck(TReplaceCheck Check) { FReplaceCheck = std::move(Check); }
  // Extracts an unencrypted entry into sDest (which is then at position 0).
  // By name: false when there is no such entry. Raises EZipError.
  bool ExtractToStream(int Index, TStream& sDest);
  bool ExtractToStream(const std::string& Filename, TStream& sDest);
  // Returns normally when the entry equals the file; raises EZipError
  // otherwise. An Index out of range does nothing.
  void CompareToFile(const TPkHeader& pkHeader, const std::string& RefFilename);
  void CompareToFile(int Index, const std::string& RefFilename);
  // Prepares, never starts, the comparison of entry Index with RefFilename
  // in a job of its own (the caller runs it with ClaimStart and RunClaimed
  // on a thread of its choosing), reading the entry's local header now.
  // Its error codes are the worker's: 270 a missing reference, 277 and 286
  // a difference (DiffOffset). False for an entry a job does not take (an
  // encrypted one, one of a split set not held whole, an index out of range, an entry
  // whose header cannot be read): CompareToFile compares it and tells why.
  bool PrepareCompare(int Index, const std::string& RefFilename, int BufSize,
                      TZipCompareJob& Job);
  // Reads and judges the local header of entry Index (a folder entry
  // too, whose data nobody reads): 0, or the copy error with the damage
  // in Detail.
  uint32_t CheckEntryHeader(int Index, std::string& Detail);
  // Stops the running extraction or comparison (any thread).
  void Cancel();

  int64_t DirectoryOffset() const { return bod; }
  // What tells the files read apart from any that take their names later
  // (each part's device, inode, size and time), once the directory is read;
  // 0 before. Equal values mean the same archive, part for part.
  uint64_t Generation() const;
  // Files the reader holds open: the archive and its numbered parts.
  int HeldFiles() const { return 1 + static_cast<int>(FSegmentFiles.size()); }
  void SetOnReadDirStatus(TGetNumStrProc Value) { FOnReadDirStatus = std::move(Value); }

private:
  using TSettleClock = std::chrono::steady_clock;
  TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize,
           TSettleClock::time_point SettleBy, std::vector<std::string>&& Notes);
  struct TEntryData;
  // Reads the entry's local header and leaves Data.Stream at its data,
  // which may run on over several segment files; raises EZipError with
  // ErrText.
  // Raises EZipError 290 (unsupported format) for an entry of a method
  // other than stored and deflated, or under the old PKWARE cipher.
  static void CheckEntrySupported(const TPkHeader& pkHeader, const std::string& ErrText);
  void CompareLinkEntry(int Index, const std::string& RefFilename, const std::string& ErrText);
  void OpenEntryData(const TPkHeader& pkHeader, TEntryData& Data, const std::string& ErrText);
  // Runs Worker to its end; the worker's code (0 when it succeeded) and
  // the CRC of what it produced.
  uint32_t RunWorker(std::unique_ptr<TCopyThread> Worker, std::string& SysErrMsg,
                     uint32_t* Crc = nullptr);
  // Listed: the entry's name as the directory lists it.
  void CheckSafeTarget(const std::string& Listed, const std::string& DestFilename,
                       bool WalkFolders);
  void ExtractEntry(const TPkHeader& pkHeader, const std::string& Listed,
                    const std::string& DestFilename, int DirFd);
  // ReadDirectory on the archive as opened: false when the parts of a split
  // set could not be held as one set (a replacement under way).
  bool ReadDirectoryOnce(TDirStat Callback);
  // Opens every numbered part; false when the set's names did not hold one
  // set meanwhile.
  bool HoldSegments();
  // The archive held open (FStream) opened once more, or null.
  std::shared_ptr<class TExtFileStream> HeldArchiveOpenedAgain();
  // A split set held whole read as one stream from part FirstSeg on,
  // through positions of its own (pread), so that workers read it side by
  // side; null when the set is not held whole.
  std::unique_ptr<TStream> HeldSetView(int FirstSeg);

  // One bound for every wait for a living replacement while the archive
  // is opened and its directory read.
  TSettleClock::time_point FSettleBy;
  std::vector<std::string> FSettleNotes;
  std::mutex FThreadLock;
  TCopyThread* ZipThread = nullptr;  // the running worker, not owned
  TGetNumStrProc FOnReadDirStatus;
  int64_t bod = 0;
  TZipDirectory FEntries;
  std::string FComment;
  // The numbered parts of a split set, held open from the moment its
  // directory is read (HoldSegments), and their sizes then.
  std::vector<std::shared_ptr<class TExtFileStream>> FSegmentFiles;
  std::vector<int64_t> FSegmentSizes;
  // The archive opened once more for the compare jobs, shared with them:
  // the file the directory was read from, whatever its name leads to now.
  std::shared_ptr<class TExtFileStream> FJobArchive;
  // The archive's size, looked up once for the extract and compare workers.
  int64_t FAheadSize = -1;
  TReplaceCheck FReplaceCheck;  // SetReplaceCheck
};
