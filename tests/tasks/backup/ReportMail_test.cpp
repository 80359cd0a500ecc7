// The report mail after a backup run, sent to a real SMTP server on
// 127.0.0.1: who gets it, what it says, the attached log, and what a mail
// that cannot go out leaves behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/TextCodec.h"
#include "core/WinApiUtils.h"
#include "core/ZvSettings.h"
#include "support/SmtpTestServer.h"
#include "tasks/backup/RunFixture.h"
#include "tasks/backup/run/end/ReportMail.h"
#include "tasks/backup/run/TaskLog.h"

namespace {

namespace fs = std::filesystem;
using zvrun::TRunFixture;
using zvtest::HaveTool;
using zvtest::ParsedMail;
using zvtest::ParseSavedMail;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::SmtpServerOptions;
using zvtest::SmtpTestServer;
using zvtest::SmtpTls;

// Where the tests combine the three, the first is a plain entry, the second carries "*" and the
// third "#", so the address that received a mail tells which rule let it through.
constexpr const char* kFirst = "first@zembra-test.local";
constexpr const char* kSecond = "second@zembra-test.local";
constexpr const char* kThird = "third@zembra-test.local";

// Builds the expected text in the same form as EnvelopeTo returns it, so that one comparison
// covers the recipients, their order and the absence of others.
std::string Envelope(const std::vector<std::string>& To) {
  std::string Text;
  for (const std::string& Address : To) Text += "to <" + Address + ">\n";
  return Text;
}

// The "to" lines of a saved envelope.
std::string EnvelopeTo(const std::string& Env) {
  std::string Text;
  size_t Pos = 0;
  while (Pos < Env.size()) {
    size_t End = Env.find('\n', Pos);
    // A last line without a line feed still counts: End moves to the end of the text, and the next
    // Pos lies beyond it, which ends the loop.
    if (End == std::string::npos) End = Env.size();
    std::string Line = Env.substr(Pos, End - Pos);
    if (Line.rfind("to <", 0) == 0) Text += Line + "\n";
    Pos = End + 1;
  }
  return Text;
}

// Runs real backup tasks whose mail goes to a local server. The temporary folders and the SMTP log
// switch are process-wide settings, so SetUp saves them and TearDown puts them back for the tests
// that follow.
class RunMailTest : public TRunFixture {
protected:
  void SetUp() override {
    TRunFixture::SetUp();
    // TMPDIR already points here since the fixture was constructed, so the folder has to exist
    // before the first run wants a temporary file.
    fs::create_directories(Dir / "tmp");
    SavedProgTempDir = ProgTempDir;
    SavedWorkTempDir = WorkTempDir;
    SavedSmtpLog = ZvSettings.OtherSettings.SMTPLog;
    // With both folders cleared, the runs put their temporary files below TMPDIR, which is where
    // PrivateTemp looks for them. A value left over from another test would make the checks for
    // leftovers look in the wrong place.
    ProgTempDir.clear();
    WorkTempDir.clear();
    MakeTree();
  }
  void TearDown() override {
    ProgTempDir = SavedProgTempDir;
    WorkTempDir = SavedWorkTempDir;
    ZvSettings.OtherSettings.SMTPLog = SavedSmtpLog;
    TRunFixture::TearDown();
  }

  // A task whose report mail goes to Server; Adjust changes the rest.
  std::string WriteMailTask(const SmtpTestServer& Server, bool WithMissingSource,
                            const std::function<void(TBackupTaskData&)>& Adjust = {},
                            int Level = 2) {
    std::vector<std::string> Sources = {Src};
    // The extra source is a path that is not there. It turns the run into one with errors
    // (kExitSourceUnavailable) while the first source is still backed up.
    if (WithMissingSource) Sources.push_back(Dir / "data/missing");
    return WriteTask(Sources, Dest, [&](TBackupTaskData& Task) {
      Task.MailMode = mmAlways;
      Task.MailData.SMTP = "127.0.0.1";
      Task.MailData.Port = Server.Port();
      Task.MailData.SecureMode = stNone;
      Task.MailData.Sender = "backup@zembra-test.local";
      Task.MailData.Recipients = kFirst;
      // Adjust comes last so that it can override the values set above, such as the single
      // recipient or the sender.
      if (Adjust) Adjust(Task);
    }, Level);
  }

