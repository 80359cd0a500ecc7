#include "platform/OwnNames.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/Sha256.h"
#include "platform/XdgDirs.h"

namespace {

constexpr size_t kKeyBytes = 32;
constexpr const char* kHexDigits = "0123456789abcdef";

std::string Hex(const uint8_t* Bytes, size_t Count) {
  std::string Text;
  Text.reserve(2 * Count);
  for (size_t I = 0; I < Count; ++I) {
    Text += kHexDigits[Bytes[I] >> 4];
    Text += kHexDigits[Bytes[I] & 15];
  }
  return Text;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

bool RandomBytes(std::string& Out, size_t Count) {
  Out.assign(Count, '\0');
  size_t Got = 0;
  while (Got < Count) {
    const ssize_t Read = getrandom(Out.data() + Got, Count - Got, 0);
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) return false;
    Got += static_cast<size_t>(Read);
  }
  return true;
}

// The key from the file's text: 64 lower-case hex digits and a line feed.
bool ParseKey(std::string_view Text, std::string& Key) {
  if (Text.size() != 2 * kKeyBytes + 1 || Text.back() != '\n') return false;
  Key.clear();
  for (size_t I = 0; I < 2 * kKeyBytes; I += 2) {
    const int High = HexValue(Text[I]);
    const int Low = HexValue(Text[I + 1]);
    if (High < 0 || Low < 0) return false;
    Key += static_cast<char>(High << 4 | Low);
  }
  return true;
}

// The key in File when it is this account's alone, judged on the
// descriptor that is read.
bool ReadKey(const std::string& File, std::string& Key) {
  TFsFd Fd;
  if (FsOpenPlainFile(File, O_RDONLY, 0, Fd) != 0) return false;
  struct stat St {};
  if (fstat(Fd.Get(), &St) != 0 || St.st_uid != geteuid() || (St.st_mode & 077) != 0) return false;
  char Buffer[2 * kKeyBytes + 2];
  int64_t Count = 0;
  if (FsRead(Fd.Get(), Buffer, sizeof Buffer, Count) != 0) return false;
  return ParseKey(std::string_view(Buffer, static_cast<size_t>(Count)), Key);
}

// Puts a new key at File, written whole under a name of its own first and
// linked into place, so that two first runs at once agree on the one that
// got there first and a kill never leaves a cut key at File.
void MakeKey(const std::string& File) {
  const std::string Dir = File.substr(0, File.rfind('/'));
  for (size_t Pos = 1; Pos <= Dir.size(); ++Pos) {
    if (Pos != Dir.size() && Dir[Pos] != '/') continue;
    if (FsMkdir(Dir.substr(0, Pos), 0700) != 0) return;
  }
  std::string Key;
  if (!RandomBytes(Key, kKeyBytes)) return;
  const std::string Text =
      Hex(reinterpret_cast<const uint8_t*>(Key.data()), Key.size()) + "\n";
  std::string Unique;
  if (!RandomBytes(Unique, 8)) return;
  const std::string Temp =
      File + "." + Hex(reinterpret_cast<const uint8_t*>(Unique.data()), Unique.size());
  TFsFd Fd;
  if (FsOpen(Temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, Fd) != 0) return;
  int64_t Written = 0;
  const bool Whole = FsWriteAll(Fd.Get(), Text.data(), static_cast<int64_t>(Text.size()),
                                Written) == 0 &&
                     FsSync(Fd.Get()) == 0 && Fd.Close() == 0;
  if (Whole && link(Temp.c_str(), File.c_str()) == 0) FsSyncDir(Dir);
  unlink(Temp.c_str());
}

// What MakeKey of a run killed before it removed its name for the new key
// left beside File: "own-names.key.<16 hex digits>", this account's alone,
// holding a start of a key's text. Another run making its key this moment
// loses nothing by it: it reads the key in place.
void SweepKeyTemps(const std::string& File) {
  const size_t Slash = File.rfind('/');
  const std::string Dir = File.substr(0, Slash);
  const std::string Head = File.substr(Slash + 1) + ".";
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Dir, Entries) != 0) return;
  for (const TDirEntry& Entry : Entries) {
    const std::string& Name = Entry.Name;
    if (Entry.Kind != TDirEntryKind::File || Name.size() != Head.size() + 16 ||
        Name.compare(0, Head.size(), Head) != 0 ||
        Name.find_first_not_of("0123456789abcdef", Head.size()) != std::string::npos)
      continue;
    const std::string Path = Dir + "/" + Name;
    TFsFd Fd;
    if (FsOpenPlainFile(Path, O_RDONLY, 0, Fd) != 0) continue;
    struct stat St {};
    if (fstat(Fd.Get(), &St) != 0 || St.st_uid != geteuid() || (St.st_mode & 077) != 0 ||
        St.st_size > static_cast<off_t>(2 * kKeyBytes + 1))
      continue;
    char Buffer[2 * kKeyBytes + 2];
    int64_t Count = 0;
    if (FsRead(Fd.Get(), Buffer, sizeof Buffer, Count) != 0) continue;
    const std::string_view Text(Buffer, static_cast<size_t>(Count));
    const std::string_view Digits = Text.substr(0, std::min<size_t>(Text.size(), 2 * kKeyBytes));
    if (Digits.find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        (Text.size() > 2 * kKeyBytes && Text.back() != '\n'))
      continue;
    unlink(Path.c_str());
  }
}

