// The main program's command line: which argument is a switch and which a
// task, what each switch sets, option files, delays and time periods.
#include "app/logic/CommandLine.h"
#include "app/logic/HandStart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/ProgramInfo.h"
#include "support/TestSupport.h"

namespace {

// Every field as one text, so a table row shows the whole difference.
std::string Describe(const TRunSettings& S) {
  // The tables compare these texts instead of the structs, so a new setting has to be added here
  // before a row can notice it. Enum values are cast to int to make them printable.
  std::ostringstream out;
  out << "portable=" << S.IsPortable << " ini=" << S.IniName << " taskdir=" << S.DirName
      << " logdir=" << S.LDir << " tempdir=" << S.TDir << " zip=" << S.AltZip
      << " subdir=" << S.SubDir << " sdir=" << S.SDir << " repl=" << S.ReplSDrv
      << " user=" << S.User << " pwd=" << S.Pwd << " prio=" << int(S.BuThPr) << " bum=" << S.BuM
      << " pm=" << S.Pm << " tp=" << int(S.tp.Mode) << " deltemp=" << S.DelTemp
      << " startedby=" << S.StartedBy << " delay=" << S.StartDelay << " wt=" << S.Wt
      << " xinst=" << S.ZvInstance << " logoff=" << int(S.LogOffMode)
      << " suspend=" << int(S.SuspendMode) << " lockdown=" << S.LockDown
      << " allowaction=" << S.AllowAction << " noerraction=" << S.NoActionOnError
      << " ia=" << int(S.InterActiveMode) << " status=" << int(S.StatusStyle)
      << " kind=" << S.StartTask << S.ProtTask << S.ForceTask << S.CleanTask << S.VerifyTask
      << S.RestTask << " edit=" << S.DoEdit << " nosplash=" << S.NoSplash
      << " sound=" << S.SoundOn << " update=" << S.UpdateCheck << " dark=" << S.UseDarkMode
      << " noscale=" << S.NoScale << " stay=" << S.StayRun << " noautomenu=" << S.NoAutoMenu
      << " parallel=" << S.BuParallel << " reset=" << S.ResetForm << " notray=" << S.NoTray
      << " tasks=" << S.CmdTasks;
  // Adds nothing when the list is empty, so a row that expects no unknown switch needs no entry
  // for it.
  for (const std::string& Unknown : S.UnknownSwitches) out << " unknown=" << Unknown;
  return out.str();
}

TRunSettings Parse(const std::vector<std::string>& Args, const std::string& SettingsDir = "") {
  // Starts from the defaults, so whatever differs afterwards was set by the arguments.
  TRunSettings settings;
  ReadCommandLine(Args, SettingsDir, settings);
  return settings;
}

// Collects what the headless message box would have shown.
class TCapturedMessages {
public:
  // The handler is shared by the whole process and its callback holds a pointer to this object.
  // Create the object before the parse whose messages are wanted.
  TCapturedMessages() {
    SetMessageBoxHandler(std::make_shared<THeadlessMessageBox>(
        [this](const std::string& Text) { Messages.push_back(Text); }));
  }
  // Takes the handler out again before Messages goes away; otherwise a later message would be
  // written into a destroyed object.
  ~TCapturedMessages() { SetMessageBoxHandler(nullptr); }
  std::vector<std::string> Messages;
};

TDateTime Day(int Year, int Month, int DayOfMonth) {
  TDateTime value = 0;
  // A date that does not exist fails the running test here but still returns, since EXPECT_TRUE
  // does not stop it. All time parts are 0, so the results are whole days and can be compared
  // exactly.
  EXPECT_TRUE(EncodeDateTime(Year, Month, DayOfMonth, 0, 0, 0, 0, value));
  return value;
}

struct TSwitchCase {
  const char* Name;
  std::vector<std::string> Args;
  // Applied to default settings, so a row names only what its arguments change. An empty function
  // means that nothing changes.
  std::function<void(TRunSettings&)> Expect;
};

TEST(CommandLine, SwitchesSetTheirFields) {
  // Copied so that the lambdas can capture it by value for the name of the portable settings file.
  const std::string own = ProgName;
  ::setenv("ZVTEST_BASE", "/srv/zv", 1);
  ::unsetenv("ZVTEST_UNSET");
  // A shortened name is looked up differently with and without a value: "/s" is sched and sets
  // StartedBy, while "/s:standby" is suspend and sets SuspendMode. Adding a switch can change what
  // an existing short form means, so the rows pin down such cases.
  const TSwitchCase cases[] = {
      {"nothing", {}, [](TRunSettings&) {}},
      {"force in full", {"/force"}, [](TRunSettings& S) { S.ForceTask = true; }},
      {"force cut to one letter", {"/f"}, [](TRunSettings& S) { S.ForceTask = true; }},
      {"force cut to two letters", {"-fo"}, [](TRunSettings& S) { S.ForceTask = true; }},
      {"names ignore case", {"-FORCE"}, [](TRunSettings& S) { S.ForceTask = true; }},
      {"a lone s is sched", {"/s"}, [](TRunSettings& S) { S.StartedBy = 1; }},
      {"sh is showlog", {"/sh"}, [](TRunSettings& S) { S.ProtTask = true; }},
      {"s with a value is suspend", {"/s:standby"},
       [](TRunSettings& S) { S.SuspendMode = smStandby; }},
      {"sta with a value is startapp, not status", {"/sta:ontop"}, [](TRunSettings&) {}},
      {"stat with a value is status", {"/stat:ontop"},
       [](TRunSettings& S) { S.StatusStyle = ssOnTop; }},
      {"a flag written with a value is reported", {"/noaction:1"},
       [](TRunSettings& S) { S.UnknownSwitches = {"/noaction:1"}; }},
      {"noaction", {"/noaction"}, [](TRunSettings& S) { S.AllowAction = false; }},
      {"the last run kind decides alone", {"/force", "/showlog"},
       [](TRunSettings& S) { S.ProtTask = true; }},
      {"force after restore keeps the restore", {"/restore", "/force"},
       [](TRunSettings& S) {
         // Both flags stay set, because force does not clear a restore that came first. Compare
         // the row above, where showlog clears an earlier force.
         S.RestTask = true;
         S.ForceTask = true;
       }},
      {"directory forces the run", {"/directory:/src/docs"},
       [](TRunSettings& S) {
         // One switch sets two fields: naming a source folder also asks for the run.
         S.SDir = "/src/docs";
         S.ForceTask = true;
       }},
      {"a later clean clears that force", {"/directory:/src/docs", "/clean"},
       [](TRunSettings& S) {
         // Clean takes back the force that directory had set, but the folder itself is kept.
         S.SDir = "/src/docs";
         S.CleanTask = true;
       }},
      {"end without a value does nothing", {"/end:"}, [](TRunSettings&) {}},
      {"end shutdown", {"/end:s"}, [](TRunSettings& S) { S.LogOffMode = dmShutdown; }},
      {"end lockdown", {"/end:l"},
       [](TRunSettings& S) {
         // Lockdown is a shutdown with an extra flag, so both fields have to be set.
         S.LogOffMode = dmShutdown;
         S.LockDown = true;
       }},
      {"end h is hybrid, tried before hibernate", {"/end:h"},
       [](TRunSettings& S) { S.LogOffMode = dmHybrid; }},
      {"end hibernate suspends", {"/end:hibernate"},
       [](TRunSettings& S) { S.SuspendMode = smHibernate; }},
      {"end with an unknown value", {"/end:later"}, [](TRunSettings&) {}},
      {"startapp planner", {"/startapp:zvplaner"}, [](TRunSettings& S) { S.StartedBy = 4; }},
      {"speed fast and slow", {"/speed:fast"}, [](TRunSettings& S) { S.BuThPr = tpHigher; }},
      {"speed slow", {"/speed:slow"}, [](TRunSettings& S) { S.BuThPr = tpLowest; }},
      {"wait without a value", {"/wait:"}, [](TRunSettings& S) { S.Wt = 5; }},
      {"wait with no number", {"/wait:soon"}, [](TRunSettings& S) { S.Wt = 5; }},
      {"wait reads up to the first blank", {"/wait:12 s"}, [](TRunSettings& S) { S.Wt = 12; }},
      {"xinst with no number", {"/xinst:abc"}, [](TRunSettings& S) { S.ZvInstance = 0; }},
      {"xinst", {"/xinst:3"}, [](TRunSettings& S) { S.ZvInstance = 3; }},
      {"logmode without a value", {"/logm:"}, [](TRunSettings& S) { S.Pm = 0; }},
      {"l with a value is lang, which sets nothing here", {"/l:7"}, [](TRunSettings&) {}},
      {"erractions", {"/erractions:5"}, [](TRunSettings& S) { S.NoActionOnError = 5; }},
      {"mode incremental", {"/mode:i"}, [](TRunSettings& S) { S.BuM = 3; }},
      {"prompt quiet", {"/prompt:quiet"}, [](TRunSettings& S) { S.InterActiveMode = iaQuiet; }},
      {"prompt anything else delays", {"/prompt:later"},
       [](TRunSettings& S) { S.InterActiveMode = iaDelay; }},
      {"delay minutes", {"/delay:5M"}, [](TRunSettings& S) { S.StartDelay = 300; }},
      {"delay without digits", {"/delay:soon"}, [](TRunSettings&) {}},
      {"timeslot", {"/timeslot:D7"}, [](TRunSettings& S) { S.tp.Mode = tmLastDays; }},
      {"gap is timeslot", {"/gap:?"}, [](TRunSettings& S) { S.tp.Mode = tmPrompt; }},
      {"user with a password", {"/user:bob:se:cret"},
       [](TRunSettings& S) {
         // Only the first colon after the user name separates, so a password may contain colons:
         // "bob:se:cret" gives "bob" and "se:cret".
         S.User = "bob";
         S.Pwd = "se:cret";
       }},
      {"user without a password", {"/user:bob"}, [](TRunSettings& S) { S.User = "bob"; }},
      {"flags", {"/hide", "/nosound", "/noupdate", "/dark", "/noscale", "/stay", "/disable",
                 "/parallel", "/retain", "/reset", "/edit", "/quiet", "/auto", "/simulate", "/notray"},
       [](TRunSettings& S) {
         // Given together, these switches must not undo one another. Most turn a setting on, but
         // /nosound, /noupdate and /retain turn theirs off.
         S.NoSplash = true;
         S.SoundOn = false;
         S.UpdateCheck = false;
         S.UseDarkMode = true;
         S.NoScale = true;
         S.StayRun = true;
         S.NoAutoMenu = true;
         S.BuParallel = true;
         S.DelTemp = false;
         S.Simulate = true;
         S.ResetForm = true;
         S.NoTray = true;
         S.DoEdit = true;
         S.InterActiveMode = iaQuiet;
         S.StartTask = true;
       }},
      {"environment variables in folder values", {"/taskdir:%ZVTEST_BASE%/tasks",
                                                  "/logdir:%ZVTEST_UNSET%/logs"},
       [](TRunSettings& S) {
         // A variable that is set is replaced by its value; an unset one keeps its percent signs,
         // so the folder does not silently become "/logs".
         S.DirName = "/srv/zv/tasks";
         S.LDir = "%ZVTEST_UNSET%/logs";
       }},
      {"values and repldrive", {"/zipname:week.zip", "/backupdir:sub", "/tempdir:/t",
                                "/repldrive:/mnt/a"},
       [](TRunSettings& S) {
         // Values without variables arrive exactly as they were written.
         S.AltZip = "week.zip";
         S.SubDir = "sub";
         S.TDir = "/t";
         S.ReplSDrv = "/mnt/a";
       }},
      {"portable fills its defaults", {"/portable"},
       [own](TRunSettings& S) {
         S.IsPortable = true;
         // The placeholder %progpath% is stored as it is; parsing does not replace it with a
         // folder.
         S.IniName = "%progpath%/" + own + ".ini";
         S.DirName = "%progpath%/tasks";
         S.LDir = "%progpath%/logs";
       }},
      {"portable keeps what came before it", {"/ini:my.ini", "/portable"},
       [](TRunSettings& S) {
         S.IsPortable = true;
         // The portable defaults fill only what is still empty, so the earlier /ini value survives
         // while both folders get their defaults.
         S.IniName = "my.ini";
         S.DirName = "%progpath%/tasks";
         S.LDir = "%progpath%/logs";
       }},
      {"what comes after portable replaces it", {"/portable", "/logdir:/var/log/zv"},
       [own](TRunSettings& S) {
         S.IsPortable = true;
         S.IniName = "%progpath%/" + own + ".ini";
         S.DirName = "%progpath%/tasks";
         // Only the log folder is replaced; the other two defaults set by /portable stay.
         S.LDir = "/var/log/zv";
       }},
      {"an empty name matches nothing", {"-", "-:", ""},
       [](TRunSettings& S) { S.UnknownSwitches = {"-", "-:"}; }},
      {"a slash without a known name is a task file", {"/", "/:force", "/nosuchtask.buj"},
       [](TRunSettings& S) { S.CmdTasks = "/,/:force,/nosuchtask.buj"; }},
      {"unknown switches are reported", {"/frobnicate", "-q:1", "-force"},
       [](TRunSettings& S) {
         // The leading character decides about an unknown name: with a slash it could be a path
         // and becomes a task, with a dash it can only be a mistaken switch and is reported.
         // Parsing goes on in both cases, so the later -force still counts.
         S.CmdTasks = "/frobnicate";
         S.UnknownSwitches = {"-q:1"};
         S.ForceTask = true;
       }},
      {"switches read elsewhere are known", {"-elevate", "/version"}, [](TRunSettings&) {}},
      {"a path is a task, a name a switch", {"/home/u/t.buj", "/force"},
       [](TRunSettings& S) {
         // The second slash makes this a path, while "/force" matches a known name.
         S.CmdTasks = "/home/u/t.buj";
         S.ForceTask = true;
       }},
      {"a value may hold a path", {"/ini:/home/u/zv.ini"},
       [](TRunSettings& S) { S.IniName = "/home/u/zv.ini"; }},
      {"tasks keep their order; blanks are quoted", {"a.buj", "/home/u/My Tasks/Daily", "#3"},
       [](TRunSettings& S) { S.CmdTasks = "a.buj,\"/home/u/My Tasks/Daily\",#3"; }},
  };
  // The two settings are built separately and compared as text, so a failure prints both in full
  // along with the name of the row.
  for (const TSwitchCase& c : cases) {
    TRunSettings expected;
    c.Expect(expected);
    EXPECT_EQ(Describe(Parse(c.Args)), Describe(expected)) << c.Name;
  }
}

TEST(CommandLine, ARootFileThatExistsIsATask) {
  if (!zvtest::IsRoot()) GTEST_SKIP() << "needs a file directly below /";
  // The process number keeps the name apart from existing files and from other test runs at the
  // same time.
  const std::string name = "/zvtest-" + std::to_string(::getpid());
  zvtest::WriteFileBytes(name, "");
  // The file has to exist during this call and is removed right after it, before the result is
  // checked.
  const TRunSettings settings = Parse({name});
  ::unlink(name.c_str());
  EXPECT_EQ(settings.CmdTasks, name);
}

TEST(CommandLine, RunsStartedByAPersonAreToldFromTimedOnes) {
  // A start with -force counts as made by a person, even if the planner passed it on. The
  // scheduler, the monitor and the automatic start at logon do not count, and -prompt and -notray
  // make no difference.
  const struct {
    std::vector<std::string> Args;
    bool ByHand;
  } cases[] = {
      {{"-force", "a.buj"}, true},
      {{"-force", "-prompt:wait", "-notray", "a.buj"}, true},
      {{"-force", "-notray", "#3"}, true},
      {{"-force", "-startapp:zvplaner", "a.buj"}, true},
      {{"-sched", "a.buj"}, false},
      {{"-startapp:scheduler", "a.buj"}, false},
      {{"-startapp:zvmon", "a.buj"}, false},
      {{"-auto"}, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Used only to show the failing row's arguments.
    for (const std::string& Arg : c.Args) joined += Arg + " ";
    EXPECT_EQ(RunStartedByHand(Parse(c.Args)), c.ByHand) << joined;
  }
}

TEST(CommandLine, TaskListItemsComeBackAsGiven) {
  // Each name is a trap for a comma-separated list: a blank, a comma inside the name, a quote at
  // the start, and a lone "#".
  const std::vector<std::string> names = {"a.buj", "/home/u/My Tasks/b.buj", "x,y.buj",
                                          "\"quoted.buj", "#"};
  TRunSettings settings;
  // All calls share one settings object, so the names pile up in CmdTasks, quoted where needed.
  // Unquoted, "x,y.buj" would come back as two tasks.
  for (const std::string& name : names) ParseOption(name, settings);
  EXPECT_EQ(CmdTaskItems(settings.CmdTasks), names);
}

TEST(CommandLine, OptionFiles) {
  zvtest::TempDir dir;
  struct TCase {
    const char* Name;
    std::string Content;
    std::function<void(TRunSettings&)> Expect;
  };
  // Each row is the content of one option file. Lines are cut at bars and semicolons outside
  // quotes and then handled like arguments, except that an "@" name is taken as a task and not
  // opened.
  const TCase cases[] = {
      {"comments and blanks",
       "/force\n; a whole comment line\n   daily.buj   ; the daily task\n\n",
       [](TRunSettings& S) {
         // The blanks around the name go together with the comment; if they stayed, the task would
         // be "   daily.buj   ".
         S.ForceTask = true;
         S.CmdTasks = "daily.buj";
       }},
      {"a bar splits a line", "/hide|/nosound\n",
       [](TRunSettings& S) {
         // One line gives two options, as if they stood on lines of their own.
         S.NoSplash = true;
         S.SoundOn = false;
       }},
      {"windows line ends and a byte-order mark", "\xEF\xBB\xBF/quiet\r\nweekly.buj\r\n",
       [](TRunSettings& S) {
         // The three mark bytes have to be dropped before the first option is read, or it would
         // not start with its slash. The carriage returns must go as well, or "weekly.buj" would
         // end in one.
         S.InterActiveMode = iaQuiet;
         S.CmdTasks = "weekly.buj";
       }},
      {"option files do not nest", "@other.txt\n",
       [](TRunSettings& S) { S.CmdTasks = "@other.txt"; }},
      {"a path is a task, a name a switch", "/home/u/t.buj\n/force\n",
       [](TRunSettings& S) {
         S.CmdTasks = "/home/u/t.buj";
         S.ForceTask = true;
       }},
      {"a semicolon ends every value", "/user:bob:pa;ss\n",
       [](TRunSettings& S) {
         S.User = "bob";
         // Outside quotes even a password ends at the semicolon: "pa;ss" leaves "pa". The next
         // rows show that quotes avoid this.
         S.Pwd = "pa";
       }},
      {"a quoted line loses its quotes", "\"/home/u/My Tasks/daily.buj\"\n",
       [](TRunSettings& S) { S.CmdTasks = "\"/home/u/My Tasks/daily.buj\""; }},
      {"quotes keep semicolons and bars", "  \"-user:bob:pa;s|s\" | \"a|b;c.buj\" ; comment\n",
       [](TRunSettings& S) {
         S.User = "bob";
         // Inside the quotes the semicolon and the bar belong to the password; the bar between the
         // two quoted parts still separates them.
         S.Pwd = "pa;s|s";
         S.CmdTasks = "a|b;c.buj";
       }},
  };
  for (const TCase& c : cases) {
    // Every row overwrites the same file, so it has to be parsed before the next row is written.
    zvtest::WriteFileBytes(dir / "opts.txt", c.Content);
    TRunSettings expected;
    c.Expect(expected);
    EXPECT_EQ(Describe(Parse({"@" + (dir / "opts.txt")})), Describe(expected)) << c.Name;
  }
}

TEST(CommandLine, RelativeOptionFileIsFoundInTheSettingsFolder) {
  zvtest::TempDir settingsDir;
  // The unusual name makes it unlikely that the working directory holds such a file, so finding it
  // points to the settings folder.
  zvtest::WriteFileBytes(settingsDir / "zv-options-in-settings.txt", "/parallel\n");
  const TRunSettings settings = Parse({"@zv-options-in-settings.txt"}, settingsDir.path());
  EXPECT_TRUE(settings.BuParallel);
}

TEST(CommandLine, ABareAtSignIsAMissingOptionFile) {
  // Has to exist before the parse, which reports the missing file while it runs.
  TCapturedMessages box;
  const TRunSettings settings = Parse({"-force", "@"});
  // The argument is kept with its "@", so the caller can tell afterwards that an option file was
  // missing.
  EXPECT_EQ(settings.MissingOptionFile, "@");
  EXPECT_EQ(box.Messages.size(), 1u);
}

TEST(CommandLine, MissingOptionFileIsReportedAndParsingGoesOn) {
  TCapturedMessages box;
  zvtest::TempDir dir;
  const TRunSettings settings = Parse({"@" + (dir / "none.txt"), "/force"}, dir.path());
  // The switch comes after the missing file, so it shows that parsing was not broken off.
  EXPECT_TRUE(settings.ForceTask);
  // ASSERT stops the test here if there is no message; the lines below would otherwise read past
  // the end of the list.
  ASSERT_EQ(box.Messages.size(), 1u);
  EXPECT_NE(box.Messages[0].find("none.txt"), std::string::npos) << box.Messages[0];
  EXPECT_NE(box.Messages[0].find("not found"), std::string::npos) << box.Messages[0];
}

TEST(CommandLine, Delays) {
  // "M" in either case multiplies by 60, so "5M" is 300 seconds. Text without digits gives 0, and
  // a number too large for an int stops at 2147483647 instead of wrapping round.
  const struct {
    const char* Spec;
    int Seconds;
  } cases[] = {{"", 0}, {"soon", 0}, {"90", 90}, {"5M", 300}, {"5m", 300},
               {"0R", 0}, {"99999999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(ParseDelay(c.Spec), c.Seconds) << c.Spec;

  // An "R" asks for a random delay from 1 up to the given time, and the two letters may come in
  // either order: "2MR" and "2rm" both allow up to 120 seconds. A limit of 0, as in "0R" above,
  // gives 0.
  const struct {
    const char* Spec;
    int Max;
  } randoms[] = {{"10R", 10}, {"2MR", 120}, {"2rm", 120}};
  for (const auto& r : randoms) {
    // The result is random, so a single call could miss a wrong limit. Only the range is checked,
    // not how the values are spread.
    for (int i = 0; i < 50; ++i) {
      const int seconds = ParseDelay(r.Spec);
      EXPECT_GE(seconds, 1) << r.Spec;
      EXPECT_LE(seconds, r.Max) << r.Spec;
    }
  }
}

TEST(CommandLine, TimePeriods) {
  // A fixed day is passed to the parser, so the expected dates do not depend on when the test
  // runs.
  const TDateTime today = Day(2024, 5, 15);
  const TDateTime jan1 = Day(2024, 1, 1);
  const TDateTime jan31 = Day(2024, 1, 31);
  const struct {
    const char* Spec;
    TTimeMode Mode;
    // Taken from a leading C or B in either case; without one it is trModify. It is set before the
    // rest is read, so the faulty "C" still gives trCreate.
    TTimeRef Ref;
    // What the text does not name keeps its default, yesterday for Dat1 and today for Dat2.
    // "C+20240101" therefore replaces only Dat1, and "b-20240131" only Dat2.
    TDateTime Dat1, Dat2;
    // Changes only with D and O, so "D7" gives 7; the other valid forms keep 1.
    int Days;
  } cases[] = {
      {"", tmOff, trModify, today - 1, today, 1},
      {"20240101-20240131", tmSpan, trModify, jan1, jan31, 1},
      {"20240101", tmSpan, trModify, jan1, jan1, 1},
      {"C+20240101", tmNewer, trCreate, jan1, today, 1},
      {"b-20240131", tmOlder, trBoth, today - 1, jan31, 1},
      {"c20240101", tmSpan, trCreate, jan1, jan1, 1},
      {"D7", tmLastDays, trModify, today - 1, today, 7},
      {"d7", tmLastDays, trModify, today - 1, today, 7},
      {"O30", tmPrevDays, trModify, today - 1, today, 30},
      {"T20240131", tmToday, trModify, jan31, today, 1},
      {"U", tmUpdate, trModify, today - 1, today, 1},
      {"?", tmPrompt, trModify, today - 1, today, 1},
      // Values that do not parse select no file rather than all of them.
      {"20241301", tmError, trModify, today - 1, today, 1},
      {"20240230", tmError, trModify, today - 1, today, 1},
      {"20240101-2024", tmError, trModify, jan1, jan1, 1},
      {"+2024010", tmError, trModify, today - 1, today, 1},
      {"+", tmError, trModify, today - 1, today, 1},
      {"D7x", tmError, trModify, today - 1, today, 0},
      {"D", tmError, trModify, today - 1, today, 0},
      {"D-3", tmError, trModify, today - 1, today, 0},
      {"C", tmError, trCreate, today - 1, today, 1},
  };
  for (const auto& c : cases) {
    TTimePeriod period;
    ParseTimePeriod(c.Spec, period, today);
    EXPECT_EQ(period.Mode, c.Mode) << c.Spec;
    EXPECT_EQ(period.TmRef, c.Ref) << c.Spec;
    // After an error only the mode and the reference count, so the dates and days listed in those
    // rows are not compared.
    if (c.Mode == tmError) continue;
    EXPECT_EQ(period.Dat1, c.Dat1) << c.Spec;
    EXPECT_EQ(period.Dat2, c.Dat2) << c.Spec;
    EXPECT_EQ(period.Days, c.Days) << c.Spec;
    // Times are fractions of a day, so 0.25 is six in the morning. No period text changes it.
    EXPECT_EQ(period.DayTime, 0.25) << c.Spec;
  }
}

TEST(CommandLine, EightDigitDatesAreConsumedEvenWhenInvalid) {
  // Month 13 and day 99 do not exist, but the eight digits are still taken off, leaving "rest". A
  // caller can thus go on behind a faulty date.
  std::string text = "20241399rest";
  TDateTime date = 0;
  EXPECT_FALSE(ParseCmdDate(text, date));
  EXPECT_EQ(text, "rest");
  // 2024 is a leap year, so this date is valid. The dash stays in the text, where the caller can
  // see that a range follows.
  text = "20240229-";
  EXPECT_TRUE(ParseCmdDate(text, date));
  EXPECT_EQ(date, Day(2024, 2, 29));
  EXPECT_EQ(text, "-");
}

TEST(CommandLine, PasswordsAreMaskedInDescriptionsAndProcessListings) {
  // The password starts at the second colon and may hold more of them, so "pw:x" is masked as a
  // whole. A user without a password and a path that merely contains "user:x:y" stay as they are.
  const std::vector<std::string> args = {"/force", "/user:bob:secret", "-u:amy:pw:x",
                                         "/user:carl", "/home/u/user:x:y"};
  // Five stars stand for any password here, so the text does not give away its length.
  EXPECT_EQ(CommandLineText(args),
            "/force /user:bob:***** -u:amy:***** /user:carl /home/u/user:x:y");

  // The masking writes into the arguments themselves, so they need memory that can be changed,
  // which string literals are not. The pointers in argv lead into these strings, so storage must
  // not be altered once they are taken.
  std::vector<std::string> storage = {"zembra", "/user:bob:secret", "/force"};
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  HidePasswordArguments(static_cast<int>(argv.size()), argv.data());
  // Here the six letters of "secret" become six stars and the string keeps its length, unlike the
  // fixed five above. The password is gone afterwards, so the arguments have to be read before
  // this call.
  EXPECT_STREQ(argv[1], "/user:bob:******");
  EXPECT_STREQ(argv[2], "/force");
}

}  // namespace
