#include "platform/CopyKeys.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileTrust.h"
#include "platform/OwnNames.h"
#include "platform/SysErrors.h"

namespace {

constexpr std::string_view kHead = "# Zembra copy keys\n";
constexpr std::string_view kEnd = "# end\n";

bool IsKeyLine(std::string_view Line) {
  return Line.size() == 64 && Line.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The keys of Text's whole lines after the first; Whole tells whether it
// ends with the record's last line and holds nothing else.
std::vector<std::string> KeyLines(std::string_view Text, bool& Whole) {
  std::vector<std::string> Keys;
  Whole = false;
  size_t Start = kHead.size();
  while (Start < Text.size()) {
    const size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) return Keys;
    const std::string_view Line = Text.substr(Start, End - Start);
    if (Line == kEnd.substr(0, kEnd.size() - 1)) {
      Whole = End + 1 == Text.size();
      return Keys;
    }
    if (!IsKeyLine(Line)) return Keys;
    Keys.emplace_back(Line);
    Start = End + 1;
  }
  return Keys;
}

bool IsRecordStart(std::string_view Text) { return Text.substr(0, kHead.size()) == kHead; }

// The trusted record at Path, read whole, judged as Account would; 0 or
// why not.
uint32_t ReadRecord(const std::string& Path, TTrustedFile& File, std::string& Text,
                    uid_t Account = geteuid()) {
  TFileTrust Trust;
  if (const uint32_t Err = OpenTrustedFileAs(Path, Account, File, Trust)) return Err;
  if (Trust.Fault != TTrustFault::None) {
    // The judgement ends at a folder another account may change, before
    // the name is looked up: no record there is nothing to warn of.
    TFsStat There;
    if (FsStat(Path, false, There) == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    return ERROR_ACCESS_DENIED;
  }
  if (!File.Fd.IsOpen()) return ERROR_FILE_NOT_FOUND;
  if (File.Stat.Size > kMaxCopyKeyRecordBytes) return ERROR_FILE_INVALID;
  // A verify leaves every time of the backup as it was, the access time of
  // its records too: the file judged is read through a second descriptor
  // that does not touch it, where the system lets this account open it so.
  TFsFd Quiet;
  TFsStat Same;
  if (FsOpen("/proc/self/fd/" + std::to_string(File.Fd.Get()), O_RDONLY | O_NOATIME, 0, Quiet) ==
          0 &&
      FsStatFd(Quiet.Get(), Same) == 0 && Same.Dev == File.Stat.Dev && Same.Ino == File.Stat.Ino) {
    Text.clear();
    char Buffer[4096];
    for (;;) {
      int64_t Count = 0;
      if (const uint32_t Err = FsRead(Quiet.Get(), Buffer, sizeof Buffer, Count)) return Err;
      if (Count == 0) break;
      Text.append(Buffer, static_cast<size_t>(Count));
      if (static_cast<int64_t>(Text.size()) > kMaxCopyKeyRecordBytes) return ERROR_FILE_INVALID;
    }
    return 0;
  }
  if (const uint32_t Err = ReadTrustedFile(File, Text)) return Err;
  return static_cast<int64_t>(Text.size()) > kMaxCopyKeyRecordBytes ? ERROR_FILE_INVALID : 0;
}

// Root restoring an account's backup for it: the record that account keeps
// in its own folder, trusted as that account would trust it (its or root's
// on the way, writable by no other account). Only the reader is root; a
// record of an account other than its folder's stays ignored.
uint32_t ReadFolderOwnersRecordAsRoot(const std::string& Dir, const std::string& Path,
                                      TTrustedFile& File, std::string& Text) {
  TFsStat Folder;
  if (geteuid() != 0 || FsStat(Dir, true, Folder) != 0 || Folder.Uid == 0)
    return ERROR_ACCESS_DENIED;
  if (const uint32_t Err = ReadRecord(Path, File, Text, Folder.Uid)) return Err;
  // Judged on what was opened: the folder may have changed hands since.
  TFsStat Held;
  if (FsStatFd(File.Folder.Get(), Held) != 0 || Held.Uid != Folder.Uid ||
      File.Stat.Uid != Folder.Uid)
    return ERROR_ACCESS_DENIED;
  return 0;
}

}  // namespace

std::string CopyKeyRecordText(const std::vector<std::string>& Keys) {
  std::string Text(kHead);
  for (const std::string& Key : Keys) Text += Key + "\n";
  return Text += kEnd;
}

bool ParseCopyKeyRecord(std::string_view Text, std::vector<std::string>& Keys) {
  if (!IsRecordStart(Text)) return false;
  bool Whole = false;
  Keys = KeyLines(Text, Whole);
  return Whole;
}

bool AddOwnCopyKey(std::string_view Text, std::string& Merged, bool& Changed) {
  std::vector<std::string> Keys;
  bool Whole = true;
  if (!Text.empty()) {
    if (!IsRecordStart(Text)) return false;
    Keys = KeyLines(Text, Whole);
  }
  const std::string Own = CopyProofKeyHex();
  Changed = !Whole || std::find(Keys.begin(), Keys.end(), Own) == Keys.end();
  if (std::find(Keys.begin(), Keys.end(), Own) == Keys.end()) Keys.push_back(Own);
  Merged = CopyKeyRecordText(Keys);
  return true;
}

uint32_t KeepCopyKeyIn(const std::string& Dir) {
  const std::string Path = (Dir.empty() || Dir.back() != '/' ? Dir + "/" : Dir) + kCopyKeyRecordName;
  TTrustedFile File;
  std::string Text;
  const uint32_t Err = ReadRecord(Path, File, Text);
  // Not there: made where the folder passed, private to this account.
  if (Err != 0 && !(Err == ERROR_FILE_NOT_FOUND && File.Folder.IsOpen())) return Err;
  std::string Merged;
  bool Changed = false;
  if (!AddOwnCopyKey(Text, Merged, Changed)) return ERROR_FILE_INVALID;
  return Changed ? WriteBackTrustedFile(File, Merged) : 0;
}

void TrustCopyKeysAbove(const std::string& Folder, std::vector<std::string>* Ignored) {
  std::string Dir = Folder;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  for (;;) {
    const std::string Path = (Dir == "/" ? Dir : Dir + "/") + kCopyKeyRecordName;
    TTrustedFile File;
    std::string Text;
    uint32_t Err = ReadRecord(Path, File, Text);
    if (Err == ERROR_ACCESS_DENIED) Err = ReadFolderOwnersRecordAsRoot(Dir, Path, File, Text);
    std::vector<std::string> Keys;
    if (Err == 0 && ParseCopyKeyRecord(Text, Keys)) {
      for (const std::string& Key : Keys) TrustCopyProofKey(Key);
    } else if (Err != ERROR_FILE_NOT_FOUND && Err != ERROR_PATH_NOT_FOUND && Ignored != nullptr) {
      Ignored->push_back(Path);
    }
    const size_t Slash = Dir.rfind('/');
    if (Slash == std::string::npos || Dir == "/") return;
    Dir = Slash == 0 ? std::string("/") : Dir.substr(0, Slash);
  }
}

bool TrustCopyKeyRecord(std::string_view Text) {
  std::vector<std::string> Keys;
  if (static_cast<int64_t>(Text.size()) > kMaxCopyKeyRecordBytes || !ParseCopyKeyRecord(Text, Keys))
    return false;
  for (const std::string& Key : Keys) TrustCopyProofKey(Key);
  return true;
}
