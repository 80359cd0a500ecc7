#pragma once
// The workers that read what the backup workers wrote: TDecryptThread turns
// an ".enc" copy back into the file, TGUnZipThread unpacks a gzip or
// encrypted gzip copy (also a gzip file of several members made by another
// tool), TUnZipThread unpacks a one-entry zip, and TCompareThread compares a
// stored copy in any of these forms, or a plain copy, with a reference file
// byte for byte.
//
// A restored file is written like every output of a worker: under a new
// name beside the target, renamed over it only when the data is complete
// and authentic. The key mode and the password verifier are checked before
// that file is even created, so a wrong password creates nothing; damaged
// data, a full disk or a cancel remove what was written and leave the
// previous target as it was.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/CopyThread.h"
#include "engine/GzFormats.h"
#include "platform/Dirs.h"

// Staged data of a restore is kept in memory up to this size of the stored
// data, of a comparison up to the second size (of the reference file).
inline constexpr int64_t kRestoreStagingMemoryLimit = 1048576;
inline constexpr int64_t kCompareStagingMemoryLimit = 52428800;

// What the restore-side workers share: opening the stored copy, the checks
// of the password before anything is written, and the one-entry zip reader
// (which the zip and FTP workers use as well).
class TRestoreThread : public TCopyThread {
protected:
  // Never starts: the final classes start themselves once they exist.
  TRestoreThread(const std::string& ASourceName, const std::string& ADestName,
                 TEncryption* AEncryption, int32_t ABufSize, TThreadPriority APriority);

  // Tries the password on the AES stream at Source's position and goes
  // back there: 0 or 0x10B. The key mode must be set first.
  TFileErrorCode CheckPassword(TStream& Source);
  // The key of an encrypted one-entry zip at Source's position, checked
  // without reading its data; Source goes back there. 8 for a stream that
  // is no zip entry.
  TFileErrorCode CheckZipEntryPassword(TStream& Source);
  // Length bytes of AES stream from Source into Dest (none: checked only):
  // 0, 128, or 0x10B when the password or the data is wrong.
  TFileErrorCode DecryptData(TStream& Source, TStream* Dest, int64_t Length);
  // The one-entry zip at Source's position into Dest: 0, or 8 (no local
  // header), 0x10B (no encryption object, wrong password, damaged data),
  // 0x104 (damaged data, wrong CRC), a write error, 128. UnixTime gets the
  // entry's time (0 when it is no valid DOS time).
  TFileErrorCode ExtractZipEntryEx(TStream& Source, TStream& Dest, uint32_t& UnixTime);
  TFileErrorCode ExtractZipEntry(TStream& Source, TStream& Dest);
};

class TDecryptThread : public TRestoreThread {
public:
  // Restores ADestName from the ".enc" copy ASourceName; without an
  // encryption object the copy is taken as a plain one.
  TDecryptThread(const std::string& ASourceName, const std::string& ADestName,
                 TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                 TThreadPriority APriority = tpNormal);

protected:
  void Execute() override;
  TFileErrorCode DecryptFile();
};

class TGUnZipThread : public TRestoreThread {
public:
  // Restores ADestName from the gzip or encrypted gzip copy ASourceName.
  TGUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
                TThreadPriority APriority = tpNormal);

protected:
  struct TNoStart {};
  TGUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                TEncryption* AEncryption, int32_t ABufSize, TThreadPriority APriority, TNoStart);

  void Execute() override;
  TFileErrorCode GunzipFile();

  // The header of the first member: 0, 4 or 8.
  uint32_t GetGzHeader(TStream& Stream, TGzHeader& Header) { return ReadGzHeader(Stream, Header); }
  uint32_t GetGzSizes(TStream& Stream, int32_t& KeyMode, int64_t& CSize, int64_t& USize) {
    return ::GetGzSizes(Stream, KeyMode, CSize, USize);
  }
  // Every member of an unencrypted gzip file from Source's start into Dest,
  // each checked against its trailer; FCrc and UTotal cover all the data.
  TFileErrorCode InflateGzCopy(TStream& Source, TStream* Dest);
};

class TUnZipThread : public TRestoreThread {
public:
  // Restores ADestName from the one-entry zip ASourceName.
  TUnZipThread(const std::string& ASourceName, const std::string& ADestName,
               TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
               TThreadPriority APriority = tpNormal);

protected:
  void Execute() override;
  TFileErrorCode UnzipFile();
};

class TCompareThread : public TGUnZipThread {
public:
  // Compares the stored copy AVerifyName (kept as SourceName) with the
  // reference ARefName (kept as DestName). ACompress: the copy is gzip;
  // AZipCompress: a one-entry zip; otherwise an encryption object makes it
  // an ".enc" copy, else it is a plain copy. Nothing is written.
  TCompareThread(const std::string& AVerifyName, const std::string& ARefName,
                 TEncryption* AEncryption, bool ACompress, bool AZipCompress, bool ASuspend,
                 int32_t ABufSize, TThreadPriority APriority = tpNormal);
  // The open folders that hold the copy and the reference (either may be
  // null): each file is then opened in its folder rather than by its whole
  // path. Set before the worker starts.
  void SetFolders(std::shared_ptr<const TDirHandle> ACopyDir,
                  std::shared_ptr<const TDirHandle> ARefDir);

protected:
  void Execute() override;
  // Reference and stored copy are open as sSource and sDest.
  TFileErrorCode CompareEncrypted();
  TFileErrorCode CompareGzip();
  TFileErrorCode CompareZip();
  // A stream for unpacked data, sized by the reference.
  TFileErrorCode CreateCompareStaging(std::unique_ptr<TStream>& Stream);
  // Compares the reference with the unpacked copy.
  TFileErrorCode CompareWithReference(TStream& Unpacked);

  bool FGzipCopy = false;
  bool FZipCopy = false;
  std::shared_ptr<const TDirHandle> FCopyDir, FRefDir;
};
