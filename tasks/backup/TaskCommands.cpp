/*
 * Resets a task to the program's settings, converts the list of file types not to compress, and
 * applies the rules for two separate passwords. TaskPwd guards the task file and is asked for by
 * CheckTaskPassword and ApplyTaskPassword; CryptPwd is the fixed password, handled by
 * HasFixedPassword, ConfirmFixedPassword and ApplyFixedPwdHandling. Confirming and changing the
 * fixed password are separate calls, so a caller has to confirm before it applies a change.
 * Refusals given as a TPasswordCheck are put into words by PasswordCheckText.
 */
#include "tasks/backup/TaskCommands.h"

#include <algorithm>

#include "transfer/FtpParams.h"
#include "transfer/MailData.h"
#include "core/ErrorTexts.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "platform/FileSystem.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/SecCopyNames.h"

namespace {

// Log-mode bits a new task takes from the program: the level, warnings and
// printing.
constexpr int kTaskLogModeBits = 0x47;

constexpr int kDefaultCopyTimeout = 60;
constexpr int kNormalPriority = 3;
constexpr int kDefaultTimeTolerance = 2;
constexpr int kDefaultDstHandling = 2;

// The password as the user typed it; the prompter leaves it unchanged on
// Cancel, so a cancelled question never matches.
bool AskPassword(const std::string& Title, const std::string& Prompt, std::string& Password) {
  Password.clear();
  return QueryPasswordAnsi(kDefaultDialogPos, Title, Prompt, Password);
}

// Compares device and inode once the names differ, so a hard link or another spelling of the path
// counts as the same file. A name that cannot be looked up, such as a file not yet written, counts
// as different.
bool SameFile(const std::string& Name1, const std::string& Name2) {
  if (Name1 == Name2) return true;
  TFsStat St1;
  TFsStat St2;
  if (FsStat(Name1, true, St1) != 0 || FsStat(Name2, true, St2) != 0) return false;
  return St1.Dev == St2.Dev && St1.Ino == St2.Ino;
}

}  // namespace

void ResetTaskSettings(TBackupTaskData& Task, const TZvSettings& Settings,
                       const std::string& CmdUser, const std::string& CmdPassword) {
  const std::string Destination = Task.Destination;
  const std::string ZipName = Task.ZipName;
  const std::string UserZipName = Task.UserZipName;
  // Replaces the whole task, sources and passwords included, so the three texts worth keeping are
  // saved above and put back after it. UserZipName comes before ZipName, which falls back to it.
  Task = TBackupTaskData();
  Task.Destination = Destination;
  Task.UserZipName = UserZipName.empty() ? DefaultZipName() : UserZipName;
  Task.ZipName = ZipName.empty() ? Task.UserZipName : ZipName;
  Task.MaxZipSize = 0;

  const TZvCopySettings& Copy = Settings.CopySettings;
  // CompMode 0 turns both flags off, 1 turns both on, and another value sets Compress alone.
  Task.Compress = Copy.CompMode != 0;
  Task.ZipCompress = Copy.CompMode == 1;
  Task.TaskBufferSize = Copy.BufferSize;
  Task.NoCompTypes = Copy.NoCompress;

  const int LogMode = Settings.LogSettings.LogMode;
  // The mask keeps other log bits out of the task; kLogPerTask is tested on the unmasked value
  // below.
  Task.TaskProtMode = LogMode & kTaskLogModeBits;
  Task.ShowErrors = false;
  Task.TaskLogName = LogMode & kLogPerTask ? "%taskname%.log" : "";

  Task.DriveId = Settings.OtherSettings.DefDriveId;
  Task.DestMode = 0;
  Task.BuFtp = false;
  ResetFtpParams(Task.FtpPar);
  ResetMailData(Task.MailData);
  Task.MailMode = mmNone;
  Task.LastBackup = 0;
  Task.BackupCount = 1;

  Task.CopyTimeout = kDefaultCopyTimeout;
  Task.MaxRate = 0;
  Task.FullSpeed = true;
  Task.TaskPriority = kNormalPriority;
  Task.FnMode = tcNone;
  Task.DeltaTime = kDefaultTimeTolerance;
  Task.DstIgnore = kDefaultDstHandling;
  Task.CompareMode = 0;
  Task.ReplMode = cpNot;
  Task.ReplChar = '~';

  Task.IgnoreJunctions = true;
  Task.UseJunctions = false;
  Task.FollowJunctions = false;
  Task.CopyCreationTime = true;

  ResetBakSecSettings(Task.BakSec);
  ResetSyncSecSettings(Task.SyncSec);

  Task.KeyLength = klAuto;
  Task.CmdEnc = false;
  Task.BuPreCmd = TExternalProg();
  Task.BuPostCmd = TExternalProg();

  Task.UserAccount = CmdUser;
  Task.UserPwd = CmdUser.empty() ? std::string() : CmdPassword;
}

