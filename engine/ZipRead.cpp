#include "engine/ZipRead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/LinkPlaceholder.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "core/XlFileUtils.h"
#include "engine/SplitSets.h"
#include "engine/WorkerFiles.h"
#include "engine/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// The longest archive comment; the end record is searched for in front of it.
constexpr int64_t kMaxCommentLength = 0xFFFF;
// How long one wait for a worker lasts before OnTimeout is asked again.
constexpr int64_t kWorkerPollMs = 100;

std::string Fmt(const char* Pattern, const TFormatArgs& Args) { return SafeFormat(_(Pattern), Args); }

// Foreign archives may carry a drive ("C:") or a share ("//server/share/")
// in front of a name; the entry's place in the archive starts behind it.
std::string StripDriveOrShare(std::string Name) {
  const auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (Name.size() >= 2 && isAlpha(Name[0]) && Name[1] == ':') {
    Name.erase(0, 2);
    if (!Name.empty() && Name[0] == '/') Name.erase(0, 1);
    return Name;
  }
  if (Name.size() > 2 && Name[0] == '/' && Name[1] == '/') {
    size_t server = Name.find('/', 2);
    size_t share = server == std::string::npos ? server : Name.find('/', server + 1);
    return share == std::string::npos ? std::string() : Name.substr(share + 1);
  }
  return Name;
}

// The name an entry is listed under: its bytes, "/" as separator (and "\\"
// too in archives of DOS and Windows hosts). Tools on Unix hosts store the
// bytes of the file name as it stands, often without saying in the flags
// that they are UTF-8, and a name that is no UTF-8 is bytes all the same:
// such names are taken as they are, never turned into other characters.
std::string ListedName(const std::string& NameBytes, uint16_t Flags, uint16_t VersionMadeBy) {
  std::string name = DecodeZipName(NameBytes, Flags, (VersionMadeBy >> 8) == kZipHostUnix);
  // Only archives of DOS and Windows hosts separate folders with "\\" and
  // carry drives; elsewhere both are ordinary characters of a name.
  if (!IsDosZipHost(VersionMadeBy)) return name;
  for (char& ch : name)
    if (ch == '\\') ch = '/';
  return StripDriveOrShare(name);
}

// A read-only view of an open file at a position of its own: every read is
// a pread, so views of one descriptor may be read on several threads.
class TSharedFileView : public TStream {
public:
  TSharedFileView(std::shared_ptr<TExtFileStream> File, int64_t Size)
      : FFile(std::move(File)), FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t Got = 0;
    const int64_t Want = std::max<int64_t>(0, std::min(Count, FSize - FPosition));
    if (Want == 0) return 0;
    if (const uint32_t Err = FsReadAllAt(FFile->Handle(), Buffer, Want, FPosition, Got))
      throw EReadError(SysErrorMessage(Err));
    FPosition += Got;
    return Got;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("read-only view"); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soCurrent) Offset += FPosition;
    if (Origin == soEnd) Offset += FSize;
    FPosition = std::max<int64_t>(Offset, 0);
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }

private:
  std::shared_ptr<TExtFileStream> FFile;
  int64_t FSize;
  int64_t FPosition = 0;
};

// A failure to open the next segment of a split set while reading on.
class ESegmentError : public EReadError {
public:
  using EReadError::EReadError;
};

// The segments of a split set from a given one up to the archive file,
// read as one stream: an entry's data and the central directory may run on
// from one segment into the next. Positions count from the start of the
// first segment of the view. Segments the reader holds open are read from
// there; others are opened by name when reached.
// The parts the reader holds and their sizes, looked at once when they
// were opened: a view is made per entry, and a look at every part per
// entry cost more than reading a small entry.
struct TSegmentParts {
  const std::vector<std::shared_ptr<TExtFileStream>>* Files = nullptr;
  const std::vector<int64_t>* Sizes = nullptr;
  int64_t ArchiveSize = -1;  // unknown: asked of the archive
};

class TSegmentView : public TStream {
public:
  using TParts = TSegmentParts;
  // Segment FirstSeg (0-based) up to LastSeg; LastSeg is Archive itself.
  TSegmentView(const std::string& ZipName, int FirstSeg, int LastSeg, TStream& Archive,
               TParts Held = {})
      : FZipName(ZipName),
        FFirst(FirstSeg),
        FLast(LastSeg),
        FCur(FirstSeg),
        FArchive(Archive),
        FHeld(Held) {}
  // The same over an archive view of its own (one per worker).
  TSegmentView(const std::string& ZipName, int FirstSeg, int LastSeg,
               std::unique_ptr<TStream> Archive, TParts Held)
      : TSegmentView(ZipName, FirstSeg, LastSeg, *Archive, Held) {
    FOwnedArchive = std::move(Archive);
  }

  int64_t Read(void* Buffer, int64_t Count) override {
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      TStream& seg = Segment(FCur);
      const int64_t n = seg.Read(p + done, Count - done);
      if (n > 0) {
        done += n;
        continue;
      }
      if (FCur >= FLast) break;
      // This segment is used up: go on at the start of the next one.
      FBase += Size(FCur);
      ++FCur;
      Segment(FCur).SetPosition(0);
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("archive is read-only"); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t target = Offset;
    if (Origin == soCurrent) target += Position();
    if (Origin == soEnd) target += GetSize();
    if (target < 0) throw EReadError("seek before the start of the archive");
    int seg = FFirst;
    int64_t base = 0;
    while (seg < FLast && target >= base + Size(seg)) {
      base += Size(seg);
      ++seg;
    }
    FCur = seg;
    FBase = base;
    Segment(seg).SetPosition(target - base);
    return target;
  }
  int64_t GetSize() override {
    int64_t total = 0;
    for (int seg = FFirst; seg <= FLast; ++seg) total += Size(seg);
    return total;
  }
private:
  int64_t Position() { return FBase + Segment(FCur).GetPosition(); }
  TStream& Segment(int Index) {
    if (Index == FLast) return FArchive;
    auto& slot = FFiles[Index];
    if (!slot && Held(Index)) {
      const auto At = static_cast<size_t>(Index);
      slot = std::make_unique<TSharedFileView>((*FHeld.Files)[At], (*FHeld.Sizes)[At]);
    }
    if (!slot) {
      const std::string name = SegmentName(FZipName, Index);
      try {
        slot = std::make_unique<TExtFileStream>(name, fmOpenRead | fmShareDenyWrite | fmNoAccessTime);
      } catch (const EStreamError& e) {
        throw ESegmentError(e.what(), e.ErrorCode);
      }
    }
    return *slot;
  }
  bool Held(int Index) const {
    return FHeld.Files && FHeld.Sizes && Index < static_cast<int>(FHeld.Files->size()) &&
           Index < static_cast<int>(FHeld.Sizes->size());
  }
  int64_t Size(int Index) {
    if (Index == FLast && FHeld.ArchiveSize >= 0) return FHeld.ArchiveSize;
    if (Index != FLast && Held(Index)) return (*FHeld.Sizes)[static_cast<size_t>(Index)];
    auto it = FSizes.find(Index);
    if (it != FSizes.end()) return it->second;
    const int64_t size = Segment(Index).GetSize();
    FSizes[Index] = size;
    return size;
  }

  std::string FZipName;
  int FFirst, FLast;
  int FCur;
  int64_t FBase = 0;  // view position of the current segment's start
  TStream& FArchive;
  std::unique_ptr<TStream> FOwnedArchive;
  TParts FHeld;
  std::map<int, std::unique_ptr<TStream>> FFiles;
  std::map<int, int64_t> FSizes;
};

