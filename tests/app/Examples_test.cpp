// Every task file in examples/ run by the main program as a user would run
// it, with only its folders (and servers and stored passwords) pointed at the
// test's own, and the result judged by outside tools: an example that no
// longer works fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/IniFileUtils.h"
#include "engine/Crypt.h"
#include "support/FtpTestServer.h"
#include "support/SmtpTestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// The examples lie in the source tree, so the tests copy them into a temporary folder before they
// change or run them.
const std::string kExamples = ZV_SOURCE_DIR "/examples";
constexpr const char* kZipPassword = "Example-Zip-Pw-42";

// ASCII text as UTF-16LE bytes.
std::string Utf16(const std::string& Ascii) {
  // Each letter is followed by a zero byte, so "A" becomes 41 00. The braces matter: they make a
  // string of two characters, while parentheses would take C as a count. This holds for ASCII
  // only.
  std::string Bytes;
  for (char C : Ascii) Bytes += std::string{C, '\0'};
  return Bytes;
}

// Gives a password in the encrypted form that is written into a task file. The key has to be
// unscrambled first, as EncryptPassword works with it.
std::string Stored(const std::string& Password) {
  std::string Key, Result;
  UnscrambleKey(CryptKeyHex, Key);
  EXPECT_TRUE(EncryptPassword(Key, Password, 64, false, Result));
  return Result;
}

// Names are relative to Root, such as "more/notes.txt", and come sorted. Folders are not listed,
// so an empty one goes unnoticed. With the error code a missing Root gives an empty set instead of
// an exception.
std::set<std::string> FilesBelow(const std::string& Root) {
  std::set<std::string> Names;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec)) {
    if (It->is_regular_file()) Names.insert(fs::relative(It->path(), Root).string());
  }
  return Names;
}

// The parameter is the name of an example without its ".buj". SetUp prepares sources and a
// redirected copy of that task, a test may adjust the copy through Edit, and RunTask then starts
// the program on it.
class Examples : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    Source = Dir / "licences";
    // Text that compresses, and a block that does not, so a split set gets
    // several parts.
    fs::create_directories(Source + "/more");
    // Later checks count on exactly these three files, by name and by number ("Files: 3", "3 files
    // verified"), so a file added here means changes there.
    WriteFileBytes(Source + "/GPL-3", std::string(20000, 'g') + "\n");
    WriteFileBytes(Source + "/more/notes.txt", "Kept as it is.\n");
    WriteFileBytes(Source + "/random.bin", zvtest::Run("head -c 150000 /dev/urandom").out);
    Dest = Dir / "dest";
    Task = Dir / (std::string(GetParam()) + ".buj");
    fs::copy_file(kExamples + "/" + GetParam() + ".buj", Task);
    // Just these three values are replaced for every example; the other settings stay as the
    // example has them, since they are what is tested.
    Edit([&](TMemIniFile& Ini) {
      Ini.WriteString("Global", "Destination", Dest);
      Ini.WriteString("Global", "LogName", Dir / "task.log");
      Ini.WriteString("Dir000", "Source", Source);
    });
  }

  // Changes the copy of the example in place (its comments stay).
  void Edit(const std::function<void(TMemIniFile&)>& Change) {
    TMemIniFile Ini(Task);
    Change(Ini);
    ASSERT_TRUE(Ini.UpdateFile());
  }

  // The program without a display, in a home of its own.
  zvtest::CommandResult RunTask() {
    const std::string Home = Dir / "home";
    fs::create_directories(Home);
    return zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID HOME=" + ShellQuote(Home) +
                       " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
                       " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
                       " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") + " " ZV_BIN_DIR "/zembra -ini:" +
                       ShellQuote(Dir / "zembra.ini") + " -force " + ShellQuote(Task) + " 2>&1");
  }

  std::string Log() const { return ReadFileBytes(Dir / "task.log"); }

  // The only file below Dest whose name ends in Suffix.
  std::string OnlyFile(const std::string& Suffix) {
    std::vector<std::string> Found;
    for (const std::string& Name : FilesBelow(Dest)) {
      // The length is compared first, as the subtraction would wrap around for a name shorter than
      // Suffix.
      if (Name.size() >= Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
        Found.push_back(Dest + "/" + Name);
    }
    EXPECT_EQ(Found.size(), 1u) << Suffix;
    // The failed expectation does not stop the caller, so it gets an empty string when nothing
    // matched, or the first name in sorted order when several did.
    return Found.empty() ? std::string() : Found[0];
  }

  // diff reports changed content and files found on one side only, but no differences in times or
  // permission bits.
  void ExpectSameTree(const std::string& Copy) {
    const zvtest::CommandResult Diff = zvtest::Run("diff -r " + ShellQuote(Source) + " " + ShellQuote(Copy));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out << Log();
  }

  zvtest::TempDir Dir;
  std::string Source, Dest, Task;
};

