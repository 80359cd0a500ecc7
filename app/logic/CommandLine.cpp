/*
 * Turns the program's arguments into a TRunSettings. ReadCommandLine takes them in order, replaces
 * "@file" by the items ReadOptionsFile finds, and gives each to ParseOption, which either collects
 * a task name in CmdTasks or looks the switch up in kSwitches and calls its Apply function.
 * CmdTaskItems splits the collected names again. CommandLineError and CommandLineRefusal judge the
 * finished settings, and PublishRunSettings copies a few to program-wide variables. The functions
 * that mask passwords use the same switch lookup, so both agree on what a switch is.
 */
#include "app/logic/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/FileScan.h"
#include "core/FileTimes.h"
#include "core/MessageBox.h"
#include "core/Neighbours.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"

namespace {

// What a password on the command line is shown as.
constexpr const char* kPasswordMask = "*****";

using TApply = void (*)(TRunSettings& S, const std::string& Keyword, std::string Value);

// HasValue decides how FindSwitch matches the entry. Apply receives the full Keyword from the
// table, not what was typed, so one function can serve several entries; a flag gets an empty
// value.
struct TSwitchDef {
  const char* Keyword;
  bool HasValue;
  TApply Apply;
};

// Number values are read up to the first blank; anything else gives Default.
int IntValue(std::string Value, int Default) {
  const int64_t n = ReadNextInt(Value, U' ', Default);
  // Checked before the cast, which would otherwise turn 4294967297 into 1.
  if (n < INT_MIN || n > INT_MAX) return Default;
  return static_cast<int>(n);
}

// Index of the first of Words that Value selects, -1 for none.
int MatchValue(const std::string& Value, std::initializer_list<const char*> Words) {
  int index = 0;
  for (const char* word : Words) {
    // The first match wins, so the order of Words decides what a shortened value means, just as
    // the order of kSwitches does for names.
    if (MatchesKeyword(Value, word)) return index;
    ++index;
  }
  return -1;
}

void ApplyPortable(TRunSettings& S, const std::string&, std::string) {
  // The paths below keep their "%progpath%" placeholder, whereas the switches that set them expand
  // their value at once. A later "-ini:x" overwrites the path set here, so a path given by the
  // user wins in either order.
  S.IsPortable = true;
  // Only what no earlier switch gave: "/ini:x /portable" keeps x.
  if (S.IniName.empty()) S.IniName = "%progpath%/" + ProgName + ".ini";
  if (S.DirName.empty()) S.DirName = "%progpath%/tasks";
  if (S.LDir.empty()) S.LDir = "%progpath%/logs";
}

void ApplyEnd(TRunSettings& S, const std::string&, std::string Value) {
  // The case numbers follow the order of this list, so a new word belongs at the end or the cases
  // must be renumbered. The last two words set SuspendMode and leave LogOffMode as it is. A word
  // not in the list changes nothing.
  switch (MatchValue(Value, {"shutdown", "lockdown", "logoff", "hybrid", "restart", "poweroff",
                             "idleoff", "standby", "hibernate"})) {
    case 0: S.LogOffMode = dmShutdown; break;
    case 1: S.LogOffMode = dmShutdown; S.LockDown = true; break;
    case 2: S.LogOffMode = dmLogOff; break;
    case 3: S.LogOffMode = dmHybrid; break;
    case 4: S.LogOffMode = dmRestart; break;
    case 5: S.LogOffMode = dmPowerOff; break;
    case 6: S.LogOffMode = dmIdleOff; break;
    case 7: S.SuspendMode = smStandby; break;
    case 8: S.SuspendMode = smHibernate; break;
    default: break;
  }
}

void ApplySuspend(TRunSettings& S, const std::string&, std::string Value) {
  switch (MatchValue(Value, {"standby", "hibernate"})) {
    case 0: S.SuspendMode = smStandby; break;
    case 1: S.SuspendMode = smHibernate; break;
    default: break;
  }
}

void ApplySched(TRunSettings& S, const std::string&, std::string) { S.StartedBy = 1; }

void ApplyStartApp(TRunSettings& S, const std::string&, std::string Value) {
  const int index =
      MatchValue(Value, {"scheduler", "zvmailbackup", "zvstarter", "zvplaner", "zvmon"});
  // Numbers the starters from 1: "scheduler" gives 1, the same as "-sched", and "zvmon" gives 5.
  // An unknown name keeps the earlier value.
  if (index >= 0) S.StartedBy = index + 1;
}

void ApplySpeed(TRunSettings& S, const std::string&, std::string Value) {
  switch (MatchValue(Value, {"fast", "slow"})) {
    case 0: S.BuThPr = tpHigher; break;
    case 1: S.BuThPr = tpLowest; break;
    default: break;
  }
}

void ApplyIni(TRunSettings& S, const std::string&, std::string Value) {
  // Expanded while the switch is read, so the settings hold the finished text.
  S.IniName = ExpandPercentEnvVars(Value);
}
void ApplyZipName(TRunSettings& S, const std::string&, std::string Value) {
  S.AltZip = ExpandPercentEnvVars(Value);
}
void ApplyTaskDir(TRunSettings& S, const std::string&, std::string Value) {
  S.DirName = ExpandPercentEnvVars(Value);
}
void ApplyBackupDir(TRunSettings& S, const std::string&, std::string Value) {
  S.SubDir = ExpandPercentEnvVars(Value);
}
void ApplyDirectory(TRunSettings& S, const std::string&, std::string Value) {
  S.SDir = ExpandPercentEnvVars(Value);
  // Giving a folder makes this a forced run, without a separate "-force".
  S.ForceTask = true;
}
void ApplyTempDir(TRunSettings& S, const std::string&, std::string Value) {
  S.TDir = ExpandPercentEnvVars(Value);
}
void ApplyLogDir(TRunSettings& S, const std::string&, std::string Value) {
  S.LDir = ExpandPercentEnvVars(Value);
}

void ApplyDelay(TRunSettings& S, const std::string&, std::string Value) {
  S.StartDelay = ParseDelay(Value);
}
void ApplyPeriod(TRunSettings& S, const std::string&, std::string Value) {
  // Serves both "timeslot" and "gap". ParseTimePeriod resets the whole period first, so the last
  // of these switches counts and nothing of an earlier one is mixed in.
  ParseTimePeriod(Value, S.tp);
}

void ApplyStatus(TRunSettings& S, const std::string&, std::string Value) {
  switch (MatchValue(Value, {"normal", "behind", "ontop"})) {
    case 0: S.StatusStyle = ssNormal; break;
    case 1: S.StatusStyle = ssBehind; break;
    case 2: S.StatusStyle = ssOnTop; break;
    default: break;
  }
}

void ApplyWait(TRunSettings& S, const std::string&, std::string Value) {
  // A value that is not a number gives 5, not the value of an earlier switch.
  S.Wt = IntValue(Value, 5);
}
void ApplyXInst(TRunSettings& S, const std::string&, std::string Value) {
  S.ZvInstance = IntValue(Value, 0);
}

void ApplyMode(TRunSettings& S, const std::string&, std::string Value) {
  const int index = MatchValue(Value, {"full", "differential", "incremental"});
  // Full is 1, differential 2 and incremental 3. An unknown mode leaves BuM alone.
  if (index >= 0) S.BuM = index + 1;
}

// The translation set-up reads the language itself; the switch only has to
// be consumed here.
void ApplyLang(TRunSettings&, const std::string&, std::string) {}

void ApplyLogMode(TRunSettings& S, const std::string&, std::string Value) {
  S.Pm = IntValue(Value, 0);
}
void ApplyNoAction(TRunSettings& S, const std::string&, std::string) { S.AllowAction = false; }
void ApplyErrActions(TRunSettings& S, const std::string&, std::string Value) {
  S.NoActionOnError = IntValue(Value, 0);
}
void ApplyEdit(TRunSettings& S, const std::string&, std::string) { S.DoEdit = true; }

void ApplyPrompt(TRunSettings& S, const std::string&, std::string Value) {
  switch (MatchValue(Value, {"wait", "quiet", "error", "silent"})) {
    case 0: S.InterActiveMode = iaPrompt; break;
    case 1: S.InterActiveMode = iaQuiet; break;
    case 2: S.InterActiveMode = iaErrorPrompt; break;
    case 3: S.InterActiveMode = iaQuietError; break;
    // Unlike the other word lists, an unknown word does change the setting: "-quiet -prompt:xyz"
    // ends with iaDelay.
    default: S.InterActiveMode = iaDelay; break;
  }
}

void ApplyQuiet(TRunSettings& S, const std::string&, std::string) { S.InterActiveMode = iaQuiet; }
void ApplyHide(TRunSettings& S, const std::string&, std::string) { S.NoSplash = true; }
void ApplyNoSound(TRunSettings& S, const std::string&, std::string) { S.SoundOn = false; }
void ApplyNoUpdate(TRunSettings& S, const std::string&, std::string) { S.UpdateCheck = false; }
void ApplyDark(TRunSettings& S, const std::string&, std::string) { S.UseDarkMode = true; }
void ApplyNoScale(TRunSettings& S, const std::string&, std::string) { S.NoScale = true; }
void ApplyStay(TRunSettings& S, const std::string&, std::string) { S.StayRun = true; }
void ApplyDisable(TRunSettings& S, const std::string&, std::string) { S.NoAutoMenu = true; }
void ApplyParallel(TRunSettings& S, const std::string&, std::string) { S.BuParallel = true; }

void ApplyUser(TRunSettings& S, const std::string&, std::string Value) {
  // Splits at the first colon only, so a password may contain colons: "backup:a:b" gives the user
  // "backup" and the password "a:b". Without a colon the password is emptied, including one from
  // an earlier switch.
  const size_t colon = Value.find(':');
  S.User = Value.substr(0, colon);
  S.Pwd = colon == std::string::npos ? std::string() : Value.substr(colon + 1);
}

// The six run kinds exclude each other: the last one given decides alone.
void ApplyRunKind(TRunSettings& S, const std::string& Keyword, std::string) {
  // "-restore -force": force runs the restore, verify or cleanup tasks at once.
  if (Keyword == "force" && (S.CleanTask || S.VerifyTask || S.RestTask)) {
    S.ForceTask = true;
    return;
  }
  // Each line also clears its kind when another keyword was given, so "-auto -clean" leaves only
  // CleanTask. The order matters for "-force" as well: after "-restore" it is added to the restore
  // run above, but a "-restore" that follows it clears ForceTask here.
  S.StartTask = Keyword == "auto";
  S.ProtTask = Keyword == "showlog";
  S.ForceTask = Keyword == "force";
  S.CleanTask = Keyword == "clean";
  S.VerifyTask = Keyword == "verify";
  S.RestTask = Keyword == "restore";
}

void ApplyReplDrive(TRunSettings& S, const std::string&, std::string Value) {
  // Taken as typed, "mount=folder" and all; no placeholders are expanded here.
  S.ReplSDrv = Value;
}
void ApplyRetain(TRunSettings& S, const std::string&, std::string) { S.DelTemp = false; }
void ApplySimulate(TRunSettings& S, const std::string&, std::string) { S.Simulate = true; }
void ApplyReset(TRunSettings& S, const std::string&, std::string) { S.ResetForm = true; }
void ApplyNoTray(TRunSettings& S, const std::string&, std::string) { S.NoTray = true; }

// The order decides which switch a shortened name selects ("/s" is "sched",
// "/s:x" is "suspend:"), so it must not change.
constexpr TSwitchDef kSwitches[] = {
    {"portable", false, ApplyPortable},
    {"end", true, ApplyEnd},
    {"suspend", true, ApplySuspend},
    {"sched", false, ApplySched},
    {"startapp", true, ApplyStartApp},
    {"speed", true, ApplySpeed},
    {"ini", true, ApplyIni},
    {"zipname", true, ApplyZipName},
    {"taskdir", true, ApplyTaskDir},
    {"backupdir", true, ApplyBackupDir},
    {"directory", true, ApplyDirectory},
    {"tempdir", true, ApplyTempDir},
    {"delay", true, ApplyDelay},
    {"timeslot", true, ApplyPeriod},
    {"gap", true, ApplyPeriod},
    {"status", true, ApplyStatus},
    {"wait", true, ApplyWait},
    {"xinst", true, ApplyXInst},
    {"mode", true, ApplyMode},
    {"lang", true, ApplyLang},
    {"logmode", true, ApplyLogMode},
    {"logdir", true, ApplyLogDir},
    {"noaction", false, ApplyNoAction},
    {"erractions", true, ApplyErrActions},
    {"edit", false, ApplyEdit},
    {"prompt", true, ApplyPrompt},
    {"quiet", false, ApplyQuiet},
    {"hide", false, ApplyHide},
    {"nosound", false, ApplyNoSound},
    {"noupdate", false, ApplyNoUpdate},
    {"dark", false, ApplyDark},
    {"noscale", false, ApplyNoScale},
    {"stay", false, ApplyStay},
    {"disable", false, ApplyDisable},
    {"parallel", false, ApplyParallel},
    {"user", true, ApplyUser},
    {"auto", false, ApplyRunKind},
    {"showlog", false, ApplyRunKind},
    {"force", false, ApplyRunKind},
    {"clean", false, ApplyRunKind},
    {"verify", false, ApplyRunKind},
    {"restore", false, ApplyRunKind},
    {"repldrive", true, ApplyReplDrive},
    {"retain", false, ApplyRetain},
    {"reset", false, ApplyReset},
    {"simulate", false, ApplySimulate},
    {"notray", false, ApplyNoTray},
};

// Switches that start-up and the program's entry read themselves.
constexpr const char* kOtherSwitches[] = {"elevate", "version"};

// The switch Text (without its "/" or "-") selects, with its value; nullptr
// for none. A flag written with ":" selects nothing.
const TSwitchDef* FindSwitch(const std::string& Text, std::string& Value) {
  for (const TSwitchDef& def : kSwitches) {
    if (def.HasValue) {
      // MatchOption cuts the name off and leaves the value in its argument, so each entry is tried
      // on a fresh copy.
      std::string arg = Text;
      if (!MatchOption(arg, def.Keyword)) continue;
      Value = arg;
      return &def;
    }
    if (MatchesKeyword(Text, def.Keyword)) {
      Value.clear();
      return &def;
    }
  }
  return nullptr;
}

// Byte offset of the password inside Arg when Arg is a /user: switch that
// carries one; npos otherwise.
size_t PasswordOffset(const std::string& Arg) {
  std::string text, value;
  // Applies the same test as ParseOption, so an argument taken as a task file is never treated as
  // one with a password.
  if (!IsCommandLineSwitch(Arg, text)) return std::string::npos;
  const TSwitchDef* def = FindSwitch(text, value);
  // Compares the function, not the typed name, so a shortened "-user" that the table accepts is
  // recognised too.
  if (def == nullptr || def->Apply != ApplyUser) return std::string::npos;
  const size_t colon = value.find(':');
  if (colon == std::string::npos) return std::string::npos;
  // Counted from the end, because the length of the typed name varies while the value is the tail
  // of Arg. For "-user:ab:xyz" the value has 6 characters and its colon is at 2, so the password
  // takes 3 and starts at 12 - 3 = 9.
  return Arg.size() - (value.size() - colon - 1);
}

void AppendTask(std::string& List, const std::string& Name) {
  if (!List.empty()) List += ',';
  // A leading quote must be quoted too, or the reader would take it for one.
  List += QuoteIfNeeded(Name, " ,\"");
}

// A file's text: UTF-16 with its mark, UTF-8 with or without, else
// Windows-1252.
std::string DecodeTextFile(const std::string& Bytes) {
  // The marks are tested before the unmarked case, since they would otherwise be decoded as text.
  // Each test copes with a file shorter than its mark, the empty one included.
  if (Bytes.size() >= 2 && Bytes[0] == '\xFF' && Bytes[1] == '\xFE') {
    return Utf16LEToUtf8(std::string_view(Bytes).substr(2));
  }
  if (Bytes.size() >= 2 && Bytes[0] == '\xFE' && Bytes[1] == '\xFF') {
    return Utf16BEToUtf8(std::string_view(Bytes).substr(2));
  }
  if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Bytes.substr(3);
  return AnsiToUtf8(Bytes);
}

bool ReadWholeFile(const std::string& Name, std::string& Bytes) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

TDateTime LocalToday() {
  TDateTime now = 0;
  FileTimeToLocalDateTime(CurrentFileTime(), now);
  // A TDateTime counts days, so cutting the fraction leaves midnight of the local day.
  return static_cast<TDateTime>(static_cast<int64_t>(now));
}

// A whole number made of decimal digits only, no sign.
bool ParseWholeNumber(const std::string& Text, int& Value) {
  // Nine digits at most, so 999999999 is the largest result and the sum below cannot overflow an
  // int. Empty text is refused, which is what makes "D" without a number an error in
  // ParseTimePeriod.
  if (Text.empty() || Text.size() > 9) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  return true;
}

int RandomFromOneTo(int Max) {
  // Seeded once per process and then kept. Both ends are included, and Max must be at least 1,
  // which ParseDelay checks before it calls.
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(1, Max)(generator);
}

}  // namespace

