#pragma once
// The worker that writes the packed forms of one source file: a gzip file
// (its body optionally encrypted: ".gze"), a zip archive holding only this
// file, or the suite's own encrypted form (".enc"); each with a verification
// that reads back what was written.
//
// Like every worker, the output goes to a new file beside the target and
// replaces the target only when the whole body (verification included)
// succeeded; a failure or cancel leaves the previous target as it was.
// Deflated data that is encrypted (the body of a ".gze" or of an encrypted
// zip entry) is encrypted on its way to the target, never staged.
#include <cstdint>
#include <exception>
#include <string>

#include "engine/CopyThread.h"

// Encrypted bodies of sources up to this size were once staged in memory;
// callers still give larger ones a temporary folder of their choice.
inline constexpr int64_t kGzStagingMemoryLimit = 52428800;

class TGZipThread : public TCopyThread {
public:
  // Writes ADestName as gzip (encrypted when AEncryption is given). The
  // encryption object stays the caller's; it serves the next worker after
  // this one. Starts at once unless ASuspend.
  TGZipThread(const std::string& ASourceName, const std::string& ADestName,
              TEncryption* AEncryption, bool ASuspend, int32_t ABufSize,
              TThreadPriority APriority = tpNormal);

  // The name stored in the gzip header; the source's file name by default.
  const std::string& Filename() const { return FName; }
  void SetFilename(const std::string& Value) { FName = Value; }

protected:
  // For descendants, which start themselves once they are complete.
  struct TNoStart {};
  TGZipThread(const std::string& ASourceName, const std::string& ADestName,
              TEncryption* AEncryption, int32_t ABufSize, TThreadPriority APriority, TNoStart);

  void Execute() override;

  // Header and trailer of a gzip member (Stream is the destination or an
  // upload buffer, positioned at 0). KeyMode -1: the body is not encrypted.
  // The trailer takes the sizes from UTotal and CTotal (the caller sets
  // CTotal to the body length first).
  TFileErrorCode WriteGzHeader(TStream& Stream, const std::string& Name, uint32_t UnixTime,
                               int32_t KeyMode);
  TFileErrorCode WriteGzTrailer(TStream& Stream, uint32_t Crc);

  // The bodies; each returns an error code without the origin. The
  // verifications run on the closed output and reopen it.
  TFileErrorCode GzipFile();
  TFileErrorCode VerifyGzip();
  TFileErrorCode EncryptFile();
  TFileErrorCode VerifyEncrypted();
  // Source deflated and encrypted on its way into sDest (salt, verifier,
  // data, code): nothing is staged, whatever the size.
  TFileErrorCode DeflateEncrypted(TStream& Source);
  // The data of the one-entry zip, from Source into sDest at its position.
  TFileErrorCode WriteZipEntryData(TStream& Source, bool Compress);
  // A one-entry zip of sSource into sDest, at sDest's position. Encrypted
  // entries are always deflated. 5 for a failed record write (the archive
  // is then incomplete).
  TFileErrorCode WriteSingleEntryZip(bool Compress);
  TFileErrorCode VerifySingleEntryZip();

  // The source's attribute word as the formats store it.
  uint16_t StoredAttributes() const;

  std::string FName;
};