std::vector<std::string> NoCompTypeItems(const std::string& Text) {
  std::vector<std::string> Items;
  std::string Rest = Text;
  while (!Rest.empty()) {
    // ReadNextItem takes the item off Rest, which is what ends the loop. Blank items are skipped:
    // "zip, ,jpg" gives zip and jpg.
    std::string Item = Trim(ReadNextItem(Rest, ','));
    if (!Item.empty()) Items.push_back(std::move(Item));
  }
  return Items;
}

std::string NoCompTypesText(const std::vector<std::string>& Items) {
  std::vector<std::string> Types;
  for (const std::string& Item : Items) {
    std::string Type = Trim(Item);
    while (!Type.empty() && Type.front() == '.') Type.erase(0, 1);
    // kNoExtType is matched before upper-casing and keeps its spelling, and an item that is empty
    // or only dots becomes it. Normalising before the search merges spellings: ".zip", "ZIP" and
    // "jpg" end as "JPG,ZIP".
    Type = Type.empty() || Type == kNoExtType ? std::string(kNoExtType) : AnsiUpperCase(Type);
    if (std::find(Types.begin(), Types.end(), Type) == Types.end()) Types.push_back(std::move(Type));
  }
  std::sort(Types.begin(), Types.end());
  std::string Text;
  for (const std::string& Type : Types) Text += (Text.empty() ? "" : ",") + Type;
  return Text;
}

int GetKeyMode(TKeyLength KeyLength, const std::string& ActPwd) {
  if (KeyLength == kl128) return 1;
  if (KeyLength == kl256) return 3;
  // With other key lengths the password decides, counted in characters: 15 give mode 1, 16 give
  // mode 3.
  return Utf8Length(ActPwd) < 16 ? 1 : 3;
}

std::string PasswordCheckText(TPasswordCheck Check, int MinLength) {
  switch (Check) {
    case pcMismatch:
      return _("Passwords do not match!");
    case pcTooShort:
      return SafeFormat(_("The password must have at least %d characters!"), {MinLength});
    case pcTooLong:
      return SafeFormat(_("The password must not have more than %d characters!"),
                        {kMaxStoredPasswordLength});
    case pcUnauthorized:
      return _("Unauthorized attempt to change the password!");
    case pcInvalid:
      return _("The entered password is invalid!");
    default:
      return std::string();
  }
}

bool IsStorablePassword(const std::string& Password) {
  return Utf8Length(Password) <= static_cast<size_t>(kMaxStoredPasswordLength);
}

TPasswordCheck CheckNewPassword(const std::string& Password, int MinLength) {
  if (!IsStorablePassword(Password)) return pcTooLong;
  // The length is cast to a signed type because a comparison with int would otherwise turn a
  // negative MinLength into a huge number. A minimum of 0 accepts an empty password.
  if (static_cast<int64_t>(Utf8Length(Password)) < MinLength) return pcTooShort;
  return pcOk;
}