// A task named with a folder part is a path the user typed (or the shell
// completed) from the current folder; a bare name stays a name in the task
// folder. Absolute paths, slot requests, folder placeholders and the
// volume form are left to the task-file lookup.
std::string TaskArgument(const std::string& Arg) {
  if (Arg.find('/') == std::string::npos) return Arg;
  // Arg holds at least the slash found above, so reading its first character is valid.
  if (Arg[0] == '/' || Arg[0] == '#' || Arg[0] == '%' || Arg[0] == ':') return Arg;
  std::error_code Ec;
  const std::string Here = std::filesystem::current_path(Ec).string();
  // If the current folder cannot be found, the name goes on unchanged and is left to the task-file
  // lookup.
  if (Ec || Here.empty()) return Arg;
  return ExpandPath(Here, Arg);
}

bool IsKnownSwitch(const std::string& Text) {
  // Looks only at the part before the colon, which makes this wider than FindSwitch: "quiet:1" is
  // known here but selects no entry there. ParseOption therefore reports "/quiet:1" as an unknown
  // switch instead of taking it for a task file.
  const std::string name = Text.substr(0, Text.find(':'));
  for (const TSwitchDef& def : kSwitches) {
    if (MatchesKeyword(name, def.Keyword)) return true;
  }
  for (const char* keyword : kOtherSwitches) {
    if (MatchesKeyword(name, keyword)) return true;
  }
  return false;
}

