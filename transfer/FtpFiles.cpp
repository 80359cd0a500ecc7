/*
 * Holds the name lists, the remote path helpers and the folder operations of the FTP client:
 * listing, deleting, renaming, and changing, creating or removing folders. The operations work
 * from the server's current folder, tracked in fCurrentDir, and share a cached listing that
 * InvalidateListing drops when the folder or its content changes. ModifyName maps a local name to
 * its remote form and RetrieveName maps it back; the recursive methods pass listed names on in
 * remote form, so they are not mapped twice. Network errors mostly become return values, with
 * their text kept by SetIndyError, and several operations reconnect and retry after a lost
 * connection.
 */
#include "transfer/FtpFiles.h"

#include <chrono>
#include <thread>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "transfer/FtpUtils.h"

// --- Lists -----------------------------------------------------------------------

TFtpFileInfo::TFtpFileInfo(std::string AFilename, int64_t ASize, TDateTime AMd, TDateTime AMdG)
    : FFileName(std::move(AFilename)), FSize(ASize), FModifiedDate(AMd), FModifiedDateGMT(AMdG) {}

// A remote name added again replaces its entry in place, so the positions in index_ stay right:
// adding "a", "b", "a" leaves two entries with "a" still at 0.
void TFtpNameList::Add(const std::string& LocalName, const TFtpFileInfo& Info) {
  const auto it = index_.find(Info.FFileName);
  if (it != index_.end()) {
    entries_[it->second] = {LocalName, Info};
    return;
  }
  index_.emplace(Info.FFileName, entries_.size());
  entries_.push_back({LocalName, Info});
}

void TFtpNameList::Clear() {
  entries_.clear();
  index_.clear();
}

int TFtpNameList::IndexOfRemote(const std::string& RemoteName) const {
  const auto it = index_.find(RemoteName);
  return it == index_.end() ? -1 : static_cast<int>(it->second);
}

// The pointer leads into entries_, so use it only until the next Add or Clear.
const TFtpFileInfo* TFtpNameList::FindRemote(const std::string& RemoteName) const {
  const int i = IndexOfRemote(RemoteName);
  return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].Info;
}

bool IsSafeListedName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  // A tab or an escape is a character of a file name like any other (the
  // log escapes it); a line break or NUL could not have come from a file
  // name the server keeps, and would end a command sent back with it.
  for (char c : Name) {
    if (c == '/' || c == '\0' || c == '\r' || c == '\n') return false;
  }
  // A backslash is a character of a name here, and the program uploads
  // such names itself; only a ".." between backslashes is refused, for the
  // servers that read a backslash as a folder separator.
  size_t Start = 0;
  // Checks the pieces between backslashes one by one: "a\..\b" is refused at its second piece,
  // while "a..b" is a single piece and passes. The last piece is compared before the loop returns
  // true, so "a\.." is refused too.
  for (;;) {
    const size_t End = Name.find('\\', Start);
    if (Name.compare(Start, End == std::string::npos ? std::string::npos : End - Start, "..") == 0)
      return false;
    if (End == std::string::npos) return true;
    Start = End + 1;
  }
}

std::string RefusedListedNameText(const std::string& Name, const std::string& Folder) {
  return SafeFormat(_("Name \"%s\" listed in \"%s\" was refused: it leads outside the folder"),
                    {Name, Folder});
}

// --- Remote paths ----------------------------------------------------------------

std::string AddTrailingSlash(const std::string& Path) {
  // An empty path stays empty, because a slash would turn "here" into the root.
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + '/';
}

std::string AddLeadingSlash(const std::string& Path) {
  if (!Path.empty() && Path.front() == '/') return Path;
  return '/' + Path;
}

// Takes off one slash only, and turns "/" into an empty path. Callers that must keep the root test
// the length first.
std::string RemoveTrailingSlash(const std::string& Path) {
  if (Path.empty() || Path.back() != '/') return Path;
  return Path.substr(0, Path.size() - 1);
}

bool HasLeadingSlash(const std::string& Path) { return !Path.empty() && Path.front() == '/'; }

std::string DosToFtpPath(const std::string& Path) { return ReplaceChar(Path, U'\\', U'/'); }

