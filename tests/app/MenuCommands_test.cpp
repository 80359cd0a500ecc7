// Menu commands without a window: the settings export archive and its import,
// deleting old logs and starting companion programs.
#include "app/logic/MenuCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "BuildInfo.h"
#include "core/FileScan.h"
#include "support/TestSupport.h"

namespace {

// Gives the archive tests a settings file, a task folder with five task files and a path for the
// zip, whose folder exists but which is not written yet. Dir must stay the first member: members
// are initialised in the order of declaration, and the three paths are built from it.
struct ExportFixture {
  zvtest::TempDir Dir;
  std::string Settings = Dir / "conf/Zembra.ini";
  std::string Tasks = Dir / "tasks";
  std::string Zip = Dir / "out/ZvSave.zip";

  ExportFixture() {
    ForceDirectories(Dir / "conf");
    // Creating the subfolder creates the task folder above it as well, which the writes below
    // need.
    ForceDirectories(Tasks + "/sub");
    ForceDirectories(Dir / "out");
    zvtest::WriteFileBytes(Settings, "[Config]\nTaskDir=\nLogMode=57\n");
    for (const char* Name : {"a.buj", "b.rsj", "c.vfj", "d.cuj", "e.dbj"})
      zvtest::WriteFileBytes(Tasks + "/" + Name, std::string("[Global]\nName=") + Name + "\n");
    // These two are decoys. A name without a task extension and a task file one level down must
    // both stay out of the archive, which is why the tests expect a count of 5 and not 7.
    zvtest::WriteFileBytes(Tasks + "/notes.txt", "not a task");
    zvtest::WriteFileBytes(Tasks + "/sub/deep.buj", "[Global]\n");
  }
};

TEST(SettingsExport, ArchiveHoldsSettingsFirstThenTheTaskFiles) {
  ExportFixture F;
  TExportResult R;
  ASSERT_TRUE(ExportSettings(F.Zip, F.Settings, F.Tasks, R)) << R.Message;
  EXPECT_EQ(R.Count, 5);
  EXPECT_FALSE(R.Error);
  EXPECT_EQ(R.Message, "5 tasks successfully exported to \"" + F.Zip + "\"");
  // The listing needs an outside tool, so this part is skipped where unzip is absent; the count
  // and message above are checked either way.
  if (zvtest::HaveTool("unzip")) {
    EXPECT_EQ(zvtest::Run("unzip -tq " + zvtest::ShellQuote(F.Zip)).exitCode, 0);
    zvtest::CommandResult L = zvtest::Run("unzip -Z1 " + zvtest::ShellQuote(F.Zip));
    // The exact string fixes both names and order: the settings file under its bare name at the
    // front, then the tasks under "Tasks/" sorted by name. Import depends on that first place, as
    // the test with an archive lacking settings shows.
    EXPECT_EQ(L.out, "Zembra.ini\nTasks/a.buj\nTasks/b.rsj\nTasks/c.vfj\nTasks/d.cuj\nTasks/e.dbj\n");
  }
}

// The return value and Error answer different questions here: the call returns true because the
// archive was written, while Error is set because there was no task to put in it.
TEST(SettingsExport, EmptyTaskFolderStillWritesTheSettings) {
  ExportFixture F;
  zvtest::TempDir Empty;
  TExportResult R;
  ASSERT_TRUE(ExportSettings(F.Zip, F.Settings, Empty.path(), R));
  EXPECT_EQ(R.Count, 0);
  EXPECT_TRUE(R.Error);
  EXPECT_EQ(R.Message, "No tasks found in \"" + Empty.path() + "\"!");
  EXPECT_TRUE(FileExists(F.Zip, false));
}

TEST(SettingsExport, MissingSettingsFileIsAZipErrorAndKeepsAnEarlierArchive) {
  ExportFixture F;
  zvtest::WriteFileBytes(F.Zip, "earlier");
  TExportResult R;
  // The tasks exist and only the settings path is wrong, so a failure on the first entry must
  // leave the bytes already at the target path as they were.
  EXPECT_FALSE(ExportSettings(F.Zip, F.Dir / "conf/missing.ini", F.Tasks, R));
  EXPECT_TRUE(R.Error);
  // A position of 0 from rfind with start 0 means "begins with"; the rest of the message is left
  // open.
  EXPECT_EQ(R.Message.rfind("Error writing to zip archive", 0), 0u) << R.Message;
  EXPECT_EQ(zvtest::ReadFileBytes(F.Zip), "earlier");
}

TEST(SettingsImport, ExportThenImportIntoAnEmptyFolderGivesTheSameFiles) {
  ExportFixture F;
  TExportResult E;
  ASSERT_TRUE(ExportSettings(F.Zip, F.Settings, F.Tasks, E));

  zvtest::TempDir Fresh;
  TImportTargets T;
  T.SettingsFile = Fresh / "Zembra.ini";
  // This folder must lose against the one ReloadSettings returns. Tasks landing here would show
  // that the import used the folder known before the new settings were read.
  T.TaskDir = Fresh / "old-tasks";
  std::string NewTasks = Fresh / "tasks-from-settings";
  int Reloads = 0;
  // The import calls this between its two halves: the settings file must already be in place,
  // which the check inside proves, and the returned folder is where the tasks then go. It runs
  // once per import, not once per file.
  T.ReloadSettings = [&] {
    ++Reloads;
    EXPECT_EQ(zvtest::ReadFileBytes(T.SettingsFile), zvtest::ReadFileBytes(F.Settings));
    return NewTasks;
  };
  TImportResult R = ImportSettings(F.Zip, true, T);
  EXPECT_FALSE(R.Error) << R.Message;
  EXPECT_TRUE(R.SettingsImported);
  EXPECT_EQ(Reloads, 1);
  EXPECT_EQ(R.Count, 5);
  EXPECT_EQ(R.Message, "5 tasks successfully imported from \"" + F.Zip + "\" to \"" + NewTasks + "\"");
  EXPECT_EQ(zvtest::ReadFileBytes(T.SettingsFile), zvtest::ReadFileBytes(F.Settings));
  for (const char* Name : {"a.buj", "b.rsj", "c.vfj", "d.cuj", "e.dbj"})
    EXPECT_EQ(zvtest::ReadFileBytes(NewTasks + "/" + Name), zvtest::ReadFileBytes(F.Tasks + "/" + Name))
        << Name;
  // The file from the subfolder was not exported, so it must not turn up here either.
  EXPECT_FALSE(FileExists(NewTasks + "/deep.buj", false));
}

TEST(SettingsImport, ExistingFilesAreReplacedOnlyWithConsent) {
  ExportFixture F;
  TExportResult E;
  ASSERT_TRUE(ExportSettings(F.Zip, F.Settings, F.Tasks, E));
  zvtest::TempDir Target;
  TImportTargets T;
  T.SettingsFile = Target / "Zembra.ini";
  // No ReloadSettings is set in this test, so the tasks go to this folder.
  T.TaskDir = Target.path();
  zvtest::WriteFileBytes(T.SettingsFile, "mine");
  zvtest::WriteFileBytes(Target / "a.buj", "mine");
  zvtest::WriteFileBytes(Target / "b.rsj", "mine");

  // No prompter: nothing existing is touched.
  TImportResult R = ImportSettings(F.Zip, true, T);
  EXPECT_FALSE(R.SettingsImported);
  // Of the five tasks a.buj and b.rsj already exist and are skipped, leaving c.vfj, d.cuj and
  // e.dbj. Keeping the old settings file does not stop the tasks from being imported.
  EXPECT_EQ(R.Count, 3);
  EXPECT_EQ(zvtest::ReadFileBytes(T.SettingsFile), "mine");
  EXPECT_EQ(zvtest::ReadFileBytes(Target / "a.buj"), "mine");

  std::vector<std::string> Asked;
  T.ConfirmOverwrite = [&](const std::string& Name) {
    Asked.push_back(Name);
    // Matching the end of the name works with or without a folder in front of it. The answer is
    // yes for a.buj alone, so the settings file and the other four tasks are declined.
    return Name.ends_with("a.buj");
  };
  R = ImportSettings(F.Zip, true, T);
  EXPECT_FALSE(R.SettingsImported);
  EXPECT_EQ(zvtest::ReadFileBytes(T.SettingsFile), "mine");
  EXPECT_EQ(zvtest::ReadFileBytes(Target / "a.buj"), zvtest::ReadFileBytes(F.Tasks + "/a.buj"));
  EXPECT_EQ(zvtest::ReadFileBytes(Target / "b.rsj"), "mine");
  // The first import put the three missing tasks in place, so now all six targets exist and each
  // one leads to a question. One yes gives a count of 1.
  EXPECT_EQ(R.Count, 1);
  EXPECT_EQ(Asked.size(), 6u);  // the settings file and five task files
}

TEST(SettingsImport, ArchiveWithoutSettingsFirstIsRefusedWithPreferences) {
  zvtest::TempDir Dir;
  // Python is required here, unlike unzip above: the archive under test cannot be made by
  // ExportSettings, which puts the settings first.
  ASSERT_TRUE(zvtest::HaveTool("python3"));
  std::string Zip = Dir / "tasks.zip";
  std::string Script =
      "import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      "  z.writestr('Tasks/x.buj','1')\n  z.writestr('Tasks/y.buj','2')\n  z.writestr('Tasks/z.buj','3')\n";
  zvtest::WriteFileBytes(Dir / "make.py", Script);
  // The slash binds tighter than the plus, so the blank inside "make.py " is what separates the
  // script from its argument.
  ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + Dir / "make.py " + zvtest::ShellQuote(Zip)).exitCode, 0);
  TImportTargets T;
  T.SettingsFile = Dir / "Zembra.ini";
  T.TaskDir = Dir / "tasks";
  // With true the first entry has to be the settings file. Here it is Tasks/x.buj, so the import
  // stops before any task is written.
  TImportResult R = ImportSettings(Zip, true, T);
  EXPECT_TRUE(R.Error);
  EXPECT_EQ(R.Message, "Program preferences not found - Import canceled!");
  EXPECT_FALSE(FileExists(T.TaskDir + "/y.buj", false));
  // Without preferences the first entry is skipped whatever it is.
  R = ImportSettings(Zip, false, T);
  // Three entries less the skipped first one, Tasks/x.buj, leave y.buj and z.buj.
  EXPECT_EQ(R.Count, 2);
  EXPECT_TRUE(FileExists(T.TaskDir + "/y.buj", false));
  EXPECT_FALSE(FileExists(T.SettingsFile, false));
}