// The old PKWARE zip cipher ("zip -e"), read only: the suite writes AES.
// Three keys stirred by every plain byte; each encrypted entry starts with a
// 12-byte header whose last byte checks the password against the CRC's high
// byte (or the DOS time's, when the CRC follows the data).
class TTraditionalKeys {
public:
  explicit TTraditionalKeys(const std::string& Password) {
    for (char c : Password) Update(static_cast<uint8_t>(c));
  }
  uint8_t Decrypt(uint8_t c) {
    // Unsigned throughout: two 16-bit values promoted to int overflow it.
    const uint32_t t = (FKey[2] | 2u) & 0xFFFFu;
    const auto plain = static_cast<uint8_t>(c ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8));
    Update(plain);
    return plain;
  }

private:
  static uint32_t Crc(uint32_t Value, uint8_t Byte) {
    static const auto table = [] {
      std::array<uint32_t, 256> t{};
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
      }
      return t;
    }();
    return table[(Value ^ Byte) & 0xFF] ^ (Value >> 8);
  }
  void Update(uint8_t Plain) {
    FKey[0] = Crc(FKey[0], Plain);
    FKey[1] = (FKey[1] + (FKey[0] & 0xFF)) * 134775813u + 1;
    FKey[2] = Crc(FKey[2], static_cast<uint8_t>(FKey[1] >> 24));
  }
  uint32_t FKey[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

constexpr int64_t kTraditionalHeaderSize = 12;

// An entry's data under the old cipher, read as plain bytes from behind its
// header. Reads go forward only, as the workers read.
class TTraditionalDecryptStream : public TStream {
public:
  TTraditionalDecryptStream(std::unique_ptr<TStream> Source, TTraditionalKeys Keys, int64_t Size)
      : FSource(std::move(Source)), FKeys(Keys), FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t want = std::min(Count, FSize - FPosition);
    if (want <= 0) return 0;
    const int64_t n = FSource->Read(Buffer, want);
    auto* p = static_cast<uint8_t*>(Buffer);
    for (int64_t i = 0; i < n; ++i) p[i] = FKeys.Decrypt(p[i]);
    FPosition += std::max<int64_t>(n, 0);
    return n;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("archive is read-only"); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t target = Offset;
    if (Origin == soCurrent) target += FPosition;
    if (Origin == soEnd) target += FSize;
    if (target != FPosition) throw EReadError("an encrypted entry is read from its start");
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }

private:
  std::unique_ptr<TStream> FSource;
  TTraditionalKeys FKeys;
  int64_t FSize;
  int64_t FPosition = 0;
};

// The keys of the first of Passwords whose header check byte fits, with
// Source read past the header; false when none fits (a wrong password).
bool OpenTraditional(TStream& Source, const std::vector<std::string>& Passwords, uint8_t Check,
                     TTraditionalKeys& Keys) {
  uint8_t header[kTraditionalHeaderSize];
  Source.ReadBuffer(header, kTraditionalHeaderSize);
  for (const std::string& password : Passwords) {
    TTraditionalKeys keys(password);
    uint8_t last = 0;
    for (uint8_t c : header) last = keys.Decrypt(c);
    if (last != Check) continue;
    Keys = keys;
    return true;
  }
  return false;
}

}  // namespace

uint32_t ApplyEntryPermissions(int Fd, const TPkHeader& Header) {
  // Only a file's own bits are taken: those of a link (0777) or a device
  // say nothing about a file.
  const uint32_t type = Header.Mode & 0170000;
  if ((Header.Mode & 0777) && (type == 0 || type == 0100000))
    return FsChmodFd(Fd, Header.Mode & 0777);
  // The file was created private; it leaves that mode for the one a new
  // file of this process gets.
  mode_t mode = DefaultFileMode();
  if (Header.Attr & faReadOnly) mode &= ~0222;
  return FsChmodFd(Fd, mode);
}

bool EntryModTime(const TPkHeader& Header, TFsTime& Time) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601 to 1970
  if (Header.ExactTime != 0) {
    Time.Sec = static_cast<int64_t>(Header.ExactTime / kTicksPerSecond) - kUnixEpochSeconds;
    Time.Nsec = static_cast<uint32_t>(Header.ExactTime % kTicksPerSecond) * 100;
    return true;
  }
  FILETIME utc = 0;
  if (!DosTimeToFileTime(static_cast<int32_t>(Header.TimeStamp), utc)) return false;
  Time = TFsTime{FileTimeToUnix(utc), 0};  // DOS times have no fraction
  return true;
}

// --- EZipError ------------------------------------------------------------------------------

EZipError::EZipError(const std::string& ErrString, uint32_t ErrCode, const std::string& ASysErrMsg)
    : std::runtime_error(ErrString), ZipError(ErrCode | errOriginZip), SysErrorMsg(ASysErrMsg) {}

std::string ZipErrorDetail(const std::exception& E) {
  const auto* Zip = dynamic_cast<const EZipError*>(&E);
  return Zip ? Zip->SysErrorMsg : std::string();
}

std::string ZipErrorWithDetail(const EZipError& E) {
  return E.SysErrorMsg.empty() ? std::string(E.what())
                               : E.what() + std::string(" (") + E.SysErrorMsg + ")";
}

// --- TPkHeader ------------------------------------------------------------------------------

TPkHeader::TPkHeader(std::string Fn, std::string Eb, uint32_t Ec, uint32_t Al, uint32_t Ts,
                     uint32_t Chk, uint16_t AA, uint16_t AV, uint16_t AF, uint16_t AM, uint16_t EV,
                     uint16_t ED, uint16_t EM, uint16_t SM, int64_t Ofs, int64_t CSz, int64_t USz,
                     uint32_t AMode)
    : FName(std::move(Fn)), EBuffer(std::move(Eb)), ErrCode(Ec), TimeStamp(Ts), CRC(Chk),
      PkVersion(AV), GpFlag(AF), Attr(AA), CompMethod(AM), DirLength(Al), Segment(SM),
      EncMode(ED), EncVers(EV), EncMeth(EM), Offset(Ofs), CSize(CSz), USize(USz), Mode(AMode) {
  constexpr uint32_t kTypeMask = 0170000, kTypeDir = 0040000;
  IsDir = (!FName.empty() && (FName.back() == '/' || FName.back() == '\\')) ||
          (Attr & faDirectory) != 0 || (Mode & kTypeMask) == kTypeDir;
  Zip64 = Offset >= kZip32Mark || CSize >= kZip32Mark || USize >= kZip32Mark;
}

std::unique_ptr<TPkHeader> TPkHeader::Assign(const TPkHeader& APkHeader, int64_t Ofs) {
  auto copy = std::make_unique<TPkHeader>(APkHeader);
  copy->Offset = Ofs;
  copy->Zip64 = Ofs >= kZip32Mark || copy->CSize >= kZip32Mark || copy->USize >= kZip32Mark;
  return copy;
}

// --- TZip -----------------------------------------------------------------------------------

