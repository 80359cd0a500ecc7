// Each kind of run, killed with SIGKILL just before one of its renames,
// deletions, folder removals, flushes, links or network writes (each in
// turn; a long run's points sampled), leaves every name of the previous
// backup whole, and a clean run after it leaves exactly what one clean run
// (or two, where the kill came before the run recorded its work) alone
// leaves: no leftovers, no "(recovered)" copies, no probes, no Trash
// records, no emptied folders, no generation of a history lost or kept
// twice. Kinds so marked are killed a second time in the recovery.
//
// The counting and the kill are done by a small library preloaded into the
// real program (tests/support/KillCounter.c), over all its threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <csignal>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessZembra.h"
#include "core/StringUtils.h"
#include "engine/SetJournal.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "transfer/FtpRecords.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// In the order of the preloaded library's counters.
const std::vector<std::string> kCallKinds = {"rename", "unlink", "rmdir", "sync", "link", "net"};
// A kind of call made more often than this is killed at so many points,
// spread over the run from its first call to its last.
constexpr uint64_t kMaxPointsPerKind = 8;
constexpr uint64_t kRecoveryPoints = 4;
constexpr int64_t kOldTime = 1700000000;
constexpr const char* kPassword = "kill-check-pw";

void PutFile(const std::string& Path, const std::string& Content, int64_t Time) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Content);
  fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(Time)));
}

// Bytes that do not compress, so that an archive of them splits.
std::string Noise(size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  std::string Bytes(Size, '\0');
  for (char& Byte : Bytes) Byte = static_cast<char>(Random());
  return Bytes;
}

// One run's world below Root: the source (src), the backup location (dest),
// a restore's target (back), the program's home with its Trash, the task
// files, and the folder of an FTP server when the run sends there.
struct TWorld {
  std::string Root;
  // Where the program sees the world, when it is not Root: the folder
  // Root is bound to in a mount namespace of the run's own, so that worlds
  // copied from one another run side by side under the paths of the first.
  std::string Seen;
  std::string Server;  // the server's folder of the backup; empty: none
  zvtest::FtpTestServer* Ftp = nullptr;
};

struct TRunKind {
  const char* Name;
  // Makes the state the run starts from (a source, its earlier backup, the
  // user's files) and returns the program's arguments for the run.
  std::function<std::string(TWorld&)> Prepare;
  // Why the kind fails the check for now: a fault mended on another branch.
  // Empty: it must pass. A marked kind still runs, and fails once it passes,
  // so that the mark goes with the fault.
  std::string KnownBroken;
  bool NeedsFtp = false;
  // The run that recovers from each kill is killed once more, amid its
  // renames and its links, before a clean run.
  bool KillRecovery = false;
  // Killed first only amid renames and links, at kRecoveryPoints of each:
  // a kind whose every point killed twice would outlast one test's time
  // gets an entry of its own for the second kill.
  bool RecoveryOnly = false;
};

int RunProgram(const TWorld& W, const std::string& Args, const std::string& KillKind = {},
               uint64_t KillAt = 0, std::vector<uint64_t>* Counts = nullptr,
               std::string* Output = nullptr) {
  // Each run counts in a file of its own: the counter maps it, and a run
  // started beside another (a backup while a restore reads) would empty the
  // other's file under it, which then dies of SIGBUS at its next count.
  static std::atomic<uint64_t> Runs{0};
  const std::string CountFile = W.Root + "/../counts." + std::to_string(++Runs);
  WriteFileBytes(CountFile, std::string(kCallKinds.size() * 8, '\0'));
  // A sanitizer's runtime would refuse a library loaded before it.
  std::string Env = "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                    ShellQuote(ZV_KILL_COUNTER) +
                    " ZV_KILL_COUNTS=" + ShellQuote(CountFile);
  if (!KillKind.empty())
    Env += " ZV_KILL_KIND=" + KillKind + " ZV_KILL_AT=" + std::to_string(KillAt);
  const std::string Root = W.Seen.empty() ? W.Root : W.Seen;
  std::string Command =
      Env + " " + zvapptest::ZembraCommand(Root, ZV_BIN_DIR "/zembra", Root + "/home/zv.ini") +
      " " + Args;
  if (!W.Seen.empty())
    Command = "unshare -m --propagation private sh -c " +
              ShellQuote("mount --bind " + ShellQuote(W.Root) + " " + ShellQuote(W.Seen) +
                         " && exec " + Command);
  const zvtest::CommandResult R = zvtest::Run(Command);
  if (Output) *Output = R.out + ReadFileBytes(W.Root + "/task.log");
  if (Counts) {
    const std::string Bytes = ReadFileBytes(CountFile);
    Counts->assign(kCallKinds.size(), 0);
    for (size_t K = 0; K < kCallKinds.size() && Bytes.size() >= (K + 1) * 8; ++K)
      for (int I = 7; I >= 0; --I)
        (*Counts)[K] = ((*Counts)[K] << 8) | static_cast<unsigned char>(Bytes[K * 8 + I]);
  }
  std::error_code Ignored;
  fs::remove(CountFile, Ignored);
  return R.exitCode;
}

// The bytes 7-Zip reads of an archive: those of a split set's parts too.
std::string ArchiveBytes(const fs::path& Path) {
  std::string Bytes = ReadFileBytes(Path);
  for (int Part = 1;; ++Part) {
    fs::path Name = Path;
    Name.replace_extension(Part < 10 ? ".z0" + std::to_string(Part) : ".z" + std::to_string(Part));
    std::error_code Failed;
    if (!fs::is_regular_file(Name, Failed)) return Bytes;
    Bytes += ReadFileBytes(Name);
  }
}

// What a tool says of these bytes: most names hold the same archive at
// every kill point, and a tool is started once for each.
std::string JudgedOnce(const std::string& Bytes, const std::function<std::string()>& Judge) {
  static std::mutex Lock;
  static std::map<std::string, std::string> Judged;
  const std::string Key =
      std::to_string(Bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(Bytes));
  {
    const std::lock_guard Hold(Lock);
    if (const auto Known = Judged.find(Key); Known != Judged.end()) return Known->second;
  }
  const std::string Said = Judge();
  const std::lock_guard Hold(Lock);
  return Judged[Key] = Said;
}

// What a name holds, as far as the check judges it: an archive by its
// entries (a whole archive, opened by 7-Zip, split sets through their .zip),
// a gzip copy by what it unpacks to, a Trash record without its time.
std::string Digest(const fs::path& Path) {
  const std::string Name = Path.filename();
  if (fs::is_directory(fs::symlink_status(Path))) return "<folder>";
  if (Name.ends_with(".zip")) {
    return JudgedOnce(ArchiveBytes(Path), [&Path]() -> std::string {
      const std::string Quoted = ShellQuote(Path);
      const std::string Pw = std::string(" -p") + kPassword + " ";
      if (zvtest::Run("7z t -bd" + Pw + Quoted + " >/dev/null").exitCode != 0)
        return "<no whole archive>";
      std::string Entries;
      std::istringstream Listing(zvtest::Run("7z l -slt -bd" + Pw + Quoted).out);
      bool InEntries = false;
      for (std::string Line; std::getline(Listing, Line);) {
        if (Line.starts_with("----------")) InEntries = true;
        if (InEntries && (Line.starts_with("Path = ") || Line.starts_with("Size = ") ||
                          Line.starts_with("CRC = ")))
          Entries += Line + "\n";
      }
      return Entries;
    });
  }
  if (Name.ends_with(".gz")) {
    return JudgedOnce(ReadFileBytes(Path), [&Path] {
      const zvtest::CommandResult R = zvtest::Run("gzip -dc " + ShellQuote(Path));
      return R.exitCode == 0 ? R.out : "<no whole gzip file>";
    });
  }
  std::string Bytes = ReadFileBytes(Path);
  if (Name.ends_with(".trashinfo")) {
    const size_t At = Bytes.find("DeletionDate=");
    if (At != std::string::npos) Bytes.erase(At, Bytes.find('\n', At) - At);
  }
  return Bytes;
}

// Split parts are judged through their set's .zip; the run's time stamp and
// mount record change with every run.
bool Judged(const std::string& Name) {
  if (Name == "$TimeStamp.zvu" || Name == "$MountPoints.zvu") return false;
  const size_t Dot = Name.rfind('.');
  return !(Dot != std::string::npos && Name.size() - Dot == 4 && Name[Dot + 1] == 'z' &&
           isdigit(static_cast<unsigned char>(Name[Dot + 2])) &&
           isdigit(static_cast<unsigned char>(Name[Dot + 3])));
}

// Names and what they hold (a digest, short enough to print).
using TState = std::map<std::string, std::string>;

TState Observe(const TWorld& W) {
  TState State;
  const std::vector<std::pair<std::string, std::string>> Places = {
      {"dest", W.Root + "/dest"},
      {"back", W.Root + "/back"},
      {"Trash", W.Root + "/home/.local/share/Trash"},
      {"server", W.Server}};
  for (const auto& [Label, Folder] : Places) {
    if (Folder.empty() || !fs::exists(Folder)) continue;
    for (const auto& Item : fs::recursive_directory_iterator(Folder)) {
      const std::string Name = Item.path().filename();
      if (!Judged(Name)) {
        // A leftover part still shows as a name.
        if (Name.front() == '.') State[Label + "/" + fs::relative(Item.path(), Folder).string()] = "";
        continue;
      }
      const std::string Held = Digest(Item.path());
      State[Label + "/" + fs::relative(Item.path(), Folder).string()] =
          Held.starts_with("<") ? Held : std::to_string(std::hash<std::string>{}(Held));
    }
  }
  return State;
}

