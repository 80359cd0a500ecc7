// The program run from a terminal without a display, as over ssh on a
// server: the passwords a window would ask for are asked on the terminal
// (the test types them into a pseudo-terminal), can be stored in the task
// file for the runs nobody answers, and the questions nobody can answer
// end with errors that say what was wrong.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "engine/StoredPasswords.h"
#include "HeadlessZembra.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// What the terminal shows before the answer is typed.
struct TAnswer {
  std::string After;
  std::string Typed;
};

struct TTerminalRun {
  std::string Screen;
  int ExitCode = -1;
};

// Runs the shell line Command on a new pseudo-terminal (its standard
// input, output and controlling terminal); each answer is typed, with
// Return, once the screen shows its text after the previous answer.
TTerminalRun RunOnTerminal(const std::string& Command, const std::vector<TAnswer>& Answers) {
  TTerminalRun Result;
  int Master = -1;
  const pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
  if (Child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return Result;
  }
  if (Child == 0) {
    execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  size_t Next = 0;
  size_t SeenUpTo = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (std::chrono::steady_clock::now() > Deadline) {
      ADD_FAILURE() << "no end within the time; screen:\n" << Result.Screen;
      kill(Child, SIGKILL);
      break;
    }
    pollfd Fd{Master, POLLIN, 0};
    if (poll(&Fd, 1, 500) <= 0) continue;
    char Buf[4096];
    const ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) break;  // the child closed the terminal: it ended
    Result.Screen.append(Buf, static_cast<size_t>(N));
    while (Next < Answers.size()) {
      const size_t At = Result.Screen.find(Answers[Next].After, SeenUpTo);
      if (At == std::string::npos) break;
      SeenUpTo = At + Answers[Next].After.size();
      const std::string Keys = Answers[Next].Typed + "\r";
      if (write(Master, Keys.data(), Keys.size()) != static_cast<ssize_t>(Keys.size()))
        ADD_FAILURE() << "could not type the answer";
      ++Next;
    }
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  close(Master);
  if (WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  EXPECT_EQ(Next, Answers.size()) << "questions not seen; screen:\n" << Result.Screen;
  return Result;
}

class TerminalQuestions : public ::testing::Test {
protected:
  std::string Zembra() const { return zvapptest::ZembraCommand(Dir.path(), Program, Ini); }

  void MakeDocs() {
    fs::create_directories(Dir / "docs/sub");
    WriteFileBytes(Dir / "docs/a.txt", "alpha\n");
    WriteFileBytes(Dir / "docs/sub/b.txt", std::string(5000, 'b'));
  }

  // A backup of Dir/docs into one AES zip archive Dir/dest/enc.zip, with
  // PasswordKeys in section [Global].
  std::string WriteZipTask(const std::string& PasswordKeys) {
    const std::string Task = Dir / "enc.buj";
    WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "dest") +
                             "\nDestMode=4\nZipName=enc\nEncrypt=3\n" + PasswordKeys +
                             "LogFile=2\nLogName=" + (Dir / "enc.log") + "\nDirCount=1\n\n[Dir000]\nSource=" +
                             (Dir / "docs") + "\nFilter=*\n");
    chmod(Task.c_str(), 0644);
    return Task;
  }

  // Runs the backup Task on a terminal, typing its encryption password
  // Geheim-42 twice and not storing it.
  TTerminalRun BackUpWithTypedPassword(const std::string& Task) {
    return RunOnTerminal(
        Zembra() + " -force " + ShellQuote(Task),
        {{"Enter password:", "Geheim-42"}, {"Repeat password:", "Geheim-42"}, {"[y/N]", "n"}});
  }

  // A backup of Dir/docs into gzip copies encrypted with Geheim-42 below
  // Dir/gzdest, typed on the terminal and not stored; returns the folder
  // that holds the copies.
  std::string MakeEncryptedGzipBackup() {
    const std::string Task = Dir / "gz.buj";
    WriteFileBytes(Task, "[Global]\nDestination=" + (Dir / "gzdest") +
                             "\nDestMode=0\nCompress=1\nEncrypt=1\nLogFile=2\nLogName=" +
                             (Dir / "gz.log") + "\nDirCount=1\n\n[Dir000]\nSource=" +
                             (Dir / "docs") + "\nFilter=*\n");
    const TTerminalRun R = BackUpWithTypedPassword(Task);
    EXPECT_EQ(R.ExitCode, 0) << R.Screen;
    const auto Found = zvtest::Run("find " + ShellQuote(Dir / "gzdest") + " -name a.txt.gze");
    return fs::path(Found.out.substr(0, Found.out.find('\n'))).parent_path();
  }

  // Section [Ftp] of a task on Server's account, without a password.
  static std::string FtpSection(const zvtest::FtpTestServer& Server) {
    return "\n[Ftp]\nHost=127.0.0.1\nPort=" + std::to_string(Server.Port()) +
           "\nUsername=" + Server.User() + "\nSubDir=/backup\n";
  }

  // A backup of Dir/docs and a restore into Dir/back over FTP (section
  // FtpKeys), each with the exit code of a login that failed.
  struct TFtpRun {
    const char* Kind;
    std::string Task;
    std::string Switch;
    int Code;
  };
  std::vector<TFtpRun> FtpRuns(const std::string& FtpKeys) const {
    return {
        {"backup",
         "[Global]\nFtpBackup=1\nDestMode=3\nLogFile=2\nLogName=" + (Dir / "ftp.log") +
             "\nDirCount=1\n\n[Dir000]\nSource=" + (Dir / "docs") + "\nFilter=*\n" + FtpKeys,
         "", 2},
        {"restore",
         "[Restore]\nFtpBackup=1\nDestDir=" + (Dir / "back") + "\nLogFile=2\nLogName=" +
             (Dir / "restore.log") + "\n" + FtpKeys,
         " -restore", 3},
    };
  }

  static size_t Occurrences(const std::string& Text, const std::string& What) {
    size_t Count = 0;
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
      ++Count;
    return Count;
  }

  std::string Stored(const std::string& Task, const char* Section, const char* Key) {
    return TUnicodeIniFile::CreateForRead(Task)->ReadString(Section, Key, "");
  }

  zvtest::TempDir Dir;
  const std::string Ini = Dir / "Zembra.ini";
  std::string Program = ZV_BIN_DIR "/zembra";
};

