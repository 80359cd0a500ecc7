/*
 * Checks the defaults a new task gets, the questions and refusals around task and fixed passwords,
 * and the texts made for saving a task and for its list of uncompressed types. Most tests run a
 * table of cases through one function and compare its result, the changed task and, for passwords,
 * the number of questions asked. Two pieces of global state are shared: the program settings in
 * ZvSettings and the installed prompt handler. Each test that changes one of them puts it back,
 * mostly through a scope object that has to exist before the change.
 */
#include "tasks/backup/TaskCommands.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Prompts.h"
#include "support/TestSupport.h"

namespace {

using zvtest::TempDir;

// Copies the global settings when built and writes them back when destroyed, also when a failed
// ASSERT leaves the test early. Build it before the first change to ZvSettings, or the changed
// values are what it restores.
class TSettingsGuard {
public:
  TSettingsGuard() : FSettings(ZvSettings) {}
  ~TSettingsGuard() { ZvSettings = FSettings; }

private:
  TZvSettings FSettings;
};

// Answers password questions from a list ("<cancel>", or an empty list,
// cancels) and remembers what was asked.
class TScriptedPrompter : public THeadlessPrompter {
public:
  // Takes the next answer off the front of the list, one per question, and notes title and prompt
  // together so a test can search both. On a cancel Password is left as the caller passed it.
  TModalResult InputPassword(TPoint, const std::string& Title, const std::string& Prompt,
                             bool, std::string& Password) override {
    Asked.push_back(Title + ": " + Prompt);
    if (Answers.empty() || Answers.front() == "<cancel>") {
      // An empty list also cancels, and popping from an empty deque is undefined, so only a listed
      // "<cancel>" is removed.
      if (!Answers.empty()) Answers.pop_front();
      return mrCancel;
    }
    Password = Answers.front();
    Answers.pop_front();
    return mrOk;
  }
  std::deque<std::string> Answers;
  std::vector<std::string> Asked;
};

// Installs a scripted prompter for one test and the headless one after it.
class TPrompterScope {
public:
  // The handler and this object share the prompter, so a test can fill Answers after the
  // installation and still read Asked when the call is over.
  TPrompterScope() : Prompter(std::make_shared<TScriptedPrompter>()) {
    SetPromptHandler(Prompter);
  }
  ~TPrompterScope() { SetPromptHandler(nullptr); }
  std::shared_ptr<TScriptedPrompter> Prompter;
};

// ---- New-task defaults ------------------------------------------------------------

TEST(ResetTaskSettings, GivesANewTaskTheDefaultsTheRunRelies) {
  const TSettingsGuard Guard;
  ZvSettings.CopySettings.CompMode = 1;
  ZvSettings.CopySettings.BufferSize = 262144;
  ZvSettings.CopySettings.NoCompress = "zip,jpg";
  ZvSettings.LogSettings.LogMode = 0x3FF;
  ZvSettings.OtherSettings.DefDriveId = "Drv?";
  ZvSettings.SecCopySettings.BakPrefix = "$Bak";
  ZvSettings.SecCopySettings.SyncPrefix = "$Del";

  // A task with every option the run acts on switched the other way.
  TBackupTaskData Task;
  // Destination and the two zip names are the values here that the reset has to keep; they are
  // checked again below along with the fields that fall back to a default.
  Task.Destination = "/backup";
  Task.ZipName = "Mine";
  Task.UserZipName = "Mine";
  Task.MaxZipSize = 1000;
  Task.DestMode = 6;
  Task.BuFtp = true;
  Task.TaskPwd = "secret";
  Task.CryptPwd = "crypt";
  Task.Encrypt = Task.FixPassword = Task.EncryptFilenames = true;
  Task.KeyLength = kl256;
  Task.DeleteSource = Task.Verify = Task.UseVss = true;
  Task.DelSourceDelDir = 3;
  Task.ClearDest = Task.ArchBit = Task.UseArch = Task.OnlyArch = true;
  Task.SyncMode = 2;
  Task.SyncBefore = Task.UseRecycler = Task.KeepBak = Task.KeepSync = true;
  Task.BakSec.DirMode = sdRootDate;
  Task.IgnoreJunctions = false;
  Task.UseJunctions = Task.FollowJunctions = true;
  Task.CopyCreationTime = false;
  Task.CopyPermissions = Task.CopyNoAttributes = Task.EmptyDirs = true;
  Task.ReplMode = cpSimple;
  Task.ReplChar = '_';
  Task.BackupCount = 17;
  Task.LastBackup = 45000;
  Task.CopyTimeout = 5;
  Task.TaskPriority = 5;
  Task.FullSpeed = false;
  Task.MaxRate = 100;
  Task.CmdEnc = true;
  Task.BuPreCmd.Command = "run-before";
  Task.BuPreCmd.Wait = kExtProgActive;
  Task.DirFilters = {"*.tmp"};
  // One entry is enough to show that the list of sources is emptied; a fresh task would not prove
  // it.
  Task.Dirs.push_back(TExtensionList(TTimePeriod(), sdmNormal));
  Task.ShowErrors = true;

  ResetTaskSettings(Task);

  EXPECT_TRUE(Task.Dirs.empty());
  EXPECT_EQ("/backup", Task.Destination);
  EXPECT_EQ("Mine", Task.ZipName);
  EXPECT_EQ(0, Task.MaxZipSize);
  EXPECT_EQ(0, Task.DestMode);
  EXPECT_FALSE(Task.BuFtp);
  // The task was given no drive id above, so this value can only come from the program settings.
  EXPECT_EQ("Drv?", Task.DriveId);
  EXPECT_EQ("", Task.TaskPwd);
  EXPECT_EQ("", Task.CryptPwd);
  // Joined with "or", the check fails if a single one of the flags is still set, though it does
  // not tell which.
  EXPECT_FALSE(Task.Encrypt || Task.FixPassword || Task.EncryptFilenames);
  EXPECT_EQ(klAuto, Task.KeyLength);
  EXPECT_FALSE(Task.DeleteSource || Task.Verify || Task.UseVss);
  EXPECT_EQ(0, Task.DelSourceDelDir);
  EXPECT_FALSE(Task.ClearDest || Task.ArchBit || Task.UseArch || Task.OnlyArch);
  EXPECT_EQ(0, Task.SyncMode);
  EXPECT_FALSE(Task.SyncBefore || Task.UseRecycler || Task.KeepBak || Task.KeepSync);
  EXPECT_EQ(sdNone, Task.BakSec.DirMode);
  EXPECT_EQ("$Bak", Task.BakSec.DirPrefix);
  EXPECT_EQ("$Del", Task.SyncSec.DirPrefix);
  EXPECT_TRUE(Task.IgnoreJunctions);
  EXPECT_FALSE(Task.UseJunctions || Task.FollowJunctions);
  EXPECT_TRUE(Task.CopyCreationTime);
  EXPECT_FALSE(Task.CopyPermissions || Task.CopyNoAttributes || Task.EmptyDirs);
  EXPECT_EQ(cpNot, Task.ReplMode);
  EXPECT_EQ('~', Task.ReplChar);
  EXPECT_EQ(1, Task.BackupCount);
  EXPECT_EQ(0, Task.LastBackup);
  EXPECT_EQ(60, Task.CopyTimeout);
  EXPECT_EQ(3, Task.TaskPriority);
  EXPECT_TRUE(Task.FullSpeed);
  EXPECT_EQ(0, Task.MaxRate);
  EXPECT_FALSE(Task.CmdEnc);
  EXPECT_EQ("", Task.BuPreCmd.Command);
  // Only the active bit is looked at; the test leaves open what the other bits of Wait hold after
  // the reset.
  EXPECT_EQ(0, Task.BuPreCmd.Wait & kExtProgActive);
  EXPECT_TRUE(Task.DirFilters.empty());
  EXPECT_FALSE(Task.ShowErrors);
  EXPECT_TRUE(Task.Compress);
  EXPECT_TRUE(Task.ZipCompress);
  EXPECT_EQ(262144, Task.TaskBufferSize);
  EXPECT_EQ("zip,jpg", Task.NoCompTypes);
  // Only the level, warnings and printing come over; the error summary,
  // clearing the log and the others stay the task's own choice.
  EXPECT_EQ(0x47, Task.TaskProtMode);
  EXPECT_EQ("%taskname%.log", Task.TaskLogName);
}

TEST(ResetTaskSettings, PresetsFollowTheProgramSettings) {
  const TSettingsGuard Guard;
  // The protocol mode is the part of LogMode that lies within 0x47: 0x245 gives 0x45 and 0x1C3
  // gives 0x43. CompMode 0 turns compression off, 1 compresses into a zip and 2 compresses without
  // one.
  struct TCase {
    int CompMode;
    int LogMode;
    bool Compress, AsZip;
    int ProtMode;
    const char* LogName;
  } const Cases[] = {
      {0, 0x002, false, false, 0x02, ""},
      {1, 0x245, true, true, 0x45, "%taskname%.log"},
      {2, 0x1C3, true, false, 0x43, ""},
  };
  for (const TCase& Case : Cases) {
    ZvSettings.CopySettings.CompMode = Case.CompMode;
    ZvSettings.LogSettings.LogMode = Case.LogMode;
    TBackupTaskData Task;
    // An old name is set first, so an empty LogName in the table means the reset cleared it, not
    // that it was empty all along.
    Task.TaskLogName = "old.log";
    ResetTaskSettings(Task);
    EXPECT_EQ(Case.Compress, Task.Compress) << Case.CompMode;
    EXPECT_EQ(Case.AsZip, Task.ZipCompress) << Case.CompMode;
    EXPECT_EQ(Case.ProtMode, Task.TaskProtMode) << Case.LogMode;
    EXPECT_EQ(Case.LogName, Task.TaskLogName) << Case.LogMode;
  }
}

// The zip names are emptied here because the reset fills in the default only when there is none; a
// name already given is kept. An account is likewise cleared unless the longer call passes one.
// The test only reads the program settings and so needs no guard.
TEST(ResetTaskSettings, AccountAndZipName) {
  TBackupTaskData Task;
  Task.UserAccount = "old";
  Task.UserPwd = "oldpwd";
  Task.ZipName.clear();
  Task.UserZipName.clear();
  ResetTaskSettings(Task);
  EXPECT_EQ("", Task.UserAccount);
  EXPECT_EQ("", Task.UserPwd);
  EXPECT_EQ("ZV-Zip-%date%", Task.ZipName);
  EXPECT_EQ("ZV-Zip-%date%", Task.UserZipName);

  ResetTaskSettings(Task, ZvSettings, "backup", "pw");
  EXPECT_EQ("backup", Task.UserAccount);
  EXPECT_EQ("pw", Task.UserPwd);
}

// ---- Key mode ---------------------------------------------------------------------------

TEST(GetKeyMode, ByKeyLengthAndPassword) {
  // Fifteen umlauts take 30 bytes in UTF-8 and sixteen take 32. A count of bytes would put both at
  // 16 or more and give mode 3 for the shorter one as well.
  std::string Umlauts15, Umlauts16;
  for (int I = 0; I < 15; ++I) Umlauts15 += "ä";
  Umlauts16 = Umlauts15 + "ö";
  // A fixed key length decides alone: kl128 stays at mode 1 with 40 characters, and kl256 at mode
  // 3 with no password. Only klAuto looks at the password, changing over between 15 and 16
  // characters.
  const struct {
    TKeyLength Length;
    std::string Password;
    int Mode;
  } Cases[] = {
      {kl128, std::string(40, 'x'), 1},
      {kl256, "", 3},
      {klAuto, "", 1},
      {klAuto, std::string(15, 'x'), 1},
      {klAuto, std::string(16, 'x'), 3},
      // Characters count, not the bytes of their UTF-8 form.
      {klAuto, Umlauts15, 1},
      {klAuto, Umlauts16, 3},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(Case.Mode, GetKeyMode(Case.Length, Case.Password))
        << Case.Length << " " << Case.Password;
}

// ---- Password rules ----------------------------------------------------------------

TEST(TaskPassword, ApplyingThePane) {
  // The two lengths lie on either side of the limit: 64 characters are stored whole, 65 are
  // refused and nothing is stored.
  const std::string Long65(65, 'p');
  const std::string Long64(64, 'p');
  // The current password is asked for only if there is one and the new entry differs from it. In
  // each refused case the task keeps the password it had before.
  const struct {
    const char* What;
    std::string Current, Password, Confirm;
    std::deque<std::string> Answers;
    TPasswordCheck Result;
    std::string After;
    size_t Questions;
  } Cases[] = {
      {"first password", "", "abc", "abc", {}, pcOk, "abc", 0},
      {"entries differ", "", "abc", "abd", {}, pcMismatch, "", 0},
      {"too long to store is refused, not cut", "", Long65, Long65, {}, pcTooLong, "", 0},
      {"longest storable", "", Long64, Long64, {}, pcOk, Long64, 0},
      {"change confirmed", "old", "new", "new", {"old"}, pcOk, "new", 1},
      {"change with wrong current", "old", "new", "new", {"Old"}, pcUnauthorized, "old", 1},
      {"change cancelled", "old", "new", "new", {"<cancel>"}, pcUnauthorized, "old", 1},
      {"removal needs the current one", "old", "", "", {"old"}, pcOk, "", 1},
      {"unchanged asks nothing", "old", "old", "old", {}, pcOk, "old", 0},
  };
  for (const auto& Case : Cases) {
    // A new scope for each case starts with an empty Asked, so the count of questions belongs to
    // that case alone.
    const TPrompterScope Scope;
    Scope.Prompter->Answers = Case.Answers;
    // The password is passed by reference and changed in place, so each case works on its own
    // copy.
    std::string TaskPwd = Case.Current;
    EXPECT_EQ(Case.Result, ApplyTaskPassword(TaskPwd, Case.Password, Case.Confirm)) << Case.What;
    EXPECT_EQ(Case.After, TaskPwd) << Case.What;
    EXPECT_EQ(Case.Questions, Scope.Prompter->Asked.size()) << Case.What;
    // The text for the user is empty for pcOk and for no other result in the table.
    EXPECT_EQ(Case.Result == pcOk, PasswordCheckText(Case.Result).empty()) << Case.What;
  }
}

TEST(TaskPassword, OverwritingTheTaskFile) {
  const struct {
    const char* What;
    std::string TaskPwd;
    std::deque<std::string> Answers;
    bool Allowed;
  } Cases[] = {
      {"unprotected", "", {}, true},
      {"right password", "Secret", {"Secret"}, true},
      {"letter case counts", "Secret", {"secret"}, false},
      {"cancelled", "Secret", {"<cancel>"}, false},
  };
  for (const auto& Case : Cases) {
    const TPrompterScope Scope;
    Scope.Prompter->Answers = Case.Answers;
    EXPECT_EQ(Case.Allowed, CheckTaskPassword(Case.TaskPwd, "/tasks/daily.buj")) << Case.What;
    if (!Case.TaskPwd.empty()) {
      // This has to be an ASSERT, since the next line reads the first question and there would be
      // none to read if nothing was asked.
      ASSERT_EQ(1u, Scope.Prompter->Asked.size());
      EXPECT_NE(std::string::npos, Scope.Prompter->Asked[0].find("/tasks/daily.buj"));
    }
  }
  // Without a display nobody can answer: the file stays protected.
  SetPromptHandler(std::make_shared<THeadlessPrompter>([](const std::string&) {}));
  EXPECT_FALSE(CheckTaskPassword("Secret", "/tasks/daily.buj"));
  // No TPrompterScope is used here, so the handler is reset by hand. A failed EXPECT does not
  // leave the test, so this line is still reached.
  SetPromptHandler(nullptr);
}

// The least length is passed by the caller, here 8: seven characters are too short and eight are
// enough. The steps below share one task, so each starts from the password the one before it left.
TEST(FixedPassword, NewPasswordsAndTheSaveAsAnswer) {
  EXPECT_EQ(pcTooShort, CheckNewPassword("1234567", 8));
  EXPECT_EQ(pcOk, CheckNewPassword("12345678", 8));
  EXPECT_EQ(pcTooLong, CheckNewPassword(std::string(65, 'x'), 8));

  TBackupTaskData Task;
  Task.Encrypt = Task.FixPassword = true;
  Task.CryptPwd = "fixed-password";
  EXPECT_TRUE(HasFixedPassword(Task));

  // Keeping the password ignores the new one passed along, so the empty text is not refused as too
  // short.
  EXPECT_EQ(pcOk, ApplyFixedPwdHandling(Task, fhRetain, "", 8));
  EXPECT_EQ("fixed-password", Task.CryptPwd);
  // A refused edit must not touch the task: the old password is still there afterwards.
  EXPECT_EQ(pcTooLong, ApplyFixedPwdHandling(Task, fhEdit, std::string(70, 'y'), 8));
  EXPECT_EQ("fixed-password", Task.CryptPwd);
  EXPECT_EQ(pcTooShort, ApplyFixedPwdHandling(Task, fhEdit, "short", 8));
  EXPECT_EQ(pcOk, ApplyFixedPwdHandling(Task, fhEdit, "another-password", 8));
  EXPECT_EQ("another-password", Task.CryptPwd);
  EXPECT_TRUE(Task.FixPassword);
  // Clearing takes away both the password and the FixPassword flag, so the task no longer counts
  // as having a fixed password.
  EXPECT_EQ(pcOk, ApplyFixedPwdHandling(Task, fhClear, "", 8));
  EXPECT_EQ("", Task.CryptPwd);
  EXPECT_FALSE(Task.FixPassword);
  EXPECT_FALSE(HasFixedPassword(Task));
}

TEST(FixedPassword, RemovingOrChangingAsksForTheCurrentOne) {
  TBackupTaskData Task;
  Task.FixPassword = true;
  Task.CryptPwd = "fixed";
  // Letter case counts, so "Fixed" is refused for "fixed", and a cancel gives the same result as a
  // wrong answer.
  const struct {
    std::deque<std::string> Answers;
    TPasswordCheck Result;
  } Cases[] = {{{"fixed"}, pcOk}, {{"Fixed"}, pcInvalid}, {{"<cancel>"}, pcInvalid}};
  // Remove changes only the wording of the question; the answers are judged alike both ways.
  for (bool Remove : {true, false}) {
    for (const auto& Case : Cases) {
      const TPrompterScope Scope;
      Scope.Prompter->Answers = Case.Answers;
      EXPECT_EQ(Case.Result, ConfirmFixedPassword(Task, Remove));
      ASSERT_EQ(1u, Scope.Prompter->Asked.size());
      EXPECT_NE(std::string::npos,
                Scope.Prompter->Asked[0].find(Remove ? "remove" : "change"));
    }
  }
  // With no password stored there is nothing to ask for, even though FixPassword is still set. The
  // prompter has no answers, so a question would end in a cancel.
  Task.CryptPwd.clear();
  const TPrompterScope Scope;
  EXPECT_EQ(pcOk, ConfirmFixedPassword(Task, true));
  EXPECT_TRUE(Scope.Prompter->Asked.empty());
}

TEST(SaveAs, ACopyUnderAnotherNameIsNotProtected) {
  TempDir Dir;
  // The file must really exist, or the link made next would lead nowhere and could not be
  // recognised as the same file.
  zvtest::WriteFileBytes(Dir / "daily.buj", "[Global]\n");
  ASSERT_EQ(0, symlink((Dir / "daily.buj").c_str(), (Dir / "link.buj").c_str()));
  const struct {
    const char* What;
    std::string Act, New;
    bool NewFile;
  } Cases[] = {
      {"same name", Dir / "daily.buj", Dir / "daily.buj", false},
      {"same file through a link", Dir / "daily.buj", Dir / "link.buj", false},
      {"letter case makes another file", Dir / "daily.buj", Dir / "Daily.buj", true},
      {"another file", Dir / "daily.buj", Dir / "weekly.buj", true},
      {"never saved", "", Dir / "daily.buj", true},
  };
  // The result says whether the new name is another file, and exactly then the task password is
  // dropped. In the last case the target exists on disk, but the task had no file of its own, so
  // it still counts as new.
  for (const auto& Case : Cases) {
    TBackupTaskData Task;
    Task.TaskPwd = "guard";
    EXPECT_EQ(Case.NewFile, PrepareSaveAs(Task, Case.Act, Case.New)) << Case.What;
    EXPECT_EQ(Case.NewFile ? "" : "guard", Task.TaskPwd) << Case.What;
  }
}

// Items are trimmed, lose a leading dot, go to upper case, and are then sorted without duplicates:
// " .mp3" and "Mp3" become a single MP3.
TEST(NoCompTypes, TheEditedListIsStoredAsTheRunComparesTypes) {
  const struct {
    std::vector<std::string> Items;
    std::string Stored;
  } Cases[] = {
      {{"zip", "JPG"}, "JPG,ZIP"},
      {{" .mp3", "Mp3", "zip"}, "MP3,ZIP"},
      // An empty entry is the type of files without extension.
      {{"", "gz"}, "<ohne>,GZ"},
      {{"<ohne>", ""}, "<ohne>"},
      {{}, ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Case.Stored, NoCompTypesText(Case.Items));
    // Splitting the stored text and joining it again must give the same text, so editing a list
    // without a change does not alter the task.
    EXPECT_EQ(Case.Stored, NoCompTypesText(NoCompTypeItems(Case.Stored)));
  }
  // Splitting only trims and drops empty entries; case and order stay. That is why files without
  // extension need a written name in the stored text: an empty entry would be lost.
  EXPECT_EQ((std::vector<std::string>{"zip", "JPG"}), NoCompTypeItems(" zip,,JPG ,"));
}

TEST(SaveAs, TheAutomaticBackupsOfTheOldFileAreNamedOnceFromOne) {
  // Backup numbers come in counted from zero and are shown from one, so {1, 4} reads "2,5". The
  // task folder is cut from both names, whether or not it is passed with a closing slash.
  EXPECT_EQ(
      "The task \"daily.buj\" is used for automatic backup 2,5.\r\n"
      "Do you want to replace it by the new task \"sub/weekly.buj\"?",
      AutoTaskReplaceQuestion("/t/daily.buj", {1, 4}, "/t/sub/weekly.buj", "/t"));
  // A file outside the task folder keeps its whole name.
  EXPECT_EQ(
      "The task \"/other/a.buj\" is used for automatic backup 1.\r\n"
      "Do you want to replace it by the new task \"b.buj\"?",
      AutoTaskReplaceQuestion("/other/a.buj", {0}, "/t/b.buj", "/t/"));
}

}  // namespace
