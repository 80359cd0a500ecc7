// The program settings file and the language and update file: where they
// are, what a save writes and a load reads back, folders the command line
// replaced for one process, and two processes saving at the same time.
#include "app/logic/ProgramSettings.h"
#include "app/logic/UpdateCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "support/TestSupport.h"

namespace {

// The 36 built-in types in sorted order. Tests that expect another type append it and pass the
// result through SortCommaText, because a loaded list is a sorted union.
constexpr const char* kBuiltIns =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
    "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

// Every stored field of the settings record and of the window's values.
std::string Describe(const TZvSettings& S, const TProgramSettings& P) {
  // Flattens the values into one string, so that a single comparison covers them and a mismatch
  // prints both sides. The folders are not part of it and are compared separately.
  std::ostringstream out;
  const auto& c = S.CopySettings;
  out << "nocomp=" << c.NoCompress << " buf=" << c.BufferSize << " ftpbuf=" << c.FTPBufferSize
      << " comp=" << c.CompMode;
  const auto& sec = S.SecCopySettings;
  out << " sec=" << sec.BakPrefix << "|" << sec.SyncPrefix << "|" << sec.BakSuffix << "|"
      << sec.SyncSuffix;
  const auto& v = S.ViewSettings;
  out << " view=" << v.SizeProgress << v.InstantShowTask << v.StatusOnTop << v.PlaySound
      << v.ShowNotifications << v.ShowToolTips << " wait=" << v.AutoWaitTime
      << " col=" << v.ComBgCol << "/" << v.ComFgCol << " custom=" << v.CustomCols;
  const auto& st = S.StartSettings;
  out << " start=" << st.NoSplashScreen << st.FailNotification << st.ScanOnStart
      << " delay=" << st.StartupDelay;
  const auto& d = S.ShutdownSettings;
  out << " down=" << int(d.DownMode) << "/" << d.ShutdownDelay << "/" << d.LockComputer;
  const auto& l = S.LogSettings;
  out << " log=" << l.LogMode << "/" << l.LogSize << "/" << l.DecimalSizes << "/"
      << l.MailLogPrefix << " del=" << l.LogDelSettings.Mode << "/" << l.LogDelSettings.Count
      << "/" << l.LogDelSettings.Auto;
  const auto& o = S.OtherSettings;
  out << " other=" << o.DefaultTask << "|" << o.DefDriveId << "|" << o.MinPwdLength << "|"
      << o.MaxWaitTime << "|" << o.UseWizard << o.VssLog << o.SMTPLog;
  const auto& f = P.FormPos;
  out << " pos=" << f.dpi << "," << f.xprim << "," << f.xmult << "," << f.yprim << ","
      << f.ymult << "," << f.w << "," << f.h;
  // ErrorCount is a variable of the whole process and not a field of either argument, so the
  // result depends on its value at the moment of the call.
  out << " errors=" << ErrorCount << " lasterror=" << P.LastError << " export=" << P.LastExpDir
      << " tray=" << P.SysTray << " icon=" << P.OldIcon;
  out << " current=" << P.CurrentTask << "|" << P.CurrentRest << "|" << P.CurrentVerify << "|"
      << P.CurrentClean;
  for (const TTaskList* list : {&P.BackupTasks, &P.RestoreTasks, &P.VerifyTasks,
                                &P.CleanupTasks}) {
    out << " list=";
    // Comments carry the same "&" as in the settings file, so an entry that changed from a comment
    // to a task shows up even if its name is the same.
    for (const TTaskListItem& item : *list) out << (item.Comment ? "&" : "") << item.Name << ";";
  }
  for (const TAutoTask& slot : P.AutoTasks) {
    // Unused slots add nothing, which keeps the text short when few of the sixteen hold a task.
    if (slot.TaskPath.empty()) continue;
    out << " slot=" << slot.TaskPath << "/" << int(slot.BuProcess) << "/" << slot.ErrStatus;
  }
  return out.str();
}

std::string ReadKey(const std::string& File, const std::string& Section, const std::string& Key) {
  // Opens the file anew on each call and so sees what is on disk, not what a settings object holds
  // in memory. The fallback text tells a missing key from one stored with an empty value.
  return TMemIniFile(File).ReadString(Section, Key, "<missing>");
}

// Collects what the headless message box would have shown.
class TCapturedMessages {
public:
  TCapturedMessages() {
    // The handler keeps a pointer to this object, so the object must stay where it is for as long
    // as the handler is installed.
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>(
        [this](const std::string& Text) { Messages.push_back(Text); }));
  }
  // Takes the handler out before Messages is destroyed; a later message would otherwise be written
  // into a dead vector.
  ~TCapturedMessages() { SetMessageBoxHandler(nullptr); }
  std::vector<std::string> Messages;
};

// A private home for each test: nothing of the user running the tests is
// read or written.
class ProgramSettingsTest : public ::testing::Test {
protected:
  ProgramSettingsTest()
      : home_("HOME", dir_.path()),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        data_("XDG_DATA_HOME", dir_ / "data"),
        tmp_("TMPDIR", dir_.path()) {
    std::filesystem::create_directories(dir_ / "tasks");
    std::filesystem::create_directories(dir_ / "settings");
    // The count belongs to the process, so one left by an earlier test would otherwise carry over
    // into this one.
    ErrorCount = 0;
  }

  std::string Path(const std::string& Name) const { return dir_ / Name; }
  // The folder is created by the fixture but the file isn't, so a test that loads without writing
  // it first starts from the defaults.
  std::string Ini() const { return dir_ / "settings/Zembra.ini"; }
  std::string TaskDir() const { return dir_ / "tasks/"; }

  // A settings object over a fresh record with the program's defaults.
  struct TLoaded {
    // The record lives on the heap because Program works on it by reference: returning or moving a
    // TLoaded leaves its address unchanged. Being declared first, it is also destroyed after
    // Program.
    std::unique_ptr<TZvSettings> Settings = std::make_unique<TZvSettings>();
    std::unique_ptr<TProgramSettings> Program;
  };
  TLoaded Fresh() const {
    TLoaded loaded;
    DefaultSettings(*loaded.Settings);
    loaded.Program = std::make_unique<TProgramSettings>(*loaded.Settings);
    // Without a language file, the test concerns the settings file alone. Tests that need one set
    // LangFile themselves.
    loaded.Program->LangFile.clear();
    return loaded;
  }
  TLoaded Load(const std::function<void(TProgramSettings&)>& Before = nullptr) const {
    TLoaded loaded = Fresh();
    // Runs after the defaults are set and before the file is read, which is the moment at which
    // command line folders, window defaults and a requested reset have to be in place. Without a
    // function, the load follows directly.
    if (Before) Before(*loaded.Program);
    loaded.Program->LoadFromIni(Ini());
    return loaded;
  }

