#include "core/DestinationWay.h"

#include <unistd.h>

#include "core/PathUtils.h"
#include "core/ErrorTexts.h"
#include "core/Translate.h"
#include "platform/FileTrust.h"
#include "platform/SysErrors.h"

namespace {

std::string WayRefusal(const std::string& Folder, const TFileTrust& Trust) {
  if (Trust.Entry == TTrustEntry::Link)
    return SafeFormat(_("Refused \"%s\": the link \"%s\" on its way belongs to the account \"%s\"; "
                        "runs follow only links of this account or of root"),
                      {Folder, Trust.Path, AccountName(Trust.Owner)});
  return OthersFolderText(Folder, Trust.Owner);
}

bool HoldWay(const std::string& Folder, TFsAnchor& Held, std::string& Message, bool AnyOwner) {
  Message.clear();
  const std::string Path = Folder.size() > 1 ? RemovePathDelimiter(Folder) : Folder;
  if (Held.IsHeld() && Held.Path() == Path) return true;
  TFolderWay Way;
  TFileTrust Trust;
  // A way that cannot be walked to its end is no way judged: a folder
  // swapped for a link between the look and the open, a file on the way,
  // a folder this account cannot enter.
  if (const uint32_t Err = JudgeFolderWay(Path, Way, Trust, AnyOwner)) {
    Message = Err == ERROR_DIRECTORY || Err == ERROR_PATH_NOT_FOUND
                  ? SafeFormat(_("Refused \"%s\": a file is where a folder of its way should be, "
                                 "or a folder of its way was replaced while it was judged"),
                               {Path})
                  : SafeFormat(_("Refused \"%s\": its way could not be judged (%s); runs work "
                                 "only in folders whose way they can judge"),
                               {Path, SystemErrorText(Err)});
    return false;
  }
  if (Trust.Fault != TTrustFault::None) {
    Message = WayRefusal(Path, Trust);
    return false;
  }
  if (Way.Exists && Way.Exposed) Held = TFsAnchor(Path, std::move(Way.Folder));
  return true;
}

}  // namespace

bool HoldFolderWay(const std::string& Folder, TFsAnchor& Held, std::string& Message) {
  return HoldWay(Folder, Held, Message, false);
}

bool HoldSourceWay(const std::string& Folder, TFsAnchor& Held, std::string& Message) {
  return HoldWay(Folder, Held, Message, true);
}

bool OthersFolder(int Fd, uid_t& Owner) {
  TFsStat St;
  // A folder that cannot be looked at is judged no better.
  if (FsStatFd(Fd, St) != 0) {
    Owner = static_cast<uid_t>(-1);
    return true;
  }
  Owner = St.Uid;
  return St.Uid != 0 && St.Uid != geteuid();
}

std::string OthersFolderText(const std::string& Folder, uid_t Owner) {
  return SafeFormat(_("Refused \"%s\": the folder belongs to the account \"%s\"; runs write and "
                      "delete only in folders of this account or of root"),
                    {Folder, AccountName(Owner)});
}