TZip::TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize,
           uint16_t AMode)
    : FBufferSize(ABufSize > 0 ? ABufSize : kZipDefaultBufferSize),
      fZipTmpDir(GetTempDir()),
      ZName(ZipName) {
  PkExtraCrypt.Version = 2;
  PkExtraCrypt.Strength = 1;
  PkExtraCrypt.Method = kZipMethodDeflated;
  FStream = std::make_unique<TZipStream>(AddLongPathPrefix(ZipName), AMode);
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() {
  FileList.clear();
  FEncryption.reset();
  FStream.reset();
}

void TZip::InitEncryption(const std::string& Password, int AKeyMode) {
  FEncryption.reset();
  FEncrypt = !Password.empty();
  if (!FEncrypt) return;
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
  FEncryption->SetOnProgress(FOnProgress);
  PkExtraCrypt.Strength = static_cast<uint8_t>(FEncryption->KeyMode());
}

void TZip::SetOnProgress(TFileProgressEvent Value) {
  FOnProgress = std::move(Value);
  if (FEncryption) FEncryption->SetOnProgress(FOnProgress);
}

int64_t TZip::FilePosition() { return FStream ? FStream->GetPosition() : 0; }

void TZip::SetFilePosition(int64_t Value) {
  if (FStream) FStream->SetPosition(Value);
}

uint32_t TZip::CopyToZip(TZip& AZip, int64_t SLength) {
  if (!FStream || !AZip.FStream) return ekNoStream | errError;
  TCopyStreamThread worker(*FStream, *AZip.FStream, SLength, true, !FIsTemp,
                           static_cast<uint32_t>(FBufferSize));
  worker.SetOnProgress(FOnProgress);
  worker.Start();
  WaitForCopy(worker);
  return worker.ErrorCode();
}

bool TZip::WaitForWorker(TCopyThread& Worker) {
  while (!Worker.WaitFor(kWorkerPollMs)) {
    if (!FOnTimeout || !FOnTimeout()) continue;
    // The caller gave up on a worker that shows no progress: it is told to
    // stop and then waited for, so that nothing keeps using our streams.
    Worker.CancelThread();
    Worker.WaitFor();
    return true;
  }
  return false;
}

void TZip::WaitForCopy(TCopyStreamThread& Worker) { Worker.WaitFor(); }

// --- TZipRead: opening and the directory ------------------------------------------------------

namespace {

// The set ZipName made whole before its first byte is read: a reader never
// reads a set between two part renames (SettleSetForReading). A set a
// killed run left half replaced in a folder this reader may not write is
// refused as a whole: read as it lies, it would give entries of two
// backups for one. A living replacement is waited for until SettleBy.
const std::string& SettledSet(const std::string& ZipName,
                              std::chrono::steady_clock::time_point SettleBy,
                              std::vector<std::string>& Notes) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      SettleBy - std::chrono::steady_clock::now());
  std::vector<std::string> failed, ignored;
  const uint32_t err = SettleSetForReading(
      ZipName, static_cast<int>(std::max<int64_t>(0, left.count())), failed, &ignored);
  for (const std::string& text : ignored)
    if (std::find(Notes.begin(), Notes.end(), text) == Notes.end()) Notes.push_back(text);
  if (err == ERROR_FILE_INVALID)
    throw EZipError(Fmt(N_("Error opening \"%s\""), {ZipName}), ekOpen | errError,
                    SafeFormat(_("A run that ended early left this split archive half "
                                 "replaced, and its folder cannot be written to finish it: %s"),
                               {failed.empty() ? std::string() : failed.front()}));
  if (err != 0)
    throw EZipError(Fmt(N_("Error opening \"%s\""), {ZipName}), ekOpen | errError,
                    SystemErrorText(err));
  return ZipName;
}

}  // namespace

TZipRead::TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode,
                   int ABufSize)
    : TZipRead(ZipName, Password, AKeyMode, ABufSize,
               TSettleClock::now() + std::chrono::milliseconds(kSetSettleWaitMs), {}) {}

TZipRead::TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode,
                   int ABufSize, TSettleClock::time_point SettleBy,
                   std::vector<std::string>&& Notes) try
    : TZip(SettledSet(ZipName, SettleBy, Notes), Password, AKeyMode, ABufSize,
           fmOpenRead | fmShareExclusive | fmNoAccessTime),
      FSettleBy(SettleBy),
      FSettleNotes(std::move(Notes)) {
} catch (const EStreamError& e) {
  throw EZipError(Fmt(N_("Error opening \"%s\""), {ZipName}), ekOpen | errError, e.what());
}

TZipRead::~TZipRead() {
  Cancel();
  FEntries.clear();
}

namespace {

// Where the archive's directory is, in full width.
struct TDirectoryPlace {
  uint32_t ThisSegment = 0;  // the last segment: the archive file
  uint32_t DirSegment = 0;
  uint64_t Entries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;
  std::string Comment;  // the archive's comment
};

// Reads Count bytes at Pos; false when the stream has fewer.
bool ReadAt(TStream& Stream, int64_t Pos, int64_t Count, std::string& Out) {
  if (Pos < 0 || Count < 0) return false;
  Stream.SetPosition(Pos);
  Out.assign(static_cast<size_t>(Count), '\0');
  return Stream.ReadFull(Out.data(), Count) == Count;
}

// An archive that begins as one (a local header, or the mark of a split
// set) but has no end record was cut short.
bool StartsAsZip(TStream& Archive) {
  std::string head;
  try {
    if (!ReadAt(Archive, 0, 4, head)) return false;
  } catch (const EStreamError&) {
    return false;
  }
  const uint32_t sig = GetLE32(head, 0);
  return sig == kZipLocalHeaderSig || sig == kZipSplitMarker;
}

// Finds the end record behind the central directory: the last 22 bytes of
// an archive without comment, otherwise searched for backwards over the
// comment area. A candidate counts only when its comment length reaches
// exactly to the end of the file. 0 or the error code.
uint32_t FindDirectory(TStream& Archive, TDirectoryPlace& Place) {
  const int64_t size = Archive.GetSize();
  if (size < kZipEndRecordSize) return ekZipSignature | errError;
  const int64_t tailLength = std::min<int64_t>(size, kZipEndRecordSize + kMaxCommentLength);
  const int64_t tailStart = size - tailLength;
  std::string tail;
  if (!ReadAt(Archive, tailStart, tailLength, tail)) return ekRead | errError;

  int64_t endPos = -1;
  TZipEndRecord end;
  for (int64_t at = tailLength - kZipEndRecordSize; at >= 0; --at) {
    if (GetLE32(tail, static_cast<size_t>(at)) != kZipEndRecordSig) continue;
    std::string_view candidate(tail.data() + at, kZipEndRecordSize);
    if (!DecodeEndRecord(candidate, end)) continue;
    if (at + kZipEndRecordSize + end.CommentLength != tailLength) continue;
    endPos = tailStart + at;
    Place.Comment = tail.substr(static_cast<size_t>(at) + kZipEndRecordSize);
    break;
  }
  if (endPos < 0) return ekZipSignature | errError;

  if (!EndRecordNeedsZip64(end)) {
    Place.ThisSegment = end.ThisSegment;
    Place.DirSegment = end.DirSegment;
    Place.Entries = end.EntriesTotal;
    Place.DirSize = end.DirSize;
    Place.DirOffset = end.DirOffset;
    // A directory in this file must end where the end record starts, or
    // where zip64 records start that some tools write even when nothing
    // needs them; anything else between means the archive is not what it
    // claims.
    if (Place.DirSegment != Place.ThisSegment) return 0;
    const uint64_t dirEnd = Place.DirOffset + Place.DirSize;
    if (dirEnd == static_cast<uint64_t>(endPos)) return 0;
    std::string bytes;
    TZip64Locator locator;
    if (endPos >= kZip64LocatorSize &&
        ReadAt(Archive, endPos - kZip64LocatorSize, kZip64LocatorSize, bytes) &&
        DecodeZip64Locator(bytes, locator) && locator.EndRecordOffset == dirEnd)
      return 0;
    return ekZipFormat | errError;
  }

  const int64_t locatorPos = endPos - kZip64LocatorSize;
  std::string bytes;
  TZip64Locator locator;
  if (locatorPos < 0 || !ReadAt(Archive, locatorPos, kZip64LocatorSize, bytes) ||
      !DecodeZip64Locator(bytes, locator))
    return ekZipSignature | errError;
  TZip64EndRecord end64;
  if (locator.EndRecordOffset + kZip64EndRecordSize > static_cast<uint64_t>(locatorPos) ||
      !ReadAt(Archive, static_cast<int64_t>(locator.EndRecordOffset), kZip64EndRecordSize,
              bytes) ||
      !DecodeZip64EndRecord(bytes, end64))
    return ekZipSignature | errError;
  Place.ThisSegment = end64.ThisSegment;
  Place.DirSegment = end64.DirSegment;
  Place.Entries = end64.EntriesTotal;
  Place.DirSize = end64.DirSize;
  Place.DirOffset = end64.DirOffset;
  if (Place.DirSegment == Place.ThisSegment &&
      (Place.DirOffset > locator.EndRecordOffset ||
       Place.DirSize > locator.EndRecordOffset - Place.DirOffset))
    return ekZipFormat | errError;
  return 0;
}

// Reads a stream front to back through a buffer: the directory is taken
// in blocks rather than in several small reads per entry.
class TSequentialReader {
public:
  explicit TSequentialReader(TStream& Stream) : FStream(Stream) {}
  // The next Count bytes; false when the stream ends first.
  bool Take(size_t Count, std::string& Out) {
    Out.clear();
    while (Out.size() < Count) {
      if (FPos == FBuffer.size()) {
        FBuffer.resize(kBlock);
        const int64_t n = FStream.Read(FBuffer.data(), kBlock);
        FBuffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        FPos = 0;
        if (FBuffer.empty()) return false;
      }
      const size_t n = std::min(Count - Out.size(), FBuffer.size() - FPos);
      Out.append(FBuffer, FPos, n);
      FPos += n;
    }
    return true;
  }

private:
  static constexpr size_t kBlock = 0x10000;
  TStream& FStream;
  std::string FBuffer;
  size_t FPos = 0;
};

}  // namespace