bool IsCommandLineSwitch(const std::string& Arg, std::string& Text) {
  if (Arg.empty()) return false;
  // A leading dash always makes a switch, known or not. A slash may also begin an absolute path,
  // so the tests below must rule that out first.
  if (Arg[0] == '-') {
    Text = Arg.substr(1);
    return true;
  }
  if (Arg[0] != '/') return false;
  // The search for a second slash stops at the colon: "/ini:/etc/z.ini" has the name "ini" and
  // stays a switch, while "/home/daily.buj" is a path.
  const std::string name = Arg.substr(1, Arg.find(':') == std::string::npos
                                             ? std::string::npos
                                             : Arg.find(':') - 1);
  if (name.find('/') != std::string::npos) return false;
  // "/daily.buj" is a task file directly below the root, missing or not;
  // only a name the program knows as a switch can be one.
  if (!IsKnownSwitch(Arg.substr(1))) return false;
  // An existing file wins over a switch of the same name, so a file "/auto" in the root is run as
  // a task.
  if (FileExists(Arg, true)) return false;
  Text = Arg.substr(1);
  return true;
}

void ParseOption(const std::string& Arg, TRunSettings& Settings) {
  if (Arg.empty()) return;
  std::string text;
  if (!IsCommandLineSwitch(Arg, text)) {
    // Task names pile up in one string over all arguments and option files, in the order given.
    AppendTask(Settings.CmdTasks, TaskArgument(Arg));
    return;
  }
  std::string value;
  const TSwitchDef* def = FindSwitch(text, value);
  if (def != nullptr) {
    def->Apply(Settings, def->Keyword, value);
    return;
  }
  // A flag written with a value selects nothing either.
  for (const char* keyword : kOtherSwitches) {
    // Accepted without any effect on Settings, because these are handled elsewhere; otherwise they
    // would land among the unknown switches.
    if (MatchesKeyword(text, keyword)) return;
  }
  // Kept as typed, and reading goes on. CommandLineError decides later which of these stop the
  // program.
  Settings.UnknownSwitches.push_back(Arg);
}