TEST(SettingsImport, EntriesLeavingTheirFolderRefuseTheWholeArchive) {
  // The four ways out of the folder: a leading "..", a ".." behind the expected prefix, an
  // absolute path, and backslashes, which must count as separators too.
  const char* Names[] = {"../evil.ini", "Tasks/../../evil.buj", "/abs/evil.buj",
                         "Tasks\\..\\evil.buj"};
  for (const char* Bad : Names) {
    zvtest::TempDir Dir;
    std::string Zip = Dir / "bad.zip";
    // The two good entries come before the bad one on purpose. An import that checked each name
    // just before extracting it would have written them already, so the names must all be checked
    // before the first write. The bad name is passed as an argument, which spares it Python's
    // escaping of backslashes.
    std::string Script = std::string("import zipfile,sys\n") +
                         "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                         "  z.writestr('Zembra.ini','[Config]\\n')\n"
                         "  z.writestr('Tasks/good.buj','1')\n"
                         "  zi = zipfile.ZipInfo(sys.argv[2])\n"
                         "  z.writestr(zi,'evil')\n";
    zvtest::WriteFileBytes(Dir / "make.py", Script);
    ASSERT_EQ(zvtest::Run("/usr/bin/python3 " + Dir / "make.py " + zvtest::ShellQuote(Zip) + " " +
                          zvtest::ShellQuote(Bad))
                  .exitCode,
              0);
    // The targets sit two levels deep so that an entry climbing out by one or two levels would
    // still land inside the temporary folder, where the checks below look for it.
    ForceDirectories(Dir / "conf/tasks");
    TImportTargets T;
    T.SettingsFile = Dir / "conf/Zembra.ini";
    T.TaskDir = Dir / "conf/tasks";
    TImportResult R = ImportSettings(Zip, true, T);
    EXPECT_TRUE(R.Error) << Bad;
    EXPECT_EQ(R.Count, 0) << Bad;
    EXPECT_NE(R.Message.find("outside"), std::string::npos) << R.Message;
    EXPECT_FALSE(FileExists(T.SettingsFile, false)) << Bad;
    EXPECT_FALSE(FileExists(T.TaskDir + "/good.buj", false)) << Bad;
    EXPECT_FALSE(FileExists(Dir / "evil.buj", false)) << Bad;
    EXPECT_FALSE(FileExists(Dir / "conf/evil.buj", false)) << Bad;
  }
}