// The encryption password is asked twice without echo; a mistyped repeat
// asks again; the answer "y" stores it enciphered, so the next run without
// a terminal has it. A "no" keeps the task file as it was.
TEST_F(TerminalQuestions, AnEncryptionPasswordIsAskedTwiceAndCanBeStored) {
  if (!zvtest::HaveTool("7z")) GTEST_SKIP() << "7z missing";
  MakeDocs();
  const struct {
    const char* Name;
    std::vector<TAnswer> Answers;
    bool Stores;
  } Cases[] = {
      {"typed twice, stored",
       {{"Enter password:", "Geheim-42"}, {"Repeat password:", "Geheim-42"}, {"[y/N]", "y"}},
       true},
      {"mistyped once, not stored",
       {{"Enter password:", "Geheim-42"},
        {"Repeat password:", "Geheim-24"},
        {"Passwords do not match!\r\n  Enter password:", "Geheim-42"},
        {"Repeat password:", "Geheim-42"},
        {"[y/N]", "n"}},
       false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "dest");
    const std::string Task = WriteZipTask("");
    const TTerminalRun R = RunOnTerminal(Zembra() + " -force " + ShellQuote(Task), C.Answers);
    EXPECT_EQ(R.ExitCode, 0) << R.Screen;
    EXPECT_EQ(R.Screen.find("Geheim"), std::string::npos) << "echoed:\n" << R.Screen;
    const auto Test = zvtest::Run("7z t -pGeheim-42 " + ShellQuote(Dir / "dest/enc.zip"));
    EXPECT_EQ(Test.exitCode, 0) << Test.out;
    const auto Wrong = zvtest::Run("7z t -pwrong " + ShellQuote(Dir / "dest/enc.zip"));
    EXPECT_NE(Wrong.exitCode, 0) << Wrong.out;
    // The run writes its counters back; the password only on request.
    struct stat St {};
    ASSERT_EQ(stat(Task.c_str(), &St), 0);
    if (!C.Stores) {
      EXPECT_EQ(Stored(Task, "Global", "Password"), "");
      EXPECT_NE(Stored(Task, "Global", "FixPassword"), "1");
      EXPECT_EQ(St.st_mode & 0777, 0644u);
      continue;
    }
    EXPECT_EQ(Stored(Task, "Global", "FixPassword"), "1");
    const std::string Enciphered = Stored(Task, "Global", "Password");
    EXPECT_FALSE(Enciphered.empty());
    EXPECT_EQ(Enciphered.find("Geheim"), std::string::npos) << Enciphered;
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    // The next run asks nothing: standard input is no terminal.
    fs::remove_all(Dir / "dest");
    const auto Again = zvtest::Run(Zembra() + " -force -prompt:quiet " + ShellQuote(Task));
    EXPECT_EQ(Again.exitCode, 0) << Again.out;
    const auto Retest = zvtest::Run("7z t -pGeheim-42 " + ShellQuote(Dir / "dest/enc.zip"));
    EXPECT_EQ(Retest.exitCode, 0) << Retest.out;
  }
}