std::string Differences(const TState& Got, const TState& Want) {
  std::string Text;
  for (const auto& [Name, Content] : Got)
    if (!Want.contains(Name)) Text += "  more: " + Name + "\n";
    else if (Want.at(Name) != Content) Text += "  other content: " + Name + "\n";
  for (const auto& [Name, Content] : Want)
    if (!Got.contains(Name)) Text += "  missing: " + Name + "\n";
  return Text;
}

// The names the steps of the server's replacement records in Folder
// touch, relative to it ("zbak/a.bak-1.txt" for a copy in a folder below).
std::set<std::string> NamesOfServerRecords(const fs::path& Folder) {
  std::set<std::string> Names;
  std::error_code Failed;
  for (const auto& Item : fs::directory_iterator(Folder, Failed)) {
    if (!IsSetJournalName(Item.path().filename())) continue;
    std::istringstream Lines(ReadFileBytes(Item.path()));
    std::string Line;
    if (!std::getline(Lines, Line) || Line != kFtpRecordHead) continue;
    while (std::getline(Lines, Line)) {
      std::istringstream Fields(Line);
      std::string Kind, Hex, Name;
      Fields >> Kind;
      while (Fields >> Hex)
        if (Kind != "W" && DecodeSetJournalName(Hex, Name)) Names.insert(Name);
    }
  }
  return Names;
}

// A split set is replaced part by part, and on a server a history moves
// by renames that leave one number free at a time: plain renames cannot
// make either one step. While the record of that replacement lies beside
// the set or the file, the names it moves may hold neither version, and
// the next run (or reader) finishes the replacement.
// The program's key, which proves its journals' names, is read from the
// state folder of XDG_STATE_HOME: the caller names the world's.
bool SetBeingReplaced(const TWorld& W, const std::string& Label) {
  const size_t Cut = Label.find('/');
  const std::vector<std::pair<std::string, std::string>> Places = {
      {"dest", W.Root + "/dest"}, {"server", W.Server}};
  for (const auto& [Place, Folder] : Places) {
    if (Folder.empty() || Label.substr(0, Cut) != Place) continue;
    const fs::path Path = fs::path(Folder) / Label.substr(Cut + 1);
    const std::string Journal = "." + Path.filename().string() + ".";
    std::error_code Failed;
    for (const auto& Item : fs::directory_iterator(Path.parent_path(), Failed)) {
      const std::string Name = Item.path().filename();
      if (Name.starts_with(Journal) && IsSetJournalName(Name)) return true;
    }
    if (Place != "server") continue;
    const fs::path Parent = Path.parent_path();
    if (NamesOfServerRecords(Parent).contains(Path.filename().string()) ||
        NamesOfServerRecords(Parent.parent_path())
            .contains((Parent.filename() / Path.filename()).string()))
      return true;
  }
  return false;
}

// Starts the FTP server whose folder "bu" is W's server; why none can run
// here, or nothing. SendLimit: bytes a second of each download (0: any).
std::string Serve(TWorld& W, std::unique_ptr<zvtest::FtpTestServer>& Server, int SendLimit = 0) {
  if (zvtest::Run("/usr/bin/python3 -c 'import pyftpdlib'").exitCode != 0)
    return "pyftpdlib is missing";
  Server = std::make_unique<zvtest::FtpTestServer>(zvtest::FtpTls::Plain, false, false, SendLimit);
  EXPECT_TRUE(Server->Ok()) << Server->Error();
  W.Ftp = Server.get();
  W.Server = Server->Home() + "/bu";
  fs::create_directories(W.Server);
  return {};
}

std::vector<uint64_t> KillPoints(uint64_t Calls, uint64_t Most = kMaxPointsPerKind) {
  std::vector<uint64_t> Points;
  if (Calls <= Most) {
    for (uint64_t N = 1; N <= Calls; ++N) Points.push_back(N);
    return Points;
  }
  for (uint64_t I = 0; I < Most; ++I) Points.push_back(1 + I * (Calls - 1) / (Most - 1));
  return Points;
}

// ---- The run kinds ----

// The source before the previous backup, and the changes since.
void SourceBefore(const TWorld& W) {
  const std::string S = W.Root + "/src/docs";
  PutFile(S + "/a.txt", "alpha, first version\n", kOldTime);
  PutFile(S + "/big.bin", Noise(150000, 1), kOldTime + 10);
  PutFile(S + "/sub/c.txt", "gamma\n", kOldTime + 20);
  PutFile(S + "/sub/gone.txt", "gone later\n", kOldTime + 30);
  PutFile(S + "/old/x.txt", "a folder removed later\n", kOldTime + 40);
  PutFile(S + "/sub/deeper/d.txt", std::string(3000, 'd'), kOldTime + 50);
}
void SourceChanged(const TWorld& W) {
  const std::string S = W.Root + "/src/docs";
  PutFile(S + "/a.txt", "alpha, second version\n", kOldTime + 1000);
  PutFile(S + "/big.bin", Noise(150000, 2), kOldTime + 1010);
  PutFile(S + "/new.txt", "new\n", kOldTime + 1020);
  fs::remove(S + "/sub/gone.txt");
  fs::remove_all(S + "/old");
}

std::string WriteBackupTask(const TWorld& W, const std::function<void(TBackupTaskData&)>& Adjust) {
  return zvapptest::WriteBackupTask(W.Root + "/task.buj", W.Root + "/src/docs", W.Root + "/dest",
                                    W.Root + "/task.log", Adjust);
}

std::string Backup(const std::string& TaskFile) { return "-force -prompt:quiet " + ShellQuote(TaskFile); }

// A backup run of the changed source over the backup of the earlier one.
std::function<std::string(TWorld&)> BackupKind(std::function<void(TBackupTaskData&)> Adjust) {
  return [Adjust](TWorld& W) {
    SourceBefore(W);
    const std::string Task = WriteBackupTask(W, Adjust);
    std::string Out;
    EXPECT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Out;
    SourceChanged(W);
    return Backup(Task);
  };
}

// A backup run over a backup whose numbered history is full: the source
// changed before each of Runs earlier runs, and changes once more.
std::function<std::string(TWorld&)> HistoryKind(std::function<void(TBackupTaskData&)> Adjust,
                                                int Runs) {
  return [Adjust, Runs](TWorld& W) {
    SourceBefore(W);
    const std::string Task = WriteBackupTask(W, Adjust);
    for (int Run = 0; Run < Runs; ++Run) {
      std::string Out;
      EXPECT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Out;
      const std::string S = W.Root + "/src/docs";
      PutFile(S + "/a.txt", "alpha, version " + std::to_string(Run + 2) + "\n",
              kOldTime + 1000 * (Run + 1));
      PutFile(S + "/big.bin", Noise(150000, 10 + Run), kOldTime + 1000 * (Run + 1) + 10);
    }
    return Backup(Task);
  };
}

// Three numbered copies ("name.bak-1.ext" ... or "all.01.zip" ...), beside
// the file or in a folder of copies.
void NumberedHistory(TBackupTaskData& T, bool InAFolder) {
  T.KeepBak = true;
  T.BakSec.FileSuffix = "bak-#";
  T.BakSec.MaxHist = 3;
  T.BakSec.MinHist = 1;
  T.BakSec.AgeInWeeks = 0;
  if (!InAFolder) return;
  T.BakSec.DirMode = sdSubDir;
  T.BakSec.DirPrefix = "ZBAK";
}

// The same history kept on an FTP server, whose renames cannot link.
std::function<std::string(TWorld&)> FtpHistoryKind(bool InAFolder) {
  return [InAFolder](TWorld& W) {
    return HistoryKind([&W, InAFolder](TBackupTaskData& T) {
      NumberedHistory(T, InAFolder);
      zvapptest::SendToLocalServer(T, W.Ftp->Port(), W.Ftp->User(), W.Ftp->Password(), "bu");
    }, 4)(W);
  };
}

void Sync(TBackupTaskData& T) { T.SyncMode = 1; }
void SecurityCopies(TBackupTaskData& T) {
  T.KeepBak = true;
  T.KeepSync = true;
}
void Zip(TBackupTaskData& T) {
  T.DestMode = 4;
  T.ZipName = "all";
}

// The user's files in the restore's target: one older than its backup, one
// newer, one the backup does not have.
void UserFiles(const TWorld& W) {
  PutFile(W.Root + "/back/a.txt", "the user's older a\n", kOldTime - 1000);
  PutFile(W.Root + "/back/sub/c.txt", "the user's newer c\n", kOldTime + 5000);
  PutFile(W.Root + "/back/mine.txt", "the user's own\n", kOldTime);
  PutFile(W.Root + "/back/only/mine.txt", "the user's own\n", kOldTime);
}

std::function<std::string(TWorld&)> RestoreKind(std::function<void(TRestoreTask&)> Adjust) {
  return [Adjust](TWorld& W) {
    SourceBefore(W);
    std::string Out;
    EXPECT_EQ(RunProgram(W, Backup(WriteBackupTask(W, {})), {}, 0, nullptr, &Out), 0) << Out;
    UserFiles(W);
    TRestoreTask Task;
    ResetRestoreTask(Task);
    Task.Source = W.Root + "/dest/docs";
    Task.DestDir = W.Root + "/back";
    Task.ProtMode = 2;
    Task.TaskLogName = W.Root + "/task.log";
    Adjust(Task);
    const std::string File = W.Root + "/back.rsj";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(File, Task, Message)) << Message;
    return "-restore -force -prompt:quiet " + ShellQuote(File);
  };
}