TEST(SettingsImport, DamagedArchiveIsAReadError) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "ZvSave.zip", "no zip at all");
  TImportTargets T;
  T.SettingsFile = Dir / "Zembra.ini";
  T.TaskDir = Dir.path();
  TImportResult R = ImportSettings(Dir / "ZvSave.zip", false, T);
  EXPECT_TRUE(R.Error);
  EXPECT_EQ(R.Message.rfind("Error reading from zip archive: ", 0), 0u) << R.Message;
}

// Noon on the given day. With the same time of day everywhere, a cut-off counted back from one
// date can be compared directly with another.
TDateTime Date(int Y, int M, int D) {
  TDateTime V = 0;
  EncodeDateTime(Y, M, D, 12, 0, 0, 0, V);
  return V;
}

// The units are 1 for days, 2 for weeks, 3 for months and 4 for years. Two weeks back from 31
// March is 17 March; one month back would be 31 February, which becomes 29 February in the leap
// year 2024.
TEST(OldLogs, CutOffByUnit) {
  TDateTime Now = Date(2024, 3, 31);
  struct Case {
    int Mode, Count;
    TDateTime Expected;
  } Cases[] = {
      {1, 3, Date(2024, 3, 28)}, {2, 2, Date(2024, 3, 17)},
      {3, 1, Date(2024, 2, 29)},  // no 31st in February: its last day
      {4, 1, Date(2023, 3, 31)},  {4, 2, Date(2022, 3, 31)},
      {9, 1, Date(2023, 9, 30)},  // unknown unit: six months
  };
  for (const Case& C : Cases) {
    TDateSelection S;
    S.Mode = C.Mode;
    S.Count = C.Count;
    EXPECT_DOUBLE_EQ(OldLogsCutOff(S, Now), C.Expected) << C.Mode << " " << C.Count;
  }
  // Mode keeps its default here, and the cut-off is then the stored date itself, whatever Now is.
  TDateSelection Fixed;
  Fixed.Date = Date(2020, 1, 1);
  EXPECT_DOUBLE_EQ(OldLogsCutOff(Fixed, Now), Fixed.Date);
}