void TZipRead::ReadDirectory(TDirStat Callback) {
  // A split set is read as the set its names held at one moment: a run
  // that replaces it meanwhile renames its parts one by one, and a reader
  // that opened them as it came to them would read parts of both.
  // The wait for a living replacement is bounded once, from the opening on.
  while (!ReadDirectoryOnce(Callback)) {
    if (TSettleClock::now() >= FSettleBy)
      throw EZipError(Fmt(N_("Error reading from \"%s\""), {ZName}), ekRead | errError,
                      SystemErrorText(ERROR_LOCK_VIOLATION));
    std::this_thread::sleep_for(std::min<TSettleClock::duration>(
        std::chrono::milliseconds(50), FSettleBy - TSettleClock::now()));
    SettledSet(ZName, FSettleBy, FSettleNotes);
    try {
      FStream = std::make_unique<TZipStream>(ZName, fmOpenRead | fmShareExclusive | fmNoAccessTime);
    } catch (const EStreamError& e) {
      throw EZipError(Fmt(N_("Error opening \"%s\""), {ZName}), ekOpen | errError, e.what());
    }
  }
}

uint64_t TZipRead::Generation() const {
  if (!FStream) return 0;
  // FNV-1a over what each held file is: a part that took the name later
  // is another inode, or the same inode number again with another size or
  // time.
  uint64_t hash = 1469598103934665603ULL;
  const auto Mix = [&hash](uint64_t Value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= (Value >> (8 * i)) & 0xFF;
      hash *= 1099511628211ULL;
    }
  };
  const auto Add = [&](int Fd) {
    TFsStat st;
    if (FsStatFd(Fd, st) != 0) return Mix(0);
    Mix(st.Dev);
    Mix(st.Ino);
    Mix(static_cast<uint64_t>(st.Size));
    Mix(static_cast<uint64_t>(st.Mtime.Sec));
    Mix(st.Mtime.Nsec);
  };
  for (const auto& part : FSegmentFiles) Add(part->Handle());
  Add(FStream->Handle());
  return hash | 1;
}

bool TZipRead::HoldSegments() {
  FSegmentFiles.clear();
  FSegmentSizes.clear();
  bool whole = true;
  for (int i = 0; i < FNumSeg && whole; ++i) {
    try {
      FSegmentFiles.push_back(std::make_shared<TExtFileStream>(
          SegmentName(ZName, i), fmOpenRead | fmShareDenyWrite | fmNoAccessTime));
    } catch (const EStreamError&) {
      whole = false;
    }
  }
  if (SetReplacementUnderWay(ZName)) return false;
  // A missing part is read, and reported, as it is reached.
  if (!whole) {
    FSegmentFiles.clear();
    return true;
  }
  // The set's names still lead to the files held: no replacement came and
  // went while they were opened.
  TFsStat held;
  const auto Same = [&held](int Fd, const std::string& Name) {
    TFsStat named;
    return FsStatFd(Fd, held) == 0 && FsStat(Name, false, named) == 0 &&
           held.Dev == named.Dev && held.Ino == named.Ino;
  };
  if (!Same(FStream->Handle(), ZName)) return false;
  FAheadSize = held.Size;
  for (int i = 0; i < FNumSeg; ++i) {
    if (!Same(FSegmentFiles[static_cast<size_t>(i)]->Handle(), SegmentName(ZName, i))) {
      FSegmentSizes.clear();
      return false;
    }
    FSegmentSizes.push_back(held.Size);
  }
  return true;
}

std::unique_ptr<TStream> TZipRead::HeldSetView(int FirstSeg) {
  // Only a set held whole is read side by side: a part opened by name as
  // it is reached could be another generation's.
  if (FNumSeg == 0 || FirstSeg < 0 || FirstSeg > FNumSeg ||
      static_cast<int>(FSegmentFiles.size()) != FNumSeg ||
      static_cast<int>(FSegmentSizes.size()) != FNumSeg || FAheadSize < 0)
    return nullptr;
  if (!FJobArchive) FJobArchive = HeldArchiveOpenedAgain();
  if (!FJobArchive) return nullptr;
  return std::make_unique<TSegmentView>(ZName, FirstSeg, FNumSeg,
                                        std::make_unique<TSharedFileView>(FJobArchive, FAheadSize),
                                        TSegmentParts{&FSegmentFiles, &FSegmentSizes, FAheadSize});
}

