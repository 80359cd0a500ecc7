#pragma once
// The main program's command line: switches, option files and task files,
// turned into one plain record that start-up, the settings reader and the
// runs read. Scheduled tasks, desktop shortcuts, the satellite programs and
// the program's own parallel runs all start it with this one grammar.
//
// An argument is a switch ("-name", "-name:value", or the same with "/"), an
// option file ("@file") or a task file. A "/" argument is a switch only when
// the text before its first ":" holds no further "/", names a switch the
// program knows and no file of that name exists, so "/home/u/daily.buj" and
// "/daily.buj" are task files and "/force" a switch. Switch
// names may be cut to any leading part ("/f" is "/force"); the first switch of
// the table that matches wins, and an empty name matches none.
#include <cstdint>
#include <string>
#include <vector>

#include "core/AutoTasks.h"
#include "core/TimePeriod.h"
#include "core/ZvSettings.h"

// What the command line asked for. Field names are those the main window and
// the run engine use; a text left empty was not given.
struct TRunSettings {
  // An "@file" argument (as given, "@" included) whose file could not be
  // read: the switches and tasks it should have given are unknown, so
  // nothing may run in their place.
  std::string MissingOptionFile;
  // Switches that match none the program knows, as given; reported, then
  // left out.
  std::vector<std::string> UnknownSwitches;
  // Settings file (/ini:, /portable), task, log and temporary folders, as
  // written (environment variables expanded, folder placeholders not yet).
  bool IsPortable = false;
  std::string IniName;
  std::string DirName;
  std::string LDir;
  std::string TDir;

  // Run values handed to the backup engine.
  std::string AltZip;    // zip name of the run (/zipname:)
  std::string SubDir;    // destination subfolder (/backupdir:)
  std::string SDir;      // source folder replacing the task's (/directory:)
  std::string ReplSDrv;  // source drive replacement (/repldrive:, with /force only)
  std::string User;      // alternative account (/user:name:password)
  std::string Pwd;
  TThreadPriority BuThPr = tpNormal;
  int BuM = 0;  // backup mode: 0 the task's own, 1 full, 2 differential, 3 incremental
  int Pm = -1;  // log mode; -1 not given
  TTimePeriod tp{.Mode = tmOff};
  bool DelTemp = true;  // /retain keeps partial files of failed copies
  bool Simulate = false;  // /simulate: a run that copies nothing

  // Start and end of the process.
  int StartedBy = 0;  // 0 direct, 1 scheduler, 2 zvmailbackup, 3 zvstarter, 4 zvplaner, 5 zvmon
  int StartDelay = 0;  // seconds
  int Wt = -1;         // seconds an end status stays; -1 not given
  int ZvInstance = 0;  // number of a child instance
  TDownMode LogOffMode = dmNone;
  TSuspendMode SuspendMode = smNone;
  bool LockDown = false;
  bool AllowAction = true;
  int NoActionOnError = 0;  // bit mask
  TInteraction InterActiveMode = iaNone;
  TStatusStyle StatusStyle = ssDefault;

  // Run kind: at most one of the six is set.
  bool StartTask = false;  // /auto
  bool ProtTask = false;   // /showlog
  bool ForceTask = false;  // /force (and /directory:)
  bool CleanTask = false;  // /clean
  bool VerifyTask = false;  // /verify
  bool RestTask = false;    // /restore

  // Appearance and behaviour of this process.
  bool DoEdit = false;
  bool NoSplash = false;
  bool SoundOn = true;
  bool UpdateCheck = true;
  bool UseDarkMode = false;
  bool NoScale = false;
  bool StayRun = false;
  bool NoAutoMenu = false;
  bool BuParallel = false;
  bool ResetForm = false;
  // The program that started this one shows the run at its own icon in
  // the notification area (the main window's runs): no second icon here.
  bool NoTray = false;

