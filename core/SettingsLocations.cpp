#include "core/SettingsLocations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/PlaceHolders.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/TextCodec.h"
#include "core/WinDevUtils.h"
#include "core/WinApiUtils.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// The bytes a running backup keeps locked in its marker.
constexpr int64_t kMarkerLockStart = 0;
constexpr int64_t kMarkerLockLength = 10;
// A marker is written under a temporary name beginning with this and given
// its final name once it is locked.
constexpr const char* kMarkerTempPrefix = "Zembra.lock";

std::string WithDelimiter(const std::string& Dir) {
  return Dir.empty() ? Dir : AddPathDelimiter(Dir);
}

TDateTime LocalNow() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  return now;
}

// The marker this process holds.
struct TMarkerState {
  std::mutex Mutex;
  TFsFd File;
  std::string Name;  // full name of the marker last made or read
  // The marker made last, written through to the disk on a thread of its
  // own; waited for by the process that made it only (a forked child has
  // no such thread).
  struct TSync {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
  };
  std::shared_ptr<TSync> Sync;
  int SyncOwner = 0;
  ~TMarkerState() { WaitForSync(); }
  void WaitForSync() {
    if (Sync && SyncOwner == CurrentProcessId()) {
      std::unique_lock<std::mutex> lock(Sync->Mutex);
      Sync->Done.wait(lock, [this] { return Sync->Finished; });
    }
    Sync.reset();
  }
  void StartSync(int Fd, const std::string& Dir);
};

void TMarkerState::StartSync(int Fd, const std::string& Dir) {
  WaitForSync();
  TFsFd own(fcntl(Fd, F_DUPFD_CLOEXEC, 0));
  if (own.IsOpen()) {
    try {
      auto state = std::make_shared<TSync>();
      std::thread([state, file = std::make_shared<TFsFd>(std::move(own)), Dir] {
        FsSync(file->Get());
        FsSyncDir(Dir);
        std::lock_guard<std::mutex> lock(state->Mutex);
        state->Finished = true;
        state->Done.notify_all();
      }).detach();
      Sync = std::move(state);
      SyncOwner = CurrentProcessId();
      return;
    } catch (const std::system_error&) {
      // No thread to be had: written through here.
    }
  }
  FsSync(Fd);
  FsSyncDir(Dir);
}

TMarkerState& Marker() {
  static TMarkerState state;
  return state;
}

bool IsPidMarkerName(const std::string& Name) {
  const std::string head = "Zembra-", tail = ".lock";
  if (Name.size() <= head.size() + tail.size()) return false;
  if (Name.compare(0, head.size(), head) != 0) return false;
  if (Name.compare(Name.size() - tail.size(), tail.size(), tail) != 0) return false;
  return std::all_of(Name.begin() + head.size(), Name.end() - tail.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The markers of Dir, "Zembra.lock" first, then the others by name.
std::vector<std::string> MarkerFiles(const std::string& Dir) {
  std::vector<std::string> names;
  std::vector<TDirEntry> entries;
  if (DirReadEntries(Dir.empty() ? std::string(".") : Dir, entries) != 0) return names;
  for (const TDirEntry& entry : entries) {
    if (entry.Kind != TDirEntryKind::File) continue;
    if (entry.Name == kRunMarkerName || IsPidMarkerName(entry.Name)) names.push_back(entry.Name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == kRunMarkerName) != (b == kRunMarkerName)) return a == kRunMarkerName;
    return a < b;
  });
  for (std::string& name : names) name = WithDelimiter(Dir) + name;
  return names;
}

// Opens a marker and takes its lock: it is stale exactly when that works.
bool OpenStaleMarker(const std::string& Path, TFsFd& File) {
  if (FsOpen(Path, O_RDWR | O_NOFOLLOW, 0, File) != 0) return false;
  return TryLockBytes(File.Get(), kMarkerLockStart, kMarkerLockLength, true) == 0;
}

// Removes Path while holding its lock, so nobody else can take it over in
// between; a marker some run holds is left alone.
void RemoveIfStale(const std::string& Path) {
  if (Path.empty()) return;
  TFsFd file;
  if (OpenStaleMarker(Path, file)) ForceDeleteFile(Path);
}

bool ReadWhole(int Fd, std::string& Bytes) {
  Bytes.clear();
  char buffer[4096];
  for (;;) {
    int64_t count = 0;
    if (FsRead(Fd, buffer, sizeof buffer, count) != 0) return false;
    if (count == 0) return true;
    Bytes.append(buffer, static_cast<size_t>(count));
  }
}

// The private folder must be ours alone before anything is staged in it.
// A folder of this account that no other account may enter (a link in its
// place is not one).
bool IsPrivateDir(const std::string& Dir) {
  TFsStat st;
  return FsStat(Dir, false, st) == 0 && S_ISDIR(st.Mode) && st.Uid == CurrentUserId() &&
         (st.Mode & 0077) == 0;
}