  // The program's private temporary folder of these runs.
  std::string PrivateTemp() const {
    // The folder name carries the user id, so the path has to be worked out at run time.
    return Dir / ("tmp/Zv-" + std::to_string(::getuid()));
  }
  // Whatever a run left in its temporary folder.
  std::vector<std::string> LeftInTemp() const {
    std::vector<std::string> Left;
    // A run that made no temporary folder left nothing. The check is needed because the directory
    // iterator throws for a path that does not exist.
    if (!fs::exists(PrivateTemp())) return Left;
    for (const auto& Item : fs::recursive_directory_iterator(PrivateTemp()))
      if (!Item.is_directory()) Left.push_back(Item.path());
    return Left;
  }

  // A member initializer runs before SetUp, and Dir belongs to the base class, which is
  // constructed first, so the path is valid at this point.
  zvtest::ScopedEnv TmpDirEnv{"TMPDIR", Dir / "tmp"};
  std::string SavedProgTempDir;
  std::string SavedWorkTempDir;
  bool SavedSmtpLog = false;
};

// ---- Recipients and the texts of the mail ----

TEST(MailRecipients, SwitchedOffErrorOnlyAndUserNameItems) {
  struct Case {
    const char* Recipients;
    bool Error;
    const char* Expected;
  } Cases[] = {
      {"a@x.test, *b@x.test, #c@x.test", false, "a@x.test"},
      {"a@x.test, *b@x.test, #c@x.test", true, "a@x.test,c@x.test"},
      {"#a@x.test,#b@x.test", false, ""},
      {" , ,a@x.test,", false, "a@x.test"},
      {"%UserName%@x.test, # %username%@y.test", true, "tom@x.test,tom@y.test"},
      {"*, #", true, ""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(MailRecipientList(C.Recipients, C.Error, "tom"), C.Expected)
        << C.Recipients << " error " << C.Error;
}

// Every kind of run (backup, restore, verify, cleanup) builds its subject
// here: a name with a line break must not start a header of its own.
TEST(MailSubject, ReportSubjectStaysOneLine) {
  TMailSubjectValues Values;
  Values.TaskName = "evil\r\nBcc: x@example.org";
  Values.Status = "OK";
  // The empty pattern selects the fixed subject, which is built from the action text, while the
  // other pattern takes the task name. The line break sits in a different input for each, so both
  // ways into the subject are covered.
  struct {
    const char* Pattern;
    const char* Action;
  } Cases[] = {{"", "Restore on \nX-Bad: 1 "}, {"%taskname% - %status%", "unused"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    const std::string Subject = ReportMailSubject(C.Pattern, C.Action, Values);
    EXPECT_EQ(Subject.find_first_of("\r\n"), std::string::npos) << Subject;
  }
  // The line break is turned into visible backslash sequences instead of being dropped, so the odd
  // name can still be recognized in the inbox.
  EXPECT_EQ(ReportMailSubject("%taskname% - %status%", "", Values),
            "evil\\r\\nBcc: x@example.org - OK");
}

TEST(MailSubject, PlaceholdersInAnyCaseAndValuesAreNotExpandedAgain) {
  TMailSubjectValues Values;
  // The task name itself contains a placeholder. Replacing one placeholder after the other over
  // the whole text would expand this %end% as well; the values must go in during a single pass.
  Values.TaskName = "daily %end%";
  Values.UserName = "tom";
  Values.ComputerName = "box";
  Values.Status = "  Status: OK";
  Values.Start = 45413.5;                            // 2024-05-01 12:00
  Values.End = 45413.5 + (26 * 3600 + 61) / 86400.0;  // a day, two hours, 61 s later
  // The duration counts hours beyond a day: 26 * 3600 + 61 seconds become 26:01:01. An unknown
  // placeholder such as %other% and a lone percent sign stay as written, and the status keeps its
  // leading spaces.
  EXPECT_EQ(ExpandMailSubject("%TASKNAME% by %username% on %Computer%/%computername% "
                              "[%start% - %end%, %duration%]%status% %other% 100%",
                              Values),
            "daily %end% by tom on box/box [2024-05-01 12:00 - 2024-05-02 14:01, 26:01:01]"
            "  Status: OK %other% 100%");
}

TEST_F(RunMailTest, RecipientsFollowTheOutcomeOfTheRun) {
  SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Recipients =
      std::string(kFirst) + ", *" + kSecond + ", #" + kThird;
  struct Case {
    bool MissingSource;
    std::vector<std::string> To;
    int Exit;
  } Cases[] = {
      {false, {kFirst}, kExitOK},
      {true, {kFirst, kThird}, kExitSourceUnavailable},
  };
  // The server keeps the messages of all cases, so the number runs on and also serves as the index
  // of the newest mail.
  int Count = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.MissingSource ? "run with errors" : "run without errors");
    const std::string File = WriteMailTask(Server, C.MissingSource, [&](TBackupTaskData& Task) {
      Task.MailData.Recipients = Recipients;
    });
    EXPECT_EQ(RunTask(File), C.Exit);
    // This has to be an ASSERT, because the lines below read the message with this number.
    ASSERT_EQ(Server.MessageCount(), ++Count) << LogText();
    EXPECT_EQ(EnvelopeTo(Server.Envelope(Count)), Envelope(C.To));
    // The log names the recipients joined by a comma without a space, however the task's list was
    // spaced.
    std::string Joined = C.To[0];
    for (size_t I = 1; I < C.To.size(); ++I) Joined += "," + C.To[I];
    EXPECT_NE(LogText().find("  ==> Mail notifications were sent to: " + Joined + "\r\n"),
              std::string::npos)
        << LogText();
    ParsedMail Mail = ParseSavedMail(Server.MessageFile(Count));
    ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
    // A failed run's mail stands out in the inbox.
    EXPECT_EQ(Mail.Headers.count("x-priority") == 1, C.MissingSource);
  }
}

TEST_F(RunMailTest, NoRecipientAfterACleanRunIsLoggedAndNothingIsSent) {
  SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // After a run without errors neither entry counts: "#" waits for an error and "*" is switched
  // off. The run itself still ends with kExitOK.
  const std::string File = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
    Task.MailData.Recipients = std::string("#") + kFirst + ", *" + kSecond;
  });
  EXPECT_EQ(RunTask(File), kExitOK);
  EXPECT_EQ(Server.MessageCount(), 0);
  EXPECT_NE(LogText().find("  *** No recipients specified to receive a mail after backup "
                           "without errors\r\n"),
            std::string::npos)
      << LogText();
  EXPECT_TRUE(LeftInTemp().empty());
}