// Old files in nested folders (some emptied by the cleanup), a new one.
std::function<std::string(TWorld&)> CleanupKind(std::function<void(TCleanupTask&)> Adjust) {
  return [Adjust](TWorld& W) {
    const int64_t Now = time(nullptr);
    const std::string D = W.Root + "/dest";
    PutFile(D + "/old/a.txt", "old a\n", Now - 100 * 86400);
    PutFile(D + "/old/deep/b.txt", "old b\n", Now - 200 * 86400);
    PutFile(D + "/mixed/c.txt", "old c\n", Now - 100 * 86400);
    PutFile(D + "/mixed/new.txt", "new\n", Now - 86400);
    PutFile(D + "/top.txt", "old top\n", Now - 100 * 86400);
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.Directory = D;
    Task.AgeMode = 1;
    Task.TimeCount = 30;
    Task.EmptyDirs = true;
    Task.EmptyRoot = false;
    Task.ProtMode = 2;
    Task.TaskLogName = W.Root + "/task.log";
    Adjust(Task);
    const std::string File = W.Root + "/clean.cuj";
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(File, Task, Message)) << Message;
    return "-clean -force -prompt:quiet " + ShellQuote(File);
  };
}

std::function<void(TBackupTaskData&)> NumberedSplitSets(bool InAFolder) {
  return [InAFolder](TBackupTaskData& T) {
    Zip(T);
    T.MaxZipSize = 65536;
    NumberedHistory(T, InAFolder);
  };
}

const std::vector<TRunKind>& RunKinds() {
  static const std::vector<TRunKind> Kinds = {
      {"PlainCopies", BackupKind({}), {}},
      {"SyncWithSecurityCopiesAndTrash", BackupKind([](TBackupTaskData& T) {
         Sync(T);
         T.KeepBak = true;
         T.UseRecycler = true;
       }), {}},
      {"SyncWithSecurityCopies", BackupKind([](TBackupTaskData& T) {
         Sync(T);
         SecurityCopies(T);
       }), {}, false, true},
      {"Gzip", BackupKind([](TBackupTaskData& T) {
         Sync(T);
         T.Compress = true;
       }), {}},
      {"ZipOfAFixedName", BackupKind(Zip), {}},
      {"ZipSplitSet", BackupKind([](TBackupTaskData& T) {
         Zip(T);
         T.MaxZipSize = 65536;
       }), {}, false, true},
      {"ZipAes", BackupKind([](TBackupTaskData& T) {
         Zip(T);
         T.Encrypt = true;
         T.FixPassword = true;
         T.CryptPwd = kPassword;
       }), {}},
      {"RestoreAlways", RestoreKind([](TRestoreTask& T) { T.Overwrite = kOverwriteAll; }), {}},
      {"RestoreOnlyOlder", RestoreKind([](TRestoreTask& T) { T.Overwrite = kOverwriteOlder; }), {}},
      {"RestoreNever", RestoreKind([](TRestoreTask& T) { T.Overwrite = kOverwriteNone; }), {}},
      {"RestoreSynchronising", RestoreKind([](TRestoreTask& T) {
         T.Overwrite = kOverwriteAll;
         T.SyncMode = true;
       }), {}},
      {"CleanupByAge", CleanupKind([](TCleanupTask&) {}), {}},
      {"CleanupToTheTrash", CleanupKind([](TCleanupTask& T) { T.UseRecycler = true; }), {}},
      {"NumberedSecurityCopies", HistoryKind([](TBackupTaskData& T) {
         NumberedHistory(T, false);
       }, 4), {}, false, true},
      {"NumberedSecurityCopiesInAFolder", HistoryKind([](TBackupTaskData& T) {
         NumberedHistory(T, true);
       }, 4), {}},
      {"NumberedZips", HistoryKind([](TBackupTaskData& T) {
         Zip(T);
         NumberedHistory(T, false);
       }, 4), {}},
      {"NumberedZipsInAFolder", HistoryKind([](TBackupTaskData& T) {
         Zip(T);
         NumberedHistory(T, true);
       }, 4), {}},
      {"NumberedZipSplitSets", HistoryKind(NumberedSplitSets(false), 4), {}},
      {"NumberedZipSplitSetsInAFolder", HistoryKind(NumberedSplitSets(true), 4), {}},
      {"NumberedZipSplitSetsKilledTwice", HistoryKind(NumberedSplitSets(false), 4), {}, false,
       true, true},
      {"NumberedZipSplitSetsInAFolderKilledTwice", HistoryKind(NumberedSplitSets(true), 4), {},
       false, true, true},
      {"FtpNumberedSecurityCopies", FtpHistoryKind(false), {}, true},
      {"FtpNumberedSecurityCopiesInAFolder", FtpHistoryKind(true), {}, true},
      {"FtpSynchronisation", [](TWorld& W) {
         SourceBefore(W);
         const std::string Task = WriteBackupTask(W, [&](TBackupTaskData& T) {
           Sync(T);
           zvapptest::SendToLocalServer(T, W.Ftp->Port(), W.Ftp->User(), W.Ftp->Password(), "bu");
         });
         std::string Out;
         EXPECT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Out;
         SourceChanged(W);
         return Backup(Task);
       }, {}, true},
  };
  return Kinds;
}

void PrintTo(const TRunKind& Kind, std::ostream* Out) { *Out << Kind.Name; }

// Whether worlds can be bound to another folder for a run (a mount
// namespace of its own takes root); otherwise the points run one by one.
bool CanBindWorlds() {
  static const bool Can = zvtest::IsRoot() &&
                          zvtest::Run("unshare -m --propagation private true").exitCode == 0;
  return Can;
}

// Kill points side by side: each world copied from the start of the run
// kind, most of a run's time is spent waiting on the disk and on new
// processes.
size_t LaneCount() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
}

// One kill point: its call kind and number, and what it found.
struct TKillPoint {
  size_t Kind = 0;
  uint64_t At = 0;
  bool Killed = false;
  int SecondKills = 0;
  std::vector<std::string> Problems;
};

class KillEveryStepTest : public ::testing::TestWithParam<TRunKind> {};

TEST_P(KillEveryStepTest, EveryNameStaysWholeAndACleanRerunEndsAsACleanRun) {
  const TRunKind& Kind = GetParam();
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (!zvtest::HaveTool("7z")) GTEST_SKIP() << "7z is missing";
  zvtest::TempDir Dir;
  TWorld W;
  W.Root = Dir / "run";
  std::unique_ptr<zvtest::FtpTestServer> Server;
  if (Kind.NeedsFtp) {
    if (const std::string Why = Serve(W, Server); !Why.empty()) GTEST_SKIP() << Why;
    ASSERT_FALSE(HasFailure());
  }
  // A server's folder is one for all points: those kinds take them in turn.
  // Every run of the others sees its world bound to the first world's path,
  // the first world's runs too, so that all see the same mounts.
  const bool Lanes = !Kind.NeedsFtp && CanBindWorlds();
  if (Lanes) W.Seen = W.Root;
  fs::create_directories(W.Root + "/home");
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", W.Root + "/home/.state"};
  const std::string Args = Kind.Prepare(W);
  ASSERT_FALSE(HasFailure());

  // The start of every run is a copy of this one, times and all.
  const std::string Start = Dir / "start", ServerStart = Dir / "server-start";
  ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(W.Root) + " " + ShellQuote(Start)).exitCode, 0);
  if (!W.Server.empty()) {
    ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(W.Server) + " " + ShellQuote(ServerStart)).exitCode, 0);
  }
  const TState Before = Observe(W);

  std::vector<uint64_t> Calls;
  std::string Out;
  const int CleanCode = RunProgram(W, Args, {}, 0, &Calls, &Out);
  ASSERT_NE(CleanCode, -1) << Out;
  ASSERT_LT(CleanCode, 128) << Out;
  const TState After = Observe(W);
  ASSERT_NE(Before, After) << "the run changes nothing: no check\n" << Out;
  // A kill after the run's work but before it recorded it (a numbered
  // history moved on, its task file not yet written) makes the rerun a
  // second run: what two clean runs leave is as good.
  ASSERT_EQ(RunProgram(W, Args, {}, 0, nullptr, &Out), CleanCode) << Out;
  const TState AfterTwo = Observe(W);
  const auto UnlikeCleanRuns = [&](const TState& Got) {
    const std::string Diff = Differences(Got, After);
    return Diff.empty() || Differences(Got, AfterTwo).empty() ? std::string() : Diff;
  };

  std::vector<TKillPoint> Points;
  for (size_t K = 0; K < kCallKinds.size(); ++K) {
    if (Kind.RecoveryOnly && K != 0 && K != 4) continue;
    for (const uint64_t At : KillPoints(Calls[K], Kind.RecoveryOnly ? kRecoveryPoints : kMaxPointsPerKind)) {
      Points.emplace_back();
      Points.back().Kind = K;
      Points.back().At = At;
    }
  }
  // A copy of Source as the world Lane; false (a problem noted) when it failed.
  const auto CopyWorld = [](const std::string& Source, const TWorld& Lane, TKillPoint& Point) {
    fs::remove_all(Lane.Root);
    if (zvtest::Run("cp -a " + ShellQuote(Source) + " " + ShellQuote(Lane.Root)).exitCode == 0) return true;
    Point.Problems.push_back("the world could not be copied to " + Lane.Root);
    return false;
  };
  const auto Check = [&](const TWorld& Lane, TKillPoint& P) {
    const std::string Point = "killed before " + kCallKinds[P.Kind] + " " + std::to_string(P.At) + " of " +
                              std::to_string(Calls[P.Kind]);
    if (!CopyWorld(Start, Lane, P)) return;
    if (!Lane.Server.empty()) {
      fs::remove_all(Lane.Server);
      if (zvtest::Run("cp -a " + ShellQuote(ServerStart) + " " + ShellQuote(Lane.Server)).exitCode != 0) {
        P.Problems.push_back("the server's folder could not be copied back");
        return;
      }
    }
    if (RunProgram(Lane, Args, kCallKinds[P.Kind], P.At) != 128 + SIGKILL) return;  // fewer such calls
    P.Killed = true;
    const TState Now = Observe(Lane);
    for (const auto& [Name, Old] : Before) {
      const auto Is = Now.find(Name);
      const auto New = After.find(Name);
      if (SetBeingReplaced(Lane, Name)) continue;
      if (Is == Now.end()) {
        if (New != After.end()) P.Problems.push_back(Point + ": " + Name + " is missing");
      } else if (Is->second != Old && (New == After.end() || Is->second != New->second)) {
        P.Problems.push_back(Point + ": " + Name + " holds neither its old nor its new version");
      }
    }
    if (Kind.KillRecovery) {
      // The recovery itself killed amid its renames and its links: the
      // next clean run still ends as a clean run.
      const std::string Killed = (fs::path(Lane.Root).parent_path() / "killed").string();
      fs::remove_all(Killed);
      if (zvtest::Run("cp -a " + ShellQuote(Lane.Root) + " " + ShellQuote(Killed)).exitCode != 0) {
        P.Problems.push_back(Point + ": the killed world could not be copied");
        return;
      }
      std::vector<uint64_t> Recovery;
      RunProgram(Lane, Args, {}, 0, &Recovery);
      for (const size_t K2 : {size_t{0}, size_t{4}}) {
        if (Recovery[K2] == 0) continue;
        const uint64_t At2 = (Recovery[K2] + 1) / 2;
        if (!CopyWorld(Killed, Lane, P)) return;
        if (RunProgram(Lane, Args, kCallKinds[K2], At2) != 128 + SIGKILL) continue;
        ++P.SecondKills;
        const std::string Second = Point + ", then before " + kCallKinds[K2] + " " +
                                   std::to_string(At2) + " of the recovery";
        std::string Rerun;
        const int Again = RunProgram(Lane, Args, {}, 0, nullptr, &Rerun);
        if (Again != CleanCode)
          P.Problems.push_back(Second + ": the rerun ends with " + std::to_string(Again) + "\n" + Rerun);
        const std::string Diff = UnlikeCleanRuns(Observe(Lane));
        if (!Diff.empty()) P.Problems.push_back(Second + ": after a rerun, unlike a clean run:\n" + Diff);
      }
      if (!CopyWorld(Killed, Lane, P)) return;
    }
    std::string Rerun;
    const int Again = RunProgram(Lane, Args, {}, 0, nullptr, &Rerun);
    if (Again != CleanCode)
      P.Problems.push_back(Point + ": the rerun ends with " + std::to_string(Again) + ", a clean run with " +
                           std::to_string(CleanCode) + "\n" + Rerun);
    const std::string Diff = UnlikeCleanRuns(Observe(Lane));
    if (!Diff.empty()) P.Problems.push_back(Point + ": after a rerun, unlike a clean run:\n" + Diff);
  };
  std::atomic<size_t> Next{0};
  const auto Work = [&](TWorld Lane) {
    for (size_t I = Next++; I < Points.size(); I = Next++) Check(Lane, Points[I]);
  };
  if (!Lanes) {
    // The points run in the first world itself, one after the other.
    Work(W);
  } else {
    std::vector<std::thread> Threads;
    for (size_t L = 0; L < std::min(LaneCount(), Points.size()); ++L) {
      TWorld Lane = W;
      Lane.Root = Dir / ("lane" + std::to_string(L) + "/run");
      fs::create_directories(fs::path(Lane.Root).parent_path());
      Threads.emplace_back(Work, Lane);
    }
    for (std::thread& Thread : Threads) Thread.join();
  }

  std::vector<std::string> Problems;
  int Killed = 0, SecondKills = 0;
  for (const TKillPoint& P : Points) {
    Killed += P.Killed ? 1 : 0;
    SecondKills += P.SecondKills;
    Problems.insert(Problems.end(), P.Problems.begin(), P.Problems.end());
  }
  EXPECT_GT(Killed, 0) << "no kill point";
  if (Kind.KillRecovery) {
    EXPECT_GT(SecondKills, 0) << "no recovery was killed";
  }
  if (!Kind.KnownBroken.empty()) {
    if (Problems.empty()) ADD_FAILURE() << "passes now: clear its KnownBroken mark";
    else GTEST_SKIP() << "known broken: " << Kind.KnownBroken << " (" << Problems.size()
                      << " faults, first: " << Problems.front() << ")";
  }
  for (const std::string& Problem : Problems) ADD_FAILURE() << Problem;
}