bool TZipRead::ReadDirectoryOnce(TDirStat Callback) {
  const std::string errText = Fmt(N_("Error reading from \"%s\""), {ZName});
  TDirectoryPlace place;
  uint32_t code = 0;
  try {
    code = FindDirectory(*FStream, place);
  } catch (const EStreamError&) {
    code = ekRead | errError;
  }
  if (code == (ekZipSignature | errError) && StartsAsZip(*FStream))
    throw EZipError(errText, ekCorrupt | errError, CutShortText());
  if (code != 0) throw EZipError(errText, code);
  // Every record takes 46 bytes at least: a count beyond that is damage,
  // and must not send the loop below over billions of entries.
  if (place.DirSegment > place.ThisSegment || place.ThisSegment > 0xFFFF ||
      place.Entries > place.DirSize / kZipCentralHeaderSize)
    throw EZipError(errText, ekZipFormat | errError);

  FNumSeg = static_cast<int>(place.ThisSegment);
  FCurSeg = FNumSeg;
  FComment = std::move(place.Comment);
  FEntries.clear();
  FAheadSize = -1;
  bod = static_cast<int64_t>(place.DirOffset);
  if (FNumSeg > 0 && !HoldSegments()) return false;

  bool undecodableName = false;
  // Records that run past the archive's end are damage, not a failure to read.
  const auto DirectoryEnded = [&errText] {
    return EZipError(errText, ekCorrupt | errError,
                     _("The archive is damaged: its directory ends before its last entry"));
  };
  TSegmentView dir(ZName, static_cast<int>(place.DirSegment), FNumSeg, *FStream, TSegmentParts{&FSegmentFiles, &FSegmentSizes, FAheadSize});
  try {
    dir.SetPosition(bod);
    TSequentialReader records(dir);
    for (uint64_t i = 0; i < place.Entries; ++i) {
      std::string fixed;
      if (!records.Take(kZipCentralHeaderSize, fixed)) throw DirectoryEnded();
      TZipCentralHeader h;
      if (!DecodeCentralHeader(fixed, h)) throw EZipError(errText, ekZipSignature | errError);
      // An entry of a method that cannot be read is listed all the same:
      // it alone is refused when it is extracted (CheckEntrySupported).
      std::string name, extra, comment;
      if (!records.Take(h.NameLength, name) || !records.Take(h.ExtraLength, extra) ||
          !records.Take(h.CommentLength, comment))
        throw DirectoryEnded();

      uint64_t usize = h.USize, csize = h.CSize, offset = h.LocalOffset;
      uint32_t segment = h.DiskStart;
      TPKExtraEncField aes;
      bool hasAes = false;
      std::string_view nameBlob;
      bool hasNameBlob = false;
      size_t pos = 0;
      uint16_t tag = 0;
      std::string_view data;
      while (NextZipExtra(extra, pos, tag, data)) {
        if (tag == kZipExtraZip64) {
          // The disk number follows the values that were marked.
          const size_t used = 8 * ((usize == kZip32Mark) + (csize == kZip32Mark) +
                                   (offset == kZip32Mark));
          ApplyZip64Extra(data, usize, csize, &offset);
          if (segment == kZip16Mark && data.size() >= used + 4) segment = GetLE32(data, used);
        } else if (tag == kZipExtraAes) {
          hasAes = DecodeAesExtra(data, aes);
        } else if (tag == kZipExtraEncName) {
          nameBlob = data;
          hasNameBlob = true;
        }
      }
      if (usize > INT64_MAX || csize > INT64_MAX || offset > INT64_MAX || segment > 0xFFFF)
        throw EZipError(errText, ekZipFormat | errError);

      std::string nameBytes = name;
      if (FEncryption && (h.Flags & kZipFlagEncryptedName) && hasNameBlob) {
        if (hasAes) FEncryption->SetKeyMode(aes.Strength);
        std::string plain;
        if (DecryptZipName(*FEncryption, nameBlob, plain))
          nameBytes = plain;
        else
          undecodableName = true;
      }
      const std::string listed = ListedName(nameBytes, h.Flags, h.VersionMadeBy);
      if (FOnReadDirStatus) FOnReadDirStatus(static_cast<int>(i), listed);
      if (Callback) Callback(static_cast<int>(i), listed);

      TPkHeader header(
          nameBytes, std::string(), 0,
          static_cast<uint32_t>(kZipCentralHeaderSize + h.NameLength + h.ExtraLength),
          h.TimeStamp, h.Crc, static_cast<uint16_t>(h.ExternalAttr & 0xFFFF), h.VersionNeeded,
          h.Flags, h.Method, hasAes ? aes.Version : 0, hasAes ? aes.Strength : 0,
          hasAes ? aes.Method : 0, static_cast<uint16_t>(segment), static_cast<int64_t>(offset),
          static_cast<int64_t>(csize), static_cast<int64_t>(usize),
          ZipEntryMode(h.VersionMadeBy, h.ExternalAttr));
      header.ExactTime = ZipExtraModTime(extra);
      FEntries.push_back(listed, header);
    }
  } catch (const ESegmentError&) {
    throw EZipError(errText, ekNextSegment | errError);
  } catch (const EStreamError&) {
    throw EZipError(errText, ekRead | errError);
  }
  if (undecodableName) throw EZipError(errText, ekDecrypt | errError);
  return true;
}

std::string TZipRead::Filename(int Index) const {
  if (Index < 0) return std::string();
  return FEntries.Name(static_cast<size_t>(Index));
}

int TZipRead::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameText(FEntries.Name(i), Name)) return static_cast<int>(i);
  return -1;
}

bool TZipRead::IsEncrypted(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return false;
  return (FEntries[static_cast<size_t>(Index)].Header->GpFlag & kZipFlagEncrypted) != 0;
}

namespace {

// The local header with its name and extra field in one read where they fit
// a small block (a read is what an entry of a few bytes costs most); a longer
// one is read again in full. The view is left at the entry's data.
bool ReadLocalHeaderOnce(TStream& View, int64_t Offset, TZipFileInfo& Info) {
  constexpr int64_t kBlock = kZipLocalHeaderSize + 482;
  const int64_t left = View.GetSize() - Offset;
  if (Offset < 0 || left < kZipLocalHeaderSize) return false;
  std::string block(static_cast<size_t>(std::min(kBlock, left)), '\0');
  View.SetPosition(Offset);
  View.ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
  TMemoryStream head(std::move(block));
  if (ReadLocalHeader(head, Info)) {
    View.SetPosition(Offset + head.GetPosition());
    return true;
  }
  View.SetPosition(Offset);
  return ReadLocalHeader(View, Info);
}

// The local header Info just read from View against the directory's
// Header (see ReadEntryHeader).
uint32_t JudgeEntryHeader(TStream& View, const TPkHeader& Header, TZipFileInfo& Info,
                          std::string& Detail) {
  if (Info.Flag & kZipFlagDataDescriptor) {
    // Written as a stream by another tool: only the directory knows.
    Info.Crc = Header.CRC;
    Info.CSize = Header.CSize;
    Info.USize = Header.USize;
  }
  Detail = ZipSizeDamage(Header.CSize, Header.USize, Info);
  if (!Detail.empty()) return ekCorrupt | errError;
  // The data's CRC is checked against the local header's: a directory that
  // gives another would go unnoticed by every reader that trusts it.
  if (Info.Crc != Header.CRC) {
    Detail = Fmt(N_("The archive is damaged: its directory gives \"%s\" another checksum than "
                    "its data"),
                 {Info.Filename});
    return ekCorrupt | errError;
  }
  // A truncated archive is reported before anything is written.
  if (Info.CSize > View.GetSize() - View.GetPosition()) {
    Detail = CutShortText();
    return ekCorrupt | errError;
  }
  return 0;
}

}  // namespace

std::shared_ptr<TExtFileStream> TZipRead::HeldArchiveOpenedAgain() {
  // The name may lead to another archive by now (a backup replaced it since
  // the directory was read): entries of one archive would be read at the
  // places the other's directory gives. The open file itself is opened
  // again; failing that, the name only while it still leads to it.
  const uint16_t Mode = fmOpenRead | fmShareDenyNone | fmNoAccessTime;
  const TFsStat& Held = FStream->OpenStat();
  for (const std::string& Name :
       {"/proc/self/fd/" + std::to_string(FStream->Handle()), AddLongPathPrefix(ZName)}) {
    try {
      auto File = std::make_shared<TExtFileStream>(Name, Mode);
      if (File->OpenStat().Dev == Held.Dev && File->OpenStat().Ino == Held.Ino) return File;
    } catch (const EStreamError&) {
    }
  }
  return nullptr;
}

