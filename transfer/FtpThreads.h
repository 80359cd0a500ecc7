#pragma once
// Workers that move one file between the local disk and an FTP server in the
// single-file forms of the copy engine: plain, gzip (its body optionally
// encrypted), the suite's own encrypted form, or a one-entry zip.
// TWriteFtpThread uploads (packing on the way, and with coVerify downloading
// the result again and comparing it byte for byte), TReadFtpThread downloads
// (unpacking or decrypting on the way) and TCompareFtpThread downloads and
// compares with a local file.
//
// They follow the life cycle of every worker (engine/CopyThread.h): created
// suspended, Start(), WaitFor() while the caller stays responsive, then
// ErrorCode, DestSize or ModTime, then freed. The client is the caller's: it
// stays connected and must outlive the worker, and only one worker may use it
// at a time (a running worker binds the client's progress event).
//
// Data that has to be complete before it is sent or compared is staged in
// memory up to the limits below, above them in a file of the client's
// temporary folder that is unlinked as soon as it is made, so nothing is left
// behind whatever happens. A downloaded file is written like every worker
// output: under a new name beside the target, renamed over it only when
// complete.
#include <cstdint>
#include <string>

#include "engine/BackupWorker.h"
#include "engine/RestoreWorkers.h"
#include "transfer/FtpClient.h"

class TExtFtp;

// Upload buffers and downloads that are not compressed stay in memory up to
// this size.
inline constexpr int64_t kFtpBufferMemoryLimit = 52428800;
// Compressed downloads, their unpacked copies and the download that checks
// an upload stay in memory up to this size.
inline constexpr int64_t kFtpPackedMemoryLimit = 1048576;

class TWriteFtpThread : public TGZipThread {
public:
  // Uploads the local file ASourceName as ADestName into the client's current
  // directory ADestDir (entered again after a reconnect). AOptions: coCompress
  // (gzip, or a deflated entry with coZipCompress), coZipCompress (a one-entry
  // zip), coVerify (download again and compare); an encryption object makes
  // the gzip body, the zip entry or the whole file encrypted. The encryption
  // object stays the caller's.
  TWriteFtpThread(TExtFtp& AFtp, const std::string& ASourceName, const std::string& ADestDir,
                  const std::string& ADestName, TEncryption* AEncryption, TCopyOptions AOptions,
                  bool ASuspend, int32_t ABufSize, TThreadPriority APriority = tpNormal);
  ~TWriteFtpThread() override;

  // Also asks the client to stop after its running transfer attempt.
  void CancelThread() override;

  // Bytes sent: the packed size for gzip and encrypted uploads, the source's
  // size for plain and zip uploads.
  int64_t DestSize() const { return FFileSize; }

protected:
  void Execute() override;
  void FtpWork(TWorkMode AWorkMode, int64_t AWorkCount);

  TFileErrorCode UploadZip();
  TFileErrorCode UploadFile();
  TFileErrorCode UploadGzip(uint32_t UnixTime, int32_t KeyMode);
  TFileErrorCode UploadEncrypted(uint32_t UnixTime, int32_t KeyMode);
  TFileErrorCode UploadPlain();
  // The deflated source encrypted as one AES stream into Buffer.
  TFileErrorCode DeflateEncrypted(TStream& Buffer);
  // Sends Stream as DestName after announcing AnnounceSize; with Reenter the
  // connection is checked (and remade in FDestDir) first.
  TFileErrorCode SendStream(TStream& Stream, int64_t AnnounceSize, bool Reenter);
  // Downloads DestName again and compares it with Stream.
  TFileErrorCode VerifyUpload(TStream& Stream);

  TExtFtp& FFtp;
  bool FZipCompress = false;
  std::string FDestDir;
  int64_t FFileSize = 0;
};

class TReadFtpThread : public TGUnZipThread {
public:
  // Downloads the remote file ASourceName (AFileSize bytes, in the client's
  // current directory) into the local file ADestName, replacing it.
  // ACompress: the remote file is gzip; AZipCompress: a one-entry zip;
  // otherwise an encryption object makes it the suite's encrypted form.
  TReadFtpThread(TExtFtp& AFtp, const std::string& ASourceName, const std::string& ADestName,
                 int64_t AFileSize, TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                 bool ASuspend, int32_t ABufSize, TThreadPriority APriority = tpNormal);
  ~TReadFtpThread() override;

  // Also asks the client to stop after its running transfer attempt.
  void CancelThread() override;

  // Unix time found in the downloaded data (gzip header, zip entry or
  // encrypted header); 0 when it holds none.
  uint32_t ModTime() const { return FModTime; }

protected:
  struct TNoStart {};
  TReadFtpThread(TExtFtp& AFtp, const std::string& ASourceName, const std::string& ADestName,
                 int64_t AFileSize, TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                 int32_t ABufSize, TThreadPriority APriority, TNoStart);

  void Execute() override;
  void FtpWork(TWorkMode AWorkMode, int64_t AWorkCount);

  TFileErrorCode DownloadFile();
  TFileErrorCode CompareRemote();
  // Fills Dest with the remote file after announcing FFileSize.
  TFileErrorCode Download(TStream& Dest);
  // The downloaded gzip file in Buffer unpacked into Dest.
  TFileErrorCode GunzipBuffer(TStream& Buffer, TStream& Dest);
  // The downloaded encrypted file in Buffer decrypted into Dest.
  TFileErrorCode DecryptBuffer(TStream& Buffer, TStream& Dest);

  TExtFtp& FFtp;
  uint32_t FModTime = 0;
  bool FZipCompress = false;
  int64_t FFileSize = 0;
};

class TCompareFtpThread : public TReadFtpThread {
public:
  // ADestName is the local file to compare the remote file with; nothing is
  // written.
  TCompareFtpThread(TExtFtp& AFtp, const std::string& ASourceName, const std::string& ADestName,
                    int64_t AFileSize, TEncryption* AEncryption, bool ACompress,
                    bool AZipCompress, bool ASuspend, int32_t ABufSize,
                    TThreadPriority APriority = tpNormal);

protected:
  void Execute() override;
};