  zvtest::TempDir dir_;
  zvtest::ScopedEnv home_, config_, data_, tmp_;
};

TEST_F(ProgramSettingsTest, SaveAndLoadGiveTheSameSettings) {
  // Loading drops list entries whose file doesn't exist, so the tasks entered below need real
  // files, even if empty ones.
  zvtest::WriteFileBytes(Path("tasks/a.buj"), "");
  zvtest::WriteFileBytes(Path("tasks/r.rsj"), "");
  zvtest::WriteFileBytes(Path("tasks/slot.buj"), "");

  TLoaded saved = Load();
  TZvSettings& s = *saved.Settings;
  TProgramSettings& p = *saved.Program;
  // Sorted here because loading merges the stored types with the built-in ones and sorts them; an
  // unsorted list would come back in another order and fail the comparison.
  s.CopySettings.NoCompress = SortCommaText(std::string(kBuiltIns) + ",iso");
  s.CopySettings.BufferSize = 1048576;
  s.CopySettings.FTPBufferSize = 65536;
  s.CopySettings.CompMode = 2;
  s.SecCopySettings = {"b_", "s_", "old", "mirror"};
  s.ViewSettings.SizeProgress = true;
  s.ViewSettings.InstantShowTask = true;
  s.ViewSettings.StatusOnTop = true;
  s.ViewSettings.PlaySound = false;
  s.ViewSettings.ShowToolTips = false;
  s.ViewSettings.ShowNotifications = true;
  s.ViewSettings.AutoWaitTime = 9;
  s.ViewSettings.ComBgCol = 0x123456;
  s.ViewSettings.ComFgCol = 0x654321;
  s.ViewSettings.CustomCols = "ColorA=FFFFFF,ColorB=000000";
  s.StartSettings.StartupDelay = 20;
  s.StartSettings.NoSplashScreen = true;
  s.StartSettings.FailNotification = false;
  s.StartSettings.ScanOnStart = false;
  s.ShutdownSettings = {dmRestart, true, 30};
  s.LogSettings.LogMode = 0x249;
  s.LogSettings.LogSize = 500;
  s.LogSettings.DecimalSizes = true;
  s.LogSettings.MailLogPrefix = "MX";
  s.LogSettings.LogDelSettings = {2, 9, 2, 0};
  s.OtherSettings.DefaultTask = TaskDir() + "a.buj";
  s.OtherSettings.DefDriveId = "Disk?";
  s.OtherSettings.MinPwdLength = 10;
  s.OtherSettings.MaxWaitTime = 4;
  s.OtherSettings.UseWizard = false;
  s.OtherSettings.VssLog = false;
  s.OtherSettings.SMTPLog = true;
  s.Directories.TaskDir = TaskDir();
  p.FormPos = {10, 20, 30, 40, 800, 600, 0, 120};
  // Set before the save and still 3 when Describe runs, so the expected text and the file hold the
  // same count.
  ErrorCount = 3;
  p.LastError = 305;
  p.LastExpDir = "/exports/";
  p.SysTray = true;
  p.OldIcon = 1;
  p.CurrentTask = "a.buj";
  p.CurrentRest = "r.rsj";
  p.CurrentVerify = "v.vfj";
  p.CurrentClean = "c.cuj";
  p.BackupTasks = {{"a.buj", false}, {"Weekly tasks", true}};
  p.RestoreTasks = {{"r.rsj", false}};
  // A slot in the middle, with free ones before and after it, so the save has to handle both
  // kinds.
  p.AutoTasks[2] = TAutoTask(TaskDir() + "slot.buj");
  p.AutoTasks[2].BuProcess = asLogon;
  p.AutoTasks[2].ErrStatus = 4;
  ASSERT_TRUE(p.SaveToIni());
  const std::string expected = Describe(s, p);

  // Cleared so that the 3 in the second description can come only from the file, not from what is
  // left in memory.
  ErrorCount = 0;
  TLoaded loaded = Load();
  EXPECT_EQ(Describe(*loaded.Settings, *loaded.Program), expected);
  // Describe leaves the folders out, so the task folder is checked here, both as a stored setting
  // and as the folder in use.
  EXPECT_EQ(loaded.Settings->Directories.TaskDir, TaskDir());
  EXPECT_EQ(CurTaskDir, TaskDir());
}