TEST_P(Examples, RunsAndKeepsItsComments) {
  const std::string Name = GetParam();
  // Declared outside the branches so that the servers live through the run and can still be asked
  // afterwards what they received.
  std::unique_ptr<zvtest::FtpTestServer> Ftp;
  std::unique_ptr<zvtest::SmtpTestServer> Smtp;
  if (Name == "ftps") {
    Ftp = std::make_unique<zvtest::FtpTestServer>(zvtest::FtpTls::Explicit, true);
    ASSERT_TRUE(Ftp->Ok()) << Ftp->Error();
    const zvtest::CommandResult Md5 =
        zvtest::Run("openssl x509 -noout -fingerprint -md5 -in " + ShellQuote(Ftp->CertFile()) + " | cut -d= -f2");
    // The command leaves the part after the equals sign, and this drops the line break, so the
    // task file gets the bare fingerprint of the server's own certificate.
    std::string Fingerprint = Md5.out.substr(0, Md5.out.find('\n'));
    Edit([&](TMemIniFile& Ini) {
      Ini.WriteString("Ftp", "Host", "127.0.0.1");
      Ini.WriteInteger("Ftp", "Port", Ftp->Port());
      Ini.WriteString("Ftp", "Username", Ftp->User());
      Ini.WriteString("Ftp", "Password", Stored(Ftp->Password()));
      Ini.WriteInteger("Ftp", "PeerVerify", 2);  // a self-signed certificate
      Ini.WriteString("Ftp", "PeerFingerprint", Fingerprint);
    });
  } else if (Name == "report-mail") {
    zvtest::SmtpServerOptions Options;
    Options.Tls = zvtest::SmtpTls::Plain;
    Smtp = std::make_unique<zvtest::SmtpTestServer>(Options);
    ASSERT_TRUE(Smtp->Ok()) << Smtp->Error();
    Edit([&](TMemIniFile& Ini) {
      Ini.WriteString("Mail", "SMTP", "127.0.0.1");
      Ini.WriteInteger("Mail", "Port", Smtp->Port());
    });
  } else if (Name == "aes-zip") {
    Edit([&](TMemIniFile& Ini) { Ini.WriteString("Global", "Password", Stored(kZipPassword)); });
  } else if (Name == "sync") {
    // The source has no such folder. If the run left it in place, diff would report it as present
    // on one side only.
    fs::create_directories(Dest + "/licences/gone");
    WriteFileBytes(Dest + "/licences/gone/old.txt", "no longer in the source\n");
  }

  const zvtest::CommandResult Result = RunTask();
  // The checks below read what the run wrote, so a failed run ends the test here, with the
  // program's output and log in the message.
  ASSERT_EQ(Result.exitCode, 0) << Result.out << Log();

  if (Name == "documents" || Name == "sync") {
    ExpectSameTree(Dest + "/licences");  // the sync example's stale files are gone too
  } else if (Name == "gzip") {
    EXPECT_EQ(FilesBelow(Dest + "/licences"),
              (std::set<std::string>{"GPL-3.gz", "more/notes.txt.gz", "random.bin.gz"}));
    // gunzip replaces the files where they lie and drops the ".gz" from their names. Working on a
    // copy leaves the backup as it was and gives a tree that diff can hold against the source.
    const std::string Check = Dir / "unpacked";
    fs::copy(Dest + "/licences", Check, fs::copy_options::recursive);
    const zvtest::CommandResult Gunzip = zvtest::Run("gunzip -r " + ShellQuote(Check));
    ASSERT_EQ(Gunzip.exitCode, 0) << Gunzip.out;
    const zvtest::CommandResult Diff = zvtest::Run("diff -r " + ShellQuote(Source) + " " + ShellQuote(Check));
    EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  } else if (Name == "zip-per-run" || Name == "split-zip" || Name == "aes-zip") {
    // This holds for the split set too: its other parts end in ".z01" and the like, so a single
    // file ends in ".zip".
    const std::string Zip = OnlyFile(".zip");
    ASSERT_FALSE(Zip.empty()) << Log();
    if (Name == "zip-per-run") {
      // A search backwards from position 0 can match only at the start, so the name has to begin
      // with "Licences-2".
      EXPECT_NE(fs::path(Zip).filename().string().rfind("Licences-2", 0), std::string::npos) << Zip;
    }
    if (Name == "split-zip") { EXPECT_FALSE(OnlyFile(".z01").empty()); }
    // Some password is passed in every case, so that 7z does not stop to ask for one when an
    // archive is unexpectedly encrypted.
    const std::string Password = Name == "aes-zip" ? std::string(" -p") + kZipPassword : " -p-";
    const zvtest::CommandResult Test = zvtest::Run("7z t" + Password + " " + ShellQuote(Zip));
    EXPECT_EQ(Test.exitCode, 0) << Test.out;
    EXPECT_NE(Test.out.find("Files: 3"), std::string::npos) << Test.out;
    if (Name == "aes-zip") {
      // The entry list of an encrypted zip can be read without its password. It shows the method
      // in use, which the test of the archive above does not prove.
      const zvtest::CommandResult List = zvtest::Run("7z l -slt -p- " + ShellQuote(Zip));
      EXPECT_NE(List.out.find("AES-256"), std::string::npos) << List.out;
    }
  } else if (Name == "ftps") {
    // Compared inside EXPECT_TRUE, so a mismatch does not print 150000 random bytes twice.
    EXPECT_TRUE(ReadFileBytes(Ftp->Home() + "/backup/licences/licences/random.bin") ==
                ReadFileBytes(Source + "/random.bin"))
        << Log() << Ftp->Log();
    EXPECT_EQ(FilesBelow(Ftp->Home() + "/backup/licences/licences"),
              (std::set<std::string>{"GPL-3", "more/notes.txt", "random.bin"}));
  } else if (Name == "report-mail") {
    ExpectSameTree(Dest + "/licences");
    // Messages are numbered from 1, and the lines below read number 1, so the test must stop when
    // none or several arrived.
    ASSERT_EQ(Smtp->MessageCount(), 1) << Log() << Smtp->Log();
    EXPECT_NE(Smtp->Envelope(1).find("to <root@localhost>"), std::string::npos) << Smtp->Envelope(1);
    const std::string Mail = ReadFileBytes(Smtp->MessageFile(1));
    EXPECT_NE(Mail.find("Subject: Backup report"), std::string::npos) << Mail;
    EXPECT_NE(Mail.find("Content-Disposition: attachment"), std::string::npos) << Mail;  // the log
  }

  // The run rewrote the task file as UTF-16LE and kept its notes.
  const std::string After = ReadFileBytes(Task);
  // The file must start with the UTF-16LE byte order mark. The note is then searched for as UTF-16
  // bytes, since a plain ASCII search would fail on the zero bytes between the letters.
  EXPECT_EQ(After.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(After.find(Utf16("; Example task: ")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AllExamples, Examples,
                         ::testing::Values("documents", "gzip", "zip-per-run", "split-zip", "aes-zip", "ftps",
                                           "sync", "report-mail"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                           std::string Name = Info.param;
                           // Names of parameterised tests may not hold a hyphen, so "split-zip"
                           // runs as "split_zip".
                           for (char& C : Name)
                             if (C == '-') C = '_';
                           return Name;
                         });

// The restore, verify and cleanup examples, run one after the other on the
// backup the documents example made, with their folders pointed at the
// test's own.
class ToolExamples : public Examples {
protected:
  // A copy of the example File whose keys in Section Change sets.
  std::string ToolTask(const std::string& File, const std::string& Section,
                       const std::vector<std::pair<std::string, std::string>>& Change) {
    // The copy keeps the name of the example and must not exist yet, as copy_file throws in that
    // case; each File can therefore be used once in a test.
    const std::string Copy = Dir / File;
    fs::copy_file(kExamples + "/" + File, Copy);
    TMemIniFile Ini(Copy);
    for (const auto& [Key, Value] : Change) Ini.WriteString(Section, Key, Value);
    EXPECT_TRUE(Ini.UpdateFile());
    return Copy;
  }
  // Runs in the same home as RunTask, which also creates it, so a backup has to come first.
  zvtest::CommandResult RunTool(const std::string& Switch, const std::string& File) {
    const std::string Home = Dir / "home";
    return zvtest::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID HOME=" + ShellQuote(Home) +
                       " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
                       " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") +
                       " XDG_DATA_HOME=" + ShellQuote(Home + "/.local/share") + " " ZV_BIN_DIR "/zembra -ini:" +
                       ShellQuote(Dir / "zembra.ini") + " " + Switch + " -force " + ShellQuote(File) + " 2>&1");
  }
};

// Names, permission bits and modification times of the files below Root.
std::string FileFacts(const std::string& Root) {
  // A line reads like "more/notes.txt 600 1700000000", with the time in whole seconds. The sort is
  // needed because find lists files in no fixed order.
  return zvtest::Run("cd " + ShellQuote(Root) + " && find . -type f -printf '%P %m %Ts\\n' | sort").out;
}

TEST_P(ToolExamples, RestoreVerifyAndCleanUpTheDocumentsBackup) {
  // The restore example promises times and permission bits: give them
  // values a new file would not get.
  ASSERT_EQ(zvtest::Run("chmod 600 " + ShellQuote(Source + "/more/notes.txt") + " && touch -d '3 days ago' " +
                        ShellQuote(Source + "/random.bin")).exitCode, 0);
  // The three tools below work on this backup, and the cleanup comes last because it takes a file
  // away from it.
  ASSERT_EQ(RunTask().exitCode, 0) << Log();
  const std::string Backup = Dest + "/licences";

  const std::string Restore = ToolTask("restore.rsj", "Restore",
                                       {{"Source", Backup}, {"DestDir", Dir / "restored"}, {"LogName", Dir / "restore.log"}});
  auto R = RunTool("-restore", Restore);
  EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "restore.log");
  const zvtest::CommandResult Diff = zvtest::Run("diff -r " + ShellQuote(Source) + " " + ShellQuote(Dir / "restored"));
  EXPECT_EQ(Diff.exitCode, 0) << Diff.out;
  // diff looked at the content alone; this compares the permission bits and times set at the
  // start.
  EXPECT_EQ(FileFacts(Dir / "restored"), FileFacts(Source));

  const std::string Verify = ToolTask("verify.vfj", "Verify",
                                      {{"Source", Backup}, {"DestDir", Source}, {"LogName", Dir / "verify.log"}});
  R = RunTool("-verify", Verify);
  EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "verify.log");
  // The count catches a verify that ends with 0 without having looked at the files.
  EXPECT_NE(ReadFileBytes(Dir / "verify.log").find("3 files verified"), std::string::npos)
      << ReadFileBytes(Dir / "verify.log");

  // One copy is 40 days old: only it goes, into the trash of the test's home.
  ASSERT_EQ(zvtest::Run("touch -d '40 days ago' " + ShellQuote(Backup + "/GPL-3")).exitCode, 0);
  // The age limit is the example's own. It has to take the copy that is 40 days old and leave
  // random.bin, whose source was dated 3 days back.
  const std::string Cleanup = ToolTask("cleanup.cuj", "Cleanup", {{"Directory", Dest}, {"LogName", Dir / "cleanup.log"}});
  R = RunTool("-clean", Cleanup);
  EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "cleanup.log");
  EXPECT_EQ(FilesBelow(Backup), (std::set<std::string>{"more/notes.txt", "random.bin"})) << ReadFileBytes(Dir / "cleanup.log");
  // This is the trash below the XDG_DATA_HOME that RunTool sets, so the file was moved there
  // rather than deleted for good.
  EXPECT_TRUE(fs::exists(Dir / "home/.local/share/Trash/files/GPL-3")) << ReadFileBytes(Dir / "cleanup.log");
}

