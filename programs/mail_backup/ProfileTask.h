#pragma once
// The backup task of a mail profile: its file name, the options the window
// shows and writes into it, the small index "bu-profiles.ini" left in the
// backup folder, and the start of the main program on a task file.
#include <memory>
#include <string>
#include <vector>

#include "platform/FileTrust.h"

#include "programs/mail_backup/MailBackupSettings.h"
#include "tasks/backup/BackupTaskFile.h"
#include "transfer/MailData.h"

inline constexpr const char* kProfileIndexFile = "bu-profiles.ini";

// Values of a profile's task as the file held them, with the choices of the
// window they gave. The window knows fewer values than the file can hold (a
// synchronisation mode 2 or 3, a log mode with more bits, the Trash or a
// fixed password stored while their option is off); a choice the user left
// as it was read writes its value back as stored, a changed one as the
// window writes it.
struct TStoredTaskValues {
  bool Read = false;  // read from the profile's task file
  std::string SyncMode, UseRecycler, FixPassword, Compress, LogFile, SendMail;
  // A stored password text that does not decipher (read as none): kept
  // until a password is entered.
  std::string UnreadPassword;
  bool Sync = false;
  bool UseRecyclerChoice = false;
  bool Encrypt = false;
  bool FixPasswordChoice = false;
  bool NoCompression = false;
  int LogOption = 0;
  TMailMode MailMode = mmNone;
};

// The options of the window that go into a profile's task.
struct TProfileTaskOptions {
  bool NoCompression = false;
  bool Encrypt = false;
  int CryptMode = 0;
  bool FixPassword = false;
  std::string CryptPwd;
  int LogOption = 0;  // 0 short, 1 long
  bool Sync = false;
  bool UseRecycler = false;
  TMailMode MailMode = mmNone;
  TMailData MailData;
  bool Calendar = true;
  std::string ExcludedFiles = kDefaultExcludedFiles;
  std::string ExcludedTypes = kDefaultExcludedTypes;
  // Read from the task file and written back as they were.
  std::string TaskNote;
  std::string DriveId;
  int BackupCount = 1;
  TStoredTaskValues Stored;
  // The task file the options were read from, which is the one file they
  // are written into (or, when there was none, its folder and name); null
  // when it was refused, with the line that says why in TaskRefusal.
  std::shared_ptr<TTrustedFile> TaskFile;
  std::string TaskRefusal;
  // Status window of the run.
  int StatusMode = stDelay;
  int WaitDelay = 5;
  bool OnTop = false;
};

// Values of an unattended run's command line that the task takes over.
struct TProfileTaskCmd {
  bool Use = false;  // writing for an unattended run
  std::string BackupDir;
  int LogMode = -1;
  std::string LogDir;
  std::string Exclude;
  int StatusPrompt = stDelay;
  int WaitDelay = 5;
};

// TaskDir + "tb-" + the profile name with the characters a file name must
// not hold replaced by "_" + ".buj".
std::string BackupTaskFileName(const std::string& TaskDir, const std::string& Profile);
std::string RestoreTaskFileName(const std::string& BackupTaskFile);

// Reads the options a profile's task file holds into Options; false when
// the file does not exist or cannot be read (Options stay as they were, but
// for the stored values of another task), or when another account could
// have written it (TaskRefusal says so).
// A value the program writes back into the task and that decides what the
// backup copies or deletes (encryption, compression, synchronisation, the
// Trash, the run counter of the backup folder's name) but does not read is
// a finding in Refused: its option holds a default the task was not written
// with, so the task must be neither run nor written from these options.
bool LoadTaskSettings(const std::string& TaskFile, TProfileTaskOptions& Options,
                      std::vector<TTaskFileFinding>& Refused);

// Writes the task file whole (under a new name, put in place of the file
// Options were read from, and only of that: TaskFile then holds the file
// written). The note becomes the default note when it was empty. False
// with Message ("Error saving task ...") when it could not be written.
bool WriteBackupTask(const std::string& TaskFile, const std::string& ProfileDir,
                     const std::string& DestDir, TProfileTaskOptions& Options,
                     const TProfileTaskCmd& Cmd, std::string& Message);

// Section [Profile], key Path = ProfileDir in BackupDir/bu-profiles.ini;
// other sections stay. False with Message when it could not be written, or
// another account could have written the index.
bool WriteProfileInfo(const std::string& BackupDir, const std::string& Profile,
                      const std::string& ProfileDir, std::string& Message);
// The folder the index names for Profile; empty when there is none. An
// index another account could have written is none; Refusal, when given,
// then receives why.
std::string ReadProfileInfo(const std::string& BackupDir, const std::string& Profile,
                            bool& IndexFound, std::string* Refusal = nullptr);

// The start options of a backup of the profile: prompt, wait, status,
// hide and force, each as " /name" or " /name:value".
std::string StatusOptions(int StatusMode, int WaitDelay, bool OnTop);
// The same as separate arguments for the main program, written with "-".
std::vector<std::string> StatusArguments(int StatusMode, int WaitDelay, bool OnTop);

// The argument vectors the main program is started with.
std::vector<std::string> BackupRunArguments(const std::string& MainProgram,
                                            const std::string& TaskFile, int StatusMode,
                                            int WaitDelay, bool OnTop);
// The main program shows the files of a restore for confirmation; Confirmed
// starts it without (the caller has confirmed it by other means).
std::vector<std::string> RestoreRunArguments(const std::string& MainProgram,
                                             const std::string& RestoreTaskFile,
                                             bool Confirmed = false);

// Result of a run of the main program: 0; its exit code marked with
// 0x20000000; 7 when it could not be started; 8 when waiting failed.
// Message is the error box's text, empty for 0.
struct TMainRunOutcome {
  uint32_t Result = 0;
  std::string Message;
};
// Starts the main program and waits until it ends (blocking: callers with a
// window run it off the window's thread).
TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args);
// The outcome of a wait result of WaitForProcess.
TMainRunOutcome MainRunOutcome(uint32_t WaitResult);
