// The end of a zip writer's work (engine/ZipWrite.h): the central
// directory and the commit of the finished set, reading every entry back,
// and removing or renaming the archive as a whole.
#include "engine/ZipWrite.h"

#include <algorithm>

#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/SplitSets.h"
#include "engine/WorkerFiles.h"
#include "engine/ZipEntryStore.h"
#include "engine/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

// --- Directory --------------------------------------------------------------------------------

std::string TZipWrite::CentralRecord(const TPkHeader& h, int64_t Index) const {
  // Empty when sizes and offset fit the 32-bit fields; the version needed below is chosen by that.
  const std::string zip64 = EncodeCentralZip64Extra(h.USize, h.CSize, h.Offset);
  std::string extra = zip64;
  if (h.EncMode != 0) {
    TPKExtraEncField aes;
    aes.Version = h.EncVers;
    aes.Strength = static_cast<uint8_t>(h.EncMode);
    aes.Method = h.EncMeth;
    extra += EncodeAesExtra(aes);
  }
  const bool encryptedName = (h.GpFlag & kZipFlagEncryptedName) != 0;
  if (encryptedName) extra += EncodeEncryptedNameExtra(h.EBuffer);
  // Index counts from 0 over the whole archive, the placeholder from 1. The real name travels in
  // the extra field added above.
  const std::string name = encryptedName ? EncryptedNamePlaceholder(Index + 1) : h.FName;

  TZipCentralHeader c;
  // An entry whose offset needs zip64 only here still asks for the
  // version that reads zip64 fields.
  c.VersionNeeded =
      !zip64.empty() && h.PkVersion < kZipVersionZip64 ? kZipVersionZip64 : h.PkVersion;
  c.VersionMadeBy = ZipVersionMadeBy(c.VersionNeeded);
  c.Flags = h.GpFlag;
  c.Method = h.CompMethod;
  c.TimeStamp = h.TimeStamp;
  // AES entries of version 2 carry no CRC; their authentication code covers the data.
  c.Crc = h.EncVers == 2 ? 0 : h.CRC;
  c.CSize = Zip32Field(h.CSize);
  c.USize = Zip32Field(h.USize);
  c.NameLength = static_cast<uint16_t>(name.size());
  c.ExtraLength = static_cast<uint16_t>(extra.size());
  c.DiskStart = h.Segment;
  c.ExternalAttr = ZipExternalAttributes(h.Mode, h.Attr);
  c.LocalOffset = Zip32Field(h.Offset);
  return EncodeCentralHeader(c) + name + extra;
}

// Writes the stored entries, then those still in FileList, then the end record, and only then
// moves the set to its final name. A failure before the move leaves the destination name
// untouched.
void TZipWrite::WriteDirectory() {
  const std::string endError = _("Error writing end record");
  if (!FStream) throw EZipError(endError, ekNoStream | errError);
  TZipDirectoryEnd end;
  end.EntriesTotal = static_cast<uint64_t>(EntryCount());
  try {
    end.DirOffset = static_cast<uint64_t>(FStream->GetPosition());
  } catch (const EStreamError& e) {
    throw EZipError(endError, ekWrite | errError, e.what());
  }
  end.DirSegment = static_cast<uint32_t>(FCurSeg);
  uint64_t firstInSegment = 0;
  uint64_t index = 0;
  // Returns true throughout, so ForEach runs to the end; failures leave as exceptions.
  auto writeRecord = [&](std::string_view record, const std::string& listed) {
    const std::string entryError =
        SafeFormat(_("Error writing directory entry: \"%s\""), {listed});
    // Asked with the full record size before writing, so that a record is not split between two
    // segments.
    if (CheckSegment(static_cast<int64_t>(record.size()))) {
      if (NewSegment() != 0) throw EZipError(entryError, ekWrite | errError, FSegmentError);
      // Entries from this index on lie in the new segment. With 10 entries and the last switch
      // before index 7, the end record counts 10 - 7 = 3 for its own segment.
      firstInSegment = index;
      // A directory that opens a segment starts there, not at the end of
      // the segment before.
      if (index == 0) {
        end.DirOffset = 0;
        end.DirSegment = static_cast<uint32_t>(FCurSeg);
      }
    }
    try {
      FStream->WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
    } catch (const EStreamError& e) {
      throw EZipError(entryError, ekWrite | errError, e.what());
    }
    end.DirSize += record.size();
    ++index;
    return true;
  };
  if (FStore) {
    try {
      FStore->ForEach([&](std::string_view record, const std::string& listed, const TPkHeader&) {
        return writeRecord(record, listed);
      });
    } catch (const EStreamError& e) {
      // Failed record writes have already become EZipError in writeRecord; this handles the
      // scratch file of the store failing to read.
      throw EZipError(endError, ekRead | errError, e.what());
    }
  }
  // Numbering goes on behind the entries already handed out: with FEntriesOut at 1000, the first
  // one here gets index 1000.
  for (size_t i = 0; i < FileList.size(); ++i)
    writeRecord(CentralRecord(*FileList[i].Header, FEntriesOut + static_cast<int64_t>(i)),
                FileList[i].Name);
  // Taken after the last record, because writing the records may have moved on to another segment.
  end.ThisSegment = static_cast<uint32_t>(FCurSeg);
  end.EntriesThisSegment = end.EntriesTotal - firstInSegment;
  try {
    const std::string tail =
        EncodeDirectoryEnd(end, static_cast<uint64_t>(FStream->GetPosition()), FComment);
    FStream->WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    // Flush reports by return value; throwing brings it to the same handler as a failed write. It
    // must succeed before the set is renamed.
    if (uint32_t err = FStream->Flush()) throw EWriteFileStreamError(err);
  } catch (const EStreamError& e) {
    throw EZipError(endError, ekWrite | errError, e.what());
  }

  // Complete and on the medium: the set takes the place of a former
  // archive or set of the destination name as a whole.
  if (FCommitted) return;
  std::string errorText;
  if (uint32_t err = MoveZipSet(FFileName, ZName, 0, &errorText, FCurSeg))
    throw EZipError(_("Error renaming file") + std::string(": ") + ZName, 295,
                    errorText.empty() ? FormatSystemError(err) : errorText);
  // Syncs the folder as well, since the new name is an entry of the folder and not part of the
  // flushed file data.
  FsSyncDir(ExtractFileDir(AddLongPathPrefix(ZName)));
  FFileName = AddLongPathPrefix(ZName);
  FCommitted = true;
}