std::string ExtractFtpName(const std::string& Delimiters, const std::string& Text) {
  // Delimiters is a set of characters, not a sequence. A text that ends in one of them gives an
  // empty name.
  const size_t p = Text.find_last_of(Delimiters);
  return p == std::string::npos ? Text : Text.substr(p + 1);
}

std::string ExtractFtpDir(const std::string& Path) {
  // Both "/a" and "a" give an empty folder, so a caller that needs the root has to put it back
  // itself.
  const size_t p = Path.find_last_of("/\\");
  return p == std::string::npos ? std::string() : Path.substr(0, p);
}

std::string JoinFtpPath(const std::string& Dir, const std::string& Name) {
  return Dir.empty() ? Name : Dir + "/" + Name;
}

std::string GetRelativeFtpPath(const std::string& Base, const std::string& Path) {
  const std::string base = DosToFtpPath(Base);
  const std::string path = DosToFtpPath(Path);
  // Case is ignored and the rest keeps its own slash: base "/a" and path "/A/b" give "/b". An
  // empty result stands for equal paths as well as for a path that does not begin with the base.
  if (path.size() < base.size() || !SameText(path.substr(0, base.size()), base)) return {};
  return path.substr(base.size());
}

// --- Listings ----------------------------------------------------------------------

namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kFtpRetryPauseMs)); }

bool IsDotName(const std::string& Name) { return Name == "." || Name == ".."; }

}  // namespace

std::string TExtFtp::ListingFolder(const std::string& path) const {
  if (!path.empty() || fCurrentDir.empty()) return TFtpClient::ListingFolder(path);
  return fCurrentDir;
}

// Fills fListing from the server unless the cached copy still holds. On failure the copy is marked
// invalid, so the next call asks again.
bool TExtFtp::UpdateListing() {
  if (fValidDirectoryListing) return true;
  for (int retries = 0;; ++retries) {
    bool retry = false;
    try {
      if (!Connected()) {
        SetIndyError("FTP connection lost!");
        retry = true;
      } else {
        std::vector<TFtpListItem> items = DirectoryListing();
        fListing.clear();
        fRefused.clear();
        for (TFtpListItem& item : items) {
          // Dot entries are normal in listings, so they are skipped before the check that would
          // log them as refused.
          if (IsDotName(item.FileName)) continue;
          // Both forms are checked, because the mapping could turn a harmless remote name into a
          // local one that leads elsewhere.
          if (!IsSafeListedName(item.FileName) || !IsSafeListedName(RetrieveName(item.FileName))) {
            WriteLog(TLogKind::Error, "Listed name refused: " + item.FileName);
            fRefused.push_back(item.FileName);
            continue;
          }
          fListing.push_back(std::move(item));
        }
        fValidDirectoryListing = true;
        return true;
      }
    } catch (const ENetTimeout& e) {
      SetIndyError(e.what());
      retry = true;
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      retry = IsFtpConnectionLoss(e);
    } catch (const std::exception&) {
      SetIndyError("Unknown/unspecified error");
    }
    // The limit is tested before reconnecting, so a limit of n allows n + 1 attempts. Errors other
    // than a timeout or a lost connection leave retry false and end the loop at once.
    if (!retry || retries >= kFtpRetryLimit || !RetryReconnect(false)) break;
  }
  fValidDirectoryListing = false;
  return false;
}

void TExtFtp::FillList(TFtpNameList& AList, bool Dirs) const {
  AList.Clear();
  for (const TFtpListItem& item : fListing) {
    // Whatever is not a directory goes to the file list, so each listed item ends up in exactly
    // one of the two lists.
    if ((item.Kind == TFtpItemKind::Directory) != Dirs) continue;
    // The local name is what callers see and match; the remote name inside the info is the key and
    // what goes back to the server.
    AList.Add(RetrieveName(item.FileName),
              TFtpFileInfo(item.FileName, item.Size, item.ModifiedDate, item.ModifiedDateGMT));
  }
}

bool TExtFtp::GetFileList(TFileList& AList) {
  if (!UpdateListing()) return false;
  FillList(AList, false);
  return true;
}

bool TExtFtp::GetFileList() { return GetFileList(FList); }

bool TExtFtp::GetDirList(TDirectoryList& DirList) {
  if (!UpdateListing()) return false;
  FillList(DirList, true);
  return true;
}

