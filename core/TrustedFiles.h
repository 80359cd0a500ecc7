#pragma once
// The one judgement of task, settings and group files before anything of
// them runs (platform/FileTrust.h has the rule), and the message that tells
// the user what to put right.
#include <cstdint>
#include <memory>
#include <string>

#include "core/IniFileUtils.h"
#include "core/Streams.h"

#include "platform/FileTrust.h"

// Whether File may steer a run of this account. When not, Message is one
// line naming the file, what is wrong and how to mend it. A file that is
// not there passes: its reader reports that as it always has.
bool IsTrustedFile(const std::string& File, std::string& Message);

// Opens File once and judges it on that descriptor (OpenTrustedFile): true
// with Open holding the file when it may steer a run. False with Message
// set when it may not; false with Message empty and Error set when it
// could not be opened (not there, not a plain file).
bool OpenTrustedFileFor(const std::string& File, TTrustedFile& Open, std::string& Message,
                        uint32_t& Error);

// The message for a fault of Trust, a judgement of File.
std::string TrustRefusal(const std::string& File, const TFileTrust& Trust);

// The log line for a record (a set journal, a mount-point record) that
// another account wrote or may change, and that is therefore not obeyed.
std::string IgnoredRecordText(const std::string& Record);

// A file refused because another account wrote it or may change it; its
// text is the refusal (TrustRefusal).
class EUntrustedFile : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// The settings or group file File as TUnicodeIniFile::CreateForRead loads
// it, but opened once, judged on that descriptor and read from it: one
// that may not steer a run throws EUntrustedFile with the refusal as its
// text. A missing file reads as empty.
std::unique_ptr<TUnicodeIniFile> CreateTrustedForRead(const std::string& File);

// The same for a file that is read, changed and written back: Open keeps
// the file read (or, when it is not there, its folder and name) for
// WriteBackTrustedIni. A folder that is not there reads as empty, too; the
// write then fails.
std::unique_ptr<TUnicodeIniFile> OpenTrustedIniForUpdate(const std::string& File,
                                                         TTrustedFile& Open);

// Writes Ini whole into Open, the file it was read from, and only into that
// (WriteBackTrustedFile); Now, when given, receives the file written. 0, or
// the error; Message is then the line that names File and the cause.
uint32_t WriteBackTrustedIni(const TTrustedFile& Open, const TMemIniFile& Ini,
                             const std::string& File, std::string& Message,
                             TTrustedFile* Now = nullptr);