TEST_F(ProgramSettingsTest, StoredValuesAreReadAsWritten) {
  struct TCase {
    const char* Name;
    std::string Config;
    std::function<void(const TZvSettings&, const TProgramSettings&)> Check;
  };
  const TCase cases[] = {
      {"log deletion packed in hexadecimal", "ProtocolDelete=$3006\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         // The digits of $3006 are split up: the leading 3 is the mode and the low part, 6, is the
         // count. With no digit above them, Auto is 1.
         EXPECT_EQ(S.LogSettings.LogDelSettings.Mode, 3);
         EXPECT_EQ(S.LogSettings.LogDelSettings.Count, 6);
         EXPECT_EQ(S.LogSettings.LogDelSettings.Auto, 1);
       }},
      {"automatic log deletion", "ProtocolDelete=$13006\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         // The same value with a 1 in the fifth hexadecimal digit, which turns Auto from 1 into 2.
         EXPECT_EQ(S.LogSettings.LogDelSettings.Auto, 2);
       }},
      {"no log deletion stored", "",
       [](const TZvSettings& S, const TProgramSettings&) {
         // A missing key gives the same mode and count as a stored $3006.
         EXPECT_EQ(S.LogSettings.LogDelSettings.Mode, 3);
         EXPECT_EQ(S.LogSettings.LogDelSettings.Count, 6);
       }},
      {"log mode in hexadecimal", "Protocol=$0049\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         // The dollar sign marks the digits as hexadecimal; read as decimal, they would give 49
         // instead of 0x49, which is 73.
         EXPECT_EQ(S.LogSettings.LogMode, 0x49);
       }},
      {"stored types join the built-in ones", "NoCompress=iso\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         // One stored type doesn't replace the built-in list: iso is added to the 36 types and
         // sorted into place.
         EXPECT_EQ(S.CopySettings.NoCompress, SortCommaText(std::string(kBuiltIns) + ",iso"));
       }},
      {"old power-off is shutdown", "Shutdown=1\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         EXPECT_EQ(S.ShutdownSettings.DownMode, dmShutdown);
       }},
      {"notifications follow tool tips when not stored", "ShowHints=0\n",
       [](const TZvSettings& S, const TProgramSettings&) {
         // Only ShowHints is in the file, and its 0 serves as the default for the missing
         // notification setting.
         EXPECT_FALSE(S.ViewSettings.ShowNotifications);
       }},
      {"positions of several monitors default to the old and single ones",
       "Top=70\nDualMonPos=33\n",
       [](const TZvSettings&, const TProgramSettings& P) {
         // Neither MultTop nor MultLeft is stored. The vertical position falls back to Top, which
         // is 70, and the horizontal one to the older key DualMonPos, which is 33.
         EXPECT_EQ(P.FormPos.ymult, 70);
         EXPECT_EQ(P.FormPos.xmult, 33);
       }},
      {"a window narrower than allowed gets its default size", "Width=10\nHeight=10\n",
       [](const TZvSettings&, const TProgramSettings& P) {
         // The stored 10 by 10 lies below the minimum of 500 by 400 set in the loop, so both sides
         // take the defaults of 640 and 480 and aren't merely raised to the minimum.
         EXPECT_EQ(P.FormPos.w, 640);
         EXPECT_EQ(P.FormPos.h, 480);
       }},
      {"minimum password length defaults to 6", "",
       [](const TZvSettings& S, const TProgramSettings&) {
         EXPECT_EQ(S.OtherSettings.MinPwdLength, 6);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Replaces the whole file, so no key of an earlier case reaches the next one.
    zvtest::WriteFileBytes(Ini(), "[Config]\n" + c.Config);
    TLoaded loaded = Load([](TProgramSettings& P) {
      P.WindowDefaults.DefWidth = 640;
      P.WindowDefaults.DefHeight = 480;
      P.WindowDefaults.MinWidth = 500;
      P.WindowDefaults.MinHeight = 400;
    });
    c.Check(*loaded.Settings, *loaded.Program);
  }
}

TEST_F(ProgramSettingsTest, WrittenForms) {
  // The file holds an older key, a packed value and a key the program doesn't know, to show what a
  // save makes of each.
  zvtest::WriteFileBytes(Ini(), "[Config]\nDualMonPos=5\nProtocolDelete=$13006\nUnknownKey=1\n");
  TLoaded loaded = Load();
  loaded.Settings->LogSettings.LogMode = 0x249;
  loaded.Program->FormPos.w = 900;
  // The stored width is the window width less wdiff: 900 - 16 = 884, the value expected below.
  loaded.Program->FormPos.wdiff = 16;
  ASSERT_TRUE(loaded.Program->SaveToIni());

  // These two bytes are the byte order mark of UTF-16 little endian. The file was plain text
  // before, so a save also changes its encoding.
  EXPECT_EQ(zvtest::ReadFileBytes(Ini()).substr(0, 2), "\xFF\xFE");
  // The log mode is padded to four digits, giving $0249, while $13006 keeps all five. Free slots
  // are written too, up to AutoTask15. DualMonPos was read but isn't written again, and the
  // unknown key is gone after the save.
  const struct {
    const char* Section;
    const char* Key;
    const char* Value;
  } keys[] = {
      {"Unicode", "Program", "Zembra"},
      {"Config", "Protocol", "$0249"},
      {"Config", "ProtocolDelete", "$13006"},
      {"Config", "Width", "884"},
      {"Config", "TaskCount", "16"},
      {"Config", "DualMonPos", "<missing>"},
      {"Config", "UnknownKey", "<missing>"},
      {"AutoTask15", "Mode", "0"},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(ReadKey(Ini(), k.Section, k.Key), k.Value) << k.Section << "/" << k.Key;
  }
}

