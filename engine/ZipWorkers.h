#pragma once
// The workers that do the data work of the zip reader and writer, one
// entry each: writing an entry's data (deflated and/or encrypted) into the
// archive, re-reading it for verification, extracting it, and comparing it
// with a file. They are copy workers like all others (engine/CopyThread.h):
// the same block buffer, pause and cancel, progress atomics and error
// codes, run on the worker pool while the zip object waits for them.
//
// Every zip worker reports its failures with the zip origin (0x4000).
//
// The archive stream (ZStream) stays the zip object's: a worker reads or
// writes it from its present position and never frees it, and the zip
// object must not touch it until the worker is Done (a worker that is
// given up on is cancelled and waited for, never left running on it).
//
// Scratch data (deflated data awaiting encryption, decrypted data awaiting
// inflation, an extracted entry awaiting comparison) stays in memory up to
// a limit and goes to a file of the worker's TempDir beyond it; that file
// has no name from the moment it is created, so nothing is left behind by a
// failure or a cancel.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/CopyThread.h"
#include "engine/GzipWorker.h"
#include "engine/RestoreWorkers.h"
#include "engine/ZipDialect.h"

// Deflated entry data up to this source size is staged in memory before it
// is encrypted.
inline constexpr int64_t kZipEncryptMemoryLimit = 0x3200000;
// Decrypted entry data, and extracted data awaiting comparison, up to this
// size are staged in memory.
inline constexpr int64_t kZipExtractMemoryLimit = 0x100000;

// The common base of the writing workers. ASpeedLimit off takes the
// speed-limit flag from every report (the archive is only a local stage).
class TZipThread : public TGZipThread {
protected:
  TZipThread(const std::string& ASourceName, TEncryption* AEncryption, bool ASpeedLimit,
             int32_t ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress);
  void ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) override;

  bool FSpeedLimit;
};

// Writes one entry's data into ZStream at its position: deflated (ACompress)
// or stored, AES-encrypted when an encryption object is given (then always
// deflated unless the source is empty or ACompress is off). Crc is that of
// the source bytes, GetUTotal the bytes read, GetCTotal the bytes written.
// Without ZStream the source is only read for its CRC.
//
// The source is read up to the size it had when the worker began, or up to
// AMaxSize when that is smaller (the size the entry's header was laid out
// for): a file that grows meanwhile cannot overrun its entry.
class TZipWriteThread : public TZipThread {
public:
  // From the file AFileName; a source that cannot be opened ends with 258.
  TZipWriteThread(const std::string& AFileName, TEncryption* AEncryption, TStream* ZStream,
                  bool ACompress, bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                  TThreadPriority APriority, TFileProgressEvent AOnProgress,
                  int64_t AMaxSize = -1);
  // From the rest of ASource (none: 274); the worker frees it when it ends.
  TZipWriteThread(std::unique_ptr<TStream> ASource, TEncryption* AEncryption, TStream* ZStream,
                  bool ACompress, bool ASuspend, bool ASpeedLimit, int32_t ABufSize,
                  TThreadPriority APriority, TFileProgressEvent AOnProgress,
                  int64_t AMaxSize = -1);

protected:
  void Execute() override;

private:
  TFileErrorCode WriteEntry();

  TStream* FZStream;
  bool FEntryCompress;
  int64_t FMaxSize;
};

// Checks ALength bytes of entry data read from ZStream at its position:
// with an encryption object the authentication code (the data is decrypted
// without output), otherwise the CRC (ACrc) of the inflated (ACompress) or
// stored data. A mismatch ends with 268, a read failure with its own code.
class TZipVerifyThread : public TZipThread {
public:
  TZipVerifyThread(TEncryption* AEncryption, uint32_t ACrc, TStream& ZStream, int64_t ALength,
                   int64_t USize, bool ACompress, bool ASuspend, bool ASpeedLimit,
                   int32_t ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress);

protected:
  void Execute() override;

private:
  TFileErrorCode VerifyEntry();
  TFileErrorCode ReadStored();

  TStream& FZStream;
  uint32_t FExpectedCrc;
  bool FEntryCompress;
  int64_t FLength;
  int64_t FSize;
};

// Extracts one entry whose data starts at ZStream's position, described by
// AZipInfo (flags, method, CRC, sizes). Plain entries are inflated (method
// 8) or copied and their CRC checked (260 on a mismatch); encrypted ones
// need an encryption object (else 267) and are checked by their
// authentication code (267 for a wrong password or damaged data). For an
// encrypted entry Method may name the method under the encryption: 0 means
// the decrypted bytes are the data, any other value that they are deflated.
class TZipReadThread : public TUnZipThread {
public:
  // Into the file AFileName: written under a new name beside it, which
  // replaces AFileName only when the entry was extracted and checked
  // completely; a wrong password is found before anything is created.
  // Time stamps and attributes are the caller's to set.
  TZipReadThread(TStream& ZStream, const std::string& AFileName, TEncryption* AEncryption,
                 const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                 int32_t ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress);
  // Into ADest at its position (none: 274); ADest stays the caller's.
  TZipReadThread(TStream& ZStream, TStream* ADest, TEncryption* AEncryption,
                 const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                 int32_t ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress);
  // Reads the local header at ZStream's position first (260 when there is
  // none); no decryption.
  TZipReadThread(TStream& ZStream, TStream* ADest, bool ASuspend, bool ASpeedLimit,
                 int32_t ABufSize, TThreadPriority APriority, TFileProgressEvent AOnProgress);

  // The entry as extracted (after the local header was read, when the
  // worker read it).
  const TZipFileInfo& ZipInfo() const { return FZipInfo; }

protected:
  struct TNoStart {};
  TZipReadThread(TStream& ZStream, const std::string& AFileName, TStream* ADest,
                 TEncryption* AEncryption, const TZipFileInfo& AZipInfo, bool ARdLocalHeader,
                 bool ASpeedLimit, int32_t ABufSize, TThreadPriority APriority,
                 TFileProgressEvent AOnProgress, TNoStart);

  void Execute() override;
  void ReportProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) override;
  // Reads the local header when asked to; 0 or 260.
  TFileErrorCode ReadHeaderIfAsked();
  // Extracts the entry from FZStream into Dest; 0 or the error code.
  TFileErrorCode ExtractEntry(TStream& Dest);

  TStream& FZStream;
  TStream* FDestStream;  // not owned
  TZipFileInfo FZipInfo;
  bool RdLocalHeader;
  bool FSpeedLimit;

private:
  TFileErrorCode ExtractToOwnFile();
  // The key mode the entry's AES field names, when it names one.
  void UseEntryKeyMode();
};

// Compares one entry with a reference file: the entry is extracted into a
// scratch stream and compared byte by byte. Different lengths end with 277,
// different bytes with 286; a missing reference file with 270.
class TZipCompareThread : public TZipReadThread {
public:
  // With the reference file ARefName, opened by the worker.
  TZipCompareThread(TStream& ZStream, const std::string& ARefName, TEncryption* AEncryption,
                    const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                    int32_t ABufSize, TThreadPriority APriority,
                    TFileProgressEvent AOnProgress);
  // With an open reference stream (none: 274), which the worker frees.
  TZipCompareThread(TStream& ZStream, std::unique_ptr<TStream> ARef, TEncryption* AEncryption,
                    const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                    int32_t ABufSize, TThreadPriority APriority,
                    TFileProgressEvent AOnProgress);

protected:
  void Execute() override;

private:
  TFileErrorCode CompareEntry();
};
