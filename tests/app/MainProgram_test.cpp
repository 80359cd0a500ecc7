// The main program as timers and scripts start it: no display, a settings
// file of the test's own, real task files and folders, and end actions that
// only report what they would have done.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/logic/CommandLine.h"
#include "app/logic/SchedulesPage.h"
#include "core/AutoTasks.h"
#include "core/IniFileUtils.h"
#include "core/TaskLock.h"
#include "core/WinDevUtils.h"
#include "platform/TempFiles.h"
#include "HeadlessZembra.h"
#include "core/VolumeTestMounts.h"
#include "support/OwnGzCopy.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"
#include "tasks/backup/BackupTaskFile.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/WizardTask.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/backup/run/external/ProgramCommand.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

TEST(MainProgram, StartsHeadlessAndNamesItsVersion) {
  const auto r = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/zembra -version");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Zembra"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6.0.0"), std::string::npos) << r.out;
}

TEST(MainProgram, HelpNamesTheSwitchesAndExitCodes) {
  for (const char* Switch : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(Switch);
    const auto r = zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/zembra " +
                               ShellQuote(Switch) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const char* Part : {"-force", "-parallel", "-prompt:quiet", "-delay:", "@file",
                             "Exit codes:", "1 task file not found", "5 cancelled"}) {
      EXPECT_NE(r.out.find(Part), std::string::npos) << Part << "\n" << r.out;
    }
  }
}

// Every program of the suite shows its switches in the form the others
// do, so what one help teaches works with the next program too.
TEST(MainProgram, EveryProgramsHelpShowsSwitchesWithADash) {
  const std::regex SlashSwitch(R"((^|[\s\[(|"'])(/[A-Za-z?][A-Za-z0-9]*)(?=[:\s\]|),;."']|$))");
  for (const char* Program : {"zembra", "zvrestore", "zvmailbackup", "zvplaner", "zvstarter"}) {
    SCOPED_TRACE(Program);
    const auto r = zvtest::Run(std::string("env -u DISPLAY -u WAYLAND_DISPLAY " ZV_BIN_DIR "/") + Program +
                               " --help 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(" -"), std::string::npos) << r.out;
    std::smatch Slash;
    EXPECT_FALSE(std::regex_search(r.out, Slash, SlashSwitch)) << Slash[2] << "\n" << r.out;
  }
}

class MainProgramRun : public ::testing::Test {
protected:
  // The program without a display, in a home of its own, with a settings
  // file of the test's own; Args are shell words, quoted by the caller.
  zvtest::CommandResult Zembra(const std::string& Args) {
    return zvtest::Run(ZembraCommand() + " " + Args + " 2>&1");
  }
  // The program with its environment and settings file, for a shell line;
  // Display: env arguments for the display variables.
  std::string ZembraCommand(const std::string& Display = "-u DISPLAY -u WAYLAND_DISPLAY") {
    return zvapptest::ZembraCommand(Dir.path(), Program, Ini, Display);
  }

  // A folder tree of a few files at the top and below.
  void MakeTree(const std::string& Root) {
    for (const auto& [Rel, Content] : std::vector<std::pair<std::string, std::string>>{
             {"a.txt", "alpha\n"},
             {"b.dat", std::string(70000, 'b')},
             {"sub/c.txt", "gamma\n"},
             {"sub/deeper/d.txt", std::string(3000, 'd')}}) {
      fs::create_directories(fs::path(Root + "/" + Rel).parent_path());
      WriteFileBytes(Root + "/" + Rel, Content);
    }
  }

  // A task that copies Source into Dest/<name of Source> with its own log;
  // PreCommand, when given, runs before the copies and is waited for.
  std::string WriteTask(const std::string& Name, const std::string& Source,
                        const std::string& PreCommand = {}) {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    if (!PreCommand.empty()) {
      Task.BuPreCmd.Command = PreCommand;
      Task.BuPreCmd.Wait = kExtProgActive;
    }
    Task.Destination = Dir / "dest";
    Task.DestMode = 3;
    Task.TaskProtMode = 2;
    Task.TaskLogName = Dir / (Name + ".log");
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
    const std::string File = Dir / (Name + ".buj");
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(File, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    return File;
  }

  bool SameTree(const std::string& A, const std::string& B) {
    const auto Diff = zvtest::Run("diff -r " + ShellQuote(A) + " " + ShellQuote(B));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
    return Diff.exitCode == 0;
  }

  std::string Log(const std::string& Name) { return ReadFileBytes(Dir / (Name + ".log")); }

  // A task whose run waits in its pre-command until the test ends it: the
  // command writes its process id into Dir/<Name>.pid first.
  std::string WriteWaitingTask(const std::string& Name) {
    const std::string Script = Dir / "wait.sh";
    if (!fs::exists(Script)) {
      WriteFileBytes(Script, "#!/bin/sh\necho $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 60\n");
      fs::permissions(Script, fs::perms::owner_all);
    }
    MakeTree(Dir / Name);
    return WriteTask(Name, Dir / Name, Script + " " + (Dir / (Name + ".pid")));
  }

  // A shell line that waits until the files exist (the pre-commands run).
  static std::string WaitForFiles(const std::vector<std::string>& Files) {
    std::string Test;
    for (const std::string& File : Files) Test += (Test.empty() ? "" : " && ") + ("[ -e " + ShellQuote(File) + " ]");
    return "for i in $(seq 300); do " + Test + " && break; sleep 0.1; done; ";
  }

  // Ends the pre-commands' sleeps that the runs left waiting.
  void EndSleepers(const std::vector<std::string>& Names) {
    for (const std::string& Name : Names) {
      const std::string Pid = ReadFileBytes(Dir / (Name + ".pid"));
      if (!Pid.empty()) zvtest::Run("kill " + Pid + " 2>/dev/null");
    }
  }

  int BackupCount(const std::string& TaskFile) {
    return TUnicodeIniFile::CreateForRead(TaskFile)->ReadInteger("Global", "BackupCount", -1);
  }

  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  std::string Program = ZV_BIN_DIR "/zembra";
};

TEST_F(MainProgramRun, BacksUpATaskQuietlyAndWritesItsLog) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  SameTree(Dir / "docs", Dir / "dest/docs");
  EXPECT_NE(Log("docs").find("Status: OK"), std::string::npos) << Log("docs");
  // No run marker is left behind for the next start to take for a crash.
  EXPECT_FALSE(fs::exists(Dir / "home/.config/Zembra6/Zembra.lock"));
}

// A label left over in the synchronised task of a folder on the fixed disk
// leads the run nowhere else: with a disk of that label mounted that holds
// a folder of the same path, the local folder is what is backed up, and
// once it is gone the source is missing (3) and the disk's folder neither
// takes its place nor lets the synchronisation delete the copies.
TEST_F(MainProgramRun, ALeftoverLabelNeverLeadsAFolderOnTheFixedDiskToADisk) {
  const std::string Label = zvtest::UniqueLabel("ZvLeft");
  auto Disk = std::make_unique<zvtest::LabelledImage>(Dir, "ext4", Label);
  if (!Disk->Mounted()) GTEST_SKIP() << Disk->Why();
  const std::string Source = Dir / "src2";
  for (const std::string& OnDisk : {std::string("/src2"), Source}) {
    fs::create_directories(Disk->MountPoint() + OnDisk);
    WriteFileBytes(Disk->MountPoint() + OnDisk + "/on-the-disk.txt", "disk\n");
  }
  MakeTree(Source);
  // Written anew for each run: a run writes the task back without the label.
  const std::string Task = Dir / "src2.buj";
  const std::string TaskText = "[Global]\nDestination=" + (Dir / "dest") + "\nDestMode=3\nSyncMode=1\n"
                               "LogFile=3\nLogName=" + (Dir / "src2.log") + "\nDirCount=1\n\n[Dir000]\n"
                               "Source=" + Source + "\nVolume=" + Label + "\nFilter=*\n";
  const std::string Away = Dir / "src2-renamed";
  const struct {
    const char* Step;
    int Code;
  } Steps[] = {{"the disk mounted", 0}, {"the folder renamed away", 3}, {"the disk away", 0}};
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Step);
    const std::string Step = S.Step;
    if (Step == "the folder renamed away") fs::rename(Source, Away);
    if (Step == "the disk away") {
      Disk.reset();
      fs::rename(Away, Source);
    }
    WriteFileBytes(Task, TaskText);
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, S.Code) << R.out << Log("src2");
    SameTree(Step == "the folder renamed away" ? Away : Source, Dir / "dest/src2");
    EXPECT_FALSE(fs::exists(Dir / "dest/src2/on-the-disk.txt"));
  }
}