TEST_F(ProgramSettingsTest, CommandLineFoldersAreNotWrittenBack) {
  // Stored without a trailing slash, unlike the folders in use. The checks after the first save
  // can therefore tell the untouched text from one that was normalised and written back.
  const std::string stored = "JobDir=" + Path("stored-tasks") + "\nProtDir=" + Path("stored-logs") +
                             "\nTempDir=" + Path("stored-temp") + "\n";
  zvtest::WriteFileBytes(Ini(), "[Config]\n" + stored);
  const std::string cmdTasks = Path("cmd-tasks/");
  TLoaded loaded = Load([&](TProgramSettings& P) {
    P.CmdTaskDir = cmdTasks;
    P.CmdLogDir = Path("cmd-logs");
    P.CmdTempDir = "cmd-temp";  // relative: below the task folder in use
  });
  // The folders in use come from the command line and end with a slash, even where the argument
  // had none. The relative temporary folder is resolved below the task folder, so the task folder
  // has to be settled first.
  const TZvDirectories& dirs = loaded.Settings->Directories;
  EXPECT_EQ(dirs.TaskDir, cmdTasks);
  EXPECT_EQ(CurTaskDir, cmdTasks);
  EXPECT_EQ(dirs.LogDir, Path("cmd-logs/"));
  EXPECT_EQ(dirs.TempDir, cmdTasks + "cmd-temp/");
  EXPECT_EQ(WorkTempDir, cmdTasks + "cmd-temp/");
  // The program's own log follows the log folder of the command line.
  EXPECT_EQ(ProgLogFile, Path("cmd-logs/Zembra.log"));

  ASSERT_TRUE(loaded.Program->SaveToIni());
  // The record holds the command line's folders at this point, yet the save leaves the file's own
  // values, so the replacement lasts for this process only.
  EXPECT_EQ(ReadKey(Ini(), "Config", "JobDir"), Path("stored-tasks"));
  EXPECT_EQ(ReadKey(Ini(), "Config", "ProtDir"), Path("stored-logs"));
  EXPECT_EQ(ReadKey(Ini(), "Config", "TempDir"), Path("stored-temp"));

  // A folder the user then chose in the preferences is stored.
  loaded.Settings->Directories.LogDir = Path("chosen-logs/");
  ASSERT_TRUE(loaded.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Config", "ProtDir"), Path("chosen-logs/"));
  EXPECT_EQ(ReadKey(Ini(), "Config", "JobDir"), Path("stored-tasks"));
}

TEST_F(ProgramSettingsTest, TaskFolderEqualToTheDefaultIsNotStored) {
  // Used just to learn the default task folder, which depends on the environment the fixture has
  // set.
  TLoaded probe = Fresh();
  zvtest::WriteFileBytes(Ini(), "[Config]\nJobDir=" + probe.Program->DefTaskDir + "\n");
  TLoaded loaded = Load();
  // An empty setting stands for the default folder, while CurTaskDir holds the real path in either
  // case.
  EXPECT_EQ(loaded.Settings->Directories.TaskDir, "");
  EXPECT_EQ(CurTaskDir, probe.Program->DefTaskDir);
}

TEST_F(ProgramSettingsTest, TaskListsKeepCommentsAndExistingTasks) {
  zvtest::WriteFileBytes(Path("tasks/here.buj"), "");
  zvtest::WriteFileBytes(Path("settings/other.buj"), "");
  // Five entries: a file in the task folder, a comment marked with "&", a file that is gone, an
  // absolute path outside the task folder, and a path with a placeholder whose file doesn't exist.
  // The third and the fifth drop out.
  zvtest::WriteFileBytes(Ini(), "[Config]\nJobDir=" + TaskDir() +
                                    "\n[MyBackup]\nCount=5\nTask0=here.buj\nTask1=&Monthly\n"
                                    "Task2=gone.buj\nTask3=" +
                                    Path("settings/other.buj") + "\nTask4=%progpath%/none.buj\n");
  TLoaded loaded = Load();
  const TTaskList expected = {{"here.buj", false}, {"Monthly", true},
                              {Path("settings/other.buj"), false}};
  // An ASSERT, because the loop below indexes both lists up to this size.
  ASSERT_EQ(loaded.Program->BackupTasks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(loaded.Program->BackupTasks[i].Name, expected[i].Name) << i;
    EXPECT_EQ(loaded.Program->BackupTasks[i].Comment, expected[i].Comment) << i;
  }
  ASSERT_TRUE(loaded.Program->SaveToIni());
  // The three remaining entries are numbered anew from 0. Task3 held an absolute path before, and
  // that entry is now Task2, so the old key must be gone and not linger beyond the count.
  EXPECT_EQ(ReadKey(Ini(), "MyBackup", "Count"), "3");
  EXPECT_EQ(ReadKey(Ini(), "MyBackup", "Task1"), "&Monthly");
  EXPECT_EQ(ReadKey(Ini(), "MyBackup", "Task3"), "<missing>");
}

TEST_F(ProgramSettingsTest, OldListsFillEmptyPages) {
  zvtest::WriteFileBytes(Ini(), "[RestoreList]\nHistory0=/x/a.rsj\nHistory1=/x/b.rsj\n"
                                "History2=/x/a.rsj\n");
  TLoaded loaded = Load();
  // There is no list in the newer form, so the page is filled from the history. The repeated a.rsj
  // is taken once, at its first place. Nothing creates these files, yet the entries stay.
  ASSERT_EQ(loaded.Program->RestoreTasks.size(), 2u);
  EXPECT_EQ(loaded.Program->RestoreTasks[0].Name, "/x/a.rsj");
  EXPECT_EQ(loaded.Program->RestoreTasks[1].Name, "/x/b.rsj");
}

TEST_F(ProgramSettingsTest, SixteenSlots) {
  zvtest::WriteFileBytes(Path("tasks/moved.buj"), "");
  // The file claims 20 slots. The first names a task in a folder that doesn't exist, though a file
  // of that name lies in the task folder.
  std::string content = "[Config]\nJobDir=" + TaskDir() + "\nTaskCount=20\n";
  content += "[AutoTask0]\nName=/no/such/folder/moved.buj\nMode=3\n";
  for (int n = 16; n < 20; ++n) content += "[AutoTask" + std::to_string(n) + "]\nName=x.buj\n";
  zvtest::WriteFileBytes(Ini(), content);

  TLoaded loaded = Load();
  TProgramSettings& p = *loaded.Program;
  // Slots 16 to 19 are ignored on loading, whatever TaskCount says. An ASSERT, as the checks below
  // index the slots.
  ASSERT_EQ(p.AutoTasks.size(), 16u);
  // The stored path leads nowhere, so the slot takes the file of the same name in the task folder.
  EXPECT_EQ(p.AutoTasks[0].TaskPath, TaskDir() + "moved.buj");
  EXPECT_EQ(p.AutoTasks[0].BuProcess, asDailyAt);
  // The flags are worked out from the loaded slots: one daily task makes the automatic run and the
  // waiting active, but not the log-off handling. SysTray is on as well, though the file has no
  // key for it.
  EXPECT_TRUE(p.AutoActive);
  EXPECT_TRUE(p.WaitActive);
  EXPECT_FALSE(p.LogOffActive);
  EXPECT_TRUE(p.SysTray);

  ASSERT_TRUE(p.SaveToIni());
  TMemIniFile written(Ini());
  EXPECT_TRUE(written.SectionExists("AutoTask15"));
  for (int n = 16; n < 20; ++n) {
    // The surplus sections were in the file before the save, so their absence shows that the save
    // removes them.
    EXPECT_FALSE(written.SectionExists("AutoTask" + std::to_string(n))) << n;
  }

  p.AutoTasks[0].LastTime = 45000;
  // Writes the state of slot 0 without a full save; the second argument ends up as ErrorStatus.
  ASSERT_TRUE(p.SaveAutoTaskState(0, 4, bsCanceled));
  EXPECT_EQ(ReadKey(Ini(), "AutoTask0", "ErrorStatus"), "4");
}

// The lock file beside the settings is created new or opened as it is,
// never through a link: a link to nowhere would make a run as root create
// any file the link names.
TEST_F(ProgramSettingsTest, SlotStateLockIsNeverOpenedThroughALink) {
  std::filesystem::create_directories(Path("settings"));
  const std::string target = Path("elsewhere");
  // The target is not created, so the link points to nowhere. Opening the lock through it with
  // permission to create would bring the target into being.
  ASSERT_EQ(symlink(target.c_str(), (Ini() + ".lock").c_str()), 0);
  TIniWriteError error;
  // The change is passed as a function because it may be applied only once the lock is held. With
  // the lock refused, the call returns false and describes the reason in error.
  EXPECT_FALSE(UpdateSettingsFile(
      Ini(), [](TUnicodeIniFile& ini) { ini.WriteString("AutoTask0", "ErrorStatus", "4"); },
      error));
  EXPECT_NE(error.Code, 0u);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(Ini() + ".lock"));
}