bool ReadOptionsFile(const std::string& Name, const std::string& SettingsDir,
                     std::vector<std::string>& Items) {
  // Cleared first, so a failed call leaves no items from an earlier one.
  Items.clear();
  if (Name.empty()) return false;
  std::string fileName = Name;
  // The name as given comes first, relative to the current folder; only a relative name that is
  // not found there is looked for in the settings folder.
  if (!FileExists(fileName, true) && !IsAbsolutePath(fileName) && !SettingsDir.empty()) {
    fileName = AddPathDelimiter(SettingsDir) + Name;
  }
  if (!FileExists(fileName, true)) return false;
  std::string bytes;
  if (!ReadWholeFile(fileName, bytes)) return false;

  std::string text = DecodeTextFile(bytes);
  while (!text.empty()) {
    const std::string line = ReadNextItem(text, U'\n');
    // ";" starts a comment and "|" separates items, but not inside quotes.
    std::string item;
    // Starts anew on each line, so a quote left open affects nothing beyond its own line.
    bool quoted = false;
    auto endItem = [&Items, &item] {
      std::string value = Trim(item);
      // Quotes are removed only when they enclose the whole item: "-ini:/a b/z.ini" in quotes
      // loses them, but quotes around just the value stay part of it.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (!value.empty()) Items.push_back(value);
      item.clear();
    };
    // Going byte by byte is fine in UTF-8, as the three ASCII marks looked for cannot occur inside
    // a longer character.
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (!quoted && c == ';') break;
      if (!quoted && c == '|') {
        endItem();
        continue;
      }
      item += c;
    }
    // Ends the last item, which no "|" follows, and also the text in front of a comment: a line
    // with -quiet | daily ; note gives "-quiet" and "daily". An empty line adds nothing.
    endItem();
  }
  return true;
}

