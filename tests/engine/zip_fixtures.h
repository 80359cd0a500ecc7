/*
 * Builds a zip archive in memory and writes it to disk. A test describes entries and options
 * through setters that return the object itself, so calls can be chained, and hands both to
 * WriteFixtureZip. That function appends each entry's local header, name, extra field and data to
 * one string while collecting the matching central headers in another. It then adds the directory,
 * cuts the result into pieces if asked, and puts the end records behind the last piece.
 */
#pragma once
// Small archives laid out byte by byte for the reader's tests, where no
// outside tool writes what a test needs: AES entries with a chosen version
// and inner method, encrypted names, a wrong stored CRC, names with "\" or
// a drive, archive comments, zip64 end records, and split sets whose
// central directory starts in an earlier segment.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Streams.h"
#include "engine/AesLib.h"
#include "engine/ZLibEx.h"
#include "engine/ZipDialect.h"
#include "support/TestSupport.h"

namespace zvtest {

struct TFixtureEntry {
  TFixtureEntry(std::string AName, std::string AData = "")
      : Name(std::move(AName)), Data(std::move(AData)) {}
  TFixtureEntry& Stored() { Deflate = false; return *this; }
  // AES with the archive's password; version 0: AE-2 below 20 bytes, else AE-1.
  TFixtureEntry& Encrypted(uint16_t Version = 0) { Encrypt = true; AesVersion = Version; return *this; }
  TFixtureEntry& NameEncrypted() { EncryptName = true; return *this; }
  TFixtureEntry& Attributes(uint32_t External, uint16_t MadeBy = 20) {
    ExternalAttr = External;
    VersionMadeBy = MadeBy;
    return *this;
  }
  TFixtureEntry& BadCrc() { WrongCrc = true; return *this; }

  std::string Name;  // stored as it stands (UTF-8 flag when not ASCII)
  std::string Data;
  bool Deflate = true;
  bool Encrypt = false;
  uint16_t AesVersion = 0;
  bool EncryptName = false;
  uint32_t ExternalAttr = 0;
  uint16_t VersionMadeBy = 20;  // host 0
  bool WrongCrc = false;
};

// A password must be set whenever an entry is Encrypted or NameEncrypted, since WriteFixtureZip
// creates its TEncryption only for a non-empty one. A SegmentSize of 0 gives a single file.
struct TFixtureOptions {
  TFixtureOptions& Encrypted(std::string APassword, int AKeyMode = 3) {
    Password = std::move(APassword);
    KeyMode = AKeyMode;
    return *this;
  }
  // A split set cut into pieces of Size bytes.
  TFixtureOptions& Split(int64_t Size) { SegmentSize = Size; return *this; }
  TFixtureOptions& Commented(std::string AComment) { Comment = std::move(AComment); return *this; }
  TFixtureOptions& Zip64() { Zip64Records = true; return *this; }

  std::string Password;
  int KeyMode = 3;
  int64_t SegmentSize = 0;
  std::string Comment;
  bool Zip64Records = false;
};

// The negative window bits ask zlib for a bare deflate stream without its header and checksum,
// which is the form zip entries hold. Finish has to run before the output is read, or the last
// block would be missing.
inline std::string RawDeflate(const std::string& Data) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, zcDefault, -15);
    z.Write(Data.data(), static_cast<int64_t>(Data.size()));
    z.Finish();
  }
  return out.ToString();
}

inline std::string AesEncrypt(TEncryption& Enc, const std::string& Plain) {
  TMemoryStream in(Plain), out;
  if (!Enc.EncryptStream(in, out, false)) throw std::runtime_error("fixture encryption failed");
  return out.ToString();
}