bool TZipRead::PrepareCompare(int Index, const std::string& RefFilename, int BufSize,
                              TZipCompareJob& Job) {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return false;
  const TZipDirEntry entry = FEntries[static_cast<size_t>(Index)];
  const TPkHeader& header = *entry.Header;
  const bool readable = header.CompMethod == kZipMethodStored ||
                        header.CompMethod == kZipMethodDeflated;
  if ((header.GpFlag & kZipFlagEncrypted) || !readable || header.IsDir || header.IsLink())
    return false;
  try {
    std::unique_ptr<TStream> view;
    if (FNumSeg != 0) {
      view = HeldSetView(header.Segment);
    } else {
      if (!FJobArchive) FJobArchive = HeldArchiveOpenedAgain();
      if (!FJobArchive) return false;
      if (FAheadSize < 0) FAheadSize = FStream->GetSize();
      view = std::make_unique<TSharedFileView>(FJobArchive, FAheadSize);
    }
    if (!view) return false;
    TZipFileInfo info;
    if (!ReadLocalHeaderOnce(*view, header.Offset, info) || (info.Flag & kZipFlagEncrypted))
      return false;
    // The slow path names the damage.
    if (std::string damage; JudgeEntryHeader(*view, header, info, damage) != 0) return false;
    Job.Worker = std::make_unique<TZipCompareThread>(*view, RefFilename, nullptr, info, true,
                                                     !FIsTemp, BufSize, FPriority, nullptr);
    Job.Worker->SetTempDir(fZipTmpDir);
    Job.Data = std::move(view);
  } catch (const std::exception&) {
    Job = TZipCompareJob();
    return false;
  }
  return true;
}

uint32_t TZipRead::CheckEntryHeader(int Index, std::string& Detail) {
  Detail.clear();
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return ekCorrupt | errError;
  const TPkHeader& header = *FEntries[static_cast<size_t>(Index)].Header;
  if (header.Segment > FNumSeg) return ekNextSegment | errError;
  try {
    TSegmentView view(ZName, header.Segment, FNumSeg, *FStream,
                      TSegmentParts{&FSegmentFiles, &FSegmentSizes, FAheadSize});
    view.SetPosition(header.Offset);
    TZipFileInfo info;
    return ReadEntryHeader(view, header, info, Detail);
  } catch (const std::exception& e) {
    Detail = e.what();
    return ekRead | errError;
  }
}

void TZipRead::Cancel() {
  std::lock_guard lock(FThreadLock);
  if (ZipThread && !ZipThread->Done()) ZipThread->CancelThread();
}

std::string ZipSizeDamage(int64_t DirCSize, int64_t DirUSize, const TZipFileInfo& Local) {
  if ((Local.Flag & kZipFlagDataDescriptor) != 0) return {};
  if (DirCSize == Local.CSize && DirUSize == Local.USize) return {};
  return Fmt(N_("The archive is damaged: its directory claims %s bytes (%s unpacked) for "
                "\"%s\", its data holds %s (%s unpacked)"),
             {std::to_string(DirCSize), std::to_string(DirUSize), Local.Filename,
              std::to_string(Local.CSize), std::to_string(Local.USize)});
}

std::string CutShortText() { return _("The archive is cut short: its end is missing"); }

std::string ArchiveDamageText(const std::string& ErrText, const std::string& Detail) {
  return Detail.empty() ? ErrText : ErrText + ": " + Detail;
}

namespace {

// Why the local header at Offset did not read as one, the medium's own
// failure aside (it raises EStreamError).
std::string LocalHeaderDamage(TStream& View, int64_t Offset) {
  std::string fixed;
  TZipLocalHeader h;
  if (!ReadAt(View, Offset, kZipLocalHeaderSize, fixed)) return CutShortText();
  if (!DecodeLocalHeader(fixed, h))
    return _("The archive is damaged: its directory leads to no entry header");
  if (View.GetSize() - View.GetPosition() < h.NameLength + h.ExtraLength) return CutShortText();
  return _("The archive is damaged: an entry header holds no valid sizes");
}

// The detail of a worker's failure. Data that does not unpack as its
// headers say is the archive's damage: the log names the archive, not only
// the entry.
std::string WorkerFailureText(uint32_t Code, const std::string& ErrText, const std::string& SysMsg) {
  return ErrorKind(Code) == ekCorrupt ? ArchiveDamageText(ErrText, SysMsg) : SysMsg;
}

}  // namespace

uint32_t ReadEntryHeader(TStream& View, const TPkHeader& Header, TZipFileInfo& Info,
                         std::string& Detail) {
  const int64_t at = View.GetPosition();
  if (!ReadLocalHeader(View, Info)) {
    Detail = LocalHeaderDamage(View, at);
    return ekCorrupt | errError;
  }
  return JudgeEntryHeader(View, Header, Info, Detail);
}

// --- TZipRead: entry data ---------------------------------------------------------------------

struct TZipRead::TEntryData {
  std::unique_ptr<TStream> Stream;  // positioned at the entry's data
  TZipFileInfo Info;
};

void TZipRead::CheckEntrySupported(const TPkHeader& pkHeader, const std::string& ErrText) {
  const bool readable = [](uint16_t Method) {
    return Method == kZipMethodStored || Method == kZipMethodDeflated;
  }(pkHeader.CompMethod == kZipMethodAes ? pkHeader.EncMeth : pkHeader.CompMethod);
  if ((pkHeader.GpFlag & kZipFlagEncrypted) && (pkHeader.GpFlag & kZipFlagStrongEncryption))
    throw EZipError(ErrText, ekFormat | errError, "PKWARE strong encryption is not supported");
  if ((pkHeader.GpFlag & kZipFlagEncrypted) && pkHeader.CompMethod == kZipMethodAes &&
      pkHeader.EncVers != 1 && pkHeader.EncVers != 2)
    throw EZipError(ErrText, ekFormat | errError, "unknown AES encryption version");
  if (!readable) throw EZipError(ErrText, ekFormat | errError, "method not supported");
}