void ReadCommandLine(const std::vector<std::string>& Args, const std::string& SettingsDir,
                     TRunSettings& Settings) {
  for (const std::string& arg : Args) {
    if (arg.empty() || arg[0] != '@') {
      ParseOption(arg, Settings);
      continue;
    }
    const std::string name = arg.substr(1);
    std::vector<std::string> items;
    if (!ReadOptionsFile(name, SettingsDir, items)) {
      // The user is told, but the remaining arguments are still read.
      ErrorDialog("Zembra|" + SafeFormat(_("File \"%s\" not found!"), {name}));
      // Kept as given: a bare "@" names no file, but it is a failure all the same.
      if (Settings.MissingOptionFile.empty()) Settings.MissingOptionFile = arg;
      continue;
    }
    // Goes straight to ParseOption, so "@" inside an option file is not followed: such an item
    // counts as a task name, and files cannot include each other in a circle. The items take the
    // place of the "@" argument, so switches after it can still override them.
    for (const std::string& item : items) ParseOption(item, Settings);
  }
}

int ParseDelay(const std::string& Spec) {
  size_t pos = 0;
  int64_t value = 0;
  while (pos < Spec.size() && Spec[pos] >= '0' && Spec[pos] <= '9') {
    // Limited after each digit, so even a very long number stays within int and the multiplication
    // within 64 bits.
    value = std::min<int64_t>(value * 10 + (Spec[pos] - '0'), INT_MAX);
    ++pos;
  }
  // Looks at the two characters after the digits in either case and order, so "2MR" and "2rm" mean
  // the same.
  const std::string letters = AnsiUpperCase(Spec.substr(pos, 2));
  // Minutes are converted before the random draw, so "2MR" draws from 1 to 120 seconds, not from 1
  // to 2 minutes. "5M" gives 300.
  if (letters.find('M') != std::string::npos) value = std::min<int64_t>(value * 60, INT_MAX);
  // A value of 0, as in "R" or "0R", skips the draw, which needs an upper end of at least 1.
  if (letters.find('R') != std::string::npos && value > 0) {
    value = RandomFromOneTo(static_cast<int>(value));
  }
  return static_cast<int>(value);
}

