// The FTP client's time stamps and transfers (declared in FtpUtils.h).
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/XlFileUtils.h"
#include "transfer/FtpUtils.h"

namespace {

constexpr uint32_t kCreateError = errError | ekCreate;        // 257
constexpr uint32_t kOpenError = errError | ekOpen;            // 258
constexpr uint32_t kFtpReadError = errError | ekFtpRead;      // 280
constexpr uint32_t kFtpWriteError = errError | ekFtpWrite;    // 281
constexpr uint32_t kFtpConnectError = errError | ekFtpConnect;  // 282
constexpr uint32_t kFtpClosedError = errError | ekFtpClosed;  // 283
constexpr uint32_t kFtpDataError = errError | ekFtpData;      // 284
constexpr uint32_t kFtpTimeoutError = errError | ekFtpTimeout;  // 285
constexpr uint32_t kFtpFullError = errError | ekDiskSpace;      // 263

// A server out of room: 452 and 552 by the standard, or 426 with the reason
// its disk gave ("No space left on device"), or after it stopped taking the
// upload. Trying again only fills the time until a time-out hides the
// reason.
bool IsServerFull(const EReplyError& e) {
  if (e.Code == 452 || e.Code == 552) return true;
  if (e.Code != 426) return false;
  if (dynamic_cast<const EUploadStopped*>(&e)) return true;
  const std::string text = e.what();
  return text.find("No space left") != std::string::npos || text.find("quota") != std::string::npos;
}

constexpr double kMinutesPerDay = 1440.0;

TDateTime UtcToLocal(TDateTime Utc) {
  TDateTime local = Utc;
  if (!FileTimeToLocalDateTime(DateTimeToFileTime(Utc), local)) return Utc;
  return local;
}

TDateTime NowLocal() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

bool AllDigits(const std::string& S) {
  if (S.empty()) return false;
  for (char c : S) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A time zone offset behind a stamp: "+60" and "-300" count minutes (the
// old MDTM extension), "+0530" and "+05:30" hours and minutes.
bool ParseZoneOffset(const std::string& Text, int& Minutes) {
  if (Text.size() < 2 || (Text[0] != '+' && Text[0] != '-')) return false;
  const int sign = Text[0] == '-' ? -1 : 1;
  const std::string body = Text.substr(1);
  const size_t colon = body.find(':');
  int value = 0;
  if (colon != std::string::npos) {
    const std::string h = body.substr(0, colon);
    const std::string m = body.substr(colon + 1);
    if (!AllDigits(h) || !AllDigits(m) || h.size() > 2 || m.size() != 2) return false;
    value = std::atoi(h.c_str()) * 60 + std::atoi(m.c_str());
  } else if (body.size() == 4 && AllDigits(body)) {
    value = std::atoi(body.substr(0, 2).c_str()) * 60 + std::atoi(body.substr(2).c_str());
  } else if (body.size() <= 3 && AllDigits(body)) {
    value = std::atoi(body.c_str());
  } else {
    return false;
  }
  if (value > 24 * 60) return false;
  Minutes = sign * value;
  return true;
}

// "YYYYMMDDHHMMSS[.fff][+-TZ]": the stamp and, when given, its offset.
bool ParseStamp(const std::string& Text, TDateTime& Stamp, bool& HasOffset, int& OffsetMinutes) {
  HasOffset = false;
  OffsetMinutes = 0;
  const size_t sign = Text.find_first_of("+-", 14);
  std::string stamp = Text;
  if (sign != std::string::npos) {
    if (!ParseZoneOffset(Text.substr(sign), OffsetMinutes)) return false;
    HasOffset = true;
    stamp = Text.substr(0, sign);
  }
  return ParseMlsxTime(stamp, Stamp);
}

}  // namespace

// --- Time stamps ---------------------------------------------------------------------

TDateTime TExtFtp::GetModTime(const std::string& AFileName, bool AsGMT) {
  try {
    const TReply& reply = SendCmd("MDTM " + AFileName);
    if (reply.Code != 213) return 0;
    TDateTime stamp = 0;
    bool hasOffset = false;
    int offset = 0;
    if (!ParseStamp(Trim(reply.FirstText()), stamp, hasOffset, offset)) return 0;
    if (hasOffset) {
      // A stamp with its own offset is the server's wall clock: the offset,
      // minutes included, leads to UTC.
      const TDateTime utc = stamp - offset / kMinutesPerDay;
      return AsGMT ? utc : UtcToLocal(utc);
    }
    if (AsGMT) return stamp;
    // MDTM answers in UTC on every server that implements it; the offset
    // corrects servers that answer in their own zone, as SetTimeStamp sends
    // them their zone's time.
    return UtcToLocal(stamp - fTimeOffset / kMinutesPerDay);
  } catch (const ENetError& e) {
    SetIndyError(e.what());
    return 0;
  }
}

TDateTime TExtFtp::GetTimeStamp(const TFileList& AList, const std::string& FName, bool AsGMT) {
  const std::string remote = ModifyName(FName);
  const TFtpFileInfo* info = AList.FindRemote(remote);
  if (!info) return 0;
  if (Capabilities().empty() || !CanUseMLS() || info->FModifiedDateGMT < 1.0) {
    return GetModTime(MakeQuotedPath(remote), AsGMT);
  }
  if (AsGMT) return info->FModifiedDateGMT;
  // The listing's UTC time, corrected as a time read with MDTM is.
  return UtcToLocal(info->FModifiedDateGMT - fTimeOffset / kMinutesPerDay);
}

TDateTime TExtFtp::GetTimeStamp(const std::string& FName, bool AsGMT) { return GetTimeStamp(FList, FName, AsGMT); }

int TExtFtp::CheckTimeStamp(const std::string& FName, TDateTime tm, int Delta, TDateTime& fdt, bool AsGMT) {
  fdt = GetTimeStamp(FName, AsGMT);
  if (fdt <= 1.0) return 0;
  // Compared in whole milliseconds: both times went through text, and
  // rounding must not move a difference of exactly Delta seconds.
  const long long diffMs = std::llround((fdt - tm) * 86400000.0);
  const long long deltaMs = static_cast<long long>(Delta) * 1000;
  if (diffMs < -deltaMs) return 1;
  if (diffMs > deltaMs) return 3;
  return 2;
}

int TExtFtp::CheckTimeStamp(const std::string& FName, TDateTime tm, int Delta, bool AsGMT) {
  TDateTime fdt = 0;
  return CheckTimeStamp(FName, tm, Delta, fdt, AsGMT);
}

FILETIME TExtFtp::GetLocalFileTime(const TFileList& AList, const std::string& FName) {
  return DateTimeToFileTime(GetTimeStamp(AList, FName, false));
}

FILETIME TExtFtp::GetLocalFileTime(const std::string& FName) { return GetLocalFileTime(FList, FName); }

bool TExtFtp::SetTimeStamp(const std::string& FName, TDateTime ATime, bool UseGMT) {
  const std::string name = MakeQuotedPath(ModifyName(FName));
  try {
    if (UseGMT && !Capabilities().empty() && CanUseMLS()) {
      SetModTimeGMT(name, ATime);
    } else {
      SetModTime(name, ATime + fTimeOffset / kMinutesPerDay);
    }
    // The cached listing holds the old time.
    InvalidateListing();
    return true;
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    return false;
  }
}

bool TExtFtp::SetTimeStampFromFile(const std::string& ASourceFile, const std::string& FName, bool CheckTime) {
  TDateTime t = LongFileAgeDef(ASourceFile, 0);
  // No time at all is better than a made-up one from 1899.
  if (t <= 0) return false;
  if (CheckTime) {
    const TDateTime now = NowLocal();
    if (t > now + 1.0) t = now;
  }
  return SetTimeStamp(FName, t, false);
}

// --- Transfers ---------------------------------------------------------------------------

uint32_t TExtFtp::CopyFile(const std::string& ASourceFile, const std::string& ADestFile) {
  if (!LongFileExists(ASourceFile, true)) return kOpenError;
  if (ADestFile.empty()) return kCreateError;
  std::unique_ptr<TExtFileStream> source;
  try {
    source = std::make_unique<TExtFileStream>(AddLongPathPrefix(ASourceFile), fmOpenRead | fmShareDenyNone);
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    return kOpenError;
  }
  return Flush(*source, ADestFile, false);
}

uint32_t TExtFtp::Flush(TStream& ASource, const std::string& ADestFile, bool AAppend) {
  if (!ReConnect(fCurrentDir, true, true)) return kFtpConnectError;
  fAborted = false;
  KeepAlive = fUseKeepAlive;
  const std::string name = MakeQuotedPath(ModifyName(ADestFile));
  const int64_t callerPos = ASource.GetPosition();
  uint32_t result = 0;
  for (int retries = 0;; ++retries) {
    result = 0;
    bool retry = false;
    try {
      if (AAppend) {
        // Appending goes on from what the server really holds: after a cut
        // our read position is ahead of it.
        const int64_t held = Size(name);
        if (held > ASource.GetSize()) throw EReplyError(0, "The remote file is longer than the local data.");
        if (held < 0 && retries > 0) throw EReplyError(0, "The server does not tell the size to resume at.");
        ASource.SetPosition(held >= 0 ? held : callerPos);
        Put(ASource, name, true);
      } else {
        ASource.SetPosition(0);
        Put(ASource, name, false);
      }
      // Over a plain data connection the server cannot tell a cut upload
      // from a complete one; its size can.
      const int64_t stored = Size(name);
      if (stored >= 0 && stored != ASource.GetSize()) {
        SetIndyError(SafeFormat("Upload incomplete: %d of %d bytes", {stored, ASource.GetSize()}));
        result = kFtpClosedError;
        retry = true;
      }
    } catch (const EReplyError& e) {
      SetIndyError(e.what());
      result = IsServerFull(e) ? kFtpFullError : e.Code == 425 ? kFtpDataError : kFtpWriteError;
      // A 4xx reply is a passing state of the server; 5xx will not change.
      retry = e.Code >= 400 && e.Code < 500 && e.Code != 425 && result != kFtpFullError;
    } catch (const ENetTimeout& e) {
      SetIndyError(e.what());
      result = kFtpTimeoutError;
      retry = true;
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      retry = IsFtpConnectionLoss(e);
      result = retry ? kFtpClosedError : kFtpWriteError;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      result = kFtpWriteError;
    }
    if (result == 0 || !retry || fAborted || retries >= kFtpRetryLimit) break;
    if (!RetryReconnect(true)) {
      result = kFtpConnectError;
      break;
    }
  }
  KeepAlive = false;
  // The directory changed under the cached listing.
  InvalidateListing();
  if (result == 0 && !ReConnect(fCurrentDir, true, true)) result = kFtpClosedError;
  return result;
}

uint32_t TExtFtp::Fill(const std::string& ASourceFile, TStream& ADest) {
  if (!ReConnect(fCurrentDir, true, true)) return kFtpConnectError;
  fAborted = false;
  const std::string name = MakeQuotedPath(ModifyName(ASourceFile));
  const int64_t start = ADest.GetPosition();
  uint32_t result = 0;
  for (int retries = 0;; ++retries) {
    result = 0;
    bool retry = false;
    KeepAlive = fUseKeepAlive;
    try {
      if (retries > 0) {
        // Every attempt downloads the whole file again: drop what the cut
        // one left behind.
        ADest.SetPosition(start);
        ADest.SetSize(start);
      }
      const int64_t expected = Size(name);
      Get(name, ADest);
      const int64_t got = ADest.GetPosition() - start;
      if (expected >= 0 && got != expected) {
        SetIndyError(SafeFormat("Download incomplete: %d of %d bytes", {got, expected}));
        result = kFtpClosedError;
        retry = true;
      }
    } catch (const EReplyError& e) {
      SetIndyError(e.what());
      result = kFtpReadError;
      retry = e.Code >= 400 && e.Code < 500;
    } catch (const ENetTimeout& e) {
      SetIndyError(e.what());
      result = kFtpTimeoutError;
      retry = true;
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      retry = IsFtpConnectionLoss(e);
      result = retry ? kFtpClosedError : kFtpReadError;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      result = kFtpReadError;
    }
    KeepAlive = false;
    if (result == 0 || !retry || fAborted || retries >= kFtpRetryLimit) break;
    if (!RetryReconnect(true)) {
      result = kFtpConnectError;
      break;
    }
  }
  if (result == 0) {
    ADest.SetPosition(0);
    if (!ReConnect(fCurrentDir, true, true)) result = kFtpClosedError;
  }
  return result;
}