  // Task files in command-line order, joined by ","; an item with a blank, a
  // comma or a double quote is quoted. "#" and "#n" name automatic slots.
  std::string CmdTasks;
};

// Text (a switch without its "/" or "-") names a switch the program knows,
// in full or cut short.
bool IsKnownSwitch(const std::string& Text);

// Arg is a switch: Text receives it without its leading "/" or "-".
bool IsCommandLineSwitch(const std::string& Arg, std::string& Text);

// Applies one argument: a switch to its field, anything else (an "@" line of
// an option file too) to the task list. Empty arguments are ignored; a
// switch that matches nothing goes to UnknownSwitches.
void ParseOption(const std::string& Arg, TRunSettings& Settings);

// A task argument as the task list keeps it: a name with a folder part made
// absolute from the current folder; a bare name, an absolute path, a slot
// request, a folder placeholder or the volume form as given (a bare name
// lies in the task folder, see MakeTaskFileName).
std::string TaskArgument(const std::string& Arg);

// The items of an option file, one argument each: on each line only the text
// before the first ";" counts, and "|" separates items, except inside double
// quotes; each item is trimmed and loses one pair of surrounding double
// quotes; empty items are dropped. A relative name that names no file is
// looked for in SettingsDir. false when Name is empty, there is no such file
// or it cannot be read.
bool ReadOptionsFile(const std::string& Name, const std::string& SettingsDir,
                     std::vector<std::string>& Items);

// Applies Args (the arguments after the program name) in order. "@name"
// arguments are option files whose lines, and the "|"-separated parts of
// each line, count as arguments; a missing option file is reported in an
// error box and the next argument follows.
void ReadCommandLine(const std::vector<std::string>& Args, const std::string& SettingsDir,
                     TRunSettings& Settings);

// Delay spec: leading digits, then up to two letters: "M" counts minutes,
// "R" takes a random whole number from 1 to the value. Seconds; 0 without
// digits.
int ParseDelay(const std::string& Spec);

// Period spec of /timeslot: and /gap: (see TTimeMode): an empty spec is
// tmOff, one that does not parse tmError. Dates are eight digits yyyymmdd.
// Today is the midnight that "yesterday" and "today" count from.
void ParseTimePeriod(const std::string& Spec, TTimePeriod& Period);
void ParseTimePeriod(const std::string& Spec, TTimePeriod& Period, TDateTime Today);

// Reads a date of eight digits (year, month, day) from the front of Text and
// removes those eight characters whether or not they form a valid date.
bool ParseCmdDate(std::string& Text, TDateTime& Date);

// The items of a task list (CmdTasks) in order, quotes removed.
std::vector<std::string> CmdTaskItems(const std::string& CmdTasks);

// The arguments as one text for logs and messages, a password given with
// /user: replaced by asterisks.
std::string CommandLineText(const std::vector<std::string>& Args);

// Overwrites the password of every /user: argument in the process's own
// argument vector, so process listings stop showing it. Call it once the
// arguments have been copied out of Argv: the copies keep the password.
void HidePasswordArguments(int Argc, char** Argv);

// The switches the program knows, without their "-", in the order in which
// a shortened name selects them.
std::vector<std::string> KnownSwitchNames();

// The text of "--help": every switch, in groups, and the exit codes.
std::string HelpText();

// What makes the command line unusable, for standard error; empty when
// nothing does. A long option ("--name") the program does not know is one:
// it is no mistyped switch to leave out but another program's syntax. A
// restore, verify or cleanup start without a task file is another (it would
// run nothing and report success): its usage line.
std::string CommandLineError(const TRunSettings& Settings);

// Why switches that are there cannot run together (exit 6): a simulation
// asked of a run that has none. Empty when they can.
std::string CommandLineRefusal(const TRunSettings& Settings);

// Hands the values that other modules read from program-wide variables
// (start kind, sounds, instance number) to those variables.
void PublishRunSettings(const TRunSettings& Settings);