TEST_F(RunMailTest, SubjectHeadersAndBodyOfTheReport) {
  SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // The second pattern has no space between "-" and %status%, yet two are expected in the subject:
  // they are the start of the status text itself.
  struct Case {
    const char* Pattern;
    std::string Expected;  // the subject, or its start for the fixed form
    bool Prefix;
  } Cases[] = {
      {"", "Zembra: Backup on ", true},
      {"%TaskName% on %computer% -%status%", "task on " + GetLocalComputerName() + " -  Status: OK",
       false},
  };
  int Count = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    const std::string File = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
      Task.MailData.Subject = C.Pattern;
      // The sender here is a name without an address, so both the From header and the envelope
      // need the address given in ReplyTo.
      Task.MailData.Sender = "Backup Robot";
      Task.MailData.ReplyTo = "robot@zembra-test.local";
    });
    ASSERT_EQ(RunTask(File), kExitOK);
    ASSERT_EQ(Server.MessageCount(), ++Count) << LogText();
    ParsedMail Mail = ParseSavedMail(Server.MessageFile(Count));
    ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
    const std::string Subject = Mail.Headers["subject"];
    if (C.Prefix) {
      // The fixed subject ends in the start time, which changes with each run. Hence only its
      // beginning is compared, along with the fact that a digit follows.
      ASSERT_EQ(Subject.rfind(C.Expected, 0), 0u) << Subject;
      // The start time follows the fixed text.
      ASSERT_GT(Subject.size(), C.Expected.size());
      EXPECT_TRUE(isdigit(static_cast<unsigned char>(Subject[C.Expected.size()]))) << Subject;
    } else {
      EXPECT_EQ(Subject, C.Expected);
    }
    // A sender without "@" is a display name: the reply-to address sends.
    EXPECT_EQ(Mail.Headers["from"], "Backup Robot <robot@zembra-test.local>");
    EXPECT_EQ(Mail.Headers["reply-to"], "robot@zembra-test.local");
    EXPECT_EQ(Server.Envelope(Count).rfind("from <robot@zembra-test.local>\n", 0), 0u);
    EXPECT_NE(Mail.Headers["user-agent"].find(" (Version "), std::string::npos)
        << Mail.Headers["user-agent"];

    // Head line, start line, the run's own lines in order, the status block.
    const std::string& Body = Mail.PlainBody;
    // A text that is not found gives npos, the largest value. The comparisons therefore form a
    // chain: once Status is known to be found, Start, Source and End, each smaller than the next,
    // must have been found too. Head is held against the end of the first line.
    const size_t Head = Body.find(") - Data backup\n");
    const size_t Start = Body.find("\n  ==> Start: ");
    const size_t Source = Body.find("\n  Source: " + Src + "/\n");
    const size_t End = Body.find("\n  ==> End: ");
    const size_t Status = Body.find("\n  Status: OK - Elapsed time: ");
    EXPECT_LT(Head, Body.find('\n') + 1) << Body;
    EXPECT_EQ(Body.find("Version Version"), std::string::npos) << Body;
    EXPECT_LT(Start, Source) << Body;
    EXPECT_LT(Source, End) << Body;
    EXPECT_LT(End, Status) << Body;
    EXPECT_NE(Status, std::string::npos) << Body;
    EXPECT_NE(Body.find("\n" + std::string(10, ' ') + "Backup: "), std::string::npos) << Body;
    // This task sets no LogMode, so the mail is expected to go without the log.
    EXPECT_TRUE(Mail.Attachments.empty());
  }
}