// The offered date uses a fixed span for each unit and ignores Count: 7 days, 4 weeks, 6 months or
// 1 year, and 6 months for mode 0. So 31 August less 28 days gives 3 August, although Count is 5.
TEST(OldLogs, TheDialogsFixedDateFollowsTheUnit) {
  const TDateTime Now = Date(2024, 8, 31);
  struct Case {
    int Mode;
    TDateTime Expected;
  } Cases[] = {
      {1, Date(2024, 8, 24)}, {2, Date(2024, 8, 3)}, {3, Date(2024, 2, 29)},
      {4, Date(2023, 8, 31)}, {0, Date(2024, 2, 29)},
  };
  for (const Case& C : Cases) {
    // The values are Mode, Count, Auto and Date in that order. The date from 2001 is there to be
    // replaced; if it came back, the dialog would be offering the stored one.
    const TDateSelection Settings{C.Mode, 5, 2, Date(2001, 1, 1)};
    const TDateSelection Offered = OldLogsDialogSelection(Settings, Now);
    EXPECT_DOUBLE_EQ(Offered.Date, C.Expected) << C.Mode;
    // The rest of the choice is the settings' own.
    EXPECT_EQ(Offered.Mode, C.Mode);
    EXPECT_EQ(Offered.Count, 5);
    EXPECT_EQ(Offered.Auto, 2);
  }
}

// Moves both file times back by whole days of 86400 seconds. A failed ASSERT leaves this helper
// but not the calling test, which carries on with the failure recorded.
void SetAge(const std::string& File, int DaysOld) {
  struct utimbuf T;
  T.actime = T.modtime = time(nullptr) - DaysOld * 86400;
  ASSERT_EQ(utime(File.c_str(), &T), 0);
}

TEST(OldLogs, OnlyOldLogFilesOfTheFolderItselfAreDeleted) {
  zvtest::TempDir Dir;
  ForceDirectories(Dir / "sub");
  for (const char* Name : {"old.log", "ro.log", "new.log", "old.txt", "sub/old.log"}) {
    zvtest::WriteFileBytes(Dir / Name, "x");
    SetAge(Dir / Name, std::string(Name) == "new.log" ? 1 : 30);
  }
  // Removing a file on Linux needs write permission for its folder, not for the file, so a
  // read-only log must go like the others.
  chmod((Dir / "ro.log").c_str(), 0444);
  TDateSelection S;
  S.Mode = 1;
  S.Count = 7;
  std::string Message;
  // With a limit of 7 days the 30-day-old old.log and ro.log go. new.log is too young, old.txt has
  // another extension and sub/old.log lies in a subfolder.
  EXPECT_EQ(DeleteOldLogs(Dir.path(), S, LocalNow(), Message), 2);
  EXPECT_EQ(Message, Dir.path() + "\n2 files deleted");
  EXPECT_FALSE(FileExists(Dir / "old.log", false));
  EXPECT_FALSE(FileExists(Dir / "ro.log", false));
  for (const char* Kept : {"new.log", "old.txt", "sub/old.log"})
    EXPECT_TRUE(FileExists(Dir / Kept, false)) << Kept;
  // The second run finds nothing left to delete. Its text must replace the one in Message, not be
  // added to it.
  EXPECT_EQ(DeleteOldLogs(Dir.path(), S, LocalNow(), Message), 0);
  EXPECT_EQ(Message, Dir.path() + "\nNo files deleted");
}