bool ParseCmdDate(std::string& Text, TDateTime& Date) {
  const std::string digits = Text.substr(0, 8);
  // Takes the date off Text whether or not it turns out valid, so the caller goes on with what
  // follows: "20240131-20240229" leaves "-20240229".
  Text.erase(0, 8);
  if (digits.size() < 8) return false;
  int year = 0, month = 0, day = 0;
  if (!ParseWholeNumber(digits.substr(0, 4), year) ||
      !ParseWholeNumber(digits.substr(4, 2), month) ||
      !ParseWholeNumber(digits.substr(6, 2), day)) {
    return false;
  }
  return EncodeDateTime(year, month, day, 0, 0, 0, 0, Date);
}

void ParseTimePeriod(const std::string& Spec, TTimePeriod& Period) {
  // Supplies the current day; the overload below takes it as a parameter, so its result depends on
  // its arguments alone.
  ParseTimePeriod(Spec, Period, LocalToday());
}

void ParseTimePeriod(const std::string& Spec, TTimePeriod& Period, TDateTime Today) {
  // Replaces all of Period, so nothing of an earlier one survives. An empty Spec returns with
  // these values and tmOff.
  Period = TTimePeriod{.Mode = tmOff, .TmRef = trModify, .Days = 1, .DayTime = 0.25,
                       .Dat1 = Today - 1, .Dat2 = Today};
  std::string rest = Spec;
  if (rest.empty()) return;

  // The cast keeps toupper defined for bytes above 127, which may be negative as a plain char.
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  // An optional prefix picks the file time to compare, and the rest is read as usual: "CD7" is D
  // with 7 days by creation time, "D7" the same by modification time. A prefix alone is an error.
  if (first == 'C' || first == 'B') {
    Period.TmRef = first == 'C' ? trCreate : trBoth;
    rest.erase(0, 1);
    if (rest.empty()) {
      Period.Mode = tmError;
      return;
    }
  }

  if (rest[0] >= '0' && rest[0] <= '9') {
    if (!ParseCmdDate(rest, Period.Dat1)) {
      Period.Mode = tmError;
      return;
    }
    Period.Mode = tmSpan;
    // A single date is a span of one day, with both ends equal, unless a second date follows.
    Period.Dat2 = Period.Dat1;
    if (rest.empty()) return;
    rest.erase(0, 1);  // the separator, whatever it is
    // A separator with no valid date behind it, as in "20240131-", is an error and not a span of
    // one day.
    if (!ParseCmdDate(rest, Period.Dat2)) Period.Mode = tmError;
    return;
  }

  const char selector = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  rest.erase(0, 1);
  bool ok = true;
  switch (selector) {
    case '+':
      Period.Mode = tmNewer;
      // Only the start is read, since tmNewer has no end; '-' below fills Dat2 instead. The other
      // date keeps its default.
      ok = ParseCmdDate(rest, Period.Dat1);
      break;
    case '-':
      Period.Mode = tmOlder;
      ok = ParseCmdDate(rest, Period.Dat2);
      break;
    case 'D':
      Period.Mode = tmLastDays;
      ok = ParseWholeNumber(rest, Period.Days);
      break;
    case 'O':
      Period.Mode = tmPrevDays;
      ok = ParseWholeNumber(rest, Period.Days);
      break;
    case 'T':
      Period.Mode = tmToday;
      ok = ParseCmdDate(rest, Period.Dat1);
      break;
    case 'U':
      // Needs nothing further, so whatever follows the letter is ignored.
      Period.Mode = tmUpdate;
      break;
    default:
      // "?" arrives here, and so does any other character without a case of its own: the period is
      // then asked for.
      Period.Mode = tmPrompt;
      break;
  }
  // Done last, because the cases above have already set Mode to the one they tried.
  if (!ok) Period.Mode = tmError;
}