// Every file below Folder with its bytes.
TState Files(const std::string& Folder) {
  TState Found;
  if (!fs::exists(Folder)) return Found;
  for (const auto& Item : fs::recursive_directory_iterator(Folder))
    if (Item.is_regular_file())
      Found[fs::relative(Item.path(), Folder).string()] = ReadFileBytes(Item.path());
  return Found;
}

// What a restore brought back: every file with its bytes; a split set,
// restored as the files a server holds, by what its .zip opens to.
TState Restored(const std::string& Folder, bool SetAsFiles) {
  TState Found = Files(Folder);
  if (!SetAsFiles) return Found;
  TState Judged;
  for (const auto& [Name, Bytes] : Found)
    if (::Judged(fs::path(Name).filename())) Judged[Name] = Digest(fs::path(Folder) / Name);
  return Judged;
}

// A split backup of the source (in a folder or on a server), its changes
// since, and a restore task of that backup into W.Root/back: the world of a
// restore after a killed backup. Start keeps a copy of it to begin each
// point from.
struct TSplitRestore {
  zvtest::TempDir Dir;
  TWorld W;
  bool OnServer = false;
  std::unique_ptr<zvtest::FtpTestServer> Server;
  std::string Task, RestoreArgs;
  std::string Start = Dir / "start", ServerStart = Dir / "server-start";
  std::string SetName = "all";  // of the archive, without ".zip"

  // Why it cannot be made here, or nothing. SendLimit: as Serve's. Aes:
  // the set encrypted, with a password the restore knows.
  std::string Prepare(bool AtServer = false, int SendLimit = 0, bool Aes = false) {
    OnServer = AtServer;
    W.Root = Dir / "run";
    if (OnServer) {
      if (std::string Why = Serve(W, Server, SendLimit); !Why.empty()) return Why;
      if (::testing::Test::HasFailure()) return "the server did not start";
    }
    fs::create_directories(W.Root + "/home");
    SourceBefore(W);
    Task = WriteBackupTask(W, [&](TBackupTaskData& T) {
      Zip(T);
      T.ZipName = SetName;
      T.MaxZipSize = 65536;
      if (Aes) {
        T.Encrypt = true;
        T.FixPassword = true;
        T.CryptPwd = kPassword;
      }
      if (OnServer)
        zvapptest::SendToLocalServer(T, W.Ftp->Port(), W.Ftp->User(), W.Ftp->Password(), "bu");
    });
    std::string Out;
    EXPECT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Out;
    SourceChanged(W);
    TRestoreTask Restore;
    ResetRestoreTask(Restore);
    if (OnServer) {
      Restore.RsFtp = true;
      Restore.UnCompress = 0;
      Restore.FtpPar.Host = "127.0.0.1";
      Restore.FtpPar.Port = W.Ftp->Port();
      Restore.FtpPar.Username = W.Ftp->User();
      Restore.FtpPar.Password = W.Ftp->Password();
      Restore.FtpPar.Directory = "bu";
      Restore.FtpPar.ConnTimeout = 5000;
      Restore.FtpPar.ResponseTimeOut = 5000;
    } else {
      Restore.Source = W.Root + "/dest/" + SetName + ".zip";
      Restore.RestMode = kRestZipFile;
    }
    Restore.DestDir = W.Root + "/back";
    if (Aes) Restore.DefPwd = kPassword;
    Restore.Overwrite = kOverwriteAll;
    Restore.ProtMode = 2;
    Restore.TaskLogName = W.Root + "/restore.log";
    const std::string RestoreFile = W.Root + "/back.rsj";
    std::string Message;
    EXPECT_TRUE(WriteRestoreTaskFile(RestoreFile, Restore, Message)) << Message;
    RestoreArgs = "-restore -force -prompt:quiet " + ShellQuote(RestoreFile);
    EXPECT_EQ(zvtest::Run("cp -a " + ShellQuote(W.Root) + " " + ShellQuote(Start)).exitCode, 0);
    if (OnServer) {
      EXPECT_EQ(zvtest::Run("cp -a " + ShellQuote(W.Server) + " " + ShellQuote(ServerStart)).exitCode, 0);
    }
    return {};
  }
  void Reset() {
    fs::remove_all(W.Root);
    ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(Start) + " " + ShellQuote(W.Root)).exitCode, 0);
    if (!OnServer) return;
    fs::remove_all(W.Server);
    ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(ServerStart) + " " + ShellQuote(W.Server)).exitCode, 0);
  }
  // A restore into an empty target: its exit code, and what it restored.
  int Restore(TState& Got, std::string& Log) {
    fs::remove_all(W.Root + "/back");
    fs::remove(W.Root + "/restore.log");
    const int Code = RunProgram(W, RestoreArgs, {}, 0, nullptr, &Log);
    Log += ReadFileBytes(W.Root + "/restore.log");
    Got = Restored(W.Root + "/back", OnServer);
    return Code;
  }
};

// The restores of S's backup as it was prepared (Old) and after the
// backup ran once more (New, counting its calls into Calls).
void BothBackups(TSplitRestore& S, TState& Old, TState& New, std::vector<uint64_t>* Calls = nullptr) {
  std::string Log;
  ASSERT_EQ(S.Restore(Old, Log), 0) << Log;
  ASSERT_EQ(RunProgram(S.W, Backup(S.Task), {}, 0, Calls), 0);
  ASSERT_EQ(S.Restore(New, Log), 0) << Log;
  ASSERT_NE(Old, New);
}