// ---- When a mail goes out ----

TEST_F(RunMailTest, MailModeDecidesAfterWhichRunsAMailGoesOut) {
  SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // mmError sends after a run with errors and stays silent after a clean one, while mmNone stays
  // silent even after errors.
  struct Case {
    TMailMode Mode;
    bool MissingSource;
    bool Sent;
  } Cases[] = {
      {mmAlways, false, true}, {mmAlways, true, true}, {mmError, false, false},
      {mmError, true, true},   {mmNone, true, false},
  };
  int Count = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE("mode " + std::to_string(C.Mode) + (C.MissingSource ? " with errors" : ""));
    const std::string File = WriteMailTask(Server, C.MissingSource, [&](TBackupTaskData& Task) {
      Task.MailMode = C.Mode;
      // The log is asked for in each row, so the check for leftovers at the end also covers the
      // runs whose mail is not due.
      Task.MailData.LogMode = mmAlways;
    });
    // A line of an earlier row could otherwise satisfy, or spoil, the search for the "sent to"
    // text below.
    fs::remove(TaskLog);
    RunTask(File);
    // The count rises only where a mail is expected, so a mail too many fails the comparison just
    // as a missing one does.
    if (C.Sent) ++Count;
    EXPECT_EQ(Server.MessageCount(), Count) << LogText();
    // A mail that is not due leaves no trace in the log.
    EXPECT_EQ(LogText().find("Mail notifications were sent to") != std::string::npos, C.Sent);
    EXPECT_TRUE(LeftInTemp().empty());
  }
}

// ---- The attached log ----