// A question left without an answer (Ctrl+C, or Return on an empty
// password) cancels the run, and nothing is backed up unencrypted; a clear
// text password in the task is named as the reason for the question.
TEST_F(TerminalQuestions, AnUnansweredPasswordCancelsTheRun) {
  MakeDocs();
  const struct {
    const char* Name;
    const char* Keys;
    std::string Typed;
  } Cases[] = {
      {"Ctrl+C", "", "\x03"},
      {"empty password", "", ""},
      {"a clear-text password in the task", "FixPassword=1\nPassword=secret\n", "\x03"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Dir / "dest");
    const std::string Task = WriteZipTask(C.Keys);
    const TTerminalRun R =
        RunOnTerminal(Zembra() + " -force " + ShellQuote(Task), {{"Enter password:", C.Typed}});
    EXPECT_EQ(R.ExitCode, 5) << R.Screen;
    EXPECT_FALSE(fs::exists(Dir / "dest/enc.zip"));
    // The log and the error log say when and which task was cancelled.
    const std::string Log = ReadFileBytes(Dir / "enc.log");
    EXPECT_NE(Log.find("==> Start: "), std::string::npos) << Log;
    EXPECT_NE(Log.find("==> End: "), std::string::npos) << Log;
    const std::string Errors = ReadFileBytes(Dir / "home/.config/Zembra6/ZvErrors.log");
    const size_t Entry = Errors.rfind("Data backup");
    ASSERT_NE(Entry, std::string::npos) << Errors;
    EXPECT_NE(Errors.find("==> Start: ", Entry), std::string::npos) << Errors;
    EXPECT_NE(Errors.find("enc.buj", Entry), std::string::npos) << Errors;
    if (std::string(C.Keys).empty()) continue;
    EXPECT_NE(R.Screen.find("holds no stored password"), std::string::npos) << R.Screen;
  }
}