// A split set killed between two of its part renames (or any other step)
// and restored at once, before any backup ran again: the restore finishes
// the set first and restores the whole old or the whole new backup. On a
// server the set is restored as the files it is made of, and the kills
// fall on the network writes of the run's end, where its parts are put in
// place.
void RestoreRightAfterAKill(bool OnServer) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (OnServer && !zvtest::HaveTool("7z")) GTEST_SKIP() << "7z is missing";
  TSplitRestore S;
  if (const std::string Why = S.Prepare(OnServer); !Why.empty()) GTEST_SKIP() << Why;
  if (::testing::Test::HasFailure()) return;
  const auto RestoreNow = [&](const std::string& Point) {
    TState Got;
    std::string Log;
    EXPECT_EQ(S.Restore(Got, Log), 0) << Point << "\n" << Log;
    return Got;
  };
  const TState Old = RestoreNow("the old backup");
  std::vector<uint64_t> Calls;
  ASSERT_EQ(RunProgram(S.W, Backup(S.Task), {}, 0, &Calls), 0);
  const TState New = RestoreNow("the new backup");
  ASSERT_NE(Old, New);
  ASSERT_FALSE(Old.empty());

  int Points = 0;
  const auto KillAt = [&](size_t K, uint64_t At) {
    S.Reset();
    if (::testing::Test::HasFatalFailure()) return;
    if (RunProgram(S.W, Backup(S.Task), kCallKinds[K], At) != 128 + SIGKILL) return;
    ++Points;
    const std::string Point =
        "killed before " + kCallKinds[K] + " " + std::to_string(At) + " of " + std::to_string(Calls[K]);
    const TState Got = RestoreNow(Point);
    EXPECT_TRUE(Got == Old || Got == New) << Point << ": the restore holds neither backup whole";
  };
  if (OnServer) {
    // Every network write of the run's end: the parts' renames, the
    // record around them, the deletion of the former set's last part.
    constexpr uint64_t kEnd = 24;
    const uint64_t Count = Calls[5];
    for (uint64_t At = Count > kEnd ? Count - kEnd : 1; At <= Count && !::testing::Test::HasFatalFailure(); ++At)
      KillAt(5, At);
  } else {
    for (const size_t K : {size_t{0}, size_t{3}, size_t{4}}) {
      // Every rename (the parts' among them), sampled links and flushes.
      const uint64_t Count = Calls[K];
      for (uint64_t At = 1; At <= Count && !::testing::Test::HasFatalFailure();
           At += K == 0 ? 1 : std::max<uint64_t>(1, Count / 4))
        KillAt(K, At);
    }
  }
  EXPECT_GT(Points, 0);
}

TEST(KillEveryStep, ARestoreRightAfterAKillRestoresOneWholeBackup) { RestoreRightAfterAKill(false); }

TEST(KillEveryStep, ARestoreFromTheServerRightAfterAKillRestoresOneWholeSet) {
  RestoreRightAfterAKill(true);
}

// The writer line of a replacement record that this very process holds:
// a backup at work that no wait outlasts.
std::string LivingWriter() {
  const std::string Stat = ReadFileBytes("/proc/self/stat");
  std::istringstream Fields(Stat.substr(Stat.rfind(')') + 1));
  std::string Field;
  for (int Index = 3; Index <= 22; ++Index) Fields >> Field;
  return "W " + Trim(ReadFileBytes("/proc/sys/kernel/random/boot_id")) + " " +
         std::to_string(getpid()) + " " + Field;
}

// The name of a replacement record of the set Leaf, proven with the key of
// the account the program runs under in W.
std::string RecordNameIn(const TWorld& W, const std::string& Leaf) {
  const char* Was = getenv("XDG_STATE_HOME");
  const std::string Before = Was ? Was : "";
  setenv("XDG_STATE_HOME", (W.Root + "/home/.state").c_str(), 1);
  const std::string Name = SetJournalName(Leaf, TempUniqueValue());
  if (Was) setenv("XDG_STATE_HOME", Before.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  return Name;
}

// A backup that replaces the split set on the server while a restore
// downloads its parts, slowly, or holds the set longer than a restore
// waits: the restore ends with the parts of one backup, or as an error
// that names the set, never as success over parts of both.
TEST(KillEveryStep, ARestoreFromTheServerAmidALivingReplacementEndsWithOneSet) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (!zvtest::HaveTool("7z")) GTEST_SKIP() << "7z is missing";
  TSplitRestore S;
  // The set's parts take seconds to download, the backup a moment.
  if (const std::string Why = S.Prepare(true, 16000); !Why.empty()) GTEST_SKIP() << Why;
  if (::testing::Test::HasFailure()) return;
  // Each backup's set as the server holds it, judged as a restore's.
  const TState Old = Restored(S.W.Server, true);
  ASSERT_EQ(RunProgram(S.W, Backup(S.Task)), 0);
  const TState New = Restored(S.W.Server, true);
  ASSERT_NE(Old, New);
  ASSERT_TRUE(Old.count("all.zip") && New.count("all.zip"));

  const struct {
    const char* Name;
    bool Replaced;  // else held: a living run's record beside the set
    bool Grown;     // the new set has parts the old one had not
  } Cases[] = {{"a backup replaces the set", true, false},
               {"a backup replaces the set with a larger one", true, true},
               {"a backup holds the set", false, false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    S.Reset();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The listings tell the two backups' parts apart by their times.
    sleep(1);
    // Made before the reader starts: the environment is the process's.
    const std::string Record = RecordNameIn(S.W, "all.zip");
    TState Got;
    std::string Log;
    int Code = -1;
    std::thread Reader([&] { Code = S.Restore(Got, Log); });
    // Into the downloads: a part is on its way, the last not yet.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < Deadline &&
           !(fs::exists(S.W.Root + "/back") && !fs::is_empty(S.W.Root + "/back")))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string Out;
    int Wrote = 0;
    if (Case.Replaced) {
      if (Case.Grown) PutFile(S.W.Root + "/src/docs/more.bin", Noise(200000, 3), kOldTime + 1030);
      Wrote = RunProgram(S.W, Backup(S.Task), {}, 0, nullptr, &Out);
    } else {
      WriteFileBytes(S.W.Server + "/" + Record,
                     std::string(kFtpRecordHead) + "\n" + LivingWriter() + "\n" +
                         SetJournalLine('M', "all.z01", "all.z02") + kSetJournalEnd + "\n");
    }
    const bool Finished = fs::exists(S.W.Root + "/back/all.zip");
    Reader.join();
    ASSERT_EQ(Wrote, 0) << Out;
    ASSERT_FALSE(Finished) << "the restore ended first: nothing was tested";
    EXPECT_LT(Code, 128) << "the restore died of a signal\n" << Log;
    if (Code == 0)
      EXPECT_EQ(Got, Case.Replaced ? Restored(S.W.Server, true) : Old)
          << "a restore that reports success holds no one set\n" << Log;
    else
      EXPECT_NE(Log.find("bu/all.*"), std::string::npos) << "the error names no set\n" << Log;
    if (!Case.Replaced) {
      EXPECT_NE(Code, 0) << "a set still held was restored as whole\n" << Log;
    }
  }
}

