/*
 * Turns a 32-bit copy error code into one translated log line and decides which of two files that
 * line should name. The code is cut by shift and mask into kind, severity and origin, each with
 * its own lookup; CopyErrorText joins severity prefix, kind message, file names and origin in that
 * order. CopyErrorTextFor picks one name through IsDestinationKind and leaves the wording to
 * CopyErrorText. Nothing is kept between calls.
 */
#include "core/CopyErrors.h"

#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"

namespace {

const char* SeverityPrefix(TFileErrorCode code) {
  // Moves bits 8-11 down, so 0x205 gives 2 and the warning prefix. Severity 0 and values above 3
  // get no prefix at all.
  switch ((code >> 8) & 0xF) {
    case 1: return _("Error - ");
    case 2: return _("Warning - ");
    case 3: return _("Error(2) - ");
  }
  return "";
}

const char* OriginText(TFileErrorCode code) {
  // Bits 12-15; an origin outside 1 to 7 yields "", which CopyErrorText takes as the sign to leave
  // out the "(-> ...)" part.
  switch ((code >> 12) & 0xF) {
    case 1: return _("Copy");
    case 2: return _("gzip");
    case 3: return _("gunzip");
    case 4: return _("Zip");
    case 5: return _("Encrypt");
    case 6: return _("Decrypt");
    case 7: return _("Unzip");
  }
  return "";
}

// The message of a kind; nullptr for kinds without one.
const char* KindMessage(TFileErrorKind kind) {
  // There is no default, so a compiler can warn about an enumerator without a text. Numbers that
  // are no enumerator, such as 39, drop through to nullptr and are shown as a number by
  // CopyErrorText.
  switch (kind) {
    case ekNone: return nullptr;
    case ekCreate: return _("Could not create file");
    case ekOpen: return _("Could not open file");
    case ekClose: return _("Could not close file");
    case ekRead: return _("Could not read from file");
    case ekWrite: return _("Could not write to file");
    case ekAttributes: return _("Attributes could not be set");
    case ekDiskSpace: return _("Low disk space");
    case ekHeader: return _("Illegal file header");
    case ekCorrupt: return _("Corrupt file");
    case ekEncrypt: return _("Encryption failed");
    case ekDecrypt: return _("Decryption failed");
    case ekVerify: return _("Verification failed");
    case ekPathTooLong: return _("Path too long");
    case ekNotFound: return _("File not found");
    case ekTimestamp: return _("Timestamp could not be set");
    case ekSummary: return _("Error copying document summary");
    case ekTimeout: return _("Timeout error on copying file");
    case ekNoStream: return _("Undefined stream");
    case ekPermissions: return _("Permissions could not be copied");
    case ekExists: return _("File already exists");
    case ekSizeMismatch: return _("Size mismatch");
    case ekVerifyOpen: return _("Could not open destination file for verification");
    case ekCreateDir: return _("Could not create directory");
    case ekFtpRead: return _("Could not read from FTP");
    case ekFtpWrite: return _("Could not write to FTP");
    case ekFtpConnect: return _("Could not connect to FTP server");
    case ekFtpClosed: return _("FTP connection was closed by server");
    case ekFtpData: return _("Could not open FTP data connection");
    case ekFtpTimeout: return _("Timeout error on copying file via FTP");
    case ekContent: return _("Different content");
    case ekNewSegment: return _("Error creating new zip segment");
    case ekZipSignature: return _("Illegal zip signature");
    case ekExtract: return _("Could not extract file");
    case ekFormat: return _("Unsupported file format");
    case ekRename: return _("Could not rename temporary file");
    case ekNextSegment: return _("Error reading next zip segment");
    case ekStreams: return _("Error copying extended attributes");
    case ekDelete: return _("Error deleting file");
    case ekZipFormat: return _("Invalid zip format");
    case ekChanged: return _("File changed while it was read");
    case ekUserBreak: return _("Terminated by user");
  }
  return nullptr;
}

}  // namespace

bool IsDestinationKind(TFileErrorKind kind) {
  // A kind that is not listed counts as a source-side failure, so a new destination kind must be
  // added here or CopyErrorTextFor will name the wrong file.
  switch (kind) {
    case ekCreate:
    case ekWrite:
    case ekAttributes:
    case ekDiskSpace:
    case ekPathTooLong:
    case ekTimestamp:
    case ekSummary:
    case ekPermissions:
    case ekExists:
    case ekVerifyOpen:
    case ekCreateDir:
    case ekFtpWrite:
    case ekRename:
    case ekStreams:
      return true;
    default:
      return false;
  }
}

// Example: 0x4205 with names a and b is kind 5, severity 2, origin 4, and reads: Warning - Could
// not write to file: "a" (b) (-> Zip).
std::string CopyErrorText(TFileErrorCode code, const std::string& name1, const std::string& name2) {
  try {
    TFileErrorKind kind = ErrorKind(code);
    std::string message;
    // Kind 0 takes the system's success text and no severity prefix, whatever the severity bits
    // say.
    if (kind == ekNone) {
      message = SysErrorMessage(ERROR_SUCCESS);
    } else if (const char* text = KindMessage(kind)) {
      message = std::string(SeverityPrefix(code)) + text;
    } else {
      // The whole code is printed, not just its kind: 0x127 (kind 39) ends in "($00000127)", so
      // severity and origin can still be read from the log.
      message = std::string(SeverityPrefix(code)) +
                SafeFormat(_("Unknown error code ($%.8x)"), {code});
    }
    // The message may be a translation holding a "%": only the name part,
    // whose pattern is our own, goes through the formatter.
    std::string origin = OriginText(code);
    // Without name1 no file is named, even when name2 is given; only the origin may follow the
    // message.
    if (name1.empty()) {
      if (origin.empty()) return message;
      return message + " (-> " + origin + ")";
    }
    if (!origin.empty() && !name2.empty())
      return message + SafeFormat(": \"%s\" (%s) (-> %s)", {name1, name2, origin});
    if (!origin.empty()) return message + SafeFormat(": \"%s\" (-> %s)", {name1, origin});
    if (!name2.empty()) return message + SafeFormat(": \"%s\" (%s)", {name1, name2});
    return message + SafeFormat(": \"%s\"", {name1});
  } catch (...) {
    // An empty string is the answer when building the text throws, which keeps the promise never
    // to raise to code that is already handling an error.
    return {};
  }
}

std::string CopyErrorTextFor(const std::string& name1, const std::string& name2, TFileErrorCode code) {
  // Severity and origin bits say how and where, not which file: 0x105 is
  // a write failure at the destination just as 5 is.
  const std::string& name = IsDestinationKind(ErrorKind(code)) ? name2 : name1;
  // The chosen name goes in first place and the second stays empty, so 0x105 names name2 and 0x104
  // names name1. If the chosen name is empty, the line names no file.
  return CopyErrorText(code, name, std::string());
}