INSTANTIATE_TEST_SUITE_P(Documents, ToolExamples, ::testing::Values("documents"));

// The verify example of zembra-task(5) checks what its backup example
// wrote: both run as they stand, only their folders moved into the test's.
TEST(ManualExamples, TheVerifyExamplePassesAgainstTheBackupExample) {
  zvtest::TempDir Dir;
  const std::string Man = ReadFileBytes(ZV_SOURCE_DIR "/man/zembra-task.5");
  // Returns the text between the first ".nf" and ".fi" lines after the heading After; the 4 skips
  // ".nf" and its line break. A heading that is not found gives an empty string, which the
  // assertions below catch.
  const auto Block = [&](const std::string& After) {
    const size_t Start = Man.find(After);
    if (Start == std::string::npos) return std::string();
    const size_t Begin = Man.find(".nf\n", Start) + 4;
    return Man.substr(Begin, Man.find(".fi\n", Begin) - Begin);
  };
  const auto Moved = [&](std::string Text) {
    for (const auto& [From, To] : {std::pair<std::string, std::string>{"/home/anna", Dir / "anna"},
                                   {"/media/backup", Dir / "backup"}}) {
      // The search goes on behind the inserted text. Otherwise a test folder whose own path
      // contains From would be replaced again without end.
      for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    }
    return Text;
  };
  // The line break belongs to the heading searched for, so that a longer heading with the same
  // beginning does not match.
  const std::string Backup = Block(".SH EXAMPLE\n");
  const std::string Examples = Block(".SS Examples\n");
  const size_t VerifyAt = Examples.find("[Verify]");
  ASSERT_FALSE(Backup.empty());
  ASSERT_NE(VerifyAt, std::string::npos);
  // Cuts out the paragraph around "[Verify]", from the blank line before it to the one after. With
  // the breaks at 100 and 180 it starts at 102 and is 78 characters long. When no blank line
  // follows, substr stops at the end of the block.
  const size_t Paragraph = Examples.rfind("\n\n", VerifyAt);
  std::string Verify =
      Examples.substr(Paragraph + 2, Examples.find("\n\n", VerifyAt) - Paragraph - 2) + "\n";
  // Appended at the end, so it falls into the last section of the paragraph. The log is needed for
  // the count checked below.
  Verify += "LogName=" + (Dir / "verify.log") + "\n";

  fs::create_directories(Dir / "anna/Documents/letters");
  // Two files in the folder the moved examples refer to; the verify must report exactly this
  // number.
  WriteFileBytes(Dir / "anna/Documents/todo.txt", "milk\n");
  WriteFileBytes(Dir / "anna/Documents/letters/bank.txt", "Dear bank,\n");
  WriteFileBytes(Dir / "nightly.buj", Moved(Backup));
  WriteFileBytes(Dir / "verify.vfj", Moved(Verify));
  const std::string Home = Dir / "home";
  const std::string Program = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_ID HOME=" +
                              ShellQuote(Home) + " XDG_CONFIG_HOME=" + ShellQuote(Home + "/.config") +
                              " XDG_STATE_HOME=" + ShellQuote(Home + "/.state") + " " ZV_BIN_DIR
                              "/zembra -ini:" + ShellQuote(Dir / "zembra.ini") + " -force ";
  fs::create_directories(Home);
  zvtest::CommandResult R = zvtest::Run(Program + ShellQuote(Dir / "nightly.buj") + " 2>&1");
  ASSERT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "anna/nightly.log");
  R = zvtest::Run(Program + "-verify " + ShellQuote(Dir / "verify.vfj") + " 2>&1");
  EXPECT_EQ(R.exitCode, 0) << R.out << ReadFileBytes(Dir / "verify.log");
  EXPECT_NE(ReadFileBytes(Dir / "verify.log").find("2 files verified"), std::string::npos)
      << ReadFileBytes(Dir / "verify.log");
}