TEST_F(RunMailTest, LogTravelsPlainZippedOrEncryptedAndIsRemovedAfterwards) {
  SmtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Key = "Zip-Key 7";
  struct Case {
    TMailMode LogMode;
    TZipMode Zip;
    const char* Ext;  // of the attachment; nullptr: none
  } Cases[] = {
      {mmAlways, zmNo, ".log"},
      {mmAlways, zmYes, ".zip"},
      {mmAlways, zmEncrypt, ".zip"},
      {mmError, zmNo, nullptr},  // a clean run: the mail goes without the log
  };
  int Count = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE("zip mode " + std::to_string(C.Zip) + " log mode " + std::to_string(C.LogMode));
    const std::string File = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
      Task.MailData.LogMode = C.LogMode;
      Task.MailData.ZipMode = C.Zip;
      // The key is set for the encrypted row alone; the plain zip has to open without one.
      Task.MailData.CryptKey = C.Zip == zmEncrypt ? Key : std::string();
    });
    // While the run writes the copy of its log, only its user can read it.
    std::vector<std::string> Copies;
    // The hook is called from inside RunTask, while the copy of the log exists. After the run it
    // is too late to look, since the folder is expected to be empty by then.
    Host.Sink.OnDestination = [&] {
      for (const auto& Item : fs::directory_iterator(PrivateTemp())) {
        struct stat St {};
        // lstat does not follow links, so a symbolic link in place of the copy would fail the test
        // for a regular file. The mask 07777 takes in the set-id and sticky bits as well, which
        // must all be clear.
        ASSERT_EQ(lstat(Item.path().c_str(), &St), 0);
        EXPECT_TRUE(S_ISREG(St.st_mode));
        EXPECT_EQ(St.st_mode & 07777, 0600u) << Item.path();
        Copies.push_back(Item.path().filename());
      }
    };
    ASSERT_EQ(RunTask(File), kExitOK) << LogText();
    // The hook holds a reference to Copies, which lives only for this round of the loop, so it has
    // to be removed before the round ends.
    Host.Sink.OnDestination = {};
    ASSERT_EQ(Server.MessageCount(), ++Count) << LogText();
    // One copy is expected even in the mmError row: whether the log will be attached depends on an
    // outcome that is not known while the run is still writing.
    ASSERT_EQ(Copies.size(), 1u);
    EXPECT_EQ(Copies[0].rfind("ZV ", 0), 0u) << Copies[0];
    EXPECT_TRUE(LeftInTemp().empty()) << LeftInTemp()[0];

    ParsedMail Mail = ParseSavedMail(Server.MessageFile(Count));
    ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
    if (!C.Ext) {
      EXPECT_TRUE(Mail.Attachments.empty());
      continue;
    }
    ASSERT_EQ(Mail.Attachments.size(), 1u);
    const ParsedMail::Attachment& Att = Mail.Attachments[0];
    // The attachment takes the name of the temporary copy and swaps only the extension, so "ZV
    // x.log" travels as "ZV x.zip" when zipped.
    EXPECT_EQ(Att.FileName, fs::path(Copies[0]).stem().string() + C.Ext);
    if (C.Zip == zmNo) {
      EXPECT_EQ(Att.ContentType, "text/plain");
      // The attached log keeps its CR LF line ends, whereas the same head line was searched with a
      // bare line feed in the mail's body.
      EXPECT_NE(Att.Data.find(" - Data backup\r\n"), std::string::npos) << Att.Data;
      EXPECT_NE(Att.Data.find("  ==> Start: "), std::string::npos) << Att.Data;
      continue;
    }
    EXPECT_EQ(Att.ContentType, "application/zip");
    // The zip is written to a folder of its own so that outside tools can judge it, independently
    // of the program's own zip code.
    zvtest::TempDir Check;
    const std::string Zip = Check / "log.zip";
    zvtest::WriteFileBytes(Zip, Att.Data);
    if (C.Zip == zmYes) {
      auto Test = zvtest::Run("unzip -t " + ShellQuote(Zip) + " 2>&1");
      EXPECT_EQ(Test.exitCode, 0) << Test.out;
      // unzip -Z1 prints one entry name per line and nothing else. The comparison thus proves that
      // the log is the only entry and is stored without a path.
      auto Listed = zvtest::Run("unzip -Z1 " + ShellQuote(Zip) + " 2>&1");
      EXPECT_EQ(Listed.out, Copies[0] + "\n");
      continue;
    }
    if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
    auto Right = zvtest::Run("7z t -p" + ShellQuote(Key) + " " + ShellQuote(Zip) + " 2>&1");
    EXPECT_EQ(Right.exitCode, 0) << Right.out;
    // Without this counter-check the success above would prove little, as 7z also accepts a
    // password for an archive that is not encrypted.
    auto Wrong = zvtest::Run("7z t -pwrong " + ShellQuote(Zip) + " 2>&1");
    EXPECT_NE(Wrong.exitCode, 0) << Wrong.out;
  }
}