TEST(CompanionPrograms, StartedFromTheProgramFolderWithOptions) {
  zvtest::TempDir Dir;
  std::string Out = Dir / "out";
  zvtest::WriteFileBytes(Dir / "zvrestore",
                         "#!/bin/sh\npwd > '" + Out + "'\nprintf '%s\\n' \"$@\" >> '" + Out + "'\n");
  chmod((Dir / "zvrestore").c_str(), 0755);
  TProcessHandle Child;
  std::string Message;
  ASSERT_EQ(StartProgram(Dir.path(), kRestoreProgram, {"/zip", "", "/path:/data/x y"}, Child, Message),
            0u)
      << Message;
  // The script must have ended before its output is read, or the file could be missing or half
  // written.
  EXPECT_EQ(WaitForProcess(Child, 0, true), 0u);
  // The empty option arrives as an argument of its own, and the path with a blank stays in one
  // piece, so options are handed over without being split or dropped.
  EXPECT_EQ(zvtest::ReadFileBytes(Out), Dir.path() + "\n/zip\n\n/path:/data/x y\n");

  // 2 is the result for a program that is not found, both for a bare name looked up in the folder
  // and for an absolute path.
  EXPECT_EQ(StartProgram(Dir.path(), kWatchdogProgram, {}, Child, Message), 2u);
  EXPECT_EQ(Message, "Program \"zvwatchdog\" not found!");
  EXPECT_EQ(StartProgram(Dir.path(), "/nonexistent/mobrix", {}, Child, Message), 2u);
  EXPECT_EQ(Message, "Program \"/nonexistent/mobrix\" not found!");
}