// The words of the manual page's key lines (".B Key", ".BR Key ...").
std::set<std::string> ManualKeys() {
  std::set<std::string> Words;
  std::istringstream In(ReadFileBytes(ZV_SOURCE_DIR "/man/zembra-task.5"));
  const std::regex Word("[A-Za-z0-9]+");
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind(".B ", 0) != 0 && Line.rfind(".BR ", 0) != 0) continue;
    // The whole line is split into words, so the set also holds the macro names "B" and "BR" and
    // other words of such a line. Finding a key in it shows that the word stands on a key line, no
    // more.
    for (auto It = std::sregex_iterator(Line.begin(), Line.end(), Word); It != std::sregex_iterator(); ++It)
      Words.insert(It->str());
  }
  return Words;
}

// The comments are what a newcomer copies from: the keys they name exist,
// the keys the file sets are in zembra-task(5), and no comment runs the
// example where it lies (a shared /tmp folder another user may own).
TEST(ExamplesFolder, CommentsNameRealKeysAndRunOnlyCopies) {
  const std::set<std::string> Manual = ManualKeys();
  // Stops here with one clear message when the page could not be read or is laid out differently,
  // instead of failing for each key below.
  ASSERT_TRUE(Manual.count("DestMode")) << "the manual page's key lines were not found";
  const std::regex Set("^([A-Za-z0-9]+)=");
  // Finds a capitalised word directly followed by an equals sign anywhere in a comment, so
  // "DestMode=4" yields DestMode, while a word in lower case is passed over.
  const std::regex Named("\\b([A-Z][A-Za-z0-9]*)=");
  for (const auto& Entry : fs::directory_iterator(kExamples)) {
    const std::string File = Entry.path().filename().string();
    SCOPED_TRACE(File);
    std::string Text = ReadFileBytes(Entry.path());
    // Without this the three bytes of a UTF-8 byte order mark would hide the first line from both
    // checks, as they look at the start of a line.
    if (Text.rfind("\xEF\xBB\xBF", 0) == 0) Text.erase(0, 3);
    std::set<std::string> Keys;
    std::vector<std::string> Comments;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) {
      // getline splits at the line feed only, so lines of a file with Windows line ends still
      // carry the carriage return.
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      std::smatch M;
      if (Line.rfind(";", 0) == 0) Comments.push_back(Line);
      else if (std::regex_search(Line, M, Set)) Keys.insert(M[1].str());
    }
    for (const std::string& Key : Keys) EXPECT_TRUE(Manual.count(Key)) << Key << " is not in zembra-task(5)";
    for (const std::string& Comment : Comments) {
      for (auto It = std::sregex_iterator(Comment.begin(), Comment.end(), Named); It != std::sregex_iterator();
           ++It) {
        const std::string Key = (*It)[1].str();
        EXPECT_TRUE(Keys.count(Key) || Manual.count(Key)) << Key << " in \"" << Comment << "\"";
      }
      EXPECT_EQ(Comment.find("examples/"), std::string::npos) << Comment;
    }
  }
}

// Nothing in examples/ escapes the runs above.
TEST(ExamplesFolder, EveryTaskFileIsRun) {
  // The names are compared as a whole set, so a file added to the folder fails here until it is
  // listed. Listing it does not run it: a backup example also needs its name in AllExamples above.
  std::set<std::string> Files;
  for (const auto& Entry : fs::directory_iterator(kExamples)) Files.insert(Entry.path().filename().string());
  EXPECT_EQ(Files, (std::set<std::string>{"aes-zip.buj", "documents.buj", "ftps.buj", "gzip.buj", "report-mail.buj",
                                          "split-zip.buj", "sync.buj", "zip-per-run.buj", "restore.rsj",
                                          "verify.vfj", "cleanup.cuj"}));
}

}  // namespace