bool CheckTaskPassword(const std::string& TaskPwd, const std::string& FileName) {
  if (TaskPwd.empty()) return true;
  std::string Entered;
  if (!AskPassword(_("Save current task"),
                   SafeFormat(_("To overwrite the task file:\r\n%s\r\nrequires a password!"),
                              {FileName}),
                   Entered))
    return false;
  return Entered == TaskPwd;
}

TPasswordCheck ApplyTaskPassword(std::string& TaskPwd, const std::string& Password,
                                 const std::string& Confirm) {
  if (Password != Confirm) return pcMismatch;
  if (!IsStorablePassword(Password)) return pcTooLong;
  // The current password is asked for only when an existing one would change; an empty new
  // password is such a change and removes the protection. TaskPwd is written after the last check,
  // so a refusal leaves it as it was.
  if (!TaskPwd.empty() && Password != TaskPwd) {
    std::string Entered;
    if (!AskPassword(_("Password protection of task file"),
                     _("Type the current password to confirm the change!"), Entered) ||
        Entered != TaskPwd)
      return pcUnauthorized;
  }
  TaskPwd = Password;
  return pcOk;
}

bool HasFixedPassword(const TBackupTaskData& Task) {
  return Task.FixPassword && !Task.CryptPwd.empty();
}

TPasswordCheck ConfirmFixedPassword(const TBackupTaskData& Task, bool Remove) {
  // Looks at CryptPwd alone, whatever FixPassword says, and reports a cancelled question as
  // pcInvalid like a wrong entry.
  if (Task.CryptPwd.empty()) return pcOk;
  const std::string Question = Remove ? _("Do you really want to remove the password?")
                                      : _("Do you really want to change the password?");
  std::string Entered;
  if (!AskPassword(_("Use fixed password"),
                   Question + "\r\n" + _("Type the current password to confirm the change!"),
                   Entered) ||
      Entered != Task.CryptPwd)
    return pcInvalid;
  return pcOk;
}

TPasswordCheck ApplyFixedPwdHandling(TBackupTaskData& Task, TFixedPwdHandling Handling,
                                     const std::string& NewPassword, int MinLength) {
  // A refused new password leaves the task unchanged. Handling other than fhEdit and fhClear
  // changes nothing and returns pcOk.
  if (Handling == fhEdit) {
    const TPasswordCheck Check = CheckNewPassword(NewPassword, MinLength);
    if (Check != pcOk) return Check;
    Task.CryptPwd = NewPassword;
  } else if (Handling == fhClear) {
    Task.CryptPwd.clear();
    Task.FixPassword = false;
  }
  return pcOk;
}

bool PrepareSaveAs(TBackupTaskData& Task, const std::string& ActTaskName,
                   const std::string& NewName) {
  // Saving onto the task's own file is refused before the task is touched. For another file the
  // password is cleared, so the copy starts unprotected; an empty ActTaskName means there is
  // nothing to compare.
  if (!ActTaskName.empty() && SameFile(ActTaskName, NewName)) return false;
  Task.TaskPwd.clear();
  return true;
}

std::string AutoTaskReplaceQuestion(const std::string& OldName, const std::vector<int>& Slots,
                                    const std::string& NewName, const std::string& TaskDir) {
  std::string Numbers;
  for (const int Slot : Slots) {
    if (!Numbers.empty()) Numbers += ',';
    // Slots count from 0 but are shown from 1: 0 and 2 read "1,3".
    Numbers += std::to_string(Slot + 1);
  }
  const auto Shown = [&TaskDir](const std::string& Name) {
    return TaskDir.empty() ? Name : MakeRelativePath(TaskDir, Name);
  };
  return SafeFormat(_("The task \"%s\" is used for automatic backup %s.\r\n"
                      "Do you want to replace it by the new task \"%s\"?"),
                    {Shown(OldName), Numbers, Shown(NewName)});
}
