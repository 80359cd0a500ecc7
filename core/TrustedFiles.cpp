#include "core/TrustedFiles.h"

#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/FileTrust.h"

bool IsTrustedFile(const std::string& File, std::string& Message) {
  Message.clear();
  TFileTrust trust;
  if (CheckFileTrust(File, trust) != 0) return true;
  switch (trust.Fault) {
    case TTrustFault::None:
      return true;
    case TTrustFault::OtherOwner:
      Message = SafeFormat(_("Refused \"%s\": it belongs to the account \"%s\"; only files of this "
                             "account or of root are run"),
                           {trust.Path, AccountName(trust.Owner)});
      break;
    case TTrustFault::AllMayWrite:
      Message = SafeFormat(_("Refused \"%s\": every account may change it (chmod o-w)"), {trust.Path});
      break;
    case TTrustFault::GroupMayWrite:
      Message = SafeFormat(_("Refused \"%s\": the other members of group \"%s\" may change it "
                             "(chmod g-w)"),
                           {trust.Path, GroupName(trust.Group)});
      break;
  }
  return false;
}