TEST(MenuCommandsDelete, TasksOfTimeSchedulesAreRefusedTheOthersAskedOneByOne) {
  const std::vector<std::string> Selected = {"/t/a.buj", "/t/slot.buj", "/t/r.rsj",
                                             "/t/Slot.buj", "/t/slot2.buj", "/t/notes.txt"};
  // r.rsj is in the schedule list too but is still offered, and Slot.buj differs from slot.buj by
  // case. Both results keep the order of the selection.
  const TTaskDeletion Plan = PlanTaskDeletion(Selected, {"/t/slot.buj", "/t/slot2.buj", "/t/r.rsj"});
  EXPECT_EQ(Plan.Refused, (std::vector<std::string>{"/t/slot.buj", "/t/slot2.buj"}));
  // Another file is another task, whatever its slot's name looks like; only
  // backup tasks run in slots.
  EXPECT_EQ(Plan.Offered,
            (std::vector<std::string>{"/t/a.buj", "/t/r.rsj", "/t/Slot.buj", "/t/notes.txt"}));
  EXPECT_EQ(RefusedTasksText(Plan.Refused),
            "The following selected backup tasks have associated time schedules\r\n"
            "and cannot be deleted:\r\n/t/slot.buj\r\n/t/slot2.buj");

  // The open tasks in order: backup, restore, cleanup, verify. The case /t/c.CUJ below is
  // recognised as a cleanup task despite its capitals, yet does not count as the open /t/c.cuj:
  // extensions are compared without case, paths with it.
  const TOpenTasks Open{"/t/a.buj", "/t/r.rsj", "/t/c.cuj", "/t/v.vfj"};
  struct TCase {
    const char* File;
    const char* Question;
  } Cases[] = {
      {"/t/a.buj", "Delete currently opened Backup task:\r\n\"/t/a.buj\"?"},
      {"/t/b.buj", "Delete Backup task\r\n\"/t/b.buj\"?"},
      {"/t/r.rsj", "Delete currently opened Restore task:\r\n\"/t/r.rsj\"?"},
      {"/t/c.CUJ", "Delete Cleanup task\r\n\"/t/c.CUJ\"?"},
      {"/t/v.vfj", "Delete currently opened Verify task:\r\n\"/t/v.vfj\"?"},
      {"/t/a.dbj", "Delete File\r\n\"/t/a.dbj\"?"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(DeleteTaskQuestion(C.File, Open), C.Question) << C.File;
}

}  // namespace

TEST(CompanionPrograms, LookedForInTheGivenFoldersOnlyAsExecutables) {
  zvtest::TempDir Dir;
  // "own" stays empty: a folder that exists but lacks the program must be passed over like one
  // whose file cannot be run.
  for (const char* Sub : {"own", "plain", "prefix"}) ForceDirectories(Dir / Sub);
  zvtest::WriteFileBytes(Dir / "plain/zvrestore", "#!/bin/sh\n");
  zvtest::WriteFileBytes(Dir / "prefix/zvrestore", "#!/bin/sh\n");
  chmod((Dir / "prefix/zvrestore").c_str(), 0755);
  const std::string Own = Dir / "own/", Plain = Dir / "plain/", Prefix = Dir / "prefix/";
  // Expected folders end in a slash even where the given one does not, as "prefix" in the last
  // case shows.
  struct TCase {
    std::vector<std::string> Folders;
    std::string Program, Expected;
  } Cases[] = {
      // A file that cannot be run is passed over.
      {{Own, Plain, Prefix}, "zvrestore", Prefix},
      // The first folder that has it wins.
      {{Prefix, Own}, "zvrestore", Prefix},
      // None has it: the first folder, which the "not found" message names.
      {{Own, Plain}, "zvrestore", Own},
      {{Own, Prefix}, "zvwatchdog", Own},
      // A folder without a root is never looked into.
      {{"prefix", Own}, "zvrestore", "prefix/"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(SuiteProgramFolder(C.Program, C.Folders), C.Expected) << C.Program;
  const std::vector<std::string> Folders = SuiteProgramFolders();
  ASSERT_EQ(Folders.size(), 2u);
  EXPECT_EQ(Folders.back(), std::string(ZV_INSTALL_PREFIX) + "/bin/");
}

// The path option stops before the first variable, so "/data/backups/%date%/%taskname%" gives
// "/path:/data/backups/". A zip name containing a variable is left out altogether, and without a
// destination there is no path option.
TEST(CompanionPrograms, RestoreOptionsComeFromTheTasksDestination) {
  zvtest::TempDir Dir;
  const std::string Task = Dir / "t.buj";
  struct TCase {
    std::string Global;
    // Goes to RestoreFilesOptions alone. RestoreZipOptions takes just the task file, which is why
    // the FTP case still expects a path from it.
    bool Ftp;
    std::vector<std::string> Files, Zip;
  } Cases[] = {
      {"Destination=/data/backups/%date%/%taskname%\r\nDestMode=5\r\nZipName=all.zip\r\n", false,
       {"/path:/data/backups/"},
       {"/zip", "all.zip", "/path:/data/backups/"}},
      // One zip file only from the methods above 3, and a fixed name only.
      {"Destination=/data/b y\r\nDestMode=3\r\nZipName=all.zip\r\n", false,
       {"/path:/data/b y"},
       {"/zip", "/path:/data/b y"}},
      {"Destination=/data/b\r\nDestMode=6\r\nZipName=%date%.zip\r\n", false, {"/path:/data/b"}, {"/zip", "/path:/data/b"}},
      // An FTP destination is no folder to restore from.
      {"Destination=/remote/b\r\nDestMode=0\r\nFtpBackup=1\r\n", true, {}, {"/zip", "/path:/remote/b"}},
      {"DestMode=5\r\nZipName=all.zip\r\n", false, {}, {"/zip", "all.zip"}},
  };
  for (const TCase& C : Cases) {
    zvtest::WriteFileBytes(Task, "[Global]\r\n" + C.Global);
    EXPECT_EQ(RestoreFilesOptions(Task, C.Ftp), C.Files) << C.Global;
    EXPECT_EQ(RestoreZipOptions(Task), C.Zip) << C.Global;
  }
  // No task and an unreadable one are both allowed: the first gives no options, the second just
  // the zip switch.
  EXPECT_TRUE(RestoreFilesOptions("", false).empty());
  EXPECT_EQ(RestoreZipOptions(Dir / "missing.buj"), std::vector<std::string>{"/zip"});
}