// An FTP task whose account has no stored password: asked on the terminal
// and stored on request in section [Ftp], so the FTP restore of the same
// server reads it too. Without a terminal the restore says that the login
// lacks its password, not that a folder is missing.
TEST_F(TerminalQuestions, AnFtpPasswordIsAskedAndAMissingOneIsALoginError) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeDocs();
  const std::string FtpKeys = FtpSection(Server);
  const std::string Task = Dir / "ftp.buj";
  WriteFileBytes(Task, "[Global]\nFtpBackup=1\nDestMode=3\nLogFile=2\nLogName=" + (Dir / "ftp.log") +
                           "\nDirCount=1\n\n[Dir000]\nSource=" + (Dir / "docs") + "\nFilter=*\n" +
                           FtpKeys + "Password=" + Server.Password() + "\n");
  const TTerminalRun R = RunOnTerminal(Zembra() + " -force " + ShellQuote(Task),
                                       {{"Password:", Server.Password()}, {"[y/N]", "y"}});
  EXPECT_EQ(R.ExitCode, 0) << R.Screen << ReadFileBytes(Dir / "ftp.log");
  // The clear text the user wrote is named as the reason for the question.
  EXPECT_NE(R.Screen.find("holds no stored password"), std::string::npos) << R.Screen;
  EXPECT_EQ(ReadFileBytes(Server.Home() + "/backup/docs/a.txt"), "alpha\n");
  const std::string Enciphered = Stored(Task, "Ftp", "Password");
  EXPECT_FALSE(Enciphered.empty());
  EXPECT_NE(Enciphered, Server.Password());

  const std::string Restore = Dir / "back.rsj";
  const std::string RestoreKeys = "[Restore]\nFtpBackup=1\nDestDir=" + (Dir / "back") +
                                  "\nLogFile=2\nLogName=" + (Dir / "restore.log") + "\n" + FtpKeys;
  const struct {
    const char* Name;
    std::string Password;
    int Code;
    const char* Says;
  } Cases[] = {
      {"no password", "", 3, "requires a password"},
      {"a refused password", "wrong", 3, "Authentication failed"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFileBytes(Restore, RestoreKeys);
    std::string Message;
    if (!C.Password.empty()) {
      ASSERT_TRUE(StorePasswordInFile(Restore, "Ftp", "Password", C.Password, {}, Message)) << Message;
    }
    const auto Failed = zvtest::Run(Zembra() + " -restore -force " + ShellQuote(Restore));
    EXPECT_EQ(Failed.exitCode, C.Code) << Failed.out;
    EXPECT_NE(Failed.out.find(C.Says), std::string::npos) << Failed.out;
    EXPECT_EQ(Failed.out.find("Source directory not found"), std::string::npos) << Failed.out;
  }
  // With the password copied from the backup task the restore runs alone.
  WriteFileBytes(Restore, RestoreKeys + "Password=" + Enciphered + "\n");
  const auto Restored = zvtest::Run(Zembra() + " -restore -force -prompt:quiet " + ShellQuote(Restore));
  EXPECT_EQ(Restored.exitCode, 0) << Restored.out << ReadFileBytes(Dir / "restore.log");
  const auto Found = zvtest::Run("find " + ShellQuote(Dir / "back") + " -name a.txt");
  ASSERT_FALSE(Found.out.empty()) << zvtest::Run("find " + ShellQuote(Dir / "back")).out;
  EXPECT_EQ(ReadFileBytes(Found.out.substr(0, Found.out.find('\n'))), "alpha\n");
}

// The restore of an AES zip archive whose names anyone can list says that
// its files are encrypted, and asks for their password on the terminal.
TEST_F(TerminalQuestions, AnEncryptedArchiveIsRestoredWithThePasswordTyped) {
  MakeDocs();
  const std::string Task = WriteZipTask("");
  const TTerminalRun Backup = BackUpWithTypedPassword(Task);
  ASSERT_EQ(Backup.ExitCode, 0) << Backup.Screen;
  const std::string Restore = Dir / "back.rsj";
  WriteFileBytes(Restore, "[Restore]\nSource=" + (Dir / "dest/enc.zip") + "\nRestoreMode=2\nDestDir=" +
                              (Dir / "back") + "\nLogFile=2\nLogName=" + (Dir / "restore.log") + "\n");
  const TTerminalRun R = RunOnTerminal(Zembra() + " -restore -force " + ShellQuote(Restore),
                                       {{"Password:", "Geheim-42"}});
  EXPECT_EQ(R.ExitCode, 0) << R.Screen << ReadFileBytes(Dir / "restore.log");
  EXPECT_NE(R.Screen.find("holds encrypted files"), std::string::npos) << R.Screen;
  EXPECT_EQ(R.Screen.find("encrypted filenames"), std::string::npos) << R.Screen;
  const auto Found = zvtest::Run("find " + ShellQuote(Dir / "back") + " -name b.txt");
  ASSERT_FALSE(Found.out.empty()) << zvtest::Run("find " + ShellQuote(Dir / "back")).out;
  EXPECT_EQ(ReadFileBytes(Found.out.substr(0, Found.out.find('\n'))), std::string(5000, 'b'));
}

