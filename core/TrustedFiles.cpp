/*
 * Turns trust judgements on files into user messages, and opens, reads and writes back settings
 * files under those judgements. TrustRefusal is the centre: its empty result means the file is
 * accepted, and the functions that check a file derive their answer from that. For an update,
 * OpenTrustedIniForUpdate fills Open, which the caller keeps and later passes to
 * WriteBackTrustedIni. Reading reports failure by exception, writing by error code and Message.
 */
#include "core/TrustedFiles.h"

#include "core/ErrorTexts.h"
#include "core/Streams.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"

namespace {

// What to do about a write others may make. On vfat and exFAT every file
// has the modes the mount options give, and chmod changes none of them.
std::string Remedy(const TFileTrust& Trust, const std::string& Chmod) {
  // This comes before the chmod or setfacl advice, even for a fault found in an ACL, because the
  // mode bits can only be changed through the mount options.
  if (Trust.MountModes)
    return _("its file system takes its permissions from the mount: mount it with fmask=0133 "
             "and dmask=0022, or umask=0022");
  return Chmod;
}

}  // namespace

std::string TrustRefusal(const std::string& File, const TFileTrust& Trust) {
  // An empty Path names no folder or link, so the fault is then worded as the file's own.
  const bool Self = Trust.Entry == TTrustEntry::File || Trust.Path.empty();
  // "it", or the folder or link on the way that is at fault.
  const std::string What = Self                                  ? std::string(_("it"))
                           : Trust.Entry == TTrustEntry::Folder ? SafeFormat(_("its folder \"%s\""),
                                                                             {Trust.Path})
                                                                 : SafeFormat(_("the link \"%s\""),
                                                                              {Trust.Path});
  switch (Trust.Fault) {
    case TTrustFault::None:
      return {};
    case TTrustFault::OtherOwner:
      if (Self)
        return SafeFormat(_("Refused \"%s\": it belongs to the account \"%s\"; only files of this "
                            "account or of root are run"),
                          {File, AccountName(Trust.Owner)});
      return SafeFormat(_("Refused \"%s\": %s belongs to the account \"%s\"; only files reached "
                          "through folders and links of this account or of root are run"),
                        {File, What, AccountName(Trust.Owner)});
    case TTrustFault::AllMayWrite:
      // The short text has its chmod advice built in, so it serves only where chmod on the file
      // itself helps. Folders, links and mount-given modes take the general text below.
      if (Self && !Trust.MountModes)
        return SafeFormat(_("Refused \"%s\": every account may change it (chmod o-w)"), {File});
      // For a folder or link "chmod +t" is offered as well: in a sticky folder other accounts
      // cannot rename or delete files they do not own.
      return SafeFormat(_("Refused \"%s\": every account may change %s (%s)"),
                        {File, What,
                         Remedy(Trust, Self ? std::string("chmod o-w")
                                            : std::string("chmod o-w, or chmod +t"))});
    case TTrustFault::GroupMayWrite:
      // A right granted by an ACL entry also goes to the general text, since its remedy is to
      // remove that entry with setfacl.
      if (Self && !Trust.ByAcl && !Trust.MountModes)
        return SafeFormat(_("Refused \"%s\": the other members of group \"%s\" may change it "
                            "(chmod g-w)"),
                          {File, GroupName(Trust.Group)});
      return SafeFormat(_("Refused \"%s\": the other members of group \"%s\" may change %s (%s)"),
                        {File, GroupName(Trust.Group), What,
                         Remedy(Trust, Trust.ByAcl ? "setfacl -x g:" + GroupName(Trust.Group)
                                                  : std::string("chmod g-w"))});
    case TTrustFault::AccountMayWrite:
      return SafeFormat(_("Refused \"%s\": the account \"%s\" may change %s (setfacl -x u:%s)"),
                        {File, AccountName(Trust.Writer), What, AccountName(Trust.Writer)});
  }
  return {};
}

std::string IgnoredRecordText(const std::string& Record) {
  return SafeFormat(_("The record \"%s\" was not written by this account, or another account may "
                      "change it: it is ignored"),
                    {Record});
}

bool IsTrustedFile(const std::string& File, std::string& Message) {
  Message.clear();
  TFileTrust trust;
  if (CheckFileTrust(File, trust) != 0) return true;
  Message = TrustRefusal(File, trust);
  return Message.empty();
}

bool OpenTrustedFileFor(const std::string& File, TTrustedFile& Open, std::string& Message,
                        uint32_t& Error) {
  Message.clear();
  TFileTrust trust;
  Error = OpenTrustedFile(File, Open, trust);
  if (Error != 0) return false;
  // The file did open, so from here Error stays 0 and a false result is explained by Message
  // alone.
  Message = TrustRefusal(File, trust);
  return Message.empty();
}

std::unique_ptr<TUnicodeIniFile> OpenTrustedIniForUpdate(const std::string& File,
                                                         TTrustedFile& Open) {
  std::string message;
  uint32_t error = 0;
  if (!OpenTrustedFileFor(File, Open, message, error)) {
    // Message is tested first because a refusal leaves error at 0, which the test below would take
    // for a failed open.
    if (!message.empty()) throw EUntrustedFile(message, ERROR_ACCESS_DENIED);
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      throw EStreamError(
          SafeFormat(_("Cannot open file \"%s\". %s"), {File, SystemErrorText(error)}), error);
    // A missing file or folder gives an empty ini that still bears the name File, so callers need
    // no case of their own for a first run.
    return TUnicodeIniFile::CreateFromBytes(File, std::string());
  }
  std::string bytes;
  // The bytes come through Open, the file just judged, not by opening the name again. A failed
  // read throws; returned as an empty ini, it could be written back over the real settings.
  if (const uint32_t err = ReadTrustedFile(Open, bytes))
    throw EStreamError(SafeFormat(_("Cannot open file \"%s\". %s"), {File, SystemErrorText(err)}),
                       err);
  return TUnicodeIniFile::CreateFromBytes(File, bytes);
}

std::unique_ptr<TUnicodeIniFile> CreateTrustedForRead(const std::string& File) {
  TTrustedFile open;
  // The opened file is held only for this call, so the result suits reading; a caller that means
  // to write back needs OpenTrustedIniForUpdate and its own Open.
  return OpenTrustedIniForUpdate(File, open);
}

uint32_t WriteBackTrustedIni(const TTrustedFile& Open, const TMemIniFile& Ini,
                             const std::string& File, std::string& Message, TTrustedFile* Now) {
  Message.clear();
  const uint32_t err = WriteBackTrustedFile(Open, Ini.ContentBytes(), Now);
  // This code gets its own text because the user must learn that the newer file was left alone;
  // other errors are explained by the system's text.
  if (err == ERROR_FILE_INVALID)
    Message = SafeFormat(_("Could not write \"%s\": another file has taken its name since it "
                           "was read; that file is left as it is"),
                         {File});
  else if (err != 0)
    Message = SafeFormat(_("Error writing to \"%s\""), {File}) + ": " + SystemErrorText(err);
  return err;
}