// A run of the program in the background, held (stopped) where the
// preloaded counter is told to hold it, and let go by the test.
class THeldRun {
public:
  // Env: what tells the counter where to hold the run (none: it runs
  // through). Each run counts in a file of its own.
  THeldRun(const TWorld& W, const std::string& Args, const std::string& Name,
           const std::string& Env) {
    const std::string& Counts = FCounts = W.Root + "/../" + Name + ".counts";
    FPidFile = W.Root + "/../" + Name + ".pid";
    fs::remove(FPidFile);
    // Room for the openings of a file too.
    WriteFileBytes(Counts, std::string((kCallKinds.size() + 1) * 8, '\0'));
    const std::string Command =
        "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + ShellQuote(ZV_KILL_COUNTER) +
        " ZV_KILL_COUNTS=" + ShellQuote(Counts) + " ZV_KILL_STOP=" + ShellQuote(FPidFile) + " " +
        Env + " " + zvapptest::ZembraCommand(W.Root, ZV_BIN_DIR "/zembra", W.Root + "/home/zv.ini") +
        " " + Args;
    FThread = std::thread([this, Command] {
      const zvtest::CommandResult R = zvtest::Run(Command + " 2>&1");
      FOut = R.out;
      FCode = R.exitCode;
      FDone = true;
    });
  }
  ~THeldRun() {
    Go();
    if (FThread.joinable()) FThread.join();
  }
  // Waits until the run is held (true) or has ended (false).
  bool Held() {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FDone && std::chrono::steady_clock::now() < Deadline) {
      if (const int Pid = atoi(ReadFileBytes(FPidFile).c_str()); Pid > 0) {
        const std::string Stat = ReadFileBytes("/proc/" + std::to_string(Pid) + "/stat");
        const size_t Close = Stat.rfind(')');
        if (Close != std::string::npos && Stat.size() > Close + 2 && Stat[Close + 2] == 'T')
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Ended() const { return FDone; }
  // Openings of the file the run was told to count, once it ended.
  uint64_t Opens() const {
    const std::string Bytes = ReadFileBytes(FCounts);
    uint64_t Count = 0;
    for (size_t I = Bytes.size() >= 8 ? Bytes.size() - 8 : 0; I < Bytes.size(); ++I)
      Count |= static_cast<uint64_t>(static_cast<unsigned char>(Bytes[I])) << (8 * (I % 8));
    return Count;
  }
  // Lets the run go on, wherever it was held.
  void Go() {
    const int Pid = atoi(ReadFileBytes(FPidFile).c_str());
    if (Pid > 0 && !FDone) kill(Pid, SIGCONT);
  }
  int Wait(std::string& Out) {
    // A run that reaches its hold only after it was let go (a busy
    // machine) is let go again there.
    while (!FDone) {
      Go();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (FThread.joinable()) FThread.join();
    Out = FOut;
    return FCode;
  }

private:
  std::string FCounts, FPidFile;
  std::thread FThread;
  std::atomic<bool> FDone{false};
  std::string FOut;
  int FCode = -1;
};

// The files of State written below Folder, as a restore made them.
void WriteState(const std::string& Folder, const TState& State) {
  fs::remove_all(Folder);
  for (const auto& [Name, Bytes] : State) {
    fs::create_directories(fs::path(Folder + "/" + Name).parent_path());
    WriteFileBytes(Folder + "/" + Name, Bytes);
  }
}

// A backup that replaces a split set (plain or encrypted) while a restore
// or a verify reads it: held while it writes its new parts, before it
// touches a name of the set, the reader lists the former set; held again by
// the test just before it would open the archive by name once more, the
// reader waits while the backup puts the new set in place. Or held with its
// record of the replacement written, the reader starts and waits for it.
// Either way the reader ends well with one whole backup: the one it listed,
// or the one it waited for (a verify is given that one to compare with).
void ReaderAmidALivingReplacement(bool Aes, bool Verify) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  TSplitRestore S;
  if (const std::string Why = S.Prepare(false, 0, Aes); !Why.empty()) GTEST_SKIP() << Why;
  if (::testing::Test::HasFailure()) return;
  TState Old, New;
  BothBackups(S, Old, New);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string LogFile = S.W.Root + (Verify ? "/verify.log" : "/restore.log");
  // A verify of the set with the backup Reference as the folder it
  // compares with; else the restore.
  const auto ReaderArgs = [&](const TState& Reference) {
    if (!Verify) return S.RestoreArgs;
    WriteState(S.Dir / "reference", Reference);
    TVerifyTask Task;
    ResetVerifyTask(Task);
    Task.Source = S.W.Root + "/dest/all.zip";
    Task.VerifyMode = kVerifyZipFile;
    Task.Origin = false;
    Task.DestDir = S.Dir / "reference";
    if (Aes) Task.DefPwd = kPassword;
    Task.ProtMode = 2;
    Task.TaskLogName = LogFile;
    const std::string File = S.Dir / "check.vfj";
    std::string Message;
    EXPECT_TRUE(WriteVerifyTaskFile(File, Task, Message)) << Message;
    return "-verify -force -prompt:quiet " + ShellQuote(File);
  };
  // The reader opens the set by its name so often: it is held before the
  // last time, the nearest to its reading of the files.
  uint64_t Opens = 0;
  {
    fs::remove_all(S.W.Root + "/back");
    THeldRun Counted(S.W, ReaderArgs(New), "reader", "ZV_STOP_OPEN=all.zip");
    std::string Out;
    ASSERT_EQ(Counted.Wait(Out), 0) << Out << ReadFileBytes(LogFile);
    Opens = Counted.Opens();
    ASSERT_GT(Opens, 0u);
  }

  const struct {
    const char* Name;
    const char* HoldWriter;  // the counter's kind and number of the call
    uint64_t At;
    bool RecordWritten;  // where the writer is held
  } Cases[] = {{"held before its record, at its second rename", "rename", 2, false},
               {"held with its record written, at its first link", "link", 1, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    S.Reset();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fs::remove_all(S.W.Root + "/back");
    fs::remove(LogFile);
    // Held at the record, the reader reads the set it waited for; else
    // either set, whole.
    const std::string Args = ReaderArgs(Case.RecordWritten ? New : Old);
    THeldRun Writer(S.W, Backup(S.Task), "writer",
                    std::string("ZV_KILL_KIND=") + Case.HoldWriter + " ZV_KILL_AT=" +
                        std::to_string(Case.At));
    ASSERT_TRUE(Writer.Held()) << "the backup was not held";
    {
      const zvtest::ScopedEnv State{"XDG_STATE_HOME", S.W.Root + "/home/.state"};
      ASSERT_EQ(SetBeingReplaced(S.W, "dest/all.zip"), Case.RecordWritten);
    }
    THeldRun Reader(S.W, Args, "reader",
                    "ZV_STOP_OPEN=all.zip ZV_STOP_OPEN_AT=" + std::to_string(Opens));
    if (Case.RecordWritten) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_FALSE(Reader.Ended()) << "the reader did not wait for the living backup";
    } else {
      ASSERT_TRUE(Reader.Held()) << "the reader was not held";
    }
    std::string Out;
    ASSERT_EQ(Writer.Wait(Out), 0) << Out;
    const int Code = Reader.Wait(Out);
    const std::string Log = ReadFileBytes(LogFile);
    Out += Log;
    if (Verify && !Case.RecordWritten && Code != 0) {
      // Compared with the former backup, it read the new one: then every
      // file the two backups hold differently is named, and none other.
      std::set<std::string> Named;
      std::istringstream Lines(Log);
      for (std::string Line; std::getline(Lines, Line);)
        if (Line.find("*** Error") != std::string::npos || Line.find("not found: ") != std::string::npos)
          for (const TState* State : {&Old, &New})
            for (const auto& [Name, Bytes] : *State)
              if (const size_t At = Line.find(Name);
                  At != std::string::npos &&
                  (At + Name.size() == Line.size() || strchr("\" )\r", Line[At + Name.size()])))
                Named.insert(Name);
      std::set<std::string> Changed;
      for (const TState* State : {&Old, &New})
        for (const auto& [Name, Bytes] : *State) {
          const auto InOld = Old.find(Name), InNew = New.find(Name);
          if (InOld == Old.end() || InNew == New.end() || InOld->second != InNew->second)
            Changed.insert(Name);
        }
      EXPECT_EQ(Named, Changed) << "the verify read neither backup whole\n" << Out;
      EXPECT_EQ(Code, 4) << Out;
      continue;
    }
    EXPECT_EQ(Code, 0) << Out;
    if (Verify) continue;
    const TState Got = Restored(S.W.Root + "/back", false);
    // Held before its listing, the restore lists and reads the new set;
    // after it, the set it listed.
    EXPECT_TRUE(Got == Old || Got == New) << "the restore holds no one backup whole:\n"
                                          << Differences(Got, Old) << Out;
    if (Case.RecordWritten) {
      EXPECT_TRUE(Got == New) << "the restore did not wait for the new set";
    }
  }
}

TEST(KillEveryStep, ARestoreAmidALivingReplacementReadsOneSet) {
  ReaderAmidALivingReplacement(false, false);
}

TEST(KillEveryStep, ARestoreAmidALivingReplacementReadsOneEncryptedSet) {
  ReaderAmidALivingReplacement(true, false);
}

TEST(KillEveryStep, AVerifyAmidALivingReplacementReadsOneSet) {
  ReaderAmidALivingReplacement(false, true);
}

TEST(KillEveryStep, AVerifyAmidALivingReplacementReadsOneEncryptedSet) {
  ReaderAmidALivingReplacement(true, true);
}

// A cleanup beside a backup that puts a new split set in place, the backup
// held at each of its renames, unlinks and links in turn (on a server, at
// each network write of its run's end): whatever kind the cleanup is (by
// type, naming every form the set's names take; synchronising with a
// folder that has none of them; deleting the set's folder as a root
// folder), it judges the set whole by its living record and takes no name
// of it, the new parts already in place and the former ones kept aside
// included. The backup, let go, ends well, and its set restores as the new
// backup, whole.
void CleanupBesideALivingReplacement(bool OnServer) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (OnServer && !zvtest::HaveTool("7z")) GTEST_SKIP() << "7z is missing";
  TSplitRestore S;
  if (const std::string Why = S.Prepare(OnServer); !Why.empty()) GTEST_SKIP() << Why;
  if (::testing::Test::HasFailure()) return;
  TState Old, New;
  std::vector<uint64_t> Calls;
  BothBackups(S, Old, New, &Calls);
  if (::testing::Test::HasFatalFailure()) return;
  // Outside the world that each point starts from again.
  const std::string Source = S.Dir / "other-source";
  PutFile(Source + "/unrelated.txt", "not in the backup\n", kOldTime);
  const std::string SetFolder = OnServer ? S.W.Server : S.W.Root + "/dest";
  // Where: the set's folder, or with a root folder cleanup the folder
  // above it.
  const auto CleanupArgs = [&](const char* Name, bool Above,
                               const std::function<void(TCleanupTask&)>& Adjust) {
    TCleanupTask Task;
    ResetCleanupTask(Task);
    Task.Directory = Above ? S.W.Root : SetFolder;
    if (OnServer) {
      Task.CuFtp = true;
      Task.Directory.clear();
      Task.FtpPar.Host = "127.0.0.1";
      Task.FtpPar.Port = S.W.Ftp->Port();
      Task.FtpPar.Username = S.W.Ftp->User();
      Task.FtpPar.Password = S.W.Ftp->Password();
      Task.FtpPar.Directory = Above ? "/" : "/bu";
      Task.FtpPar.ConnTimeout = 10000;
      Task.FtpPar.ResponseTimeOut = 10000;
    }
    Task.AgeMode = kCleanAgeAll;
    Task.EmptyDirs = false;
    Task.ProtMode = 2;
    Task.TaskLogName = S.Dir / (std::string(Name) + ".log");
    Adjust(Task);
    const std::string File = S.Dir / (std::string(Name) + ".cuj");
    std::string Message;
    EXPECT_TRUE(WriteCleanupTaskFile(File, Task, Message)) << Message;
    return "-clean -force -prompt:quiet " + ShellQuote(File);
  };
  const std::string SetFolderName = fs::path(SetFolder).filename().string();
  const std::vector<std::string> Cleanups = {
      CleanupArgs("by-type", false,
                  [](TCleanupTask& T) {
                    T.TypesMode = kTypesOnly;
                    T.TypeList = "zip,z01,z02,z03,z04,z05,z06,z07,z08,z09,tmp,set";
                  }),
      CleanupArgs("synchronising", false,
                  [&](TCleanupTask& T) {
                    T.Sync = kSyncDir;
                    T.SyncDir = Source;
                  }),
      CleanupArgs("root-folder", true, [&](TCleanupTask& T) {
        T.Subject = kSubjectRootDirs;
        T.EmptyRoot = true;
        T.FilterMode = fmInclude;
        T.Filter = SetFolderName;
      })};

  // Locally every rename, unlink and link; on a server every network
  // write of the run's end, where its parts are put in place.
  std::vector<std::pair<size_t, uint64_t>> Holds;
  if (OnServer) {
    constexpr uint64_t kEnd = 24;
    for (uint64_t At = Calls[5] > kEnd ? Calls[5] - kEnd : 1; At <= Calls[5]; ++At)
      Holds.emplace_back(5, At);
  } else {
    for (const size_t K : {size_t{0}, size_t{1}, size_t{4}})
      for (uint64_t At = 1; At <= Calls[K]; ++At) Holds.emplace_back(K, At);
  }
  int Points = 0;
  for (const auto& [K, At] : Holds) {
    if (::testing::Test::HasFatalFailure()) return;
    const std::string Point = "held before " + kCallKinds[K] + " " + std::to_string(At);
    SCOPED_TRACE(Point);
    S.Reset();
    if (::testing::Test::HasFatalFailure()) return;
    THeldRun Writer(S.W, Backup(S.Task), "writer",
                    "ZV_KILL_KIND=" + kCallKinds[K] + " ZV_KILL_AT=" + std::to_string(At));
    if (!Writer.Held()) continue;
    ++Points;
    for (const std::string& Cleanup : Cleanups) {
      std::string Out;
      EXPECT_LT(RunProgram(S.W, Cleanup, {}, 0, nullptr, &Out), 128) << Out;
    }
    std::string Out;
    ASSERT_EQ(Writer.Wait(Out), 0) << Out;
    // Held once its set was in place, the backup's set is a file like
    // any other: a cleanup may take it, whole.
    std::vector<std::string> Parts;
    if (fs::exists(SetFolder))
      for (const auto& Item : fs::directory_iterator(SetFolder))
        if (const std::string Name = Item.path().filename(); Name.starts_with("all."))
          Parts.push_back(Name);
    if (Parts.empty()) continue;
    TState Got;
    std::string Log;
    EXPECT_EQ(S.Restore(Got, Log), 0) << Log;
    EXPECT_TRUE(Got == New) << "the backup's set is not whole:\n" << Differences(Got, New) << Log;
  }
  EXPECT_GT(Points, 0);
}

TEST(KillEveryStep, ACleanupBesideALivingReplacementLeavesTheSetWhole) {
  CleanupBesideALivingReplacement(false);
}

TEST(KillEveryStep, ACleanupBesideALivingReplacementOnTheServerLeavesTheSetWhole) {
  CleanupBesideALivingReplacement(true);
}

// A restore makes a link under a name of its own and renames it into its
// place. A cleanup of the restore's target taking every file, run while the
// restore is held at each of its renames, leaves that name alone: the
// restore, let go, ends well with the link in place.
TEST(KillEveryStep, ACleanupBesideALivingRestoreLeavesItsLinkTemporary) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  zvtest::TempDir Dir;
  TWorld W;
  W.Root = Dir / "run";
  fs::create_directories(W.Root + "/home");
  PutFile(W.Root + "/src/docs/a.txt", "alpha\n", kOldTime);
  fs::create_symlink("a.txt", W.Root + "/src/docs/to-a");
  std::string Out;
  ASSERT_EQ(RunProgram(W, Backup(WriteBackupTask(W, [](TBackupTaskData& T) {
                         T.IgnoreJunctions = false;
                         T.UseJunctions = false;
                       })),
                       {}, 0, nullptr, &Out),
            0)
      << Out;
  const std::string Back = W.Root + "/back";
  const auto WriteTask = [&](const std::string& File, auto Write, auto Task) {
    std::string Message;
    EXPECT_TRUE(Write(File, Task, Message)) << Message;
    return File;
  };
  TRestoreTask Restore;
  ResetRestoreTask(Restore);
  Restore.Source = W.Root + "/dest/docs";
  Restore.DestDir = Back;
  Restore.AllowJunctions = true;
  Restore.Overwrite = kOverwriteAll;
  Restore.ProtMode = 2;
  Restore.TaskLogName = W.Root + "/restore.log";
  const std::string RestoreArgs =
      "-restore -force -prompt:quiet " +
      ShellQuote(WriteTask(W.Root + "/back.rsj", WriteRestoreTaskFile, Restore));
  TCleanupTask Cleanup;
  ResetCleanupTask(Cleanup);
  Cleanup.Directory = Back;
  Cleanup.AgeMode = kCleanAgeAll;
  Cleanup.EmptyDirs = false;
  Cleanup.ProtMode = 2;
  Cleanup.TaskLogName = W.Root + "/clean.log";
  const std::string CleanupArgs =
      "-clean -force -prompt:quiet " +
      ShellQuote(WriteTask(W.Root + "/clean.cuj", WriteCleanupTaskFile, Cleanup));

