#pragma once
// The settings a new task starts from, the key mode of a run's encryption,
// and the rules that guard the passwords a task keeps: the task password
// that protects its file against overwriting and the fixed encryption
// password.
//
// Questions go through the program's prompter (core/Prompts.h); without a
// display it answers Cancel, so a headless caller is refused, never let
// through.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

// Task files hold a password of at most this many characters. A longer one
// is refused where it is entered: storing it cut would leave the user with a
// password that no longer opens the backup.
inline constexpr int kMaxStoredPasswordLength = 64;

// ---- New-task defaults ----

// Every task setting to the value a new task starts with: options off,
// copy, compression, log and drive-folder presets from Settings, the
// security-copy rules from the program's defaults, no sources. CmdUser and
// CmdPassword are the account given on the command line, if any. The
// destination text and a zip name already set are kept, so the editor's
// "New" starts from where the user was.
void ResetTaskSettings(TBackupTaskData& Task, const TZvSettings& Settings = ZvSettings,
                       const std::string& CmdUser = std::string(),
                       const std::string& CmdPassword = std::string());

// ---- Types not compressed ----

// The file types of a "NoCompTypes" comma text, as the run compares them.
std::vector<std::string> NoCompTypeItems(const std::string& Text);
// The list as the task file keeps it: types in upper case without a
// leading dot, an empty entry standing for files without extension, each
// type once, sorted.
std::string NoCompTypesText(const std::vector<std::string>& Items);

// ---- Encryption ----

// AES key mode of a run: 1 (128 bit) or 3 (256 bit). klAuto chooses 256 bit
// for a password in use (ActPwd) of 16 characters or more.
int GetKeyMode(TKeyLength KeyLength, const std::string& ActPwd);

// ---- Password rules ----

enum TPasswordCheck : std::uint8_t {
  pcOk,
  pcMismatch,      // the two entries differ
  pcTooShort,      // below the program's minimum length
  pcTooLong,       // more than the task file can hold
  pcUnauthorized,  // the current task password was not confirmed
  pcInvalid,       // the current fixed password was not confirmed
};

// The translated message for a refusal; empty for pcOk. MinLength fills
// the text of pcTooShort.
std::string PasswordCheckText(TPasswordCheck Check, int MinLength = 0);

bool IsStorablePassword(const std::string& Password);

// A password typed for a new fixed encryption password.
TPasswordCheck CheckNewPassword(const std::string& Password, int MinLength);

// Whether the task file FileName may be overwritten: always without a task
// password; otherwise the user must type it exactly (letter case counts).
bool CheckTaskPassword(const std::string& TaskPwd, const std::string& FileName);

// The pane "Task security" applied with its two entries. Changing an
// existing password asks for the current one first. TaskPwd changes only
// with pcOk; an empty entry removes the protection.
TPasswordCheck ApplyTaskPassword(std::string& TaskPwd, const std::string& Password,
                                 const std::string& Confirm);

// The task has a fixed encryption password the user must decide about
// before the task is saved under another name or exported.
bool HasFixedPassword(const TBackupTaskData& Task);

// Asks for the current fixed password before it is removed (Remove) or
// replaced; pcOk when there is none or the user typed it.
TPasswordCheck ConfirmFixedPassword(const TBackupTaskData& Task, bool Remove);

// The answer to "How should the password be processed?" before saving
// under another name: retain, edit (NewPassword replaces the password),
// clear (password emptied, fixed password switched off). Task changes only
// with pcOk.
enum TFixedPwdHandling : std::uint8_t { fhRetain, fhEdit, fhClear };
TPasswordCheck ApplyFixedPwdHandling(TBackupTaskData& Task, TFixedPwdHandling Handling,
                                     const std::string& NewPassword, int MinLength);

// Before "Save as": a copy written under another name is not protected, so
// its task password is dropped. True when NewName is another file than
// ActTaskName (names of the same file, through a link, count as the same).
bool PrepareSaveAs(TBackupTaskData& Task, const std::string& ActTaskName,
                   const std::string& NewName);

// The question before "Save as" takes the automatic backups Slots (counted
// from 0) that run OldName to NewName; both names are shown relative to
// TaskDir when they lie below it.
std::string AutoTaskReplaceQuestion(const std::string& OldName, const std::vector<int>& Slots,
                                    const std::string& NewName, const std::string& TaskDir);
