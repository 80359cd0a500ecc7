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
  // A folder judged from a held one (the run made it there) is held
  // itself: its way above stays the one judged before.
  std::string Below;
  const bool UnderHeld = FsHeldFolder(Path, Below) != nullptr;
  if (Way.Exists && (Way.Exposed || UnderHeld)) Held = TFsAnchor(Path, std::move(Way.Folder));
  if (Way.Exists || !Way.Exposed || UnderHeld || Path.empty() || Path[0] != '/') return true;
  // The folder is not there yet: the run makes it below the nearest folder
  // of its way that is, held as judged now, so that a swap before or while
  // the run makes it makes nothing elsewhere.
  for (std::string Up = Path; Up.size() > 1;) {
    const size_t Slash = Up.rfind('/');
    if (Slash == std::string::npos) break;
    Up = Slash == 0 ? std::string("/") : Up.substr(0, Slash);
    TFolderWay Near;
    TFileTrust NearTrust;
    // The nearest folder may well be another account's: the one a shared
    // folder holds; what the run makes in it is its own.
    if (JudgeFolderWay(Up, Near, NearTrust, true) != 0) break;
    if (NearTrust.Fault != TTrustFault::None) {
      Message = WayRefusal(Path, NearTrust);
      return false;
    }
    if (!Near.Exists) continue;
    Held = TFsAnchor(Up, std::move(Near.Folder));
    return true;
  }
  Message = SafeFormat(_("Refused \"%s\": a file is where a folder of its way should be, "
                         "or a folder of its way was replaced while it was judged"),
                       {Path});
  return false;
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