  std::vector<uint64_t> Calls;
  ASSERT_EQ(RunProgram(W, RestoreArgs, {}, 0, &Calls, &Out), 0) << Out;
  ASSERT_EQ(fs::read_symlink(Back + "/to-a"), "a.txt");
  int Points = 0;
  for (uint64_t At = 1; At <= Calls[0] && !HasFatalFailure(); ++At) {
    SCOPED_TRACE("held before rename " + std::to_string(At));
    fs::remove_all(Back);
    THeldRun Reader(W, RestoreArgs, "restore", "ZV_KILL_KIND=rename ZV_KILL_AT=" + std::to_string(At));
    if (!Reader.Held()) continue;
    ++Points;
    EXPECT_LT(RunProgram(W, CleanupArgs, {}, 0, nullptr, &Out), 128) << Out;
    ASSERT_EQ(Reader.Wait(Out), 0) << Out << ReadFileBytes(W.Root + "/restore.log");
    EXPECT_TRUE(fs::is_symlink(Back + "/to-a")) << ReadFileBytes(W.Root + "/clean.log");
  }
  EXPECT_GT(Points, 0);
}

// A cleanup killed amid its work, and run again: the rerun finishes what
// the killed one began, as one clean run would have left it. A root folder
// chosen by its age is judged by the age it had before the cleanup touched
// it; an emptied folder of a synchronising cleanup goes too.
TEST(KillEveryStep, AKilledCleanupIsFinishedByItsRerun) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  zvtest::TempDir Dir;
  TWorld W;
  W.Root = Dir / "run";
  const int64_t Now = time(nullptr), Old = Now - 100 * 86400;
  const auto SetTime = [](const std::string& Path, int64_t Time) {
    fs::last_write_time(Path, fs::file_time_type::clock::from_sys(
                                  std::chrono::system_clock::from_time_t(Time)));
  };
  const std::string D = W.Root + "/dest", Source = W.Root + "/src";
  const struct {
    const char* Name;
    std::function<void(TCleanupTask&)> Adjust;
    const char* KillKind;  // killed before each such call that falls amid its work
    std::set<std::string> Left;  // below dest after the rerun; none: dest is gone
    bool OnlyMusic = false;      // dest holds nothing else
    // Killed after a deletion, before the folder had its time back: the
    // folder is left as new as that deletion made it.
    bool TimeNew = false;
  } Cases[] = {
      {"root folders by age, killed amid its deletions",
       [](TCleanupTask& T) {
         T.Subject = kSubjectRootDirs;
         T.AgeMode = 1;
         T.TimeCount = 30;
       },
       "unlink", {"new", "new/n.bin"}},
      {"root folders by age, killed before the folder had its time back",
       [](TCleanupTask& T) {
         T.Subject = kSubjectRootDirs;
         T.AgeMode = 1;
         T.TimeCount = 30;
       },
       "unlink", {"new", "new/n.bin"}, false, true},
      {"synchronising, killed before it removes the folder it emptied",
       [&](TCleanupTask& T) {
         T.AgeMode = kCleanAgeAll;
         T.Sync = kSyncDir;
         T.SyncDir = Source;
       },
       "rmdir", {"new", "new/n.bin"}},
      {"synchronising, killed before it removes the last folder it emptied",
       [&](TCleanupTask& T) {
         T.AgeMode = kCleanAgeAll;
         T.Sync = kSyncDir;
         T.SyncDir = Source;
       },
       "rmdir", {}, true},
  };
  for (const auto& Case : Cases) {
    int Points = 0;
    for (uint64_t At = 1; At <= 8; ++At) {
      SCOPED_TRACE(std::string(Case.Name) + ", killed before " + Case.KillKind + " " +
                   std::to_string(At));
      fs::remove_all(W.Root);
      fs::create_directories(W.Root + "/home");
      for (const char* Name : {"t1.bin", "t2.bin", "t3.bin"})
        PutFile(D + "/music/" + Name, "old\n", Old);
      SetTime(D + "/music", Old);
      if (!Case.OnlyMusic) PutFile(D + "/new/n.bin", "new\n", Now - 86400);
      PutFile(Source + "/new/n.bin", "new\n", Now - 86400);
      PutFile(Source + "/music/t4.bin", "another\n", Now - 86400);
      TCleanupTask Task;
      ResetCleanupTask(Task);
      Task.Directory = D;
      Task.EmptyDirs = true;
      Task.EmptyRoot = true;
      Task.ProtMode = 2;
      Task.TaskLogName = W.Root + "/task.log";
      Case.Adjust(Task);
      const std::string File = W.Root + "/clean.cuj";
      std::string Message;
      ASSERT_TRUE(WriteCleanupTaskFile(File, Task, Message)) << Message;
      const std::string Args = "-clean -force -prompt:quiet " + ShellQuote(File);
      if (RunProgram(W, Args, Case.KillKind, At) != 128 + SIGKILL) break;
      // Only a kill amid the work on the folder tells anything.
      if (!fs::exists(D + "/music") ||
          std::distance(fs::directory_iterator(D + "/music"), fs::directory_iterator()) == 3)
        continue;
      ++Points;
      if (Case.TimeNew) SetTime(D + "/music", time(nullptr));
      std::string Out;
      EXPECT_EQ(RunProgram(W, Args, {}, 0, nullptr, &Out), 0) << Out;
      // Emptied, the location itself goes, as "retain empty root" is off.
      EXPECT_EQ(fs::exists(D), !Case.Left.empty()) << Out;
      if (!fs::exists(D)) continue;
      std::set<std::string> Left;
      for (const auto& Item : fs::recursive_directory_iterator(D))
        Left.insert(fs::relative(Item.path(), D).string());
      EXPECT_EQ(Left, Case.Left) << Out;
    }
    EXPECT_GT(Points, 0) << Case.Name << ": no kill fell amid the work";
  }
}