// --- Verification -----------------------------------------------------------------------------

std::unique_ptr<TStream> TZipWrite::OpenSegment(int Index) const {
  return std::make_unique<TExtFileStream>(SegmentFile(Index), fmOpenRead | fmShareDenyWrite);
}

// Returns 0 or an error code, except that a segment's open error is raised. Entries without data
// pass unread. FStream must still be open, as it serves the current segment.
uint32_t TZipWrite::VerifyEntry(const TPkHeader& Header, std::string& SysErrMsg) {
  if (Header.CSize == 0) return 0;
  if (!FStream) return ekNoStream | errError;
  // An earlier segment that cannot be opened raises its open error.
  std::unique_ptr<TStream> segment;
  if (Header.Segment != FCurSeg) segment = OpenSegment(Header.Segment);
  TStream& start = segment ? *segment : *FStream;

  std::unique_ptr<TStream> gathered;
  try {
    std::string fixed(kZipLocalHeaderSize, '\0');
    start.SetPosition(Header.Offset);
    start.ReadBuffer(fixed.data(), kZipLocalHeaderSize);
    TZipLocalHeader local;
    if (!DecodeLocalHeader(fixed, local)) return ekZipSignature | errError;
    // The lengths come from the local header, whose extra field may differ from the central one.
    // Offset 1000 with a 30-byte header, 8 bytes of name and 20 of extra puts the data at 1058.
    const int64_t dataStart =
        Header.Offset + kZipLocalHeaderSize + local.NameLength + local.ExtraLength;
    const int64_t inSegment = start.GetSize() - dataStart;
    if (Header.Segment != FCurSeg && Header.CSize > inSegment) {
      // The data runs on into later segments: it is gathered in one piece.
      gathered = NewStagingStream(Header.CSize, kZipTmpMemoryLimit, fZipTmpDir, SysErrMsg);
      if (!gathered) return ekCreate | errError;
      start.SetPosition(dataStart);
      // With CSize 500 and 200 bytes left here, 200 are copied and 300 remain; a next segment of
      // 250 bytes leaves 50 for the one after.
      int64_t piece = std::max<int64_t>(inSegment, 0);
      if (uint32_t kind = CopyStream(start, *gathered, piece, false, SysErrMsg))
        return kind | errError;
      int64_t left = Header.CSize - piece;
      for (int seg = Header.Segment + 1; left > 0; ++seg) {
        // Data still due after the current segment means the set is too short for CSize.
        if (seg > FCurSeg) return ekRead | errError;
        std::unique_ptr<TStream> next;
        if (seg != FCurSeg) next = OpenSegment(seg);
        TStream& from = next ? *next : *FStream;
        from.SetPosition(0);
        piece = std::min(left, from.GetSize());
        if (uint32_t kind = CopyStream(from, *gathered, piece, false, SysErrMsg))
          return kind | errError;
        left -= piece;
      }
      gathered->SetPosition(0);
    } else {
      start.SetPosition(dataStart);
    }
  } catch (const EExtFileStreamError&) {
    // Caught ahead of EStreamError so that the open error reaches the caller as it is, not as a
    // read code.
    throw;
  } catch (const EStreamError& e) {
    SysErrMsg = e.what();
    return ekRead | errError;
  }

  // Either stream now stands at the first byte of the entry's data.
  TStream& data = gathered ? *gathered : start;
  const bool encrypted = (Header.GpFlag & kZipFlagEncrypted) != 0;
  if (encrypted && !FEncryption) return ekDecrypt | errError;
  // The encryption object is shared by the entries, so the key mode is set anew for each encrypted
  // one.
  if (encrypted) FEncryption->SetKeyMode(Header.EncMode);
  TZipVerifyThread worker(encrypted ? FEncryption.get() : nullptr, Header.CRC, data, Header.CSize,
                          Header.USize, Header.CompMethod != kZipMethodStored, true, !FIsTemp,
                          FBufferSize, FPriority, nullptr);
  const uint32_t code = RunWorker(worker, SysErrMsg);
  try {
    FStream->Seek(0, soEnd);
  } catch (const EStreamError&) {
    // Nothing is written after verification; the position does not matter.
  }
  return code;
}