// A source below the mount point fstab gives to its own disk, with a label
// left over from a removable disk: while that disk is not mounted, the
// label leads to another disk only where the fstab entry names that disk
// (by label or UUID). Otherwise the source is missing (3), and neither the
// other disk's folder of the same name is backed up nor are the copies
// synchronised away.
TEST_F(MainProgramRun, ALabelLeadsFromAnFstabMountPointOnlyToTheDiskItsEntryNames) {
  if (zvtest::Run("unshare -m true").exitCode != 0) GTEST_SKIP() << "no mount namespaces here";
  const std::string DataLabel = zvtest::UniqueLabel("ZbD"), StickLabel = zvtest::UniqueLabel("ZbL");
  auto Data = std::make_unique<zvtest::LabelledImage>(Dir, "ext4", DataLabel);
  if (!Data->Mounted()) GTEST_SKIP() << Data->Why();
  zvtest::LabelledImage Stick(Dir, "ext4", StickLabel);
  if (!Stick.Mounted()) GTEST_SKIP() << Stick.Why();
  const std::string Point = Data->MountPoint();
  fs::create_directories(Point + "/projects");
  WriteFileBytes(Point + "/projects/p.dat", "p\n");
  WriteFileBytes(Point + "/projects/q.dat", "q\n");
  fs::create_directories(Stick.MountPoint() + "/projects");
  WriteFileBytes(Stick.MountPoint() + "/projects/FROM_STICK.txt", "stick\n");
  const std::string DataUuid = GetVolumeGuidName(Point);
  const std::string StickUuid = GetVolumeGuidName(Stick.MountPoint());
  ASSERT_FALSE(DataUuid.empty());
  ASSERT_FALSE(StickUuid.empty());

  const std::string Task = Dir / "projects.buj";
  const std::string Fstab = Dir / "fstab";
  const auto Run = [&](const std::string& Device) {
    WriteFileBytes(Fstab, "# <file system> <mount point> <type> <options>\n" + Device + "\t" +
                              Point + "\text4\tnoauto,user 0 0\n");
    // Written anew for each run: a run writes the task back without the label.
    WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "dest") +
                             "\nDestMode=3\nSyncMode=1\nLogFile=3\nLogName=" +
                             (Dir / "projects.log") + "\nDirCount=1\n\n[Dir000]\nSource=" + Point +
                             "/projects\nVolume=" + StickLabel + "\nFilter=*\n");
    return zvtest::Run("unshare -m sh -c " +
                       ShellQuote("mount --bind " + ShellQuote(Fstab) + " /etc/fstab && " +
                                  ZembraCommand() + " -force -prompt:quiet " + ShellQuote(Task)) +
                       " 2>&1");
  };
  const auto Copies = [&] {
    std::set<std::string> Names;
    for (const auto& E : fs::directory_iterator(Dir / "dest/projects"))
      Names.insert(E.path().filename().string());
    return Names;
  };
  const std::set<std::string> Own{"p.dat", "q.dat"}, Other{"FROM_STICK.txt"};
  {
    const auto R = Run("LABEL=" + DataLabel);
    ASSERT_EQ(R.exitCode, 0) << R.out << Log("projects");
    ASSERT_EQ(Copies(), Own);
  }
  Data.reset();
  const struct {
    std::string Device;
    int Code;
    std::set<std::string> Kept;
  } Cases[] = {
      {"LABEL=" + DataLabel, 3, Own},
      {"LABEL=\"" + DataLabel + "\"", 3, Own},
      {DataUuid, 3, Own},
      {"/dev/disk/by-label/" + DataLabel, 3, Own},
      {"/dev/sdz9", 3, Own},
      // Last: the disk the entry names is the source's, wherever it is.
      {StickUuid, 0, Other},
      {"LABEL=" + StickLabel, 0, Other},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Device);
    const auto R = Run(C.Device);
    EXPECT_EQ(R.exitCode, C.Code) << R.out << Log("projects");
    EXPECT_EQ(Copies(), C.Kept) << Log("projects");
  }
}

// An editor saves the task while it runs, the way editors save: a new file
// renamed over the name. The run's counters go into that file when it may
// steer a run of this account; one that may not (open to everybody) is
// left as it is. What a killed write-back of the task left beside it (its
// proven temporary) is swept; a user's file of that form stays.
TEST_F(MainProgramRun, ARunKeepsItsCountersInATaskSavedAnewDuringIt) {
  const std::string Script = Dir / "save.sh";
  WriteFileBytes(Script, "#!/bin/sh\ncp \"$1\" \"$1.new\" && chmod \"$2\" \"$1.new\" && "
                         "mv \"$1.new\" \"$1\"\n");
  fs::permissions(Script, fs::perms::owner_all);
  MakeTree(Dir / "docs");
  const struct {
    const char* Mode;
    bool Counted;
  } Cases[] = {{"600", true}, {"666", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Mode);
    const std::string Task = Dir / "docs.buj";
    WriteTask("docs", Dir / "docs", Script + " " + Task + " " + C.Mode);
    // Proven under the program's key, as its own write-back would be.
    zvtest::CopyOwnNamesKey(Dir / "home/.state");
    const std::string Killed = TempFileName(".docs.buj", TempUniqueValue());
    const std::string Users = ".docs.buj.0123456789ab.tmp";
    WriteFileBytes(Dir / Killed, "half");
    WriteFileBytes(Dir / Users, "mine");
    const int Before = BackupCount(Task);
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 0) << R.out << Log("docs");
    EXPECT_FALSE(fs::exists(Dir / Killed));
    EXPECT_EQ(ReadFileBytes(Dir / Users), "mine");
    const auto Ini = TUnicodeIniFile::CreateForRead(Task);
    EXPECT_EQ(Ini->ReadInteger("Global", "BackupCount", -1), C.Counted ? Before + 1 : Before);
    EXPECT_EQ(!Ini->ReadString("Global", "LastBackup", "").empty(), C.Counted);
    EXPECT_EQ(Ini->ReadInteger("Dir000", "FileCount", -1), C.Counted ? 4 : 0);
    if (!C.Counted) {
      EXPECT_NE(Log("docs").find("Refused \"" + Task + "\""), std::string::npos) << Log("docs");
    }
    fs::remove(Task);
  }
}