// Every attachment key is one file to the end, whatever its name holds; a
// file that cannot be read is left out with a warning in the run's log.
TEST_F(RunMailTest, AttachmentsKeepTheirNamesAndUnreadableOnesAreWarnedAbout) {
  SmtpTestServer Server(SmtpServerOptions{SmtpTls::Plain});
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Files = Dir / "attach";
  fs::create_directories(Files + "/folder");
  // The comma and the pipe would each split a name if the attachments were kept as one joined
  // list. The last two rows fail in different ways: one file does not exist, the other is a
  // folder.
  struct Item {
    std::string Name;
    std::string Data;  // empty: not there to be read
  } const Items[] = {
      {"a,b.txt", "comma\n"},
      {"pipe|name.txt", "pipe\n"},
      {"plain.txt", "plain\n"},
      {"missing.txt", ""},
      {"folder", ""},
  };
  for (const Item& I : Items)
    if (!I.Data.empty()) zvtest::WriteFileBytes(Files + "/" + I.Name, I.Data);
  const std::string File = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
    for (const Item& I : Items) Task.MailData.Attachments.push_back(Files + "/" + I.Name);
  });
  // Attachments that cannot be read cost the run only a warning: the result stays kExitOK and the
  // mail goes out with the rest.
  EXPECT_EQ(RunTask(File), kExitOK);
  ASSERT_EQ(Server.MessageCount(), 1) << LogText();
  ParsedMail Mail = ParseSavedMail(Server.MessageFile(1));
  ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
  std::vector<std::string> Sent;
  // Text parts travel with CR LF line ends.
  for (const ParsedMail::Attachment& Att : Mail.Attachments)
    Sent.push_back(Att.FileName + "=" + ReplaceAllText(Att.Data, "\r\n", "\n"));
  // Comparing the whole list also fixes the order, which is that of the task, and shows that no
  // empty part stands in for the two unreadable items.
  EXPECT_EQ(Sent, (std::vector<std::string>{"a,b.txt=comma\n", "pipe|name.txt=pipe\n",
                                            "plain.txt=plain\n"}));
  const std::string Log = LogText();
  for (const char* Name : {"missing.txt", "folder"})
    EXPECT_NE(Log.find("  *** Warning: Mail attachment cannot be read: \"" + Files + "/" + Name +
                       "\" ("),
              std::string::npos)
        << Log;
  EXPECT_NE(Log.find("  ==> Mail notifications were sent to: "), std::string::npos) << Log;
}

// Names with line breaks and bytes of no character reach the subject, the
// body and the attached log escaped: one line each, valid UTF-8.
TEST_F(RunMailTest, NamesInTheMailStayOnTheirLine) {
  SmtpTestServer Server(SmtpServerOptions{SmtpTls::Plain});
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // The folder name holds a line feed and the file name a CR LF, each followed by "Forged", so a
  // name written raw would start a line with that word. The byte 0xFE never occurs in valid UTF-8.
  const std::string Source = Dir / "data/s\nForged: x";
  zvrun::PutFile(Source + "/f\xfe\r\nForged.txt", "f\n", zvrun::kBaseTime);
  const std::string Written = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
    // Both paths of the first source entry have to change together, as WriteMailTask filled them
    // for the ordinary source folder.
    Task.Dirs[0].VPath = Source;
    Task.Dirs[0].SPath = Source;
    Task.MailData.Subject = "%taskname%";
    Task.MailData.LogMode = mmAlways;
  }, 3);
  const std::string File = Dir / "t\r\nBcc: x@y\xff.buj";
  // The task's name in the mail comes from its file name. WriteMailTask chooses that name itself,
  // so the file is renamed afterwards to bring in the line break and the byte 0xFF.
  fs::rename(Written, File);
  EXPECT_EQ(RunTask(File), kExitOK) << LogText();
  ASSERT_EQ(Server.MessageCount(), 1) << LogText();
  ParsedMail Mail = ParseSavedMail(Server.MessageFile(1));
  ASSERT_TRUE(Mail.Error.empty()) << Mail.Error;
  // The doubled backslashes stand for single ones in the text: the subject shows the characters
  // \r\n and \xff. The extension .buj is missing here but present in the body's head line below.
  EXPECT_EQ(Mail.Headers["subject"], "t\\r\\nBcc: x@y\\xff");
  EXPECT_EQ(Mail.Headers.count("bcc"), 0u);
  const std::string Escaped = Dir / "data/s\\nForged: x";
  EXPECT_NE(Mail.PlainBody.find("\n  Source: " + Escaped + "/\n"), std::string::npos)
      << Mail.PlainBody;
  EXPECT_NE(Mail.PlainBody.find("t\\r\\nBcc: x@y\\xff.buj\n"),
            std::string::npos)
      << Mail.PlainBody;
  // The body and the attachment are searched separately, since both carry the names but are
  // different texts: the file name, for one, is looked for in the attachment only.
  EXPECT_EQ(Mail.PlainBody.find("\nForged"), std::string::npos) << Mail.PlainBody;
  ASSERT_EQ(Mail.Attachments.size(), 1u);
  const std::string& Attached = Mail.Attachments[0].Data;
  EXPECT_TRUE(IsValidUtf8(Attached));
  EXPECT_NE(Attached.find(Escaped), std::string::npos) << Attached;
  EXPECT_NE(Attached.find("f\\xfe\\r\\nForged.txt"), std::string::npos) << Attached;
  EXPECT_EQ(Attached.find("\nForged"), std::string::npos) << Attached;
}