// Writes ZipPath (and, for a split set, its numbered segments before it).
// Returns the number of numbered segments.
inline int WriteFixtureZip(const std::string& ZipPath, const std::vector<TFixtureEntry>& Entries,
                           const TFixtureOptions& Options = TFixtureOptions()) {
  std::unique_ptr<TEncryption> enc;
  if (!Options.Password.empty())
    enc = std::make_unique<TEncryption>(Options.Password, Options.KeyMode, 4096);
  const int64_t seg = Options.SegmentSize;
  std::string body;
  // The marker is part of body, so every offset taken from body.size() counts its four bytes: the
  // first local header of a split set lies at 4.
  if (seg > 0) PutLE32(body, kZipSplitMarker);

  std::string central;
  uint32_t index = 0;
  for (const TFixtureEntry& e : Entries) {
    ++index;
    const bool utf8 = std::any_of(e.Name.begin(), e.Name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    uint16_t flags = utf8 ? kZipFlagUtf8 : 0;
    // Empty data is stored even with Deflate set, so that such an entry has no compressed bytes at
    // all.
    uint16_t method = e.Deflate && !e.Data.empty() ? kZipMethodDeflated : kZipMethodStored;
    std::string data = method == kZipMethodDeflated ? RawDeflate(e.Data) : e.Data;
    // Taken over the plain data, before compression and encryption.
    uint32_t crc = Crc32(0, e.Data.data(), static_cast<int64_t>(e.Data.size()));
    if (e.WrongCrc) crc ^= 0x5A5A5A5A;
    std::string extra, nameField = e.Name;
    uint16_t version = kZipVersionDefault;
    if (e.Encrypt) {
      TPKExtraEncField aes;
      // With no version chosen, 19 bytes give version 2 and 20 bytes give version 1.
      aes.Version = e.AesVersion ? e.AesVersion : (e.Data.size() < 20 ? 2 : 1);
      aes.Strength = static_cast<uint8_t>(Options.KeyMode);
      // The inner method has to be saved here, because method itself becomes kZipMethodAes a few
      // lines on.
      aes.Method = method;
      // AE-2 entries carry no CRC. This also wipes out a BadCrc, so a wrong CRC on an encrypted
      // entry shows only with version 1.
      if (aes.Version == 2) crc = 0;
      extra += EncodeAesExtra(aes);
      data = AesEncrypt(*enc, data);
      flags |= kZipFlagEncrypted;
      method = kZipMethodAes;
      version = kZipVersionAes;
    }
    if (e.EncryptName) {
      std::string blob;
      if (!EncryptZipName(*enc, e.Name, blob)) throw std::runtime_error("fixture name failed");
      // An encrypted entry already has its AES field. A plain one gets a field here just for the
      // name, while its method and its data stay unencrypted.
      if (!e.Encrypt) {
        TPKExtraEncField aes;
        aes.Version = 2;
        aes.Strength = static_cast<uint8_t>(Options.KeyMode);
        aes.Method = 0;
        extra += EncodeAesExtra(aes);
      }
      extra += EncodeEncryptedNameExtra(blob);
      // The real name now stands only in the encrypted blob. The placeholder is built from the
      // entry's number, counted from 1.
      nameField = EncryptedNamePlaceholder(index);
      flags |= kZipFlagEncryptedName;
    }
    // Must be read before the header is appended: it is where this entry's local header starts.
    const int64_t at = static_cast<int64_t>(body.size());
    TZipLocalHeader lh;
    lh.VersionNeeded = version;
    lh.Flags = flags;
    lh.Method = method;
    lh.TimeStamp = 0x5A8C6000;  // 2025-04-12 12:00:00
    lh.Crc = crc;
    lh.CSize = static_cast<uint32_t>(data.size());
    lh.USize = static_cast<uint32_t>(e.Data.size());
    lh.NameLength = static_cast<uint16_t>(nameField.size());
    lh.ExtraLength = static_cast<uint16_t>(extra.size());
    body += EncodeLocalHeader(lh) + nameField + extra + data;

    TZipCentralHeader ch;
    ch.VersionMadeBy = e.VersionMadeBy;
    ch.VersionNeeded = version;
    ch.Flags = flags;
    ch.Method = method;
    ch.TimeStamp = lh.TimeStamp;
    ch.Crc = crc;
    ch.CSize = lh.CSize;
    ch.USize = lh.USize;
    ch.NameLength = lh.NameLength;
    ch.ExtraLength = lh.ExtraLength;
    // Offsets count from the start of their segment: with pieces of 100 bytes, a header at 250 is
    // on segment 2 at offset 50.
    ch.DiskStart = static_cast<uint16_t>(seg > 0 ? at / seg : 0);
    ch.ExternalAttr = e.ExternalAttr;
    ch.LocalOffset = static_cast<uint32_t>(seg > 0 ? at % seg : at);
    central += EncodeCentralHeader(ch) + nameField + extra;
  }
  // Taken before the directory is appended, so it marks the directory's first byte.
  const int64_t dirAt = static_cast<int64_t>(body.size());
  body += central;

  // The set is cut into pieces; the end records go behind the last one.
  std::vector<std::string> pieces;
  // Cuts fall wherever the size says, even inside a header. A body of 250 bytes with pieces of 100
  // gives 100, 100 and 50, and last becomes 2.
  if (seg > 0) {
    for (int64_t at = 0; at < static_cast<int64_t>(body.size()); at += seg)
      pieces.push_back(body.substr(static_cast<size_t>(at), static_cast<size_t>(seg)));
  } else {
    pieces.push_back(body);
  }
  const uint32_t last = static_cast<uint32_t>(pieces.size() - 1);
  TZipDirectoryEnd end;
  end.ThisSegment = last;
  end.DirSegment = static_cast<uint32_t>(seg > 0 ? dirAt / seg : 0);
  end.EntriesThisSegment = Entries.size();
  end.EntriesTotal = Entries.size();
  end.DirSize = central.size();
  end.DirOffset = static_cast<uint64_t>(seg > 0 ? dirAt % seg : dirAt);
  std::string tail;
  if (Options.Zip64Records) {
    // The zip64 record comes first in the tail, so its offset is the last piece's size before the
    // tail is added.
    const uint64_t endAt = pieces.back().size();
    TZip64EndRecord r64;
    r64.ThisSegment = last;
    r64.DirSegment = end.DirSegment;
    r64.EntriesThisSegment = r64.EntriesTotal = Entries.size();
    r64.DirSize = end.DirSize;
    r64.DirOffset = end.DirOffset;
    TZip64Locator loc;
    loc.EndRecordSegment = last;
    loc.EndRecordOffset = endAt;
    loc.TotalSegments = last + 1;
    TZipEndRecord rec;
    // The marks tell a reader that the real values stand in the zip64 record, although they would
    // fit here.
    rec.ThisSegment = rec.DirSegment = kZip16Mark;
    rec.EntriesThisSegment = rec.EntriesTotal = kZip16Mark;
    rec.DirSize = kZip32Mark;
    rec.DirOffset = kZip32Mark;
    tail = EncodeZip64EndRecord(r64) + EncodeZip64Locator(loc) + EncodeEndRecord(rec);
  } else {
    tail = EncodeDirectoryEnd(end, pieces.back().size());
  }
  if (!Options.Comment.empty()) {
    // The comment length is the last field of the end record.
    const size_t at = tail.size() - 2;
    // Low byte first: a comment of 300 bytes is written as 44 and 1. This has to happen before the
    // comment is appended, while the length is still at the end of tail.
    tail[at] = static_cast<char>(Options.Comment.size() & 0xFF);
    tail[at + 1] = static_cast<char>(Options.Comment.size() >> 8);
    tail += Options.Comment;
  }
  pieces.back() += tail;
  // Numbered segments count from 0. The last piece takes ZipPath itself, and because the tail is
  // never cut, that file may be larger than SegmentSize.
  for (uint32_t i = 0; i < last; ++i) WriteFileBytes(SegmentName(ZipPath, static_cast<int>(i)), pieces[i]);
  WriteFileBytes(ZipPath, pieces.back());
  return static_cast<int>(last);
}

}  // namespace zvtest
