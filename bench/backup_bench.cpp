// Runs one backup of a folder through the run engine's entry point, the way
// a command-line run does, and prints what it took.
//
//   backup_bench [--task-only] <source folder> <destination folder> <work folder> [FORM]
//
// --task-only writes the task file and runs nothing: bench/backup_bench.sh
// then times the main program on it, as a user starts a backup.
// FORM: a copy per file (none), gz, enc, gze, zip (a one-entry zip per
// file), zipe (the same encrypted); m4, m5, m6, m7 (the zip methods: one
// archive, one per source, one per folder, one per folder with its
// subfolders' files), m4e (one AES-256 archive), m4s (one archive as a
// split set); sync (a copy per file, synchronised: "All files").
//
// The work folder receives the task file, the log and the archive state.
// BACKUP_BENCH_LOG: the log's level (default 1; 2 writes a line per file).
// BACKUP_BENCH_PART: the size of a split set's parts (form m4s).
// Output: "seconds <s> selected <n> copied <n> bytes <n> exit <code>".
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"

int main(int argc, char** argv) {
  const bool TaskOnly = argc > 1 && std::string(argv[1]) == "--task-only";
  if (TaskOnly) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: backup_bench [--task-only] <source> <destination> <work folder> "
                         "[FORM]\n");
    return 2;
  }
  const std::string Source = argv[1];
  const std::string Dest = argv[2];
  const std::string Work = argv[3];
  const std::string Form = argc > 4 ? argv[4] : "";
  IniDir = Work;
  CurTaskDir = Work;
  ProgLogFile = Work + "/Zembra.log";
  setenv("XDG_STATE_HOME", (Work + "/state").c_str(), 1);

  // A task as the program makes a new one: its settings' defaults (the
  // copy buffer among them).
  SetDefaultSettings(ZvSettings);
  TBackupTaskData Task;
  ResetTaskSettings(Task);
  Task.Destination = Dest;
  Task.DestMode = 2;
  const char* LogLevel = std::getenv("BACKUP_BENCH_LOG");
  Task.TaskProtMode = LogLevel ? std::atoi(LogLevel) : 1;
  Task.Compress = Form == "gz" || Form == "gze" || Form == "zip" || Form == "zipe";
  Task.ZipCompress = Form == "zip" || Form == "zipe";
  if (Form.size() >= 2 && Form[0] == 'm' && Form[1] >= '4' && Form[1] <= '7') {
    Task.DestMode = Form[1] - '0';
    Task.Compress = true;
    Task.ZipName = "bench.zip";
  }
  // The parts of a split set: BACKUP_BENCH_PART bytes (2 MB by default).
  if (Form == "m4s") {
    const char* Part = std::getenv("BACKUP_BENCH_PART");
    Task.MaxZipSize = Part ? std::atoll(Part) : 2000000;
  }
  if (Form == "sync") Task.SyncMode = 1;
  if (Form == "enc" || Form == "gze" || Form == "zipe" || Form == "m4e") {
    Task.KeyLength = kl256;
    Task.Encrypt = true;
    Task.FixPassword = true;
    Task.CryptPwd = "bench password 1234";
  }
  TExtensionList Entry(TTimePeriod(), sdmNormal);
  Entry.VPath = Source;
  Entry.SPath = Source;
  Task.Dirs.push_back(Entry);
  // The task file of an earlier run with the same arguments serves again:
  // writing it (and syncing it) is the bench's work, not the run's.
  const std::string TaskFile = Work + "/bench.buj";
  const std::string ArgsFile = Work + "/bench.args";
  const std::string Args = Source + "\n" + Dest + "\n" + Form + "\n";
  std::string Known;
  if (std::FILE* In = std::fopen(ArgsFile.c_str(), "rb")) {
    char Buffer[4096];
    size_t Got = 0;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, In)) > 0) Known.append(Buffer, Got);
    std::fclose(In);
  }
  struct stat Existing {};
  if (Known != Args || stat(TaskFile.c_str(), &Existing) != 0) {
    TTaskFileResult Written;
    if (!WriteTaskFile(TaskFile, Task, TTaskWriteOptions(), Written)) {
      std::fprintf(stderr, "backup_bench: %s\n", Written.ErrorText.c_str());
      return 2;
    }
    if (std::FILE* Out = std::fopen(ArgsFile.c_str(), "wb")) {
      std::fwrite(Args.data(), 1, Args.size(), Out);
      std::fclose(Out);
    }
  }

  if (TaskOnly) return 0;

  THeadlessRunHost Host;
  TRunOptions Options;
  Options.Interaction = iaQuiet;
  TRunResult Result;
  const auto Start = std::chrono::steady_clock::now();
  const int Exit = RunBackupTaskFile(TaskFile, Options, Host, Result);
  const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  std::printf("seconds %.3f selected %d copied %d bytes %lld exit %d\n", Elapsed.count(),
              Result.Counters.FilesSelected, Result.Counters.FilesCopied,
              static_cast<long long>(Result.Counters.BytesCopied), Exit);
  return Exit;
}