// What a newcomer following the README on a terminal is told when a step
// goes wrong: each message names what to put right, and nothing it says
// is untrue of the run.
TEST_F(MainProgramRun, ANewcomerIsToldWhatToPutRight) {
  MakeTree(Dir / "docs");
  fs::create_directories(Dir / "here");
  const std::string Here = Dir / "here";
  WriteFileBytes(Here + "/mine.buj", ReadFileBytes(WriteTask("mine", Dir / "docs")));
  WriteFileBytes(Here + "/nocount.buj", "[Global]\nDestination=" + (Dir / "dest") +
                                            "\nDestMode=3\n\n[Dir000]\nSource=" + (Dir / "docs") +
                                            "\n");
  WriteFileBytes(Here + "/away.buj", "[Global]\nDestination=:" + zvtest::UniqueLabel("ZvAway") +
                                         ":/backup\nDestMode=3\nDirCount=1\n\n[Dir000]\nSource=" +
                                         (Dir / "docs") + "\n");
  const struct {
    const char* Args;
    int Code;
    const char* Told;
    const char* NotTold;
  } Cases[] = {
      {"-force mine.buj", 1, "\"./mine.buj\" names the file in the current folder", nullptr},
      {"-force ./nocount.buj", 6, "key \"DirCount\": missing or 0, so section [Dir000]",
       "names no source folder"},
      {"-force", 1, "No task to run: no task file was named", "\"#\""},
      {"-force ./away.buj", 2, "connect the disk labelled",
       "could not be written to the medium"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    const auto R = zvtest::Run("cd " + ShellQuote(Here) + " && " + ZembraCommand() + " " +
                               C.Args + " 2>&1");
    EXPECT_EQ(R.exitCode, C.Code) << R.out;
    EXPECT_NE(R.out.find(C.Told), std::string::npos) << R.out;
    if (C.NotTold) {
      EXPECT_EQ(R.out.find(C.NotTold), std::string::npos) << R.out;
    }
  }
  EXPECT_FALSE(fs::exists(Dir / "dest"));
}

TEST_F(MainProgramRun, RunsABackupWithoutAUserManager) {
  // Started over ssh or from a bare console there is no user manager, so no
  // task scheduler: the backup must not depend on it.
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  for (const std::string& Runtime : {std::string("-u XDG_RUNTIME_DIR"), "XDG_RUNTIME_DIR=" + ShellQuote(Dir.path())}) {
    fs::remove_all(Dir / "dest");
    const auto R = zvtest::Run("env -u DBUS_SESSION_BUS_ADDRESS " + Runtime + " " + ZembraCommand() +
                               " -force -prompt:quiet " + ShellQuote(Task) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << Runtime << "\n" << R.out;
    SameTree(Dir / "docs", Dir / "dest/docs");
  }
}

// A catalog built as the build builds it, beside a copy of the program: the
// language chosen on the command line, in the language settings file or by
// the environment speaks in the help and in a run's log; a language without
// a catalog stays English.
TEST_F(MainProgramRun, SpeaksTheLanguageOfItsCatalog) {
  if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  const std::string Prog = Dir / "prog/";
  fs::create_directories(Prog);
  fs::create_directories(Dir / "po");
  WriteFileBytes(Dir / "po/de.po",
                 zvtest::PoText("Deutsch",
                                {{"Usage: zembra [switches] [task files]",
                                  "Aufruf: zembra [Schalter] [Aufgabendateien]"},
                                 {"run the task files at once, one child process each",
                                  "die Aufgabendateien gleichzeitig ausführen, je ein Prozess"},
                                 {"Status: ", "Zustand: "}}));
  const auto Built = zvtest::BuildCatalogs(Dir / "po", Prog);
  ASSERT_EQ(Built.exitCode, 0) << Built.out;
  std::error_code Ec;
  fs::create_hard_link(ZV_BIN_DIR "/zembra", Prog + "zembra", Ec);
  if (Ec) fs::copy_file(ZV_BIN_DIR "/zembra", Prog + "zembra");
  Program = Prog + "zembra";

  const std::string German = "die Aufgabendateien gleichzeitig ausführen, je ein Prozess";
  const struct {
    const char* env;
    const char* args;
    const char* settings;  // language settings file beside the settings file
    bool german;
  } cases[] = {
      {"", "-lang:de --help", nullptr, true},
      {"", "--help", "[Language]\nLangID=de\n", true},
      {"env -u LC_ALL -u LC_MESSAGES LANGUAGE=de LANG=C.UTF-8 ", "--help", nullptr, true},
      {"", "-lang:fr --help", nullptr, false},
      {"", "-lang:en --help", "[Language]\nLangID=de\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.args);
    fs::remove(Dir / "Zembra.cfg");
    if (c.settings) WriteFileBytes(Dir / "Zembra.cfg", c.settings);
    const auto R = zvtest::Run(c.env + ZembraCommand() + " " + c.args + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    const bool Translated = R.out.find("Aufruf: zembra [Schalter] [Aufgabendateien]") != std::string::npos &&
                            R.out.find(German) != std::string::npos;
    EXPECT_EQ(Translated, c.german) << R.out;
    EXPECT_EQ(R.out.find("Usage: zembra") == std::string::npos, c.german) << R.out;
  }

  fs::remove(Dir / "Zembra.cfg");
  MakeTree(Dir / "docs");
  const auto R = Zembra("-lang:de -force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(Log("docs").find("Zustand: OK"), std::string::npos) << Log("docs");
}

TEST_F(MainProgramRun, AMissingTaskFileReturnsOne) {
  const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Dir / "nowhere.buj"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
  // Without a window the file is named once, in the run's report.
  const std::string Missing = Dir / "nowhere.buj";
  const auto Said = Zembra("-force " + ShellQuote(Missing));
  EXPECT_EQ(Said.exitCode, 1) << Said.out;
  EXPECT_NE(Said.out.find("File not found: " + Missing + "\n"), std::string::npos) << Said.out;
  size_t Names = 0;
  for (size_t At = Said.out.find(Missing); At != std::string::npos; At = Said.out.find(Missing, At + 1))
    ++Names;
  EXPECT_EQ(Names, 1u) << Said.out;
}

// A missing task file directly below "/" is a task file, not a switch (as
// a switch-like name it would have run every automatic slot); a mistyped
// switch is named on standard error and the run goes on without it.
TEST_F(MainProgramRun, ARootTaskFileIsNoSwitchAndUnknownSwitchesAreNamed) {
  auto R = Zembra("-force -prompt:quiet /nosuchtask-zv.buj");
  EXPECT_EQ(R.exitCode, 1) << R.out;

  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  R = Zembra("-force -prompt:quiet -frobnicate " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("Unknown switch ignored: -frobnicate"), std::string::npos) << R.out;
  SameTree(Dir / "docs", Dir / "dest/docs");
}

// An option file that cannot be read must not leave "-force" without tasks:
// that would run every automatic slot instead of what the file named.
TEST_F(MainProgramRun, AMissingOptionFileRunsNothing) {
  const auto R = Zembra("-force -prompt:quiet @" + ShellQuote(Dir / "missing.opt"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
  // A bare "@" names no file at all: a failure too, also beside a task.
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  for (const std::string& Args : {"-force -prompt:quiet @ " + ShellQuote(Task), std::string("@")}) {
    SCOPED_TRACE(Args);
    EXPECT_EQ(Zembra(Args).exitCode, 1);
  }
  EXPECT_FALSE(fs::exists(Dir / "dest"));
}

// A failing child says so on standard error, as a run of its own does, with
// or without "-prompt:quiet"; children that end OK print nothing there.
TEST_F(MainProgramRun, ParallelTasksRunAsChildrenAndTheFirstFailureIsTheExitCode) {
  struct TCase {
    const char* Name;
    bool SecondSourceMissing;
    const char* Prompt;
    int ExitCode;
  } Cases[] = {{"all three back up", false, " -prompt:quiet", 0},
               {"the second source is missing", true, " -prompt:quiet", 3},
               {"the second source is missing, without a prompt switch", true, "", 3}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "dest");
    std::string Args = std::string("-force -parallel") + C.Prompt;
    for (const char* Name : {"one", "two", "three"}) {
      fs::remove(Dir / (std::string(Name) + ".log"));
      fs::remove_all(Dir / Name);
      if (!(C.SecondSourceMissing && std::string(Name) == "two")) MakeTree(Dir / Name);
      Args += " " + ShellQuote(WriteTask(Name, Dir / Name));
    }
    const auto R = zvtest::Run(ZembraCommand() + " " + Args + " 2>" +
                               ShellQuote(Dir / "parallel.err") + " </dev/null");
    const std::string Err = ReadFileBytes(Dir / "parallel.err");
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out << Err;
    if (C.SecondSourceMissing) {
      EXPECT_NE(Err.find("zembra: Status: "), std::string::npos) << Err;
      EXPECT_NE(Err.find("(exit code 3)"), std::string::npos) << Err;
      EXPECT_NE(Err.find("zembra:   Directory \"" + (Dir / "two")), std::string::npos) << Err;
      EXPECT_NE(Err.find("zembra: Log: " + (Dir / "two.log")), std::string::npos) << Err;
    } else {
      EXPECT_EQ(Err, "");
    }
    // Each child ran its own task and wrote its own log.
    for (const char* Name : {"one", "two", "three"}) {
      EXPECT_NE(Log(Name).find("==> End: "), std::string::npos) << Name << "\n" << Log(Name);
      if (C.SecondSourceMissing && std::string(Name) == "two") continue;
      SameTree(Dir / Name, Dir / ("dest/" + std::string(Name)));
    }
  }
}

TEST_F(MainProgramRun, ASlotRunsByItsNumberAndKeepsItsLastRun) {
  MakeTree(Dir / "slot");
  TAutoTask Slot(WriteTask("slot", Dir / "slot"));
  Slot.BuProcess = asLogon;
  Slot.ErrStatus = 4;
  {
    auto File = TUnicodeIniFile::CreateForWrite(Ini, false);
    File->WriteInteger("Config", "TaskCount", 1);
    Slot.SaveToIni(*File, "AutoTask0");
  }
  auto Stored = [this] {
    TAutoTask Read(std::string{});
    auto File = TUnicodeIniFile::CreateForRead(Ini);
    Read.LoadFromIni(*File, "AutoTask0");
    return Read;
  };

  // "#17" names no slot: nothing runs, and that is said and no success.
  auto R = Zembra("-force -prompt:quiet " + ShellQuote("#17"));
  EXPECT_EQ(R.exitCode, 1) << R.out;
  EXPECT_NE(R.out.find("not in use"), std::string::npos) << R.out;
  EXPECT_FALSE(fs::exists(Dir / "dest"));
  EXPECT_EQ(Stored().ErrStatus, 4);
  EXPECT_EQ(Stored().LastTime, 0);

  R = Zembra("-force -prompt:quiet " + ShellQuote("#1"));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  SameTree(Dir / "slot", Dir / "dest/slot");
  const TAutoTask After = Stored();
  EXPECT_EQ(After.ErrStatus, 0);
  EXPECT_GT(After.LastTime, 0);
  EXPECT_NE(Log("slot").find("Automatic backup 1: "), std::string::npos) << Log("slot");
}

// A task made by the new-task wizard and put into a slot as the wizard
// chose runs at the automatic start like a hand-written one.
TEST_F(MainProgramRun, AWizardsTaskInItsSlotRunsAtTheAutomaticStart) {
  MakeTree(Dir / "wizard src");
  TBackupTask Answers;
  Answers.TargetDir = Dir / "dest";
  Answers.DirList = JoinCommaText({Dir / "wizard src"});
  Answers.TargetMode = 3;  // separated by root directory
  Answers.Options = BackupOptionBit(boVerify);
  Answers.NewTaskName = Dir / "wizard.buj";
  Answers.AutoNr = 0;
  Answers.AutoMode = asLogon;
  Answers.AutoDays = 1;
  TBackupTaskData Task = TaskFromWizard(Answers);
  TTaskFileResult Written;
  ASSERT_TRUE(WriteTaskFile(Answers.NewTaskName, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
  std::vector<TAutoTask> Slots(16, TAutoTask(std::string()));
  ASSERT_TRUE(SetAutoTask(Slots, Answers));
  {
    auto File = TUnicodeIniFile::CreateForWrite(Ini, false);
    File->WriteInteger("Config", "TaskCount", 16);
    for (int n = 0; n < 16; ++n) Slots[static_cast<size_t>(n)].SaveToIni(*File, "AutoTask" + std::to_string(n));
  }
  const auto R = zvtest::Run("timeout 120 " + ZembraCommand() + " -auto -prompt:quiet 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  SameTree(Dir / "wizard src", Dir / "dest/wizard src");
  auto File = TUnicodeIniFile::CreateForRead(Ini);
  TAutoTask After(std::string{});
  After.LoadFromIni(*File, "AutoTask0");
  EXPECT_EQ(After.ErrStatus, 0);
  EXPECT_GT(After.LastTime, 0);
  EXPECT_EQ(BackupCount(Answers.NewTaskName), 2);
}

TEST_F(MainProgramRun, ShutdownAfterAFailedRunFollowsTheErrorMask) {
  // One source is there, the other is not: the run ends with code 3.
  MakeTree(Dir / "here");
  TBackupTaskData Task;
  ResetTaskSettings(Task);
  Task.Destination = Dir / "dest";
  Task.DestMode = 3;
  for (const std::string& Source : {Dir / "here", Dir / "gone"}) {
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Source;
    Entry.SPath = Source;
    Task.Dirs.push_back(Entry);
  }
  TTaskFileResult Written;
  ASSERT_TRUE(WriteTaskFile(Dir / "two.buj", Task, TTaskWriteOptions(), Written));
  const std::string Report = "Dry run, not carried out: systemctl poweroff";

  auto R = Zembra("-force -prompt:quiet -end:shutdown " + ShellQuote(Dir / "two.buj"));
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_NE(R.out.find(Report), std::string::npos) << R.out;

  R = Zembra("-force -prompt:quiet -end:shutdown -erractions:4 " + ShellQuote(Dir / "two.buj"));
  EXPECT_EQ(R.exitCode, 3) << R.out;
  EXPECT_EQ(R.out.find("Dry run"), std::string::npos) << R.out;
}

TEST_F(MainProgramRun, APasswordOnTheCommandLineLeavesNoTrace) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  // The start delay keeps the process alive long enough to be looked at.
  const auto R = Zembra("-force -prompt:quiet -delay:2 -user:bob:s3cret " + ShellQuote(Task) +
                        " & pid=$!; sleep 1; tr '\\0' ' ' < /proc/$pid/cmdline; echo;"
                        " wait $pid; echo rc=$?");
  EXPECT_NE(R.out.find("-user:bob:"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("rc=0"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("s3cret"), std::string::npos) << R.out;
  EXPECT_EQ(Log("docs").find("s3cret"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Ini).find("s3cret"), std::string::npos);
}

// Two runs of one task at once: an unattended one (timer) waits for the
// other, so every run counts; a run started by hand ends at once with 4. The
// task is named in different spellings, which still mean one task.
TEST_F(MainProgramRun, ASecondRunOfATaskWaitsOrEndsWithFour) {
  MakeTree(Dir / "docs");
  for (int I = 0; I < 40; ++I) {
    WriteFileBytes(Dir / ("docs/f" + std::to_string(I)), std::string(20000, 'x'));
  }
  const std::string Task = WriteTask("docs", Dir / "docs");
  const int Before = BackupCount(Task);
  const std::string Same = Dir.path() + "/./docs";  // without ".buj", through "."
  std::string Pairs;
  for (int I = 0; I < 10; ++I) {
    Pairs += ZembraCommand() + " -force -sched -prompt:quiet " + ShellQuote(Task) + " & " +
             ZembraCommand() + " -force -sched -prompt:quiet " + ShellQuote(Same) + "; wait; ";
  }
  auto R = zvtest::Run(Pairs + " 2>&1");
  EXPECT_EQ(BackupCount(Task), Before + 20) << R.out;
  EXPECT_EQ(Log("docs").find("Could not"), std::string::npos) << Log("docs");

  // The lock as a run holds it, taken under the home the program uses.
  TTaskLock Held;
  {
    zvtest::ScopedEnv State("XDG_STATE_HOME", Dir / "home/.state");
    ASSERT_EQ(Held.TryAcquire(Dir.path() + "//docs.buj"), 0u);
  }
  R = Zembra("-force " + ShellQuote(Task));
  EXPECT_EQ(R.exitCode, 4) << R.out;
  const size_t Said = R.out.find("being backed up by another run");
  EXPECT_NE(Said, std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("being backed up by another run", Said + 1), std::string::npos)
      << "said twice:\n" << R.out;
  EXPECT_EQ(BackupCount(Task), Before + 20);
}

// Starts that do nothing without a display are errors, never successes: a
// start that needs the window, a slot that is not in use, a settings file
// that cannot be used.
TEST_F(MainProgramRun, StartsThatRunNothingSaySoAndFail) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  struct TCase {
    const char* Name;
    std::string Args;
    std::string IniContent;  // "dir": a folder in the settings file's place
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"a task file without -force", ShellQuote(Task), "", 6, "-force"},
      {"standby after a task file", "-end:standby " + ShellQuote(Task), "", 6, "-force"},
      {"a slot that is not in use", ShellQuote("#2"), "[Config]\r\nTaskCount=0\r\n", 1,
       "not in use"},
      {"a slot of an empty settings file", "-force " + ShellQuote("#1"), "", 1, "not in use"},
      {"a damaged settings file", "-force " + ShellQuote("#1"), std::string("\x01\x02zz\x03\xff", 6),
       6, "damaged"},
      {"a settings file with a NUL", "-force " + ShellQuote("#1"),
       std::string("\x01\x02zz\0\xff", 7), 6, "cannot be read whole"},
      {"an unreadable settings file", "-force " + ShellQuote("#1"), "dir", 6, "Zembra.ini"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Ini);
    if (C.IniContent == "dir") {
      fs::create_directories(Ini);
    } else {
      WriteFileBytes(Ini, C.IniContent);
    }
    const auto R = Zembra(C.Args);
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
    EXPECT_FALSE(fs::exists(Dir / "dest"));
  }
  fs::remove_all(Ini);
}

// A run that nobody could see never starts Qt's display side: the platform
// plugins are made unloadable (a try would end the program with Qt's
// message) and Qt's plugin search would print. Without a display, and with
// a display name that nothing answers (a stale DISPLAY of an ended
// session), runs back up quietly, and a run that asks gets the answer of a
// run without a display instead of a window.
TEST_F(MainProgramRun, RunsWithoutTryingADisplay) {
  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const std::string Missing = WriteTask("missing", Dir / "nothing-here");
  const std::string NoPlugins = "-u QT_QPA_PLATFORM QT_DEBUG_PLUGINS=1 QT_QPA_PLATFORM_PLUGIN_PATH=" +
                                ShellQuote(Dir / "no-plugins") + " QT_PLUGIN_PATH=" + ShellQuote(Dir / "no-plugins");
  const std::string Unset = "-u DISPLAY -u WAYLAND_DISPLAY";
  // Display :87 and a Wayland socket name with nothing behind them.
  const std::string Stale = "DISPLAY=:87 WAYLAND_DISPLAY=zv-none-0 XDG_RUNTIME_DIR=" + ShellQuote(Dir.path());
  struct TCase {
    const char* Name;
    std::string Display;
    std::string Args;
    int ExitCode;
    const char* Says;
  } Cases[] = {
      {"no display", Unset, "-force " + ShellQuote(Task), 0, ""},
      {"no display, quiet", Unset, "-force -prompt:quiet " + ShellQuote(Task), 0, ""},
      {"stale display, quiet", Stale, "-force -prompt:quiet " + ShellQuote(Task), 0, ""},
      {"stale display", Stale, "-force " + ShellQuote(Task), 0, ""},
      {"no display, a question", Unset, "-force -prompt:wait " + ShellQuote(Missing), 3, "nothing-here"},
      {"stale display, a question", Stale, "-force -prompt:wait " + ShellQuote(Missing), 3, "nothing-here"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto R = zvtest::Run("env " + NoPlugins + " " + ZembraCommand(C.Display) + " " + C.Args + " 2>&1");
    EXPECT_EQ(R.exitCode, C.ExitCode) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("QFactoryLoader"), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("platform plugin"), std::string::npos) << R.out;
  }
  EXPECT_TRUE(SameTree(Dir / "docs", Dir / "dest/docs"));
}

// The user interface's libraries are the dialog module's alone, and
// OpenSSL is loaded by its first user: a plain copy that shows nothing
// loads neither. A program whose module is missing still runs; what it
// would have asked gets the answer of a run without a display, and the
// terminal says so.
TEST_F(MainProgramRun, DialogsComeFromAModuleOnlyARunThatMayShowThemLoads) {
  const auto Needed = zvtest::Run("readelf -d " + ShellQuote(Program) + " 2>&1");
  ASSERT_EQ(Needed.exitCode, 0) << Needed.out;
  EXPECT_NE(Needed.out.find("libc.so"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libQt"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libssl"), std::string::npos) << Needed.out;
  EXPECT_EQ(Needed.out.find("libcrypto"), std::string::npos) << Needed.out;

  MakeTree(Dir / "docs");
  const std::string Task = WriteTask("docs", Dir / "docs");
  const std::string Alone = Dir / "alone/";
  fs::create_directories(Alone);
  std::error_code Ec;
  fs::create_hard_link(Program, Alone + "zembra", Ec);
  if (Ec) fs::copy_file(Program, Alone + "zembra");
  Program = Alone + "zembra";
  const auto R = zvtest::Run(ZembraCommand("QT_QPA_PLATFORM=offscreen LD_DEBUG=files") + " -force " +
                             ShellQuote(Task) + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out;
  // The loader's own account of every library it maps (LD_DEBUG=files).
  EXPECT_NE(R.out.find("file=libc.so"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("file=libssl"), std::string::npos) << R.out;
  EXPECT_EQ(R.out.find("file=libcrypto"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("The dialogs cannot be shown"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("zembra-dialogs.so"), std::string::npos) << R.out;
  EXPECT_TRUE(SameTree(Dir / "docs", Dir / "dest/docs"));
}

// SIGTERM to the parent of parallel runs reaches its children; it waits for
// them and ends with 5, saying why on stderr. A task named twice in other
// spellings runs once.
TEST_F(MainProgramRun, ParallelRunsPassAStopSignalOnAndStartATaskOnce) {
  const std::string A = WriteWaitingTask("a");
  const std::string B = WriteWaitingTask("b");
  const std::string Twice = Dir.path() + "//./b";
  const std::string Err = Dir / "parallel.err";
  auto R = zvtest::Run(ZembraCommand() + " -force -parallel -prompt:quiet " + ShellQuote(A) + " " +
                       ShellQuote(B) + " " + ShellQuote(Twice) + " > /dev/null 2> " +
                       ShellQuote(Err) + " & P=$!; " +
                       WaitForFiles({Dir / "a.pid", Dir / "b.pid"}) +
                       "ps -o args= --ppid $P; kill -TERM $P; wait $P; echo rc=$?");
  EndSleepers({"a", "b"});
  EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
  EXPECT_NE(ReadFileBytes(Err).find("zembra: Stopped by SIGTERM"), std::string::npos)
      << ReadFileBytes(Err);
  // One child per task, and each ended its run (with its end line) before
  // the parent ended.
  EXPECT_EQ(R.out.find("b.buj", R.out.find("b.buj") + 1), std::string::npos) << R.out;
  for (const char* Name : {"a", "b"}) {
    EXPECT_NE(Log(Name).find("==> End: "), std::string::npos) << Name << "\n" << Log(Name);
  }
}

// A closed terminal (SIGHUP) cancels a run as SIGTERM does: exit code 5 and
// the log's end line. A stop signal during the start delay ends the program
// with 5 before anything runs.
TEST_F(MainProgramRun, HangUpAndStopsDuringTheDelayEndTheProgramInOrder) {
  const std::string Task = WriteWaitingTask("hup");
  auto R = zvtest::Run(ZembraCommand() + " -force -prompt:quiet " + ShellQuote(Task) +
                       " > /dev/null 2>&1 & P=$!; " + WaitForFiles({Dir / "hup.pid"}) +
                       "kill -HUP $P; wait $P; echo rc=$?");
  EndSleepers({"hup"});
  EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
  EXPECT_NE(Log("hup").find("==> End: "), std::string::npos) << Log("hup");

  MakeTree(Dir / "later");
  const std::string Later = WriteTask("later", Dir / "later");
  for (const char* Signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(Signal);
    // Sent once the program catches SIGTERM (bit 15 of SigCgt), i.e. has
    // set up its handling.
    R = zvtest::Run(ZembraCommand() + " -force -prompt:quiet -delay:60 " + ShellQuote(Later) +
                    " 2>&1 & P=$!; for i in $(seq 300); do"
                    " [ $(( 0x$(awk '/^SigCgt/ {print $2}' /proc/$P/status) & 0x4000 )) -ne 0 ] && break;"
                    " sleep 0.05; done; kill -" + std::string(Signal) + " $P; wait $P; echo rc=$?");
    EXPECT_NE(R.out.find("rc=5"), std::string::npos) << R.out;
    EXPECT_FALSE(fs::exists(Dir / "dest/later"));
  }
}

// A task named with a folder part is a path from the current folder; a
// bare name is a name in the task folder, even when the current folder
// holds a file of that name.
TEST_F(MainProgramRun, TaskPathsWithAFolderPartStartInTheCurrentFolder) {
  fs::create_directories(Dir / "work/sub");
  fs::create_directories(Dir / "tasks");
  for (const char* Name : {"here", "there", "below"}) {
    MakeTree(Dir / Name);
    WriteTask(Name, Dir / Name);
  }
  fs::rename(Dir / "here.buj", Dir / "work/daily.buj");
  fs::rename(Dir / "there.buj", Dir / "tasks/daily.buj");
  fs::rename(Dir / "below.buj", Dir / "work/sub/below.buj");
  const struct {
    const char* Task;
    const char* Ran;
  } Cases[] = {
      {"./daily.buj", "here"},
      {"sub/below", "below"},
      {"../work/./daily", "here"},
      {"daily", "there"},
      {"daily.buj", "there"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Task);
    for (const char* Name : {"here", "there", "below"}) fs::remove(Dir / (std::string(Name) + ".log"));
    const auto R = zvtest::Run("cd " + ShellQuote(Dir / "work") + " && " + ZembraCommand() + " -taskdir:" +
                               ShellQuote(Dir / "tasks") + " -force -prompt:quiet " + ShellQuote(C.Task) + " 2>&1");
    EXPECT_EQ(R.exitCode, 0) << R.out;
    for (const char* Name : {"here", "there", "below"}) {
      EXPECT_EQ(fs::exists(Dir / (std::string(Name) + ".log")), std::string(Name) == C.Ran) << Name;
    }
  }
}

// What a run leaves on the terminal: a failure its status, its first errors
// (one line each) and its log on standard error; success one summary line
// on a terminal and nothing at all for a script.
TEST_F(MainProgramRun, RunsTellTheTerminalHowTheyEnded) {
  MakeTree(Dir / "docs");
  const std::string Good = WriteTask("docs", Dir / "docs");
  // A source whose name holds a line break and an escape character.
  const std::string Gone = Dir.path() + "/gone\nsecond line\x1b[31m";
  const std::string Bad = WriteTask("bad", Gone);
  auto Streams = [&](const std::string& Prefix, const std::string& Args) {
    fs::remove(Dir / "out");
    fs::remove(Dir / "err");
    const auto R = zvtest::Run(Prefix + ZembraCommand() + " " + Args + " >" + ShellQuote(Dir / "out") + " 2>" +
                               ShellQuote(Dir / "err"));
    return std::make_tuple(R.exitCode, ReadFileBytes(Dir / "out"), ReadFileBytes(Dir / "err"));
  };

  for (const char* Quiet : {"", "-prompt:quiet "}) {
    SCOPED_TRACE(Quiet);
    auto [Code, Out, Err] = Streams("", std::string("-force ") + Quiet + ShellQuote(Bad));
    EXPECT_EQ(Code, 3);
    EXPECT_EQ(Out, "");
    EXPECT_NE(Err.find("zembra: Status: "), std::string::npos) << Err;
    EXPECT_NE(Err.find("(exit code 3)"), std::string::npos) << Err;
    EXPECT_NE(Err.find("gone"), std::string::npos) << Err;
    EXPECT_NE(Err.find("zembra: Log: " + Dir / "bad.log"), std::string::npos) << Err;
    EXPECT_EQ(Err.find('\x1b'), std::string::npos) << Err;
    // One event, one line: every line is the program's.
    std::string Rest = Err;
    while (!Rest.empty()) {
      const std::string Line = Rest.substr(0, Rest.find('\n'));
      Rest.erase(0, Line.size() + 1);
      EXPECT_EQ(Line.rfind("zembra", 0), 0u) << Line;
    }

    std::tie(Code, Out, Err) = Streams("", std::string("-force ") + Quiet + ShellQuote(Good));
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(Out, "");
    EXPECT_EQ(Err, "");
  }

  // A verify whose backup is missing says so once, in its report.
  {
    const std::string Check = zvapptest::WriteVerifyTask(Dir.path(), Dir / "no-backup");
    const auto [Code, Out, Err] = Streams("", "-verify -force " + ShellQuote(Check));
    EXPECT_EQ(Code, 3) << Err;
    const size_t Said = Err.find("no-backup");
    ASSERT_NE(Said, std::string::npos) << Err;
    EXPECT_EQ(Err.find("no-backup", Said + 1), std::string::npos) << "said twice:\n" << Err;
  }

  // On a terminal (a pseudo-terminal made by script(1)) a run ends with its
  // summary; a quiet one prints nothing there either.
  if (!zvtest::HaveTool("script")) GTEST_SKIP() << "script missing";
  auto OnTerminal = [&](const std::string& Args) {
    return zvtest::Run("script -qec " + ShellQuote(ZembraCommand() + " " + Args) + " /dev/null");
  };
  fs::remove_all(Dir / "dest");
  auto R = OnTerminal("-force " + ShellQuote(Good));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_NE(R.out.find("OK: 4 files, "), std::string::npos) << R.out;
  R = OnTerminal("-force -prompt:quiet " + ShellQuote(Good));
  EXPECT_EQ(R.exitCode, 0) << R.out;
  EXPECT_EQ(R.out, "") << R.out;
}

// A simulation must not read like a backup: its log names what it would
// copy and delete, and its summary on the terminal starts with
// "Simulation:" and says nothing was written; every summary counts the
// deletions of a synchronisation.
TEST_F(MainProgramRun, ASimulationSaysWhatItWouldDoAndSummariesCountDeletions) {
  if (!zvtest::HaveTool("script")) GTEST_SKIP() << "script missing";
  MakeTree(Dir / "docs");
  const std::string Task = Dir / "sync.buj";
  WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "dest") + "\nDestMode=3\nSyncMode=1\nLogFile=3\n"
                       "LogName=" + (Dir / "sync.log") + "\nDirCount=1\n\n[Dir000]\nSource=" +
                       (Dir / "docs") + "\nFilter=*\n");
  ASSERT_EQ(Zembra("-force -prompt:quiet " + ShellQuote(Task)).exitCode, 0);
  WriteFileBytes(Dir / "dest/docs/gone.txt", "old\n");
  fs::remove(Dir / "dest/docs/a.txt");
  fs::remove(Dir / "sync.log");
  auto OnTerminal = [&](const std::string& Args) {
    return zvtest::Run("script -qec " + ShellQuote(ZembraCommand() + " " + Args) + " /dev/null");
  };
  const auto Simulated = OnTerminal("-force -simulate " + ShellQuote(Task));
  EXPECT_EQ(Simulated.exitCode, 0) << Simulated.out;
  EXPECT_NE(Simulated.out.find("Simulation: 1 file, 6 B, 1 file to delete in "), std::string::npos)
      << Simulated.out;
  EXPECT_NE(Simulated.out.find("nothing was written"), std::string::npos) << Simulated.out;
  EXPECT_EQ(Simulated.out.find("OK:"), std::string::npos) << Simulated.out;
  const std::string SimLog = ReadFileBytes(Dir / "sync.log");
  EXPECT_NE(SimLog.find("Would be copied: \"a.txt\""), std::string::npos) << SimLog;
  EXPECT_NE(SimLog.find("Would be deleted: \"gone.txt\""), std::string::npos) << SimLog;
  EXPECT_EQ(SimLog.find("Copied: \"a.txt\""), std::string::npos) << SimLog;
  // Its totals too say what would be, never what was done.
  for (const char* Total : {"Status: 1 file would be copied", "Status: 1 file would be deleted",
                            "Backup: 1 of 4 files would be copied",
                            "Synchronization: 1 file would be deleted"})
    EXPECT_NE(SimLog.find(Total), std::string::npos) << Total << "\n" << SimLog;
  for (const char* Done : {"1 file copied", "1 file deleted", "files copied ("})
    EXPECT_EQ(SimLog.find(Done), std::string::npos) << Done << "\n" << SimLog;
  EXPECT_TRUE(fs::exists(Dir / "dest/docs/gone.txt"));
  EXPECT_FALSE(fs::exists(Dir / "dest/docs/a.txt"));

  const auto Real = OnTerminal("-force " + ShellQuote(Task));
  EXPECT_EQ(Real.exitCode, 0) << Real.out;
  EXPECT_NE(Real.out.find("OK: 1 file, 6 B, 1 file deleted in "), std::string::npos) << Real.out;
  EXPECT_FALSE(fs::exists(Dir / "dest/docs/gone.txt"));
}

// Switches that would run nothing and report success are errors: a restore,
// verify or cleanup switch (or its short form) without a task file, and a
// long option the program does not know.
TEST_F(MainProgramRun, SwitchesThatWouldDoNothingFail) {
  const struct {
    const char* Args;
    const char* Says;
  } Cases[] = {
      {"-v", "Usage: zembra -verify"},
      {"-V", "Usage: zembra -verify"},
      {"-verify", "Usage: zembra -verify"},
      {"-r", "Usage: zembra -restore"},
      {"-restore -force", "Usage: zembra -restore"},
      {"-c", "Usage: zembra -clean"},
      {"-clean -prompt:quiet", "Usage: zembra -clean"},
      {"--bogus", "Unknown option --bogus"},
      {"-force --dry-run", "Unknown option --dry-run"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    const auto R = Zembra(C.Args);
    EXPECT_EQ(R.exitCode, 1) << R.out;
    EXPECT_NE(R.out.find(C.Says), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("No display"), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("ignored"), std::string::npos) << R.out;
  }

  // The help names every switch the program knows, and the exit codes.
  const auto Help = Zembra("--help");
  EXPECT_EQ(Help.exitCode, 0);
  for (const std::string& Name : KnownSwitchNames()) {
    EXPECT_NE(Help.out.find("-" + Name), std::string::npos) << Name;
  }
  for (const char* Code : {"0 success", "1 task file not found", "6 invalid task configuration"}) {
    EXPECT_NE(Help.out.find(Code), std::string::npos) << Code;
  }
}

// Restore, verify and cleanup runs have no simulation: asked for one, the
// program refuses (6) before anything is written or deleted.
TEST_F(MainProgramRun, ASimulationIsRefusedByRunsThatHaveNone) {
  MakeTree(Dir / "docs");
  fs::create_directories(Dir / "old");
  WriteFileBytes(Dir / "old/gone.txt", "old\n");
  TCleanupTask Clean;
  ResetCleanupTask(Clean);
  Clean.Directory = Dir / "old";
  Clean.AgeMode = kCleanAgeAll;
  Clean.ProtMode = 2;
  Clean.TaskLogName = Dir / "clean.log";
  std::string Message;
  ASSERT_TRUE(WriteCleanupTaskFile(Dir / "clean.cuj", Clean, Message)) << Message;
  const struct {
    const char* Switch;
    std::string Task;
  } Cases[] = {
      {"-clean", Dir / "clean.cuj"},
      {"-restore", zvapptest::WriteRestoreTask(Dir.path(), Dir / "docs")},
      {"-verify", zvapptest::WriteVerifyTask(Dir.path(), Dir / "docs")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Switch);
    const auto R = Zembra(std::string(C.Switch) + " -force -simulate -prompt:quiet " + ShellQuote(C.Task));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find("-simulate is for backup runs only"), std::string::npos) << R.out;
  }
  EXPECT_TRUE(fs::exists(Dir / "old/gone.txt"));
  EXPECT_FALSE(fs::exists(Dir / "back"));
  for (const char* Log : {"clean.log", "restore.log", "verify.log"}) EXPECT_FALSE(fs::exists(Dir / Log)) << Log;
  const auto Help = Zembra("--help");
  EXPECT_NE(Help.out.find("refused with -restore, -verify and -clean"), std::string::npos) << Help.out;
}

// An encrypted task that nobody can give its password to is a task that
// cannot run (6), not one the user cancelled (5): the log, the terminal and
// the report mail say why, and nothing is backed up unencrypted.
TEST_F(MainProgramRun, AnEncryptedTaskWithoutAPasswordToAskForEndsWithSix) {
  MakeTree(Dir / "docs");
  zvtest::SmtpServerOptions Options;
  Options.Tls = zvtest::SmtpTls::Plain;
  zvtest::SmtpTestServer Smtp(Options);
  ASSERT_TRUE(Smtp.Ok()) << Smtp.Error();
  const std::string Sentence = "This task needs its password, and no window can ask for it";
  const struct {
    const char* Name;
    const char* Args;
    const char* PasswordKeys;
    const char* Says;
  } Cases[] = {
      {"no password, no display", "-force", "", nullptr},
      {"no password, quiet", "-force -prompt:quiet", "", nullptr},
      {"a password in clear text", "-force", "FixPassword=1\nPassword=secret\n", "holds no stored password"},
  };
  int Mails = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove(Dir / "enc.log");
    const std::string Task = Dir / "enc.buj";
    WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "dest") + "\nDestMode=4\nZipName=enc\nEncrypt=3\n" +
                             C.PasswordKeys + "LogFile=2\nLogName=" + (Dir / "enc.log") +
                             "\nSendMail=1\nDirCount=1\n\n[Mail]\nSMTP=127.0.0.1\nPort=" +
                             std::to_string(Smtp.Port()) +
                             "\nUseTLS=0\nSender=zembra@localhost\nRecipients=root@localhost\n"
                             "Subject=Backup report\nAttachLog=0\n\n[Dir000]\nSource=" +
                             (Dir / "docs") + "\nFilter=*\n");
    const auto R = Zembra(std::string(C.Args) + " " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 6) << R.out;
    EXPECT_NE(R.out.find(Sentence), std::string::npos) << R.out;
    EXPECT_EQ(R.out.find("Canceled by user"), std::string::npos) << R.out;
    const std::string TaskLog = Log("enc");
    EXPECT_NE(TaskLog.find(Sentence), std::string::npos) << TaskLog;
    if (C.Says) {
      EXPECT_NE(TaskLog.find(C.Says), std::string::npos) << TaskLog;
    }
    EXPECT_EQ(TaskLog.find("secret"), std::string::npos) << TaskLog;
    ASSERT_EQ(Smtp.MessageCount(), ++Mails) << Smtp.Log();
    EXPECT_NE(ReadFileBytes(Smtp.MessageFile(Mails)).find(Sentence), std::string::npos)
        << ReadFileBytes(Smtp.MessageFile(Mails));
    EXPECT_FALSE(fs::exists(Dir / "dest/enc.zip"));
  }
}

// A program before or after the backup runs only with its active bit; one
// that is set without it is not run, and the log says so.
TEST_F(MainProgramRun, AnInactiveExternalProgramIsNamedInTheLog) {
  MakeTree(Dir / "docs");
  const struct {
    const char* Key;
    int Wait;
    bool Runs;
  } Cases[] = {
      {"Pre", 0, false},
      {"Pre", 8192, true},
      {"Pre", 8192 + 30, true},
      {"Post", 0, false},
      {"Post", 8192, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Key) + "Wait=" + std::to_string(C.Wait));
    fs::remove(Dir / "marker");
    fs::remove(Dir / "docs.log");
    const std::string Task = WriteTask("docs", Dir / "docs");
    {
      auto File = TUnicodeIniFile::CreateForWrite(Task, false);
      File->WriteString("Global", std::string(C.Key) + "Command", "/usr/bin/touch " + (Dir / "marker"));
      File->WriteInteger("Global", std::string(C.Key) + "Wait", C.Wait);
    }
    const auto R = Zembra("-force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(R.exitCode, 0) << R.out << Log("docs");
    EXPECT_EQ(fs::exists(Dir / "marker"), C.Runs) << Log("docs");
    const bool Said = Log("docs").find("External program not run: it is switched off (bit 8192, 0x2000, of " +
                                       std::string(C.Key) + "Wait") != std::string::npos;
    EXPECT_EQ(Said, !C.Runs) << Log("docs");
  }
}

}  // namespace

// A restore task file run from the command line brings a backup back, and
// the exit codes are those of the backup run.
TEST_F(MainProgramRun, RestoresATaskFileHeadless) {
  MakeTree(Dir / "docs");
  const auto Backup = Zembra("-force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  ASSERT_EQ(Backup.exitCode, 0) << Backup.out;

  auto RestoreTask = [&](const std::string& Source) {
    return zvapptest::WriteRestoreTask(Dir.path(), Source);
  };
  const auto R = Zembra("-restore -force -prompt:quiet " + ShellQuote(RestoreTask(Dir / "dest/docs")));
  EXPECT_EQ(R.exitCode, 0) << R.out << Log("restore");
  SameTree(Dir / "docs", Dir / "back");
  EXPECT_NE(Log("restore").find("Status: OK"), std::string::npos) << Log("restore");

  const auto Missing = Zembra("-restore -prompt:quiet " + ShellQuote(RestoreTask(Dir / "gone")));
  EXPECT_EQ(Missing.exitCode, 3) << Missing.out;
  EXPECT_NE(Log("restore").find("Could not find directory"), std::string::npos) << Log("restore");

  const auto NoTask = Zembra("-restore -prompt:quiet " + ShellQuote(Dir / "nowhere.rsj"));
  EXPECT_EQ(NoTask.exitCode, 1) << NoTask.out;

  // A backup with one folder per source (no drive folders) says nothing of
  // where its sources were: a restore to them restores nothing, an error.
  {
    TRestoreTask ToSources;
    ResetRestoreTask(ToSources);
    ToSources.Source = Dir / "dest/docs";
    ToSources.Origin = true;
    ToSources.ProtMode = 2;
    ToSources.TaskLogName = Dir / "restore.log";
    std::string Message;
    ASSERT_TRUE(WriteRestoreTaskFile(Dir / "origin.rsj", ToSources, Message)) << Message;
    fs::remove(Dir / "restore.log");
    const auto Nowhere = Zembra("-restore -force -prompt:quiet " + ShellQuote(Dir / "origin.rsj"));
    EXPECT_EQ(Nowhere.exitCode, 4) << Nowhere.out << Log("restore");
    EXPECT_NE(Log("restore").find("*** No information found to which source"), std::string::npos)
        << Log("restore");
    EXPECT_EQ(Log("restore").find("Status: OK"), std::string::npos) << Log("restore");
  }

  // A file that is no restore task says so where a script sees it.
  for (const std::string& Bytes : {std::string(), std::string("\x7f" "ELF\x02\x01", 6)}) {
    WriteFileBytes(Dir / "broken.rsj", Bytes);
    const auto Broken = Zembra("-restore -prompt:quiet " + ShellQuote(Dir / "broken.rsj"));
    EXPECT_EQ(Broken.exitCode, 6) << Broken.out;
    EXPECT_NE(Broken.out.find("no section [Restore]"), std::string::npos) << Broken.out;
    EXPECT_NE(Broken.out.find("Invalid task configuration"), std::string::npos) << Broken.out;
  }

  // A name alone is taken from the task folder, with ".rsj" added.
  fs::remove_all(Dir / "back");
  RestoreTask(Dir / "dest/docs");
  fs::create_directories(Dir / "tasks");
  fs::rename(Dir / "back.rsj", Dir / "tasks/back.rsj");
  const auto ByName =
      Zembra("-restore -prompt:quiet -taskdir:" + ShellQuote(Dir / "tasks") + " back");
  EXPECT_EQ(ByName.exitCode, 0) << ByName.out;
  SameTree(Dir / "docs", Dir / "back");

  // A path with a folder part starts in the current folder.
  fs::remove_all(Dir / "back");
  const auto ByPath = zvtest::Run("cd " + ShellQuote(Dir.path()) + " && " + ZembraCommand() +
                                  " -restore -prompt:quiet tasks/back.rsj 2>&1");
  EXPECT_EQ(ByPath.exitCode, 0) << ByPath.out;
  SameTree(Dir / "docs", Dir / "back");
}

// A verify task file run from the command line compares a backup with its
// source; a changed copy or a missing location shows in the exit code.
TEST_F(MainProgramRun, VerifiesATaskFileHeadless) {
  MakeTree(Dir / "docs");
  const auto Backup = Zembra("-force -prompt:quiet " + ShellQuote(WriteTask("docs", Dir / "docs")));
  ASSERT_EQ(Backup.exitCode, 0) << Backup.out;

  auto VerifyTask = [&](const std::string& Source) {
    return zvapptest::WriteVerifyTask(Dir.path(), Source);
  };
  const auto Clean = Zembra("-verify -force -prompt:quiet " + ShellQuote(VerifyTask(Dir / "dest/docs")));
  EXPECT_EQ(Clean.exitCode, 0) << Clean.out << Log("verify");
  EXPECT_NE(Log("verify").find("Status: OK (4 files verified)"), std::string::npos) << Log("verify");

  WriteFileBytes(Dir / "dest/docs/sub/c.txt", "gammA\n");
  const auto Changed = Zembra("-verify -prompt:quiet " + ShellQuote(VerifyTask(Dir / "dest/docs")));
  EXPECT_EQ(Changed.exitCode, 4) << Changed.out;
  // The terminal hears of it too, not only the log.
  EXPECT_NE(Changed.out.find("zembra: Status: "), std::string::npos) << Changed.out;
  EXPECT_NE(Changed.out.find("c.txt"), std::string::npos) << Changed.out;
  EXPECT_NE(Changed.out.find("zembra: Log: " + Dir / "verify.log"), std::string::npos) << Changed.out;
  EXPECT_NE(Log("verify").find("offset 4"), std::string::npos) << Log("verify");

  const auto Missing = Zembra("-verify -prompt:quiet " + ShellQuote(VerifyTask(Dir / "gone")));
  EXPECT_EQ(Missing.exitCode, 3) << Missing.out;

  const auto NoTask = Zembra("-verify -prompt:quiet " + ShellQuote(Dir / "nowhere.vfj"));
  EXPECT_EQ(NoTask.exitCode, 1) << NoTask.out;
}
