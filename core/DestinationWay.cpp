#include "core/DestinationWay.h"

#include "core/PathUtils.h"
#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/FileTrust.h"

namespace {

std::string WayRefusal(const std::string& Folder, const TFileTrust& Trust) {
  if (Trust.Entry == TTrustEntry::Link)
    return SafeFormat(_("Refused \"%s\": the link \"%s\" on its way belongs to the account \"%s\"; "
                        "runs follow only links of this account or of root"),
                      {Folder, Trust.Path, AccountName(Trust.Owner)});
  return SafeFormat(_("Refused \"%s\": the folder belongs to the account \"%s\"; runs write and "
                      "delete only in folders of this account or of root"),
                    {Folder, AccountName(Trust.Owner)});
}

}  // namespace

bool HoldFolderWay(const std::string& Folder, TFsAnchor& Held, std::string& Message) {
  Message.clear();
  const std::string Path = Folder.size() > 1 ? RemovePathDelimiter(Folder) : Folder;
  if (Held.IsHeld() && Held.Path() == Path) return true;
  TFolderWay Way;
  TFileTrust Trust;
  if (JudgeFolderWay(Path, Way, Trust) != 0) return true;
  if (Trust.Fault != TTrustFault::None) {
    Message = WayRefusal(Path, Trust);
    return false;
  }
  if (Way.Exists && Way.Exposed) Held = TFsAnchor(Path, std::move(Way.Folder));
  return true;
}