void TZipRead::OpenEntryData(const TPkHeader& pkHeader, TEntryData& Data,
                             const std::string& ErrText) {
  CheckEntrySupported(pkHeader, ErrText);
  if (pkHeader.Segment > FNumSeg) throw EZipError(ErrText, ekNextSegment | errError);
  auto view =
      std::make_unique<TSegmentView>(ZName, pkHeader.Segment, FNumSeg, *FStream,
                                     TSegmentParts{&FSegmentFiles, &FSegmentSizes, FAheadSize});
  try {
    view->SetPosition(pkHeader.Offset);
    std::string damage;
    if (const uint32_t code = ReadEntryHeader(*view, pkHeader, Data.Info, damage))
      throw EZipError(ErrText, code, ArchiveDamageText(ErrText, damage));
  } catch (const ESegmentError& e) {
    throw EZipError(ErrText, ekNextSegment | errError, e.what());
  } catch (const EStreamError& e) {
    throw EZipError(ErrText, ekRead | errError, e.what());
  }

  if ((Data.Info.Flag & kZipFlagEncrypted) && pkHeader.CompMethod != kZipMethodAes) {
    // The old cipher is undone as the data is read: the workers then see
    // an ordinary entry, whose CRC tells a wrong password that passed the
    // one-byte check.
    if (!FEncryption) throw EZipError(ErrText, ekDecrypt | errError);
    if (Data.Info.CSize < kTraditionalHeaderSize)
      throw EZipError(ErrText, ekCorrupt | errError, ErrText);
    const uint8_t check = (Data.Info.Flag & kZipFlagDataDescriptor)
                              ? static_cast<uint8_t>(Data.Info.TimeStamp >> 8)
                              : static_cast<uint8_t>(Data.Info.Crc >> 24);
    TTraditionalKeys keys("");
    try {
      if (!OpenTraditional(*view, FEncryption->PasswordForms(), check, keys))
        throw EZipError(ErrText, ekDecrypt | errError);
    } catch (const ESegmentError& e) {
      throw EZipError(ErrText, ekNextSegment | errError, e.what());
    } catch (const EStreamError& e) {
      throw EZipError(ErrText, ekRead | errError, e.what());
    }
    Data.Info.CSize -= kTraditionalHeaderSize;
    Data.Info.Flag &= static_cast<uint16_t>(~kZipFlagEncrypted);
    Data.Stream =
        std::make_unique<TTraditionalDecryptStream>(std::move(view), keys, Data.Info.CSize);
    return;
  }
  if (Data.Info.Flag & kZipFlagEncrypted) {
    TPKExtraEncField aes;
    aes.Version = pkHeader.EncVers;
    aes.Method = pkHeader.EncMeth;
    if (pkHeader.CompMethod != kZipMethodAes || pkHeader.EncVers == 0 ||
        (aes.Method != kZipMethodStored && aes.Method != kZipMethodDeflated))
      throw EZipError(ErrText, ekFormat | errError);
    if (FEncryption) FEncryption->SetKeyMode(Data.Info.KeyMode);
    // What lies under the encryption: deflated data, or the bytes as they are.
    Data.Info.Method = aes.Method;
  }
  Data.Stream = std::move(view);
}

uint32_t TZipRead::RunWorker(std::unique_ptr<TCopyThread> Worker, std::string& SysErrMsg,
                             uint32_t* Crc) {
  Worker->SetTempDir(fZipTmpDir);
  {
    std::lock_guard lock(FThreadLock);
    ZipThread = Worker.get();
  }
  Worker->Start();
  const bool timedOut = WaitForWorker(*Worker);
  {
    std::lock_guard lock(FThreadLock);
    ZipThread = nullptr;
  }
  if (timedOut) return ekTimeout | errError;
  SysErrMsg = Worker->SysErrorMsg();
  FDiffOffset = Worker->DiffOffset();
  if (Crc) *Crc = Worker->Crc();
  return Worker->ErrorCode();
}

void TZipRead::CheckSafeTarget(const std::string& Listed, const std::string& DestFilename,
                               bool WalkFolders) {
  const std::string& name = Listed;
  const std::string refused =
      Fmt(N_("Entry \"%s\" was not extracted: its name leads outside the target folder"), {name});
  if (IsUnsafeArchiveName(name)) throw EZipError(refused, ekExtract | errError);
  if (!WalkFolders) return;

  // When the destination is the target folder plus the entry's name, none
  // of the entry's folders that already exist below the target may be a
  // symbolic link: writing through one would leave the target folder.
  std::string rel = name, dest = DestFilename;
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  if (rel.empty() || dest.size() <= rel.size() || !dest.ends_with(rel) ||
      dest[dest.size() - rel.size() - 1] != '/')
    return;
  std::string path = dest.substr(0, dest.size() - rel.size() - 1);
  size_t start = 0;
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
    path += '/' + rel.substr(start, slash - start);
    start = slash + 1;
    TFsStat st;
    if (FsStat(AddLongPathPrefix(path), false, st) != 0) return;  // created later by the caller
    if (S_ISLNK(st.Mode)) throw EZipError(refused, ekExtract | errError);
    if (!S_ISDIR(st.Mode)) return;
  }
}

// --- TZipRead: extraction and comparison ----------------------------------------------------

void TZipRead::ExtractToFile(int Index, const std::string& DestFilename, bool ResetArchiveBit,
                             int DirFd) {
  const std::string errText = Fmt(N_("Error reading from \"%s\""), {ZName});
  if (Index < 0 || Index >= static_cast<int>(FEntries.size()))
    throw EZipError(errText, ekRead | errError);
  const TZipDirEntry entry = FEntries[static_cast<size_t>(Index)];
  const TPkHeader& header = *entry.Header;
  CheckEntrySupported(header, errText);
  if ((header.GpFlag & kZipFlagEncrypted) && !FEncryption)
    throw EZipError(errText, ekDecrypt | errError);
  // The archive bit lives in the per-task state on this system, not on files.
  (void)ResetArchiveBit;
  ExtractEntry(header, entry.Name, DestFilename, DirFd);
}

void TZipRead::ExtractToFile(const TPkHeader& pkHeader, const std::string& DestFilename,
                             bool ResetArchiveBit, int DirFd) {
  (void)ResetArchiveBit;
  // A header from elsewhere is judged by its bytes.
  ExtractEntry(pkHeader, ListedName(pkHeader.FName, pkHeader.GpFlag, 0), DestFilename, DirFd);
}