// ---- A mail that cannot go out ----

// A listener on 127.0.0.1 that takes every connection and closes it at once.
class TDroppingServer {
public:
  TDroppingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
    // reads it back afterwards.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    // If one of these calls fails, the port stays 0 and no thread is started. A constructor cannot
    // report this by itself, so the test checks Port() first.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
      return;
    port_ = ntohs(A.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int C = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, and that is the thread's only
        // way out of the loop.
        if (C < 0) return;
        ::close(C);
      }
    });
  }
  // The order matters: the shutdown wakes the thread, the join waits until it is done, and only
  // then is the descriptor closed. Closing it earlier could hand its number to another file while
  // the thread still uses it. After a failed constructor there is no thread to join.
  ~TDroppingServer() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(RunMailTest, UndeliverableMailIsALoggedErrorThatLeavesNothingBehind) {
  // The protocol of the SMTP session is switched on so that the password can be searched for there
  // too; TearDown restores the setting.
  ZvSettings.OtherSettings.SMTPLog = true;
  TDroppingServer Dropping;
  ASSERT_NE(Dropping.Port(), 0);
  const zvtest::ClosedLocalPort Closed;
  const std::string Password = "Mail-Pw-91x";
  // The two ports fail at different points: the first refuses the connection, the second accepts
  // it and closes it before a mail can be handed over.
  struct Case {
    const char* Name;
    uint16_t Port;
  } Cases[] = {
      {"nobody listens", Closed.Port()},
      {"the server drops the connection", Dropping.Port()},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // WriteMailTask takes its port from an SmtpTestServer, which does not exist here, so the mail
    // settings are written out in full.
    const std::string File = WriteTask({Src}, Dest, [&](TBackupTaskData& Task) {
      Task.MailMode = mmAlways;
      Task.MailData.SMTP = "127.0.0.1";
      Task.MailData.Port = C.Port;
      Task.MailData.Sender = "backup@zembra-test.local";
      Task.MailData.Recipients = kFirst;
      // The account data give the searches for the password further down something to find if it
      // were ever written.
      Task.MailData.Username = "robot";
      Task.MailData.Password = Password;
      Task.MailData.LogMode = mmAlways;
      Task.MailData.ZipMode = zmYes;
    }, 3);
    // The lines looked for are nearly the same in both rows, so each row starts with an empty log.
    fs::remove(TaskLog);
    // The backup itself went well: the failed report does not change its
    // result.
    EXPECT_EQ(RunTask(File), kExitOK);
    const std::string Log = LogText();
    EXPECT_NE(Log.find("  ==> Preparing mail delivery (Mode: 1 - SMTP: 127.0.0.1:" +
                       std::to_string(C.Port) + " - Security: No) with attached log (zip)\r\n"),
              std::string::npos)
        << Log;
    // The error line must be followed by an indented detail line. Its text is left open because it
    // differs between a refused and a dropped connection.
    EXPECT_NE(Log.find("  *** Error during mail delivery (SMTP: 127.0.0.1:" +
                       std::to_string(C.Port) + ")\r\n      - "),
              std::string::npos)
        << Log;
    EXPECT_EQ(Log.find(Password), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Dir / "ZvSmtp.log").find(Password), std::string::npos);
    EXPECT_TRUE(LeftInTemp().empty()) << LeftInTemp()[0];
  }
}