// The password of encrypted copies or of an AES archive, as restore and
// verify ask for it: a question nobody can answer ends the run with 6 and
// its message alone (no question printed, once per file); Ctrl+C or an
// empty answer cancels (5); a wrong password is asked again twice, then the
// run stops with 4 and leaves no folder it made for nothing.
TEST_F(TerminalQuestions, ArchivePasswordQuestionsEndRestoreAndVerifyAsAnswered) {
  MakeDocs();
  const std::string GzCopies = MakeEncryptedGzipBackup();
  ASSERT_FALSE(GzCopies.empty());
  const std::string ZipTask = WriteZipTask("");
  const TTerminalRun Zip = BackUpWithTypedPassword(ZipTask);
  ASSERT_EQ(Zip.ExitCode, 0) << Zip.Screen;
  const std::string Target = Dir / "back/new/deeper";
  const struct {
    const char* Kind;
    std::string Task;
  } Runs[] = {
      {"restore of gzip copies",
       "[Restore]\nSource=" + GzCopies + "\nRestoreMode=0\nDestDir=" + Target},
      {"restore of an AES zip",
       "[Restore]\nSource=" + (Dir / "dest/enc.zip") + "\nRestoreMode=2\nDestDir=" + Target},
      {"verify of gzip copies",
       "[Verify]\nSource=" + GzCopies + "\nVerifyMode=0\nOrigin=0\nDestDir=" + (Dir / "docs")},
  };
  const std::string Wrong = "is invalid! Please try again!";
  const struct {
    const char* Name;
    std::vector<TAnswer> Answers;
    int Code;
    const char* Says;
  } Cases[] = {
      {"Ctrl+C", {{"Password:", "\x03"}}, 5, "Canceled by user"},
      {"empty answer", {{"Password:", ""}}, 5, "Canceled by user"},
      {"three wrong passwords",
       {{"Password:", "wrong-1"}, {Wrong + "\r\n  Password:", "wrong-2"},
        {Wrong + "\r\n  Password:", "wrong-3"}},
       4,
       "was refused 3 times"},
      {"a wrong one, then the right one",
       {{"Password:", "wrong-1"}, {Wrong + "\r\n  Password:", "Geheim-42"}},
       0,
       ""},
  };
  for (const auto& Run : Runs) {
    SCOPED_TRACE(Run.Kind);
    const bool Verify = std::string(Run.Kind).starts_with("verify");
    const std::string Task = Dir / (Verify ? "check.vfj" : "back.rsj");
    WriteFileBytes(Task, Run.Task + "\nLogFile=2\nLogName=" + (Dir / "run.log") + "\n");
    const std::string Command =
        Zembra() + (Verify ? " -verify" : " -restore") + " -force " + ShellQuote(Task);
    fs::remove_all(Dir / "back");
    const auto Quiet = zvtest::Run(Command + " -prompt:quiet");
    EXPECT_EQ(Quiet.exitCode, 6) << Quiet.out;
    EXPECT_NE(Quiet.out.find("This task needs its password, and no window can ask for it"),
              std::string::npos)
        << Quiet.out;
    EXPECT_EQ(Quiet.out.find("password!"), std::string::npos) << "a question was printed:\n"
                                                               << Quiet.out;
    EXPECT_FALSE(fs::exists(Dir / "back"));
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.Name);
      fs::remove_all(Dir / "back");
      fs::remove(Dir / "run.log");
      const TTerminalRun R = RunOnTerminal(Command, C.Answers);
      EXPECT_EQ(R.ExitCode, C.Code) << R.Screen;
      const std::string Log = ReadFileBytes(Dir / "run.log");
      EXPECT_NE(R.Screen.find(C.Says), std::string::npos) << R.Screen;
      EXPECT_NE(Log.find(C.Says), std::string::npos) << Log;
      // One start and one end: nothing is reported after the run's end.
      EXPECT_EQ(Log.find("==> Start", Log.find("==> End")), std::string::npos) << Log;
      EXPECT_EQ(Log.find("No password was given"), std::string::npos) << Log;
      if (Verify) continue;
      if (C.Code != 0) {
        EXPECT_FALSE(fs::exists(Dir / "back")) << zvtest::Run("find " + ShellQuote(Dir / "back")).out;
        continue;
      }
      const auto Found = zvtest::Run("find " + ShellQuote(Target) + " -name b.txt");
      ASSERT_FALSE(Found.out.empty()) << zvtest::Run("find " + ShellQuote(Dir / "back")).out;
      EXPECT_EQ(ReadFileBytes(Found.out.substr(0, Found.out.find('\n'))), std::string(5000, 'b'));
    }
  }
}