// A split set whose name is as long as the longest file name allows but a
// few bytes: the names of its temporaries and of the record of its
// replacement are cut short. Killed between two of its part renames, the
// restore right after finishes the replacement and restores one whole
// backup, and the next backup leaves no name of its own behind.
TEST(KillEveryStep, ASetOfALongNameKilledBetweenItsRenamesIsFinished) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  TSplitRestore S;
  S.SetName = std::string(236, 'n');  // 240 bytes with ".zip"
  if (const std::string Why = S.Prepare(); !Why.empty()) GTEST_SKIP() << Why;
  if (HasFailure()) return;
  TState Old, New;
  std::vector<uint64_t> Calls;
  BothBackups(S, Old, New, &Calls);
  if (HasFatalFailure()) return;
  std::string Log;
  const auto OwnNames = [&] {
    std::vector<std::string> Names;
    for (const auto& Item : fs::directory_iterator(S.W.Root + "/dest"))
      if (Item.path().filename().string().front() == '.') Names.push_back(Item.path().filename());
    return Names;
  };

  int Points = 0;
  for (uint64_t At = 1; At <= Calls[0]; ++At) {
    S.Reset();
    if (HasFatalFailure()) return;
    if (RunProgram(S.W, Backup(S.Task), "rename", At) != 128 + SIGKILL) continue;
    const std::vector<std::string> Left = OwnNames();
    if (std::none_of(Left.begin(), Left.end(),
                     [](const std::string& Name) { return Name.ends_with(".set"); }))
      continue;
    ++Points;
    const std::string Point = "killed before rename " + std::to_string(At);
    TState Got;
    EXPECT_EQ(S.Restore(Got, Log), 0) << Point << "\n" << Log;
    EXPECT_TRUE(Got == Old || Got == New) << Point << ": the restore holds neither backup whole\n"
                                          << Differences(Got, New) << Log;
    std::string Out;
    EXPECT_EQ(RunProgram(S.W, Backup(S.Task), {}, 0, nullptr, &Out), 0) << Point << "\n" << Out;
    EXPECT_EQ(OwnNames(), std::vector<std::string>()) << Point;
  }
  EXPECT_GT(Points, 0) << "no kill fell between two part renames";
}

// A history on a server of a name with two dots in it ("a..b.txt"): the
// run killed amid its renames leaves a record, which the next run obeys
// like any other. It ends as one clean run would: every version once, in
// its place, and no record or temporary left.
TEST(KillEveryStep, AHistoryOfANameWithTwoDotsOnAServerIsFinished) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  zvtest::TempDir Dir;
  TWorld W;
  W.Root = Dir / "run";
  std::unique_ptr<zvtest::FtpTestServer> Server;
  if (const std::string Why = Serve(W, Server); !Why.empty()) GTEST_SKIP() << Why;
  if (HasFailure()) return;
  fs::create_directories(W.Root + "/home");
  const std::string File = W.Root + "/src/docs/a..b.txt";
  const std::string Task = WriteBackupTask(W, [&](TBackupTaskData& T) {
    NumberedHistory(T, false);
    zvapptest::SendToLocalServer(T, W.Ftp->Port(), W.Ftp->User(), W.Ftp->Password(), "bu");
  });
  for (int Version = 1; Version <= 3; ++Version) {
    PutFile(File, "version " + std::to_string(Version) + "\n", kOldTime + 1000 * Version);
    std::string Out;
    ASSERT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Out;
  }
  PutFile(File, "version 4\n", kOldTime + 4000);
  const std::string Start = Dir / "start", ServerStart = Dir / "server-start";
  ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(W.Root) + " " + ShellQuote(Start) + " && cp -a " +
                        ShellQuote(W.Server) + " " + ShellQuote(ServerStart))
                .exitCode,
            0);
  const auto Reset = [&] {
    fs::remove_all(W.Root);
    fs::remove_all(W.Server);
    ASSERT_EQ(zvtest::Run("cp -a " + ShellQuote(Start) + " " + ShellQuote(W.Root) + " && cp -a " +
                          ShellQuote(ServerStart) + " " + ShellQuote(W.Server))
                  .exitCode,
              0);
  };
  const auto Held = [&] {
    std::map<std::string, std::string> Names;
    for (const auto& Item : fs::recursive_directory_iterator(W.Server))
      if (Item.is_regular_file() && Judged(Item.path().filename()))
        Names[fs::relative(Item.path(), W.Server).string()] = ReadFileBytes(Item.path());
    return Names;
  };
  std::vector<uint64_t> Calls;
  ASSERT_EQ(RunProgram(W, Backup(Task), {}, 0, &Calls), 0);
  std::map<std::string, std::string> Clean = Held();
  ASSERT_EQ(Clean["docs/a..b.txt"], "version 4\n");
  ASSERT_EQ(Clean["docs/a..b.bak-3.txt"], "version 1\n");

  // The renames go out near the run's end: the last network writes are
  // searched for the points that leave a record, two of them killed.
  int Points = 0;
  for (uint64_t At = Calls[5]; At >= 1 && Points < 2; --At) {
    Reset();
    if (HasFatalFailure()) return;
    if (RunProgram(W, Backup(Task), "net", At) != 128 + SIGKILL) continue;
    bool Recorded = false;
    for (const auto& [Name, Bytes] : Held()) Recorded = Recorded || Name.ends_with(".set");
    if (!Recorded) continue;
    ++Points;
    const std::string Point = "killed before network write " + std::to_string(At);
    std::string Out;
    EXPECT_EQ(RunProgram(W, Backup(Task), {}, 0, nullptr, &Out), 0) << Point << "\n" << Out;
    EXPECT_EQ(Held(), Clean) << Point << "\n" << Out;
  }
  EXPECT_GT(Points, 0) << "no kill left a record on the server";
}

// The backup folder mounted read-only on itself for as long as it lives.
class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(const std::string& Folder) : FFolder(Folder) {
    FMounted = zvtest::Run("mount --bind " + ShellQuote(Folder) + " " + ShellQuote(Folder)).exitCode == 0;
    if (FMounted)
      FReadOnly = zvtest::Run("mount -o remount,bind,ro " + ShellQuote(Folder)).exitCode == 0;
  }
  ~TReadOnlyFolder() {
    if (FMounted) zvtest::Run("umount " + ShellQuote(FFolder));
  }
  bool Ok() const { return FReadOnly; }

private:
  std::string FFolder;
  bool FMounted = false, FReadOnly = false;
};

// A restore that may not write the backup's folder (a medium mounted
// read-only) cannot finish what a killed backup left there. It restores
// the one backup the set's names hold whole, or refuses the set with an
// error that names it; it never restores from parts of two backups.
TEST(KillEveryStep, AReaderThatCannotFinishAHalfReplacedSetRestoresNothingOfIt) {
  if (access(ZV_BIN_DIR "/zembra", X_OK) != 0) GTEST_SKIP() << "zembra is not built";
  if (geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  TSplitRestore S;
  if (const std::string Why = S.Prepare(); !Why.empty()) GTEST_SKIP() << Why;
  if (HasFailure()) return;
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", S.W.Root + "/home/.state"};
  TState Old, New;
  std::vector<uint64_t> Calls;
  BothBackups(S, Old, New, &Calls);
  if (HasFatalFailure()) return;
  std::string Log;

  int Torn = 0, Whole = 0;
  for (uint64_t At = 1; At <= Calls[0]; ++At) {
    S.Reset();
    if (HasFatalFailure()) return;
    if (RunProgram(S.W, Backup(S.Task), "rename", At) != 128 + SIGKILL) continue;
    if (!SetBeingReplaced(S.W, "dest/all.zip")) continue;
    const std::string Point = "killed before rename " + std::to_string(At);
    TState Got;
    int Code = 0;
    {
      const TReadOnlyFolder ReadOnly(S.W.Root + "/dest");
      if (!ReadOnly.Ok()) GTEST_SKIP() << "no read-only bind mount here";
      Code = S.Restore(Got, Log);
    }
    if (Code == 0) {
      ++Whole;
      EXPECT_TRUE(Got == Old || Got == New) << Point << ": the restore holds neither backup whole\n" << Log;
    } else {
      ++Torn;
      EXPECT_TRUE(Got.empty()) << Point << ": " << Got.size() << " files restored from a torn set\n" << Log;
      for (const std::string& Said : {"Error opening \"" + S.W.Root + "/dest/all.zip\"",
                                     std::string("A run that ended early left this split archive half replaced")})
        EXPECT_NE(Log.find(Said), std::string::npos) << Point << ": " << Said << "\n" << Log;
    }
  }
  // Killed before the first part moved, and between two part renames.
  EXPECT_GT(Whole, 0);
  EXPECT_GT(Torn, 0);
}

INSTANTIATE_TEST_SUITE_P(RunKinds, KillEveryStepTest, ::testing::ValuesIn(RunKinds()),
                         [](const ::testing::TestParamInfo<TRunKind>& Info) { return Info.param.Name; });

}  // namespace