bool TExtFtp::FtpFileExists(const std::string& FName) {
  // Refreshes FList on the way, which GetSize and DeleteMatchingFiles read later. False can also
  // mean that the listing failed.
  return GetFileList() && FList.IndexOfRemote(ModifyName(FName)) >= 0;
}

bool TExtFtp::FtpDirExists(const std::string& DName) {
  // A list of its own, so FList keeps its content.
  TDirectoryList dirs;
  return GetDirList(dirs) && dirs.IndexOfRemote(ModifyName(DName)) >= 0;
}

int64_t TExtFtp::GetSize(const TFileList& AList, const std::string& FName) const {
  const TFtpFileInfo* info = AList.FindRemote(ModifyName(FName));
  // A missing name gives 0, the same as an empty file.
  return info ? info->FSize : 0;
}

int64_t TExtFtp::GetSize(const std::string& FName) const { return GetSize(FList, FName); }

// True means that the sizes differ. It reads FList as last filled and sends nothing to the server.
bool TExtFtp::CheckSize(const std::string& FName, int64_t ASize) const { return GetSize(FName) != ASize; }

// --- Deleting and renaming --------------------------------------------------------------

bool TExtFtp::DeleteListed(const std::string& Remote, bool InitListing) {
  if (InitListing) InvalidateListing();
  const std::string name = MakeQuotedPath(Remote);
  for (int retries = 0;; ++retries) {
    try {
      Delete(name);
      return true;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      // Only a lost connection is worth another try; a refusal by the server would just be
      // repeated.
      if (!IsFtpConnectionLoss(e)) return false;
    }
    if (retries >= kFtpRetryLimit || !RetryReconnect(true)) return false;
  }
}

bool TExtFtp::DeleteFile(const std::string& FName, bool InitListing) {
  return DeleteListed(ModifyName(FName), InitListing);
}

// Gives 1 when the file was deleted, -1 when deleting failed, and 0 when it was not found in a
// listing.
int TExtFtp::DeleteExistingFile(const std::string& FName) {
  if (!FtpFileExists(FName)) return 0;
  return DeleteFile(FName, true) ? 1 : -1;
}

// Gives 1 when the file was deleted, 2 when the folder was listed without it, and 0 when entering,
// listing or deleting failed.
int TExtFtp::DeleteSubDirFile(const std::string& ADir, const std::string& FName) {
  try {
    FtpChangeDir(ADir);
  } catch (const ENetError& e) {
    SetIndyError(e.what());
    return 0;
  }
  // Whatever happens inside, the client goes back up, so the caller's next
  // operation runs where it expects.
  int result = 0;
  // Listed apart from FList, which still describes the caller's folder.
  TFileList files;
  const std::string remote = ModifyName(FName);
  if (GetFileList(files)) {
    result = 2;
    if (files.IndexOfRemote(remote) >= 0) {
      try {
        Delete(MakeQuotedPath(remote));
        result = 1;
      } catch (const ENetError& e) {
        SetIndyError(e.what());
        result = 0;
      }
    }
  }
  ChangeOneDirUp();
  return result;
}

int TExtFtp::DeleteMatchingFiles(const std::string& AMask) {
  // A copy: deleting must not disturb the names being walked.
  const TFileList files = FList;
  int count = 0;
  for (int i = 0; i < files.Count(); ++i) {
    bool match = false;
    try {
      // The mask is matched against the local name. A malformed mask ends the walk with the count
      // reached so far.
      match = MatchesMask(files.Strings(i), AMask);
    } catch (const EMaskException& e) {
      SetIndyError(e.what());
      return count;
    }
    if (!match) continue;
    // Counts matches, not deletions: three matching names of which the server refuses one still
    // give 3.
    ++count;
    // The listed name is already in remote form, so it goes to DeleteListed; DeleteFile would map
    // it a second time.
    DeleteListed(files.Objects(i).FFileName, true);
  }
  return count;
}