void TZipRead::ExtractEntry(const TPkHeader& pkHeader, const std::string& Listed,
                            const std::string& DestFilename, int DirFd) {
  const std::string errText = Fmt(N_("Error reading from \"%s\""), {ZName});
  FErrorFlag = false;
  CheckSafeTarget(Listed, DestFilename, DirFd < 0);
  std::string dest = AddLongPathPrefix(DestFilename);

  if (pkHeader.IsDir) {
    // A folder entry makes a folder, never an empty file.
    while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
    if (!LongForceDirectories(dest))
      throw EZipError(errText, ekCreateDir | errError, FormatLastSystemError());
    if (LongSetFileDosTime(dest, static_cast<int32_t>(pkHeader.TimeStamp), false) != 0)
      throw EZipError(Fmt(N_("Error setting timestamps of \"%s\""), {DestFilename}),
                      ekTimestamp | errWarning, FormatLastSystemError());
    return;
  }

  // A file holding the target's name would stand where the link was.
  if (pkHeader.IsLink())
    throw EZipError(errText, ekFormat | errError, "symbolic links are not restored from zip archives");

  TEntryData data;
  OpenEntryData(pkHeader, data, errText);

  // The entry goes to a new file beside its destination, private and locked
  // while it is written, which takes the destination's name only when the
  // entry was extracted and checked.
  const std::string leaf = ExtractFileName(dest);
  TFsFd fd, lock;
  std::string tempName;
  const uint32_t created =
      DirFd >= 0 ? TempCreateLockedAt(DirFd, "." + leaf, O_WRONLY, 0600, fd, tempName)
                 : TempCreateLocked(ExtractFileDir(dest), "." + leaf, O_WRONLY, 0600, fd, tempName);
  if (created != 0) throw EZipError(errText, ekCreate | errError, FormatSystemError(created));
  TempKeepLock(fd, lock);
  struct TTempRemover {
    int Dir;
    std::string Name;
    ~TTempRemover() {
      if (Name.empty()) return;
      if (Dir >= 0)
        FsUnlinkAt(Dir, Name);
      else
        FsUnlink(Name);
    }
  } remover{DirFd, tempName};
  auto out = std::make_unique<TFdStream>(std::move(fd), DestFilename);
  // Not synced per file: the medium starts writing as the data comes, and
  // a caller that restores many files syncs once at its end.
  out->SetWriteBack(true);

  std::string sysMsg;
  uint32_t crc = 0;
  uint32_t code = RunWorker(std::make_unique<TZipReadThread>(
                                *data.Stream, out.get(), FEncryption.get(), data.Info, true,
                                !FIsTemp, FBufferSize, FPriority, FOnProgress),
                            sysMsg, &crc);
  // The authentication code covers the encrypted bytes; an AE-1 entry also
  // carries the CRC of what they decompress to, which must hold as well.
  if (code == 0 && (data.Info.Flag & kZipFlagEncrypted) && pkHeader.EncVers == 1 &&
      crc != data.Info.Crc)
    code = ekCorrupt | errError;
  uint32_t permError = 0, timeError = 0;
  if (code == 0) {
    // Mode and time on the open file, the time last: nothing written after
    // it changes it.
    permError = ApplyEntryPermissions(out->Handle(), pkHeader);
    TFsTime mtime;
    timeError = EntryModTime(pkHeader, mtime) ? FsSetTimesFd(out->Handle(), nullptr, &mtime)
                                              : ERROR_INVALID_PARAMETER;
    code = out->Close();
    if (code != 0) {
      sysMsg = FormatSystemError(code);
      code = code == ERROR_DISK_FULL ? ekDiskSpace : ekWrite;
    }
  }
  out.reset();
  if (code != 0) {
    const uint32_t kind = code & 0xFF;
    FErrorFlag = kind == ekWrite || kind == ekDiskSpace;
    throw EZipError(errText, kind | errError, WorkerFailureText(code, errText, sysMsg));
  }

  // A file at the name is replaced only once the entry is on the medium: a
  // disk that fails then still holds the older file.
  uint32_t syncError = 0;
  const uint32_t renamed =
      PutOutputInPlace(DirFd, tempName, DirFd >= 0 ? leaf : dest, true, FReplaceCheck,
                       [&] { return syncError = FsSync(lock.Get()); });
  if (syncError != 0) {
    const uint32_t kind = syncError == ERROR_DISK_FULL ? ekDiskSpace : ekWrite;
    FErrorFlag = true;
    throw EZipError(errText, kind | errError, FormatSystemError(syncError));
  }
  if (FReplaceCheck && (renamed == ERROR_ALREADY_EXISTS || renamed == ERROR_FILE_EXISTS))
    throw EZipError(errText, ekExists | errError, FormatSystemError(renamed));
  if (renamed != 0) throw EZipError(errText, ekRename | errError, FormatSystemError(renamed));
  remover.Name.clear();
  if (timeError != 0)
    throw EZipError(Fmt(N_("Error setting timestamps of \"%s\""), {DestFilename}),
                    ekTimestamp | errWarning, FormatSystemError(timeError));
  if (permError != 0)
    throw EZipError(Fmt(N_("Error setting attributes of \"%s\""), {DestFilename}),
                    ekAttributes | errWarning, FormatSystemError(permError));
}

bool TZipRead::ExtractToStream(int Index, TStream& sDest) {
  const std::string errText = Fmt(N_("Error extracting from \"%s\""), {ZName});
  if (Index < 0 || Index >= static_cast<int>(FEntries.size()))
    throw EZipError(errText, ekRead | errError);
  const TZipDirEntry entry = FEntries[static_cast<size_t>(Index)];
  const TPkHeader& header = *entry.Header;
  // Streams serve the suite's own small files (settings, the export
  // archive), which are never encrypted.
  CheckEntrySupported(header, errText);
  if (header.GpFlag & kZipFlagEncrypted) throw EZipError(errText, ekDecrypt | errError);
  TEntryData data;
  OpenEntryData(header, data, errText);
  std::string sysMsg;
  const uint32_t code = RunWorker(
      std::make_unique<TZipReadThread>(*data.Stream, &sDest, nullptr, data.Info, true, !FIsTemp,
                                       FBufferSize, FPriority, FOnProgress),
      sysMsg);
  if (code != 0)
    throw EZipError(errText, (code & 0xFF) | errError, WorkerFailureText(code, errText, sysMsg));
  sDest.SetPosition(0);
  return true;
}

bool TZipRead::ExtractToStream(const std::string& Filename, TStream& sDest) {
  const int index = IndexOf(Filename);
  if (index < 0) return false;
  return ExtractToStream(index, sDest);
}

void TZipRead::CompareToFile(int Index, const std::string& RefFilename) {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return;
  const TZipDirEntry entry = FEntries[static_cast<size_t>(Index)];
  const TPkHeader& header = *entry.Header;
  const std::string errText =
      Fmt(N_("Error comparing file from \"%s\" to \"%s\""), {ZName, ExtractFileName(RefFilename)});
  CheckEntrySupported(header, errText);
  if ((header.GpFlag & kZipFlagEncrypted) && !FEncryption) throw EZipError(errText, ekDecrypt | errError);
  if (header.IsLink()) {
    CompareLinkEntry(Index, RefFilename, errText);
    return;
  }
  CompareToFile(header, RefFilename);
}

void TZipRead::CompareLinkEntry(int Index, const std::string& RefFilename,
                                const std::string& ErrText) {
  // A stored link holds its text: it is the same as a link with that text,
  // never as the file or folder a link leads to.
  std::string refText;
  if (ReadLinkText(RefFilename, refText) != 0) {
    TFsStat st;
    if (FsStat(RefFilename, false, st) != 0) throw EZipError(ErrText, ekNotFound | errError);
    FErrorFlag = true;
    throw EZipError(ErrText, ekVerify | errError, _("the reference is no symbolic link"));
  }
  TMemoryStream stored;
  ExtractToStream(Index, stored);
  const std::string text = stored.ToString();
  if (text == refText) return;
  FErrorFlag = true;
  throw EZipError(ErrText, ekVerify | errError,
                  Fmt(N_("link text differs: \"%s\" in the archive, \"%s\" at the reference"),
                      {text, refText}));
}

void TZipRead::CompareToFile(const TPkHeader& pkHeader, const std::string& RefFilename) {
  const std::string errText =
      Fmt(N_("Error comparing file from \"%s\" to \"%s\""), {ZName, ExtractFileName(RefFilename)});
  FErrorFlag = false;
  const std::string ref = AddLongPathPrefix(RefFilename);
  if (!LongFileExists(ref, true)) throw EZipError(errText, ekNotFound | errError);
  std::unique_ptr<TStream> refStream;
  try {
    refStream = std::make_unique<TExtFileStream>(ref, fmOpenRead | fmShareDenyNone | fmNoAccessTime);
  } catch (const EStreamError& e) {
    throw EZipError(errText, ekCreate | errError, e.what());
  }
  TEntryData data;
  OpenEntryData(pkHeader, data, errText);
  std::string sysMsg;
  const uint32_t code = RunWorker(
      std::make_unique<TZipCompareThread>(*data.Stream, std::move(refStream), FEncryption.get(),
                                          data.Info, true, !FIsTemp, FBufferSize, FPriority,
                                          FOnProgress),
      sysMsg);
  if (code == 0) return;
  const uint32_t kind = code & 0xFF;
  FErrorFlag = kind == ekVerify;
  EZipError error(errText, kind | errError, WorkerFailureText(code, errText, sysMsg));
  error.DiffOffset = FDiffOffset;
  throw error;
}