// An FTP password is offered for storing only after the server accepted
// it: a mistyped one ends in a failed login and leaves the task file as it
// was, and the next run asks again.
TEST_F(TerminalQuestions, AMistypedFtpPasswordIsAskedAgainAndNeverOfferedForStoring) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeDocs();
  const std::string FtpKeys = FtpSection(Server);
  for (const TFtpRun& Run : FtpRuns(FtpKeys)) {
    SCOPED_TRACE(Run.Kind);
    const std::string Task = Dir / (Run.Switch.empty() ? "ftp.buj" : "ftp.rsj");
    WriteFileBytes(Task, Run.Task);
    chmod(Task.c_str(), 0644);
    // A refused password is asked again twice, as an archive's is.
    const std::vector<TAnswer> Mistyped(3, {"Password:", "mistyped"});
    const TTerminalRun R =
        RunOnTerminal(Zembra() + Run.Switch + " -force " + ShellQuote(Task), Mistyped);
    EXPECT_EQ(R.ExitCode, Run.Code) << R.Screen;
    EXPECT_EQ(Occurrences(R.Screen, "refused the password"), 2u) << R.Screen;
    EXPECT_EQ(R.Screen.find("[y/N]"), std::string::npos) << R.Screen;
    EXPECT_EQ(Stored(Task, "Ftp", "Password"), "");
    struct stat St {};
    ASSERT_EQ(stat(Task.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0644u);
    // The right password is then offered, and stored.
    std::vector<TAnswer> Answers{{"Password:", Server.Password()}, {"[y/N]", "y"}};
    // A second try takes the right one.
    Answers.insert(Answers.begin(), {"Password:", "mistyped"});
    const TTerminalRun Right =
        RunOnTerminal(Zembra() + Run.Switch + " -force " + ShellQuote(Task), Answers);
    EXPECT_EQ(Right.ExitCode, 0) << Right.Screen;
    EXPECT_FALSE(Stored(Task, "Ftp", "Password").empty());
  }
}

// A proxy in front of an FTP server for the "transparent" login: the
// proxy's own USER and PASS first, then everything passes to the server.
// Each refused proxy login is written to the log as REFUSED.
constexpr const char* kLoginProxyScript = R"PY(
import json, socket, sys, threading
cfg = json.load(open(sys.argv[1]))
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print('PORT %d' % listener.getsockname()[1], flush=True)

def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def lines(conn):
    buf = b''
    while True:
        while b'\n' not in buf:
            data = conn.recv(1)
            if not data:
                return
            buf += data
        line, buf = buf.split(b'\n', 1)
        yield line.decode('latin-1').strip()

def session(conn):
    conn.sendall(b'220 proxy ready\r\n')
    user = None
    for line in lines(conn):
        verb, _, arg = line.partition(' ')
        verb = verb.upper()
        if verb == 'USER':
            user = arg
            conn.sendall(b'331 proxy password please\r\n')
        elif verb == 'PASS' and user == cfg['user'] and arg == cfg['password']:
            up = socket.create_connection(('127.0.0.1', cfg['port']))
            greeting = b''
            while not any(l[3:4] == b' ' for l in greeting.split(b'\r\n')):
                greeting += up.recv(4096)
            conn.sendall(b'230 proxy login accepted\r\n')
            threading.Thread(target=pump, args=(up, conn), daemon=True).start()
            pump(conn, up)
            return
        elif verb == 'PASS':
            print('REFUSED', file=sys.stderr, flush=True)
            conn.sendall(b'530 proxy login refused\r\n')
        else:
            conn.sendall(b'530 log in to the proxy first\r\n')
    conn.close()

while True:
    conn, _ = listener.accept()
    threading.Thread(target=session, args=(conn,), daemon=True).start()
)PY";