std::vector<std::string> CmdTaskItems(const std::string& CmdTasks) {
  std::vector<std::string> items;
  std::string rest = CmdTasks;
  while (!rest.empty()) {
    // The counterpart of AppendTask: separator and quote must be the same in both. A name such as
    // a,b was quoted there and so comes back as one item.
    std::string item = ReadNextQuotedItem(rest, U',', U'"');
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::string CommandLineText(const std::vector<std::string>& Args) {
  std::string text;
  for (const std::string& arg : Args) {
    if (!text.empty()) text += ' ';
    const size_t offset = PasswordOffset(arg);
    // The mask has a fixed length, so the text does not show how long the password is:
    // "-user:ab:xyz" becomes "-user:ab:*****".
    text += offset == std::string::npos ? arg : arg.substr(0, offset) + kPasswordMask;
  }
  return text;
}

// Overwrites the passwords in the process's own argument memory, which tools that list processes
// read. Call it after the arguments have been copied and used, because the password cannot be read
// from Argv afterwards. The length stays the same and the terminating zero is not touched.
void HidePasswordArguments(int Argc, char** Argv) {
  // Starts at 1, as entry 0 is the program's name.
  for (int i = 1; i < Argc; ++i) {
    if (Argv[i] == nullptr) continue;
    const std::string arg = Argv[i];
    const size_t offset = PasswordOffset(arg);
    if (offset == std::string::npos) continue;
    std::memset(Argv[i] + offset, '*', arg.size() - offset);
  }
}

// Gives the full keywords in table order, followed by those read elsewhere; shortened forms are
// not listed.
std::vector<std::string> KnownSwitchNames() {
  std::vector<std::string> Names;
  for (const TSwitchDef& def : kSwitches) Names.emplace_back(def.Keyword);
  for (const char* keyword : kOtherSwitches) Names.emplace_back(keyword);
  return Names;
}

namespace {

struct THelpLine {
  const char* Switch;
  const char* Text;
};

// Title and the lines' Text are only marked with N_ in the table and translated with _ when
// printed, because the table is built once, on the first call. Switch is printed untranslated.
struct THelpGroup {
  const char* Title;
  std::vector<THelpLine> Lines;
};

}  // namespace

std::string HelpText() {
  // Every name of the switch table appears here; a test holds the two
  // together.
  static const THelpGroup kGroups[] = {
      {N_("Runs:"),
       {{"-force", N_("run the task files given, one after the other (none: every automatic slot)")},
        {"\"#n\", \"#\"", N_("run automatic slot n, or every active slot (quote them for the shell)")},
        {"-parallel", N_("run the task files at once, one child process each")},
        {"-restore task.rsj", N_("run restore task files (with -force: at once)")},
        {"-verify task.vfj", N_("run verify task files: compare backups with their sources")},
        {"-clean task.cuj", N_("run cleanup task files: delete old backups by their rules")},
        {"-auto", N_("run the automatic slots due at start, then wait for timed slots")},
        {"-stay", N_("with -auto: keep waiting for slots even when none is timed")},
        {"-showlog, -edit", N_("open the log viewer or the task editor (need the main window)")}}},
      {N_("What a backup run takes:"),
       {{"-mode:m", N_("backup mode of this run: full, differential or incremental")},
        {"-timeslot:period, -gap:period",
         N_("only files changed in period: +yyyymmdd, -yyyymmdd, yyyymmdd-yyyymmdd, Dn, On, U, ?")},
        {"-directory:folder", N_("back up this folder instead of the task's sources (runs at once)")},
        {"-repldrive:mount=folder", N_("with -force: read the sources below this mount point from folder")},
        {"-backupdir:folder", N_("put the copies into this subfolder of the destination")},
        {"-zipname:name", N_("name of the zip archive of this run")},
        {"-user:name:password", N_("account of a network destination (prefer an option file)")},
        {"-retain", N_("keep the partial files of copies that failed")},
        {"-simulate", N_("with -force: log what a backup run would copy, and write nothing (refused with "
                         "-restore, -verify and -clean: exit 6)")},
        {"-speed:fast, -speed:slow", N_("priority of the run")},
        {"-logmode:n", N_("log mode of this run (the LogFile bits of the task file)")}}},
      {N_("Questions and display:"),
       {{"-prompt:mode", N_("wait (ask), quiet (ask nothing), error (ask on errors only), silent")},
        {"-quiet", N_("the same as -prompt:quiet")},
        {"-wait:n", N_("seconds the end status of a run stays on the screen")},
        {"-status:style", N_("progress window normal, behind or ontop")},
        {"-hide", N_("no start screen")},
        {"-nosound", N_("no sounds")},
        {"-dark, -noscale", N_("dark colours; no scaling of the windows")},
        {"-disable", N_("leave the desktop's autostart entry alone")},
        {"-reset", N_("windows back to their first places and sizes")}}},
      {N_("Files and folders:"),
       {{"-ini:file", N_("settings file for this run")},
        {"-portable", N_("settings, tasks and logs beside the program")},
        {"-taskdir:folder", N_("folder of task files named without a folder part")},
        {"-logdir:folder, -tempdir:folder", N_("log and temporary folders for this run")},
        {"-lang:code", N_("language of the program's texts, e.g. de")},
        {"@file", N_("read further switches and task files from file, one a line")}}},
      {N_("Start and end:"),
       {{"-delay:n", N_("wait n seconds first (5M minutes, 10R at random up to 10)")},
        {"-end:action",
         N_("afterwards: shutdown, poweroff, restart, logoff (log out), lockdown (lock the screen first, shut "
            "down afterwards), hybrid (shut down), idleoff (shut down unless another user is logged in), "
            "standby (suspend) or hibernate")},
        {"-suspend:standby|hibernate", N_("afterwards: suspend or hibernate")},
        {"-noaction", N_("no end action at all")},
        {"-erractions:n", N_("no end action after exit code 1 (bit 1), 2 (2), 3 (4), 6 (8), 4 (16)")},
        {"-noupdate", N_("no weekly update check for this start")}}},
      {N_("Used by the programs that start this one:"),
       {{"-sched", N_("started by a timer: a second run of a task waits for the first")},
        {"-startapp:name", N_("started by scheduler, zvmailbackup, zvstarter or zvplaner")},
        {"-xinst:n", N_("number of a child instance of -parallel")},
        {"-notray", N_("no icon in the notification area: the starting window shows the run")},
        {"-elevate", N_("the copy started with root rights (pkexec)")}}},
      {N_("Information:"),
       {{"-version", N_("print the version")}, {"-h, --help", N_("print this help")}}},
  };
  static const char* const kCodes[] = {
      N_("0 success"),
      N_("1 task file not found, an unreadable option file, a slot request that starts no run, a "
         "restore, verify or cleanup switch without a task file, an unknown --option"),
      N_("2 destination not available"),
      N_("3 source not available"),
      N_("4 errors during the run, or the task is running already"),
      N_("5 cancelled (Ctrl+C, SIGTERM, SIGHUP, an empty password), or a backup stopped by its "
         "destination: full, read-only, failing or gone"),
      N_("6 invalid task configuration, a password no window can ask for, an unusable settings "
         "file, a start that needs a window, or one the running program cannot take, -simulate "
         "with a restore, verify or cleanup")};

  std::string Text = std::string(_("Usage: zembra [switches] [task files]")) + "\n" +
                     _("Backs up what the task files (.buj) describe.") + "\n" +
                     _("A task file with a folder part (./daily.buj) is a path from the current "
                       "folder; a bare name (daily) lies in the task folder.") +
                     "\n";
  // Holds one help line including its newline, at most 511 bytes. snprintf cuts a longer one, so a
  // translated text has to stay within that.
  char Line[512];
  for (const THelpGroup& Group : kGroups) {
    Text += std::string("\n") + _(Group.Title) + "\n";
    for (const THelpLine& Item : Group.Lines) {
      // Pads the switch column to 32 bytes; a longer switch would push its text to the right but
      // not be cut.
      std::snprintf(Line, sizeof(Line), "  %-32s %s\n", Item.Switch, _(Item.Text));
      Text += Line;
    }
  }
  Text += std::string("\n") + _("Exit codes:") + "\n";
  for (const char* Code : kCodes) Text += std::string("  ") + _(Code) + "\n";
  return Text;
}

std::string CommandLineError(const TRunSettings& Settings) {
  for (const std::string& Switch : Settings.UnknownSwitches) {
    // Only the first unknown switch written with two dashes is an error. Unknown ones with a
    // single dash or a slash are passed over here.
    if (Switch.size() < 2 || Switch.compare(0, 2, "--") != 0) continue;
    return SafeFormat(_("Unknown option %s (zembra --help lists the switches)"), {Switch});
  }
  // A restore, verify or cleanup switch needs at least one task file. Without any, its usage line
  // is the error; an empty result means that nothing is wrong.
  if (!Settings.CmdTasks.empty()) return {};
  if (Settings.RestTask) return _("Usage: zembra -restore [-force] [-prompt:quiet] task.rsj ...");
  if (Settings.VerifyTask) return _("Usage: zembra -verify [-force] [-prompt:quiet] task.vfj ...");
  if (Settings.CleanTask) return _("Usage: zembra -clean [-force] [-prompt:quiet] task.cuj ...");
  return {};
}

std::string CommandLineRefusal(const TRunSettings& Settings) {
  // Judged on the finished settings, so it does not matter whether "-simulate" came before or
  // after the other switch. An empty result lets the run go on.
  if (!Settings.Simulate || !(Settings.RestTask || Settings.VerifyTask || Settings.CleanTask)) return {};
  // Running them for real would write or delete what the user asked only to
  // see.
  return _("-simulate is for backup runs only: restore, verify and cleanup runs have no "
           "simulation. Nothing was run.");
}

void PublishRunSettings(const TRunSettings& Settings) {
  // These three are copied to variables outside TRunSettings. They keep their old values until
  // this runs, so it has to follow ReadCommandLine and come before whatever reads them.
  StartAppKind = Settings.StartedBy;
  SoundOn = Settings.SoundOn;
  ZvInstance = Settings.ZvInstance;
}