TEST_F(RunMailTest, PasswordOfTheMailAccountStaysOutOfLogAndProtocol) {
  SmtpTestServer Server(SmtpServerOptions{});
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  // The server's own certificate stands in for the program's root.
  zvtest::TempDir ProgFolder;
  // The certificate needs this exact file name inside the folder that ProgDir names during the
  // run; only then does the encrypted connection to the test server succeed.
  fs::copy_file(Server.CertFile(), ProgFolder / "zembraroot.pem");
  const std::string SavedProgDir = ProgDir;
  ProgDir = ProgFolder.path() + "/";
  ZvSettings.OtherSettings.SMTPLog = true;
  const std::string File = WriteMailTask(Server, false, [&](TBackupTaskData& Task) {
    Task.MailData.SecureMode = stExplicit;
    Task.MailData.Username = Server.User();
    Task.MailData.Password = Server.Password();
  }, 3);
  EXPECT_EQ(RunTask(File), kExitOK);
  // ProgDir is put back right after the run and before the first check. TearDown does not restore
  // it, and ProgFolder is gone at the end of the test.
  ProgDir = SavedProgDir;
  EXPECT_EQ(Server.MessageCount(), 1) << LogText();
  // The login must really have taken place, or the absence of the password from the logs would
  // mean nothing.
  EXPECT_NE(Server.Commands().find("AUTH-RESULT"), std::string::npos);
  EXPECT_NE(LogText().find("  ==> Mail notifications were sent to: "), std::string::npos);
  EXPECT_EQ(LogText().find(Server.Password()), std::string::npos);
  const std::string Protocol = ReadFileBytes(Dir / "ZvSmtp.log");
  // An empty or missing protocol would pass the search below without having tested anything.
  EXPECT_FALSE(Protocol.empty());
  EXPECT_EQ(Protocol.find(Server.Password()), std::string::npos);
}

// ---- The temporary copy of the log ----

TEST_F(RunMailTest, TemporaryCopiesOfOneSecondGetNamesOfTheirOwn) {
  const std::string Temp = Dir / "copies";
  fs::create_directories(Temp);
  // Someone else's link under the name the copy wants is never written to.
  const std::string Victim = Dir / "victim";
  zvtest::WriteFileBytes(Victim, "keep");
  // The link occupies the plain name for the fixed time below. Were the copy opened through it,
  // the log would end up in the victim file.
  ASSERT_EQ(symlink(Victim.c_str(), (Temp + "/ZV 24-05-01 10-00-00.log").c_str()), 0);
  // Both logs stay open until the end of the test, so the second one has to find its name while
  // the first is still in use.
  std::vector<std::unique_ptr<TTaskLog>> Logs;
  std::vector<std::string> Names;
  for (int I = 0; I < 2; ++I) {
    auto Log = std::make_unique<TTaskLog>();
    Log->TempDir = Temp;
    // The clock stands still, so both logs want the same name and only the added number can tell
    // them apart.
    Log->Hooks.Now = [] { return 45413.0 + 10.0 / 24; };  // 2024-05-01 10:00:00
    ASSERT_EQ(Log->OpenLogFile(0, "", true), 0);
    Log->WriteToLog(kLineShort, "run " + std::to_string(I));
    Names.push_back(Log->TempLogName);
    Logs.push_back(std::move(Log));
  }
  // The link holds the plain name and the first log holds "-1", so the second log moves on to
  // "-2".
  EXPECT_EQ(Names, (std::vector<std::string>{Temp + "/ZV 24-05-01 10-00-00-1.log",
                                             Temp + "/ZV 24-05-01 10-00-00-2.log"}));
  for (int I = 0; I < 2; ++I) {
    struct stat St {};
    ASSERT_EQ(lstat(Names[I].c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    // The copy begins with the UTF-8 byte order mark and ends its line with CR LF. It is read
    // while the log is still open, so a written line must already have reached the file.
    EXPECT_EQ(ReadFileBytes(Names[I]), "\xEF\xBB\xBFrun " + std::to_string(I) + "\r\n");
  }
  EXPECT_EQ(ReadFileBytes(Victim), "keep");
  // Closing removes the temporary copy. The link was never the log's own, so it must still be
  // there afterwards.
  for (auto& Log : Logs) Log->CloseLogFile(false);
  for (const std::string& Name : Names) EXPECT_FALSE(fs::exists(Name));
  EXPECT_TRUE(fs::is_symlink(Temp + "/ZV 24-05-01 10-00-00.log"));
}

}  // namespace