void TZipWrite::Verify() {
  const int64_t count = EntryCount();
  // The negative count announces the total, then each entry reports its index: three entries give
  // -3, 0, 1, 2.
  if (FOnVerifyProgress) FOnVerifyProgress(acZipVerify, -count, !FIsTemp);
  SetOnProgress(nullptr);
  int64_t i = 0;
  auto verifyOne = [&](const std::string& listed, const TPkHeader& header) {
    if (FOnVerifyProgress) FOnVerifyProgress(acZipVerify, i, !FIsTemp);
    ++i;
    std::string sysErrMsg;
    uint32_t code = VerifyEntry(header, sysErrMsg);
    // An entry's own error takes precedence over a cancel.
    if (code == 0 && FCanceled) code = ekUserBreak;
    if (code)
      throw EZipError(SafeFormat(_("Error verifying \"%s\""), {listed}), code, sysErrMsg);
    return true;
  };
  if (FStore) {
    try {
      FStore->ForEach([&](std::string_view, const std::string& listed, const TPkHeader& header) {
        return verifyOne(listed, header);
      });
    } catch (const EExtFileStreamError&) {
      throw;
    } catch (const EStreamError& e) {
      throw EZipError(SafeFormat(_("Error verifying \"%s\""), {ZName}), ekRead | errError,
                      e.what());
    }
  }
  // These follow the stored entries, and i runs on across both, matching archive order.
  for (const TZipDirEntry& entry : FileList) verifyOne(entry.Name, *entry.Header);
}

// --- The archive as a whole -------------------------------------------------------------------

void TZipWrite::RemoveUncommitted() {
  if (FFileName.empty()) return;
  CloseArchive();
  // Stops before FCurSeg, because the last segment lies under FFileName itself.
  for (int seg = 0; seg < FCurSeg; ++seg) FsUnlink(SegmentFile(seg));
  FsUnlink(FFileName);
  // With the name cleared, a second call returns at once. The name lock is released only after the
  // files have been unlinked.
  FFileName.clear();
  FNameLock.Close();
}

// Without an open lock there is nothing to keep: the result is 0 and Holder stays as it was.
uint32_t TZipWrite::KeepNameLock(TFsFd& Holder) const {
  if (!FNameLock.IsOpen()) return 0;
  return TempKeepLock(FNameLock, Holder);
}

// Deletes the earlier segments first and the file named FFileName last. The first failure raises,
// and FFileName is cleared only once all parts are gone.
void TZipWrite::DeleteZipFile() {
  CloseArchive();
  if (FFileName.empty()) return;
  std::vector<std::string> parts;
  for (int seg = 0; seg < FCurSeg; ++seg) parts.push_back(SegmentFile(seg));
  parts.push_back(FFileName);
  for (const std::string& part : parts) {
    if (uint32_t err = LongDeleteFileIfExists(part, true))
      throw EZipError(_("Error deleting file") + std::string(": ") + part, ekDelete | errError,
                      FormatSystemError(err));
  }
  FFileName.clear();
}

void TZipWrite::RenameZipFile(const std::string& NewName) {
  CloseArchive();
  if (FFileName.empty()) return;
  const std::string target = AddLongPathPrefix(NewName);
  // With FCurSeg at 2, segments 0 and 1 are renamed to segment names of the target, then FFileName
  // to the target itself.
  for (int seg = 0; seg <= FCurSeg; ++seg) {
    const std::string from = seg < FCurSeg ? SegmentFile(seg) : FFileName;
    const std::string to = seg < FCurSeg ? SegmentName(target, seg) : target;
    if (uint32_t err = FsRename(from, to))
      throw EZipError(_("Error renaming file") + std::string(": ") + from, 295,
                      FormatSystemError(err));
  }
  FFileName = target;
  // WriteDirectory skips its own move once this is set.
  FCommitted = true;
}