bool EnsurePrivateDir(const std::string& Path) {
  // Without a trailing "/", so a link in its place is seen as a link.
  const std::string Dir = RemovePathDelimiter(Path);
  if (FsMkdir(Dir, 0700) != 0) return false;
  TFsStat st;
  if (FsStat(Dir, false, st) != 0) return false;
  if (!S_ISDIR(st.Mode) || st.Uid != CurrentUserId()) return false;
  if ((st.Mode & 0077) != 0 && FsChmod(Dir, 0700, false) != 0) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders and names

void GetProgramDirs(std::string& DataDir, std::string& DocDir, std::string& ProgFilesDir) {
  DataDir = WithDelimiter(GetAppDataSubDir("Zembra6", false));
  DocDir = WithDelimiter(GetDocumentsFolder());
  ProgFilesDir = WithDelimiter(GetProgramFilesDir(0));
}

std::string GetIniPathFromRegistry(const std::string& Default) {
  std::string value;
  if (!RegReadString(THKey::hkCurrentUser, "Software\\Zembra6", "IniPath", value)) return Default;
  return value.empty() ? Default : value;
}

void ImportOldSettingsFile(const std::string& BaseDir, const std::string& FileName) {
  const std::string oldName = AddPathDelimiter(BaseDir) + "Zembra5/" + ExtractFileName(FileName);
  if (FileExists(FileName, true) || !FileExists(oldName, true)) return;
  try {
    CopyFileWithAttributes(oldName, FileName, -1, 262144);
  } catch (...) {
    // An old settings file that cannot be copied only means default settings.
  }
}

std::string ChooseSettingsFolder(const std::string& ProgFolder, const std::string& DataFolder,
                                 bool ProgramOnUsb, const std::string& RegistryFolder,
                                 TIniLoc& Loc) {
  Loc = ilNormal;
  if (DataFolder.empty() || ProgramOnUsb) return WithDelimiter(ProgFolder);
  if (!RegistryFolder.empty()) {
    Loc = ilRegistry;
    return WithDelimiter(MakeAbsolutePath(GetAppDataDir(), RegistryFolder));
  }
  return WithDelimiter(DataFolder);
}

bool ProgramOnUsbDrive() { return !ProgDir.empty() && IsUsbDrive(ExtractFileDrive(ProgDir)); }

std::string UseDirectoryOrDefault(const std::string& Dir, const std::string& Default) {
  const std::string& chosen = Dir.empty() ? Default : Dir;
  try {
    if (ForceDirectories(chosen)) return chosen;
  } catch (...) {
    // An empty folder name cannot be created; Default it is.
  }
  return Default;
}

std::string GetProgramTempDir() {
  const std::string base = GetTempDir();
  const std::string prefix = base + "Zv-" + std::to_string(CurrentUserId());
  if (EnsurePrivateDir(prefix)) return prefix + "/";
  // Another account made the folder at our name first (or a link stands
  // there): the shared folder itself is no place for what the program
  // stages, so it works in a private folder of its own under a name nobody
  // can foresee, made once a process and removed at its end when empty.
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  const std::lock_guard<std::mutex> guard(lock);
  const auto known = made.find(base);
  if (known != made.end() && IsPrivateDir(known->second)) return known->second + "/";
  std::string name = prefix + "-XXXXXX";
  if (mkdtemp(name.data()) != nullptr) {
    static const bool removeAtExit = [] {
      return std::atexit([] {
        for (const auto& [from, dir] : made) rmdir(dir.c_str());
      }) == 0;
    }();
    (void)removeAtExit;
    made[base] = name;
    return name + "/";
  }
  // Not even that: the name the program would have, which fails every write
  // rather than leading it into the other account's folder.
  return prefix + "-none/";
}

std::string GetSettingsDir() {
  if (!ZvSettings.Directories.LogDir.empty()) return AddPathDelimiter(ZvSettings.Directories.LogDir);
  if (!IniDir.empty()) return AddPathDelimiter(IniDir);
  return WithDelimiter(GetAppDataDir());
}

std::string ProgramLogFile(const std::string& SettingsFile, const std::string& LogDir) {
  const std::string Name = ChangeExtension(SettingsFile, "log");
  return LogDir.empty() ? Name : AddPathDelimiter(LogDir) + ExtractFileName(Name);
}

std::string MakeTaskFileName(const std::string& Name, const std::string& Ext) {
  if (Name.empty()) return {};
  return SetFileExt(MakeAbsolutePath(CurTaskDir, ExpandPathPlaceholders(Name)), Ext, 0);
}

// ---------------------------------------------------------------------------
// Run marker

bool CreateLockFile(const std::string& Dir, const std::string& Text) {
  TMarkerState& marker = Marker();
  std::lock_guard<std::mutex> lock(marker.Mutex);
  if (marker.File.IsOpen()) return false;

  const std::string dir = AddPathDelimiter(Dir);
  // Markers of runs that were killed would pile up for ever: only the one
  // under the first name stays for the catch-up question.
  for (const std::string& path : MarkerFiles(Dir)) {
    if (IsPidMarkerName(ExtractFileName(path))) RemoveIfStale(path);
  }
  // So would the temporaries of runs killed before their marker took its
  // name: each is locked from its first moment, so one nobody holds is
  // a dead run's.
  std::vector<TDirEntry> entries;
  if (DirReadEntries(Dir.empty() ? std::string(".") : Dir, entries) == 0)
    for (const TDirEntry& entry : entries)
      if (entry.Kind == TDirEntryKind::File && entry.Name != kRunMarkerName &&
          !IsPidMarkerName(entry.Name) && IsRunMarkerName(entry.Name))
        RemoveIfStale(dir + entry.Name);
  TFsFd file;
  std::string tempName;
  if (FsCreateTemp(dir, kMarkerTempPrefix, 0600, file, tempName) != 0) return false;
  const std::string content = Utf8ToUtf16LE(Text);
  int64_t written = 0;
  bool ok = TryLockBytes(file.Get(), kMarkerLockStart, kMarkerLockLength, true) == 0 &&
            FsWriteAll(file.Get(), content.data(), static_cast<int64_t>(content.size()),
                       written) == 0;
  std::string finalName;
  if (ok) {
    ok = false;
    for (const std::string& name :
         {std::string(kRunMarkerName), "Zembra-" + std::to_string(CurrentProcessId()) + ".lock"}) {
      uint32_t err = DirRenameNoReplace(tempName, dir + name);
      if (err == 0) {
        finalName = dir + name;
        ok = true;
        break;
      }
      if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) break;
    }
  }
  if (!ok) {
    FsUnlink(tempName);
    return false;
  }
  // The marker must survive a power loss: that is the run it reports. It
  // is written through beside the start of the run, which need not wait
  // for the disk: a marker lost with the power in the run's first moments
  // costs only the catch-up, and one left empty is taken as none.
  marker.StartSync(file.Get(), dir);
  marker.File = std::move(file);
  marker.Name = finalName;
  return true;
}