TEST_F(ProgramSettingsTest, StartingSettingsBesideTheProgram) {
  // ProgDir is a variable of the whole process, so it is saved here and put back right after the
  // load, before any ASSERT could leave the test early.
  const std::string savedDir = ProgDir;
  const std::string progDir = Path("prog/");
  std::filesystem::create_directories(progDir);
  ProgDir = progDir;
  zvtest::WriteFileBytes(progDir + ProgName + ".ini", "[Config]\nBakPrefix=PRE\n");
  TLoaded loaded = Fresh();
  const bool found = loaded.Program->LoadFromIni(Ini());
  ProgDir = savedDir;

  // The load reports success although Ini() doesn't exist, because it found the file beside the
  // program.
  EXPECT_TRUE(found);
  EXPECT_EQ(loaded.Settings->SecCopySettings.BakPrefix, "PRE");
  // Reading the starting settings creates nothing; the user's own file appears with the first
  // save, which goes to Ini() and takes the value along.
  EXPECT_FALSE(std::filesystem::exists(Ini()));
  ASSERT_TRUE(loaded.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Config", "BakPrefix"), "PRE");
}

TEST_F(ProgramSettingsTest, AFailedSaveIsReported) {
  zvtest::WriteFileBytes(Path("not-a-folder"), "");
  TLoaded loaded = Fresh();
  // An ordinary file stands where the folder should be, so the settings file can't be created, not
  // even by root. The load still sets the path that the save will use.
  loaded.Program->LoadFromIni(Path("not-a-folder/Zembra.ini"));
  // Installed after the load, so that only messages of the save are collected.
  TCapturedMessages box;
  EXPECT_FALSE(loaded.Program->SaveToIni());
  ASSERT_EQ(box.Messages.size(), 1u);
  EXPECT_NE(box.Messages[0].find("not-a-folder/Zembra.ini"), std::string::npos)
      << box.Messages[0];
}

// A settings file the user made read-only stays as it is (no save replaces
// it through a rename), and the user hears of it once, not at every save.
TEST_F(ProgramSettingsTest, AReadOnlySettingsFileIsNotReplaced) {
  const std::string Content = "[Config]\nLastError=0\nDefaultTask=none\n";
  zvtest::WriteFileBytes(Ini(), Content);
  std::filesystem::permissions(Ini(), std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  // The inode number is compared as well as the content: a new file renamed over the old one could
  // hold the same bytes but would have another number.
  struct stat Before {};
  ASSERT_EQ(stat(Ini().c_str(), &Before), 0);
  TLoaded loaded = Load();
  TCapturedMessages box;
  // Changes a value first, so that the saves below have something to write.
  loaded.Program->LastError = 305;
  EXPECT_FALSE(loaded.Program->SaveLastError());
  EXPECT_FALSE(loaded.Program->SaveToIni());
  EXPECT_FALSE(loaded.Program->SaveToIni());
  struct stat After {};
  ASSERT_EQ(stat(Ini().c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mode, Before.st_mode);
  EXPECT_EQ(zvtest::ReadFileBytes(Ini()), Content);
  // Three saves failed, two of them full ones, yet one message is expected in all.
  ASSERT_EQ(box.Messages.size(), 1u);
  EXPECT_NE(box.Messages[0].find("read-only"), std::string::npos) << box.Messages[0];
}

// Two processes load the same settings, each changes its own value many
// times, saving after every change. Without the lock and the merge, one
// save would put back the other's old value.
TEST_F(ProgramSettingsTest, ConcurrentSavesKeepBothChanges) {
  zvtest::WriteFileBytes(Ini(), "[Config]\nLastError=0\nDefaultTask=none\n");
  constexpr int kRounds = 20;
  // Two pipes form a starting gate: the children report over the first that they have loaded, and
  // the parent releases them over the second.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);

  auto child = [&](int Which) {
    // Loaded before the ready byte is sent, so both children hold the same starting values in
    // memory when the saving begins.
    TLoaded loaded = Load();
    char byte = 'r';
    // Each step ends with its own code, which the status printed by the parent shows. _exit leaves
    // out exit handlers and the fixture's teardown, which belong to the parent, and keeps the
    // child from running the rest of the test.
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    // Blocks until the parent writes, so that neither child gets a head start.
    if (::read(go[0], &byte, 1) != 1) ::_exit(3);
    for (int i = 1; i <= kRounds; ++i) {
      // Each child changes one value and keeps the other as it was loaded, so its memory is out of
      // date as soon as its sibling has saved.
      if (Which == 0) loaded.Program->LastError = i;
      else loaded.Settings->OtherSettings.DefaultTask = "task" + std::to_string(i);
      if (!loaded.Program->SaveToIni()) ::_exit(4);
    }
    ::_exit(0);
  };
  pid_t pids[2];
  for (int which = 0; which < 2; ++which) {
    pids[which] = ::fork();
    ASSERT_GE(pids[which], 0);
    if (pids[which] == 0) child(which);
  }
  char byte;
  // Waits for one byte from each child before letting either of them go.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // Two bytes, one for each child, since a read of one byte takes it out of the pipe.
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code, so both conditions are needed to rule out a
    // crash.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  // Both values must show their last round, 20 and "task20". Had a save written back what it
  // merely remembered, one of them could have fallen behind.
  EXPECT_EQ(ReadKey(Ini(), "Config", "LastError"), std::to_string(kRounds));
  EXPECT_EQ(ReadKey(Ini(), "Config", "DefaultTask"), "task" + std::to_string(kRounds));
}

// A value another process wrote stays when this process saves without
// having changed it.
TEST_F(ProgramSettingsTest, ASaveKeepsOtherProcessesValues) {
  zvtest::WriteFileBytes(Ini(), "[Config]\nErrorCount=0\n");
  // Two objects loaded from the same file stand in for two processes. Each remembers the values as
  // they were before the other saved.
  TLoaded mine = Load();
  TLoaded other = Load();
  other.Settings->OtherSettings.MinPwdLength = 12;
  ASSERT_TRUE(other.Program->SaveToIni());
  ASSERT_TRUE(other.Program->SaveDefaultTask());

  mine.Settings->SecCopySettings.BakPrefix = "mine";
  ASSERT_TRUE(mine.Program->SaveToIni());
  // This object loaded the default minimum of 6 and didn't change it, so its save must leave the
  // 12 alone and write just its own prefix.
  EXPECT_EQ(ReadKey(Ini(), "Config", "MinPwdLength"), "12");
  EXPECT_EQ(ReadKey(Ini(), "Config", "BakPrefix"), "mine");
  // Saved again, still nothing of the other's is undone.
  ASSERT_TRUE(mine.Program->SaveToIni());
  // The first save must not make the remembered 6 look like a change of this object's own; if it
  // did, the second save would put it back.
  EXPECT_EQ(ReadKey(Ini(), "Config", "MinPwdLength"), "12");
}

// Failed runs of two processes (a window and the run it started) are both
// counted, and the window learns of the other's; a later full save of the
// window keeps the sum.
TEST_F(ProgramSettingsTest, FailedRunsOfSeveralProcessesAreAllCounted) {
  zvtest::WriteFileBytes(Ini(), "[Config]\nErrorCount=1\n");
  TLoaded window = Load();
  ASSERT_EQ(ErrorCount, 1);
  TLoaded run = Load();
  // Adds to the count in the file, 1 + 2 = 3, and carries the sum over into ErrorCount.
  ASSERT_TRUE(run.Program->AddErrorCount(2));
  EXPECT_EQ(ErrorCount, 3);
  ErrorCount = 1;  // the window's own process has not seen them yet
  // Returns the count in the file; the caller takes it over on the next line.
  EXPECT_EQ(window.Program->StoredErrorCount(), 3);
  ErrorCount = window.Program->StoredErrorCount();
  ASSERT_TRUE(window.Program->AddErrorCount(1));
  // 3 in the file plus 1. Had the window added to its old count of 1, the two failures of the
  // other process would be lost.
  EXPECT_EQ(ReadKey(Ini(), "Config", "ErrorCount"), "4");
  ASSERT_TRUE(window.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Config", "ErrorCount"), "4");
  // A count at the end of its range stays there, never turning negative.
  zvtest::WriteFileBytes(Ini(), "[Config]\nErrorCount=2147483646\n");
  // 2147483646 + 2 would overflow a 32-bit integer, so the sum stops at 2147483647, both in the
  // file and in memory.
  ASSERT_TRUE(run.Program->AddErrorCount(2));
  EXPECT_EQ(ReadKey(Ini(), "Config", "ErrorCount"), "2147483647");
  EXPECT_EQ(ErrorCount, 2147483647);
  // Leaves the count of the process clean for tests that don't set it.
  ErrorCount = 0;
}

// The verify settings go with the settings file, but a program run that
// never verified leaves them as stored (age mode and drive template too).
TEST_F(ProgramSettingsTest, VerifySettingsAreWrittenOnlyOnceVerifyIsInUse) {
  zvtest::WriteFileBytes(Ini(),
                         "[Verify]\nSource=/bu\nMode=5\nDriveId=Lw?\n[VSource]\nHistory0=/old\n");
  TLoaded loaded = Load();
  EXPECT_EQ(loaded.Program->VerifyDefaults.Source, "/bu");
  // The file says 5, but the age mode isn't taken over on loading. That is why a save by a run
  // that didn't verify has to leave the section alone: it would replace the 5 with a 0.
  EXPECT_EQ(loaded.Program->VerifyDefaults.AgeMode, 0);
  // The current source is put in front of the older history.
  EXPECT_EQ(loaded.Program->VerifyHistory.Sources, (std::vector<std::string>{"/bu", "/old"}));
  ASSERT_TRUE(loaded.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Verify", "Mode"), "5");
  EXPECT_EQ(ReadKey(Ini(), "Verify", "DriveId"), "Lw?");

  // From here on the section belongs to this run. The same save that kept the 5 before now writes
  // the age mode from memory, which is 0, and the history with /bu in front.
  loaded.Program->VerifyInUse = true;
  loaded.Program->VerifyDefaults.DestDir = "/home/me";
  loaded.Program->VerifyHistory.Dests = {"/home/me"};
  ASSERT_TRUE(loaded.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Verify", "Mode"), "0");
  EXPECT_EQ(ReadKey(Ini(), "VSource", "History0"), "/bu");
  EXPECT_EQ(ReadKey(Ini(), "VDestination", "History0"), "/home/me");
  TLoaded again = Load();
  EXPECT_EQ(again.Program->VerifyDefaults.DestDir, "/home/me");
}

TEST_F(ProgramSettingsTest, SettingsFolder) {
  const struct {
    const char* Name;
    const char* Data;
    bool OnUsb;
    const char* Registry;
    const char* Folder;
    TIniLoc Loc;
  } cases[] = {
      {"per-user folder", "/home/u/.config/Zembra6/", false, "", "/home/u/.config/Zembra6/",
       ilNormal},
      {"registry folder", "/home/u/.config/Zembra6/", false, "/srv/zv", "/srv/zv/", ilRegistry},
      {"program on a USB drive", "/home/u/.config/Zembra6/", true, "/srv/zv", "/media/stick/zv/",
       ilNormal},
      {"no per-user folder", "", false, "/srv/zv", "/media/stick/zv/", ilNormal},
  };
  for (const auto& c : cases) {
    // Starts with a value that no case expects, so a function that forgot to set it would be
    // noticed.
    TIniLoc loc = ilCommand;
    // The program's own folder wins when it lies on a USB drive or when there is no per-user
    // folder, even with a registry folder present. Otherwise the registry folder comes before the
    // per-user one. It gets a trailing slash, so "/srv/zv" becomes "/srv/zv/", and it is the one
    // choice reported as ilRegistry.
    EXPECT_EQ(ChooseSettingsFolder("/media/stick/zv/", c.Data, c.OnUsb, c.Registry, loc),
              c.Folder)
        << c.Name;
    EXPECT_EQ(loc, c.Loc) << c.Name;
  }
}

TEST_F(ProgramSettingsTest, SettingsFileName) {
  // The working folder belongs to the whole process and is put back at the end of the test. It is
  // changed because one case resolves a relative path against it.
  const std::string saved = std::filesystem::current_path().string();
  std::filesystem::create_directories(Path("cwd"));
  std::filesystem::current_path(Path("cwd"));
  const std::string settings = Path("settings/");
  const std::string own = ProgName + ".ini";
  // A name ending in a slash is a folder and gets the program's own file name. A path with a
  // folder gets .ini unless it has that ending in any case of letters, so zv.cfg becomes
  // zv.cfg.ini. A bare name goes to the settings folder and keeps an ending it has, as bare.conf
  // shows.
  const struct {
    std::string Given;
    std::string Expected;
  } cases[] = {
      {Path("portable/"), Path("portable/") + own},
      {Path("abs/zv"), Path("abs/zv.ini")},
      {Path("abs/zv.cfg"), Path("abs/zv.cfg.ini")},
      {Path("abs/zv.INI"), Path("abs/zv.INI")},
      {"bare", settings + "bare.ini"},
      {"bare.conf", settings + "bare.conf"},
      {"sub/zv", Path("cwd/sub/zv.ini")},
  };
  for (const auto& c : cases) {
    TIniLoc loc = ilNormal;
    EXPECT_EQ(ChooseSettingsFileName(c.Given, settings, Path("data/"), loc), c.Expected)
        << c.Given;
    // The location was ilNormal before the call, so a name from the command line has to change it.
    EXPECT_EQ(loc, ilCommand) << c.Given;
  }

  TIniLoc loc = ilRegistry;
  // Without a given name, the location found earlier is kept, and the settings folder is created
  // if it is missing.
  EXPECT_EQ(ChooseSettingsFileName("", Path("fresh/"), Path("data/"), loc), Path("fresh/") + own);
  EXPECT_EQ(loc, ilRegistry);
  EXPECT_TRUE(std::filesystem::is_directory(Path("fresh")));
  std::filesystem::current_path(saved);
}

TEST_F(ProgramSettingsTest, LogsStayBesideASettingsFileOnAnotherMedium) {
  const struct {
    TIniLoc Loc;
    const char* LogDir;
    const char* IniFile;
    const char* Expected;
  } cases[] = {
      {ilCommand, "", "/media/stick/Zembra.ini", "/media/stick/"},
      {ilCommand, "", "/home/u/other/Zembra.ini", ""},
      {ilNormal, "", "/media/stick/Zembra.ini", ""},
      {ilCommand, "/var/log/zv", "/media/stick/Zembra.ini", "/var/log/zv"},
  };
  for (const auto& c : cases) {
    TLoaded loaded = Fresh();
    loaded.Program->IniLoc = c.Loc;
    TRunSettings cmd;
    cmd.LDir = c.LogDir;
    // The log folder follows the settings file only if that file was named on the command line,
    // lies on another medium than the user's folder, and no log folder was given. If one of these
    // fails, CmdLogDir stays as given, which may be empty.
    loaded.Program->SetCommandLineFolders(cmd, "/home/u/.config/Zembra6/", c.IniFile);
    EXPECT_EQ(loaded.Program->CmdLogDir, c.Expected) << c.IniFile << " " << c.LogDir;
  }
}

TEST_F(ProgramSettingsTest, LanguageAndUpdateFile) {
  const std::string cfg = Path("settings/Zembra.cfg");
  // The file has a checksum switch under an older name, a weekday out of range, and no time of the
  // last check.
  zvtest::WriteFileBytes(cfg, "[Updates]\nUseMd5Checksum=1\nWeekDay=9\n[Config]\nDarkMode=0\n");
  TLoaded loaded = Fresh();
  TProgramSettings& p = *loaded.Program;
  p.LangFile = cfg;
  p.LoadUpdateSettings();
  EXPECT_EQ(p.Update.CheckHash, 1);
  // The stored weekday 9 isn't a valid day and becomes 0.
  EXPECT_EQ(p.Update.UpdateDay, 0);
  EXPECT_TRUE(p.Update.CleanUpDl);
  EXPECT_GT(p.Update.LastUpdateCheck, 0);
  // A missing last check is yesterday, written at once.
  const std::string lastCheck = ReadKey(cfg, "Updates", "LastCheck");
  // The stored text starts with the day as a number, followed by more after a blank. The part
  // before the blank is compared with the whole days of the value in memory.
  EXPECT_EQ(lastCheck.substr(0, lastCheck.find(' ')),
            std::to_string(static_cast<int64_t>(p.Update.LastUpdateCheck)));
  EXPECT_NE(lastCheck.find(" ; "), std::string::npos) << lastCheck;

  TProxyParams& proxy = loaded.Settings->StartSettings.ProxySettings;
  proxy = {true, "proxy.example", "amy", "pa55word", 3128};
  loaded.Settings->StartSettings.UpdateSource = "https://updates.example.org/zv/";
  ASSERT_TRUE(p.SaveUpdateSettings());
  // The update check reads its source where the preferences put it.
  EXPECT_EQ(ReadUpdateBaseUrl(cfg), "https://updates.example.org/zv/");
  EXPECT_EQ(zvtest::ReadFileBytes(cfg).find("pa55word"), std::string::npos);

  // A new object over a new record, so the values below can come only from the file.
  TLoaded again = Fresh();
  again.Program->LangFile = cfg;
  again.Program->LoadUpdateSettings();
  const TProxyParams& read = again.Settings->StartSettings.ProxySettings;
  EXPECT_TRUE(read.UseProxy);
  EXPECT_EQ(read.Server, "proxy.example");
  EXPECT_EQ(read.Username, "amy");
  EXPECT_EQ(read.Password, "pa55word");
  EXPECT_EQ(read.Port, 3128);
  EXPECT_EQ(again.Settings->StartSettings.UpdateSource, "https://updates.example.org/zv/");

  // The style choice lives in the language file, not in the settings file.
  again.Program->LoadFromIni(Ini());
  // Ini() doesn't exist here, yet LoadFromIni takes the 0 from the language file, so LangFile must
  // be set before the load.
  EXPECT_FALSE(again.Settings->ViewSettings.DarkMode);
  again.Settings->ViewSettings.DarkMode = true;
  // One call saves to both files: the style goes to the language file and is left out of the
  // settings file.
  ASSERT_TRUE(again.Program->SaveToIni());
  EXPECT_EQ(ReadKey(cfg, "Config", "DarkMode"), "1");
  EXPECT_EQ(ReadKey(Ini(), "Config", "DarkMode"), "<missing>");
}

TEST_F(ProgramSettingsTest, PrinterSectionIsReadAndWrittenWithTheSettings) {
  // Without the section the viewer's defaults hold.
  zvtest::WriteFileBytes(Ini(), "[Config]\nErrorCount=0\n");
  TLoaded loaded = Load();
  // A reference into the live record, so these checks have to come before the fields are changed
  // through P below.
  const TPrinterSettings& Defaults = loaded.Settings->PrinterSettings;
  EXPECT_EQ(Defaults.PrtName, "");
  EXPECT_EQ(Defaults.Margins.Top, 150);
  EXPECT_EQ(Defaults.Margins.Bottom, 150);
  EXPECT_EQ(Defaults.Margins.Left, 200);
  EXPECT_EQ(Defaults.Margins.Right, 100);
  EXPECT_EQ(Defaults.FontName, "Courier New");
  EXPECT_EQ(Defaults.FontSize, 10);
  EXPECT_EQ(Defaults.Orientation, poPortrait);

  TPrinterSettings& P = loaded.Settings->PrinterSettings;
  P.PrtName = "Laser am Flur";
  // The order is left, top, right, bottom, as the checks after reading back show. Four different
  // numbers reveal a mix-up of sides.
  P.Margins = {120, 80, 90, 110};
  P.FontName = "DejaVu Sans Mono";
  P.FontSize = 9;
  P.FontStyle = {fsBold, fsItalic};
  P.Orientation = poLandscape;
  ASSERT_TRUE(loaded.Program->SavePrinterSettings());
  EXPECT_EQ(ReadKey(Ini(), "Printer", "Printer"), "Laser am Flur");
  EXPECT_EQ(ReadKey(Ini(), "Printer", "LeftMargin"), "120");
  // The styles are stored as a sum of bits: bold and italic together give 1 + 2 = 3.
  EXPECT_EQ(ReadKey(Ini(), "Printer", "FontStyle"), "3");
  EXPECT_EQ(ReadKey(Ini(), "Printer", "Orientation"), "1");
  // Written alone: the rest of the file is as it was.
  EXPECT_EQ(ReadKey(Ini(), "Config", "TaskCount"), "<missing>");

  // A copy, not a reference: the loaded object is a temporary that is destroyed at the end of this
  // statement, and its record with it.
  const TPrinterSettings Read = Load().Settings->PrinterSettings;
  EXPECT_EQ(Read.PrtName, P.PrtName);
  EXPECT_EQ(Read.Margins.Left, 120);
  EXPECT_EQ(Read.Margins.Top, 80);
  EXPECT_EQ(Read.Margins.Right, 90);
  EXPECT_EQ(Read.Margins.Bottom, 110);
  EXPECT_EQ(Read.FontName, P.FontName);
  EXPECT_EQ(Read.FontSize, 9);
  EXPECT_TRUE(Read.FontStyle == P.FontStyle);
  EXPECT_EQ(Read.Orientation, poLandscape);

  // A full save keeps the section; an orientation the viewer does not know
  // is portrait.
  TLoaded again = Load();
  ASSERT_TRUE(again.Program->SaveToIni());
  EXPECT_EQ(ReadKey(Ini(), "Printer", "Printer"), "Laser am Flur");
  TMemIniFile Edited(Ini());
  // Writes to the file directly, as the settings object has no name for this orientation.
  Edited.WriteInteger("Printer", "Orientation", 7);
  ASSERT_TRUE(Edited.UpdateFile());
  EXPECT_EQ(Load().Settings->PrinterSettings.Orientation, poPortrait);
}

TEST_F(ProgramSettingsTest, ResettingWindowsPutsTheMainWindowBackToItsDefaults) {
  // Sets default sizes but no minimum, as no case here loads a window that is too small.
  const auto Defaults = [](TProgramSettings& P) {
    P.WindowDefaults.DefWidth = 640;
    P.WindowDefaults.DefHeight = 480;
  };
  // Positions and sizes all differ from the defaults, so each case shows which of them a reset has
  // touched.
  zvtest::WriteFileBytes(Ini(), "[Config]\nLeft=300\nMultLeft=2200\nTop=200\nMultTop=210\n"
                                "Width=900\nHeight=700\n");
  struct TCase {
    int Flags;
    bool CommandLineReset;
    TFormPos Expected;  // xprim, xmult, yprim, ymult, w, h
  } Cases[] = {
      {kResetPosition, false, {50, 50, 50, 50, 900, 700, 0, 96}},
      {kResetSize, false, {300, 2200, 200, 210, 640, 480, 0, 96}},
      {kResetPosition | kResetSize, false, {50, 50, 50, 50, 640, 480, 0, 96}},
      {0, true, {50, 50, 50, 50, 640, 480, 0, 96}},
  };
  for (const TCase& C : Cases) {
    TLoaded loaded = Load([&](TProgramSettings& P) {
      Defaults(P);
      // Stands for a reset asked for on the command line. It needs no flags: the last case passes
      // 0 and still gets both the default position and the default size.
      P.ResetForm = C.CommandLineReset;
      // As placing the window left it.
      P.FormPos.wdiff = 12;
    });
    TProgramSettings& P = *loaded.Program;
    // Position and size are reset independently: kResetPosition sets all four coordinates to 50
    // and keeps 900 by 700, while kResetSize gives 640 by 480 and keeps the coordinates.
    P.ResetWindows(C.Flags);
    const TFormPos& F = P.FormPos;
    const TFormPos& E = C.Expected;
    EXPECT_EQ(std::vector<int>({F.xprim, F.xmult, F.yprim, F.ymult, F.w, F.h}),
              std::vector<int>({E.xprim, E.xmult, E.yprim, E.ymult, E.w, E.h}))
        << C.Flags << " " << C.CommandLineReset;
    // The default size is stored as it is.
    ASSERT_TRUE(P.SaveToIni());
    // With the size kept, the save takes wdiff off: 900 - 12 = 888. After a reset of the size, 640
    // must be stored in full, so the 12 left from placing the window may no longer count;
    // otherwise the file would hold 628.
    EXPECT_EQ(ReadKey(Ini(), "Config", "Width"),
              std::to_string((C.Flags & kResetSize) || C.CommandLineReset ? 640 : 888));
    // The save has just rewritten the file, so the starting values are put back for the next case.
    zvtest::WriteFileBytes(Ini(), "[Config]\nLeft=300\nMultLeft=2200\nTop=200\nMultTop=210\n"
                                  "Width=900\nHeight=700\n");
  }
}

}  // namespace