bool TExtFtp::RenameFile(const std::string& OldName, const std::string& NewName, bool InitListing) {
  if (InitListing) InvalidateListing();
  const std::string from = MakeQuotedPath(ModifyName(OldName));
  const std::string to = MakeQuotedPath(ModifyName(NewName));
  for (int retries = 0;; ++retries) {
    try {
      Rename(from, to);
      return true;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      if (!IsFtpConnectionLoss(e)) return false;
    }
    if (retries >= kFtpRetryLimit || !RetryReconnect(true)) return false;
    // The connection may have broken after the server renamed: then the new
    // name is there and the old one is gone.
    if (FtpFileExists(NewName) && !FtpFileExists(OldName)) return true;
  }
}

// --- Directories -----------------------------------------------------------------------

bool TExtFtp::ReadCurrentDirRaw(std::string& Raw) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Raw = RetrieveCurrentDir();
      return true;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      Pause();
      // The second attempt is for a lost connection only; another error ends the loop after one
      // pause.
      if (!IsFtpConnectionLoss(e)) return false;
    }
  }
  return false;
}

bool TExtFtp::ReadCurrentDir(std::string& Dir) {
  std::string raw;
  if (!ReadCurrentDirRaw(raw)) return false;
  Dir = RetrieveName(raw);
  return true;
}

// Returns an empty string when the folder stays unknown even after one reconnect.
std::string TExtFtp::GetCurrentDir() {
  std::string dir;
  if (ReadCurrentDir(dir)) return dir;
  WriteLog(TLogKind::Error, "Trying to reconnect - " + fIdError);
  Pause();
  if (ReConnect(fCurrentDir, false, true) && ReadCurrentDir(dir)) return dir;
  return {};
}

std::string TExtFtp::RemotePath(const std::string& DName) const {
  // The start directory goes out exactly as the server reported it: the
  // name mapping (a case change above all) must not alter it.
  const size_t n = fDir.size();
  // The start folder has to match as whole path parts. With fDir "/home/me", "/home/me/Docs"
  // becomes fDirRaw plus the mapped "/Docs", while "/home/menu" fails the test on its next
  // character and is mapped as a whole.
  if (n > 0 && DName.size() >= n && SameText(DName.substr(0, n), fDir) &&
      (DName.size() == n || fDir.back() == '/' || DName[n] == '/')) {
    return fDirRaw + ModifyName(DName.substr(n));
  }
  return ModifyName(DName);
}

void TExtFtp::ChangeDirRemote(const std::string& Remote) {
  // Dropped before the command is sent, so no listing of the old folder can be taken for that of
  // the new one, whatever the outcome.
  InvalidateListing();
  ChangeDir(MakeQuotedPath(Remote));
}

void TExtFtp::FtpChangeDir(const std::string& DName) { ChangeDirRemote(RemotePath(DName)); }