void ReleaseLockFile() {
  TMarkerState& marker = Marker();
  std::lock_guard<std::mutex> lock(marker.Mutex);
  marker.WaitForSync();
  if (!marker.File.IsOpen()) {
    RemoveIfStale(marker.Name);
    return;
  }
  // Removed before the lock goes, or another instance could find it
  // unlocked in between and offer to repeat a run that ended well.
  ForceDeleteFile(marker.Name);
  UnlockBytes(marker.File.Get(), kMarkerLockStart, kMarkerLockLength);
  marker.File.Close();
}

bool ReadLockFile(const std::string& Dir, std::string& Text, TDateTime& Time) {
  Text.clear();
  Time = LocalNow();
  TMarkerState& marker = Marker();
  std::lock_guard<std::mutex> lock(marker.Mutex);
  marker.WaitForSync();
  marker.File.Close();
  marker.Name = AddPathDelimiter(Dir) + kRunMarkerName;
  for (const std::string& path : MarkerFiles(Dir)) {
    TFsFd file;
    if (!OpenStaleMarker(path, file)) continue;
    std::string bytes;
    if (!ReadWhole(file.Get(), bytes)) continue;
    if (bytes.size() < 2) {
      // Made in the moment before a power loss, with nothing written
      // through: no run to name.
      ForceDeleteFile(path);
      continue;
    }
    marker.Name = path;
    Time = GetFileWriteDateTime(path);
    Text = Utf16LEToUtf8(std::string_view(bytes).substr(0, bytes.size() & ~size_t{1}));
    ForceDeleteFile(path);
    return true;
  }
  return false;
}

bool LockFileExists(const std::string& Dir) {
  for (const std::string& path : MarkerFiles(Dir)) {
    TFsFd file;
    if (FsOpen(path, O_RDONLY | O_NOFOLLOW, 0, file) != 0) continue;
    bool held = false;
    if (TestLockBytes(file.Get(), kMarkerLockStart, kMarkerLockLength, held) == 0 && held) {
      return true;
    }
  }
  return false;
}

bool IsRunMarkerName(const std::string& Name) {
  if (Name == kRunMarkerName || IsPidMarkerName(Name)) return true;
  const std::string temp = std::string(kMarkerTempPrefix) + ".";
  return Name.compare(0, temp.size(), temp) == 0 && IsProvenTempName(Name);
}