// A mistyped proxy password is asked again as the FTP server's is, three
// tries in all, and the one the proxy took can be stored; the server's own
// stored password is not asked for.
TEST_F(TerminalQuestions, AMistypedProxyPasswordIsAskedAgainAsTheServersIs) {
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  zvtest::TempDir ProxyDir;
  zvtest::ServerProcess Proxy;
  uint16_t ProxyPort = 0;
  std::string Error;
  ASSERT_TRUE(zvtest::StartPythonServer(Proxy, ProxyDir,
                                        "{\"user\": \"fw\", \"password\": \"fw-secret\", "
                                        "\"port\": " + std::to_string(Server.Port()) + "}",
                                        kLoginProxyScript, "login proxy", ProxyPort, Error))
      << Error;
  MakeDocs();
  const std::string FtpKeys = FtpSection(Server) + "\n[Proxy]\nServer=127.0.0.1\nPort=" +
                              std::to_string(ProxyPort) + "\nUsername=fw\nProxyType=" +
                              std::to_string(fpcmTransparent) + "\n";
  for (const TFtpRun& Run : FtpRuns(FtpKeys)) {
    SCOPED_TRACE(Run.Kind);
    const std::string Task = Dir / (Run.Switch.empty() ? "proxy.buj" : "proxy.rsj");
    WriteFileBytes(Task, Run.Task);
    std::string Message;
    ASSERT_TRUE(StorePasswordInFile(Task, "Ftp", "Password", Server.Password(), {}, Message))
        << Message;
    const std::string Command = Zembra() + Run.Switch + " -force " + ShellQuote(Task);
    const TTerminalRun R = RunOnTerminal(Command, std::vector<TAnswer>(3, {"Password:", "wrong"}));
    EXPECT_EQ(R.ExitCode, Run.Code) << R.Screen;
    EXPECT_EQ(Occurrences(R.Screen, "proxy server refused the password"), 2u) << R.Screen;
    EXPECT_EQ(R.Screen.find("Connection to FTP server: "), std::string::npos) << R.Screen;
    EXPECT_EQ(Stored(Task, "Proxy", "Password"), "");

    const TTerminalRun Right = RunOnTerminal(
        Command, {{"Password:", "wrong"}, {"Password:", "fw-secret"}, {"[y/N]", "y"}});
    EXPECT_EQ(Right.ExitCode, 0) << Right.Screen;
    EXPECT_FALSE(Stored(Task, "Proxy", "Password").empty());
  }
  EXPECT_NE(ReadFileBytes(ProxyDir / "server.log").find("REFUSED"), std::string::npos);
}

// A password that cannot be stored (its task file's folder refuses new
// files) is an error of the run, and the task file keeps its content and
// its mode: an encryption password of a backup, an FTP password of a
// restore.
TEST_F(TerminalQuestions, APasswordThatCannotBeStoredIsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for an immutable folder";
  zvtest::FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  MakeDocs();
  fs::create_directories(Server.Home() + "/backup/docs");
  WriteFileBytes(Server.Home() + "/backup/docs/a.txt", "alpha\n");
  const std::string Folder = Dir / "locked";
  fs::create_directories(Folder);
  const struct {
    const char* Name;
    std::string Content;
    std::string Switch;
    std::vector<TAnswer> Answers;
  } Cases[] = {
      {"enc.buj",
       "[Global]\nDestination=" + (Dir / "dest") +
           "\nDestMode=4\nZipName=enc\nEncrypt=3\nLogFile=2\nLogName=" + (Dir / "run.log") +
           "\nDirCount=1\n\n[Dir000]\nSource=" + (Dir / "docs") + "\nFilter=*\n",
       "",
       {{"Enter password:", "Geheim-42"}, {"Repeat password:", "Geheim-42"}, {"[y/N]", "y"}}},
      {"ftp.rsj",
       "[Restore]\nFtpBackup=1\nDestDir=" + (Dir / "back") + "\nLogFile=2\nLogName=" +
           (Dir / "run.log") + "\n" + FtpSection(Server),
       " -restore",
       {{"Password:", Server.Password()}, {"[y/N]", "y"}}},
  };
  for (const auto& C : Cases) {
    WriteFileBytes(Folder + "/" + C.Name, C.Content);
    chmod((Folder + "/" + C.Name).c_str(), 0644);
  }
  if (zvtest::Run("chattr +i " + ShellQuote(Folder)).exitCode != 0)
    GTEST_SKIP() << "the file system has no immutable folders";
  struct Unlock {
    std::string Path;
    ~Unlock() { zvtest::Run("chattr -i " + ShellQuote(Path)); }
  } Guard{Folder};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Task = Folder + "/" + C.Name;
    const TTerminalRun R =
        RunOnTerminal(Zembra() + C.Switch + " -force " + ShellQuote(Task), C.Answers);
    EXPECT_EQ(R.ExitCode, 4) << R.Screen << ReadFileBytes(Dir / "run.log");
    EXPECT_EQ(R.Screen.find("OK"), std::string::npos) << R.Screen;
    EXPECT_NE(R.Screen.find(Task), std::string::npos) << R.Screen;
    EXPECT_EQ(ReadFileBytes(Task), C.Content);
    struct stat St {};
    ASSERT_EQ(stat(Task.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0644u);
  }
}

}  // namespace