std::string EnvText(const char* Name) {
  const char* Value = getenv(Name);
  return Value ? Value : "";
}

// What the process knows of the account whose state the environment names
// now (a test or a run under another account's environment changes it).
struct TKeys {
  std::string Where;
  std::string Account;
  // The account's key is a key of this process only: the file could not
  // be read or made.
  bool Kept = false;
  std::string Copies;
  // Keys read beside the backups this process reads (platform/CopyKeys.h).
  std::vector<std::string> Trusted;
};

std::mutex KeysLock;

TKeys& KeysNow() {
  static TKeys Keys;
  const std::string Now = EnvText("XDG_STATE_HOME") + '\0' + EnvText("HOME");
  if (!Keys.Account.empty() && Keys.Where == Now) return Keys;
  Keys = TKeys();
  const std::string File = OwnNamesKeyFile();
  std::string Read;
  Keys.Kept = ReadKey(File, Read);
  if (!Keys.Kept) {
    MakeKey(File);
    Keys.Kept = ReadKey(File, Read);
    if (!Keys.Kept && !RandomBytes(Read, kKeyBytes)) {
      // No randomness at all: a key nobody else has still.
      Read = std::to_string(getpid()) + "/" + std::to_string(reinterpret_cast<uintptr_t>(&Read));
    }
  }
  SweepKeyTemps(File);
  Keys.Where = Now;
  Keys.Account = Read;
  const TSha256Digest Copies = HmacSha256(Read, "copies of backups");
  Keys.Copies.assign(reinterpret_cast<const char*>(Copies.data()), Copies.size());
  return Keys;
}

std::string Tag(const std::string& Key, std::string_view Kind, std::string_view Message,
                size_t HexDigits) {
  std::string Text(Kind);
  Text += '\n';
  Text += Message;
  const TSha256Digest Digest = HmacSha256(Key, Text);
  return Hex(Digest.data(), Digest.size()).substr(0, HexDigits);
}

}  // namespace

std::string OwnNamesKeyFile() { return XdgStateHome() + "/Zembra6/own-names.key"; }

std::string OwnProof(std::string_view Kind, std::string_view Message, size_t HexDigits) {
  std::string Key;
  {
    const std::lock_guard<std::mutex> Hold(KeysLock);
    Key = KeysNow().Account;
  }
  return Tag(Key, Kind, Message, HexDigits);
}

bool IsOwnProof(std::string_view Kind, std::string_view Message, std::string_view Hex) {
  return !Hex.empty() && Hex.size() <= 64 && OwnProof(Kind, Message, Hex.size()) == Hex;
}

bool OwnKeyKept() {
  const std::lock_guard<std::mutex> Hold(KeysLock);
  return KeysNow().Kept;
}

std::string CopyProofKeyHex() {
  const std::lock_guard<std::mutex> Hold(KeysLock);
  const std::string& Key = KeysNow().Copies;
  return Hex(reinterpret_cast<const uint8_t*>(Key.data()), Key.size());
}

std::string CopyProof(std::string_view Kind, std::string_view Message, size_t HexDigits) {
  std::string Key;
  {
    const std::lock_guard<std::mutex> Hold(KeysLock);
    Key = KeysNow().Copies;
  }
  return Tag(Key, Kind, Message, HexDigits);
}

bool IsCopyProof(std::string_view Kind, std::string_view Message, std::string_view Hex) {
  if (Hex.empty() || Hex.size() > 64) return false;
  std::vector<std::string> Keys;
  {
    const std::lock_guard<std::mutex> Hold(KeysLock);
    const TKeys& Now = KeysNow();
    // The account's own key proved the copies of earlier versions.
    Keys = {Now.Copies, Now.Account};
    Keys.insert(Keys.end(), Now.Trusted.begin(), Now.Trusted.end());
  }
  for (const std::string& Key : Keys) {
    if (Tag(Key, Kind, Message, Hex.size()) == Hex) return true;
  }
  return false;
}

bool TrustCopyProofKey(std::string_view KeyHex) {
  std::string Key;
  if (!ParseKey(std::string(KeyHex) + "\n", Key)) return false;
  const std::lock_guard<std::mutex> Hold(KeysLock);
  TKeys& Now = KeysNow();
  if (Key != Now.Copies && std::find(Now.Trusted.begin(), Now.Trusted.end(), Key) == Now.Trusted.end())
    Now.Trusted.push_back(Key);
  return true;
}