bool TExtFtp::ChangeOneDirUp() {
  InvalidateListing();
  try {
    ChangeDirUp();
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    FChangeDirResponse = LastResponseText();
    return false;
  }
  FChangeDirResponse = LastResponseText();
  // The server is asked rather than the path cut, since the parent of a linked folder need not be
  // the path without its last part.
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::ChangeToDir(const std::string& DName) {
  // An empty name means staying put and counts as success without a command.
  if (DName.empty()) return true;
  const std::string before = fCurrentDir;
  try {
    FtpChangeDir(DName);
  } catch (const ENetError& e) {
    SetIndyError(e.what());
    if (!IsFtpConnectionLoss(e)) {
      FChangeDirResponse = LastResponseText();
      return false;
    }
    WriteLog(TLogKind::Error, "Trying to reconnect - " + fIdError);
    Pause();
    // Kept across the reconnect, because a new login does not begin in this folder and a relative
    // name such as "sub" has its meaning only from here. An absolute name does without it.
    const std::string current = fCurrentDir;
    if (!DoConnect(1, false)) {
      FChangeDirResponse = LastResponseText();
      return false;
    }
    if (!HasLeadingSlash(DName)) {
      try {
        FtpChangeDir(current);
      } catch (const ENetError&) {
        // The relative name may still resolve from the start directory.
      }
    }
    // Success means being in the directory, not merely connected again.
    try {
      FtpChangeDir(DName);
    } catch (const ENetError& e2) {
      SetIndyError(e2.what());
      FChangeDirResponse = LastResponseText();
      return false;
    }
  }

  bool result = true;
  const TReply& reply = LastReply();
  // The new folder is taken from the reply where possible: quoted text first, else everything from
  // the first slash, so "OK, now in /pub" gives "/pub". Failing that, an absolute name stands for
  // itself, and the server is asked only when nothing else tells the folder.
  if (reply.Code == 250 || reply.Code == 200) {
    const std::string line = reply.FirstText();
    std::string dir;
    const size_t quote = line.find('"');
    const size_t slash = line.find('/');
    if (quote != std::string::npos) {
      std::string rest = line.substr(quote);
      dir = ReadNextQuotedItem(rest, U' ', U'"');
    } else if (slash != std::string::npos) {
      dir = line.substr(slash);
    }
    dir = Trim(dir);
    // A reply whose path held bytes that are no UTF-8 lost them to
    // replacement characters: the path asked for names the folder.
    const bool replaced = dir.find("\xEF\xBF\xBD") != std::string::npos;
    if (!dir.empty() && !replaced) {
      fCurrentDir = RetrieveName(dir);
    } else if (HasLeadingSlash(DName)) {
      fCurrentDir = DName;
    } else if (replaced && !before.empty()) {
      // The name asked for is relative here, so it is joined to the folder that was current before
      // the change.
      fCurrentDir = JoinFtpPath(before, DName);
    } else {
      std::string read;
      result = ReadCurrentDir(read);
      if (result) fCurrentDir = read;
    }
  } else {
    WriteLog(TLogKind::Error, "Reported error:  - " + fIdError);
  }
  FChangeDirResponse = LastResponseText();
  return result;
}

namespace {

// The text of a double-quoted item with doubled quotes made single; a text
// not starting with a quote stays as it is.
std::string Dequoted(const std::string& Text) {
  // A doubled quote stands for one quote and a single one ends the item: "/a""b" in quotes gives
  // /a"b, and text behind the closing quote is ignored.
  if (Text.empty() || Text.front() != '"') return Text;
  std::string out;
  for (size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] != '"') {
      out += Text[i];
    } else if (i + 1 < Text.size() && Text[i + 1] == '"') {
      out += '"';
      ++i;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

// Gives 0 when the folder could be entered as it was, 1 when it was entered after trying to create
// it, and -1 when neither worked. Callers only test for a negative result.
int TExtFtp::ChangeToNewDir(const std::string& DName) {
  if (DName.empty() || ChangeToDir(DName)) return 0;
  try {
    MakeDir(MakeQuotedPath(RemotePath(DName)));
  } catch (const std::exception&) {
    // The reply is judged below.
  }
  // The failed attempt to enter was expected for a new folder, so its error must not linger as the
  // result.
  fIdError.clear();
  FChangeDirResponse = LastResponseText();
  const int code = LastResponseCode();
  if (code != 257 && code != 250 && code != 200) {
    SetIndyError(LastResponseText());
    // A refused creation is not the end: the folder may have appeared in the meantime, so entering
    // it decides.
    return ChangeToDir(DName) ? 1 : -1;
  }
  std::string name = DName;
  const std::string line = LastReply().FirstText();
  const size_t last = line.rfind('"');
  if (last != std::string::npos) {
    const std::string made = RetrieveName(Dequoted(line.substr(0, last + 1)));
    const bool replaced = made.find("\xEF\xBF\xBD") != std::string::npos;
    // The server's own spelling is used only if it lies under the current folder. In "/a", a reply
    // starting with the quoted path "/a/New" replaces "new"; a bare "New" does not, and the name
    // asked for stays.
    if (!made.empty() && !replaced && made.size() >= fCurrentDir.size() &&
        SameText(made.substr(0, fCurrentDir.size()), fCurrentDir)) {
      name = made;
    }
  }
  return ChangeToDir(name) ? 1 : -1;
}

bool TExtFtp::ForceDir(const std::string& DName) {
  // DCount holds how many levels ForceDirUp has to climb to undo this call.
  DCount = 0;
  std::string path = DName.size() > 1 ? RemoveTrailingSlash(DName) : DName;
  if (path.empty()) return true;
  try {
    // The whole path is tried first, so an existing folder needs no walk through its parts.
    FtpChangeDir(path);
    // One level more than there are slashes: "a/b/c" has two and takes three steps back.
    DCount = CountSubStr("/", ModifyName(path)) + 1;
    fCurrentDir = GetCurrentDir();
    return true;
  } catch (const ENetError& e) {
    SetIndyError(e.what());
  }

  bool absolute = false;
  std::string rest = path;
  const size_t n = fDir.size();
  // Below the start folder only the remaining part is created. With fDir "/home/me", the path
  // "/home/me/x/y" enters fDirRaw and leaves "x/y", so the parents are never touched; the length
  // test keeps a start folder of "/" out of this branch.
  if (n >= 2 && path.size() > n && SameText(path.substr(0, n), fDir) && path[n] == '/') {
    try {
      ChangeDirRemote(fDirRaw);
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      return false;
    }
    rest = path.substr(n + 1);
    absolute = true;
  } else {
    std::string first = ReadNextItem(rest, U'/');
    // A leading slash makes the first item empty, so "/a/b" starts with "/a" and continues with
    // "b" from there.
    if (first.empty()) {
      first = "/" + ReadNextItem(rest, U'/');
      absolute = true;
    }
    if (ChangeToNewDir(first) < 0) return false;
    ++DCount;
  }
  while (!rest.empty()) {
    const std::string element = ReadNextItem(rest, U'/');
    // Doubled slashes give empty items, which name no folder.
    if (element.empty()) continue;
    if (ChangeToNewDir(element) < 0) return false;
    ++DCount;
  }
  // After building an absolute path there is no relative way back, so ForceDirUp then climbs
  // nothing.
  if (absolute) DCount = 0;
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::ForceDirUp() {
  InvalidateListing();
  for (int i = 0; i < DCount; ++i) {
    try {
      ChangeDirUp();
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      return false;
    }
  }
  // Reset only once each step has succeeded.
  DCount = 0;
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::SetRemoteDir(const std::string& Dir) {
  const bool ok = ForceDir(Dir);
  InvalidateListing();
  return ok;
}

// Unlike SetRemoteDir, this never creates a folder: a missing one is reported as a failure.
bool TExtFtp::EnterRemoteDir(const std::string& Dir) {
  DCount = 0;
  InvalidateListing();
  const std::string path = Dir.size() > 1 ? RemoveTrailingSlash(Dir) : Dir;
  if (path.empty()) return true;
  try {
    FtpChangeDir(path);
  } catch (const ENetError& e) {
    SetIndyError(e.what());
    FChangeDirResponse = LastResponseText();
    return false;
  }
  DCount = CountSubStr("/", ModifyName(path)) + 1;
  fCurrentDir = GetCurrentDir();
  return true;
}

bool TExtFtp::DeleteDir(const std::string& DName) {
  InvalidateListing();
  try {
    RemoveDir(MakeQuotedPath(RemotePath(DName)));
    return true;
  } catch (const std::exception& e) {
    SetIndyError(e.what());
    return false;
  }
}

bool TExtFtp::DeleteEmptyDirs(const std::string& DName, bool DelRoot, int& ADCount,
                              const std::function<bool()>& WasCanceled) {
  // Only the outermost name is mapped. An empty name means the current folder, which is cleaned
  // inside but not removed itself.
  return DeleteEmptyDirsRemote(DName.empty() ? std::string() : RemotePath(DName), DelRoot, ADCount, WasCanceled);
}

bool TExtFtp::DeleteEmptyDirsRemote(const std::string& Remote, bool DelRoot, int& ADCount,
                                    const std::function<bool()>& WasCanceled) {
  InvalidateListing();
  const std::string back = GetCurrentDir();
  if (!Remote.empty()) {
    try {
      ChangeDirRemote(Remote);
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      try {
        FtpChangeDir(back);
      } catch (const ENetError&) {
        // Still where we were: the change failed.
      }
      return false;
    }
  }
  // Collected before descending, because the recursion changes the current folder and its listing.
  std::vector<std::string> subs;
  for (const TFtpListItem& item : DirectoryListing()) {
    if (item.Kind == TFtpItemKind::Directory && IsSafeListedName(item.FileName)) subs.push_back(item.FileName);
  }
  bool result = true;
  for (const std::string& sub : subs) {
    if (!result) break;
    // Subfolders are removed when empty whatever DelRoot says; it spares only the folder the
    // caller named.
    result = DeleteEmptyDirsRemote(sub, true, ADCount, WasCanceled);
  }
  if (WasCanceled && WasCanceled()) result = false;
  if (!Remote.empty()) {
    // Every entry counts here, also those whose names were refused: a
    // directory is removed only when it is really empty.
    size_t count = 0;
    // Listed again, since the recursion may have removed subfolders: a folder that held only empty
    // ones is now empty too.
    if (result) {
      for (const TFtpListItem& item : DirectoryListing()) {
        if (!IsDotName(item.FileName)) ++count;
      }
    }
    try {
      // Climbing comes before removing, because a relative Remote is resolved from the parent. It
      // also happens after a cancel, so each level returns to where it began.
      ChangeDirUp();
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      result = false;
    }
    InvalidateListing();
    if (result && count == 0 && DelRoot) {
      try {
        RemoveDir(MakeQuotedPath(Remote));
        ++ADCount;
      } catch (const ENetError& e) {
        // A failed removal keeps the result true, so the sibling folders still get their turn.
        SetIndyError(e.what());
      }
    }
  }
  // Leaves FList describing the folder in which the walk ended.
  GetFileList();
  return result;
}

bool TExtFtp::DeleteTree(const std::string& DName, bool DelRoot, int& FCount) {
  return DeleteTreeRemote(DName.empty() ? std::string() : RemotePath(DName), DelRoot, FCount);
}

bool TExtFtp::DeleteTreeRemote(const std::string& Remote, bool DelRoot, int& FCount) {
  InvalidateListing();
  const std::string back = GetCurrentDir();
  if (!Remote.empty()) {
    try {
      ChangeDirRemote(Remote);
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      try {
        FtpChangeDir(back);
      } catch (const ENetError&) {
        // Still where we were: the change failed.
      }
      return false;
    }
  }
  std::vector<std::string> subs;
  for (const TFtpListItem& item : DirectoryListing()) {
    // A name that could point outside this directory is never deleted.
    if (!IsSafeListedName(item.FileName)) continue;
    if (item.Kind == TFtpItemKind::Directory) {
      // Put off until the files are gone, as descending would move the client away from the folder
      // whose names are being deleted.
      subs.push_back(item.FileName);
      continue;
    }
    try {
      Delete(MakeQuotedPath(item.FileName));
      // Counts deleted files only, not folders.
      ++FCount;
    } catch (const ENetError& e) {
      // A file that stays does not stop the others. Removing its folder, where that is asked for,
      // then fails on the server and makes the result false.
      SetIndyError(e.what());
    }
  }
  bool result = true;
  for (const std::string& sub : subs) {
    if (!result) break;
    result = DeleteTreeRemote(sub, true, FCount);
  }
  if (!Remote.empty()) {
    try {
      ChangeDirUp();
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      return false;
    }
    InvalidateListing();
    if (DelRoot && result) {
      try {
        RemoveDir(MakeQuotedPath(Remote));
      } catch (const ENetError& e) {
        SetIndyError(e.what());
        // Passed up as a failure, since the parent cannot become empty any more; the loop there
        // stops at it.
        result = false;
      }
    }
  }
  return result;
}

int TExtFtp::DirFiles(const std::string& DName) {
  return DirFilesRemote(DName.empty() ? std::string() : RemotePath(DName));
}

int TExtFtp::DirFilesRemote(const std::string& Remote) {
  if (!Remote.empty()) {
    try {
      ChangeDirRemote(Remote);
    } catch (const ENetError& e) {
      SetIndyError(e.what());
      // A folder that cannot be entered adds nothing to the count, and the client is not moved up.
      return 0;
    }
  }
  int count = 0;
  if (UpdateListing()) {
    std::vector<std::string> subs;
    for (const TFtpListItem& item : fListing) {
      if (item.Kind == TFtpItemKind::Directory) {
        // The names are copied because each recursive call refills fListing, which would break a
        // loop still walking it.
        subs.push_back(item.FileName);
      } else {
        ++count;
      }
    }
    // Adds up whole trees: two files here and three in a subfolder give 5.
    for (const std::string& sub : subs) count += DirFilesRemote(sub);
  }
  // Climbs also after a failed listing, so the caller's next subfolder is looked up from the right
  // parent.
  if (!Remote.empty()) ChangeOneDirUp();
  return count;
}
