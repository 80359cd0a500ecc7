#include "transfer/FtpRecords.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/StringUtils.h"
#include "engine/SetJournal.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "transfer/FtpOwnFiles.h"

using namespace zvtest;

namespace {

namespace fs = std::filesystem;
using TFolder = std::map<std::string, std::string>;

void Connect(TExtFtp& Ftp, const FtpTestServer& Server) {
  Ftp.Host = "127.0.0.1";
  Ftp.Port = Server.Port();
  Ftp.Username = Server.User();
  Ftp.Password = Server.Password();
  Ftp.ConnectTimeout = 10000;
  Ftp.ReadTimeout = 10000;
  Ftp.SetCaseMode(tcLower);
  ASSERT_TRUE(Ftp.DoConnect(1, false)) << Ftp.IndyError();
}

// Every file below Folder (one level of folders) with its bytes.
TFolder Held(const std::string& Folder) {
  TFolder Found;
  for (const auto& Item : fs::recursive_directory_iterator(Folder))
    if (Item.is_regular_file())
      Found[fs::relative(Item.path(), Folder).string()] = ReadFileBytes(Item.path());
  return Found;
}

void Put(const std::string& Folder, const TFolder& Files) {
  fs::remove_all(Folder);
  fs::create_directories(Folder);
  for (const auto& [Name, Bytes] : Files) {
    fs::create_directories(fs::path(Folder + "/" + Name).parent_path());
    WriteFileBytes(Folder + "/" + Name, Bytes);
  }
}

std::string BootId() {
  return Trim(ReadFileBytes("/proc/sys/kernel/random/boot_id"));
}

// The writer line of this very process: a living run.
std::string ThisProcess() {
  const std::string Stat = ReadFileBytes("/proc/self/stat");
  std::istringstream Fields(Stat.substr(Stat.rfind(')') + 1));
  std::string Field;
  for (int Index = 3; Index <= 22; ++Index) Fields >> Field;
  return "W " + BootId() + " " + std::to_string(getpid()) + " " + Field;
}
// A run of this machine that is gone (no process can have this id).
std::string GoneProcess() { return "W " + BootId() + " 999999999 1"; }
// A run of another machine: nothing here tells whether it lives.
const std::string kOtherMachine = "W 00000000-feed-beef-0000-000000000000 1 1";

std::string RecordText(const std::string& Writer, const std::vector<TFtpStep>& Steps) {
  std::string Text = std::string(kFtpRecordHead) + "\n" + Writer + "\n";
  for (const TFtpStep& Step : Steps)
    Text += Step.To.empty() ? SetJournalLine('D', Step.From) : SetJournalLine('M', Step.From, Step.To);
  return Text + kSetJournalEnd + "\n";
}

// A replacement as the backup plans it: the state before, its steps, the
// state after.
struct TReplacement {
  const char* Kind;
  std::string Name;
  TFolder Before;
  std::vector<TFtpStep> Steps;
  TFolder After;
};

std::vector<TReplacement> Replacements() {
  const std::string z01 = FtpUploadTempName("all.z01"), z02 = FtpUploadTempName("all.z02"),
                    zip = FtpUploadTempName("all.zip"), txt = FtpUploadTempName("a.txt"),
                    dots = FtpUploadTempName("a..b.txt");
  return {
      // Two parts in place of three: the third goes last.
      {"a split set",
       "all.zip",
       {{"all.z01", "old 1"}, {"all.z02", "old 2"}, {"all.z03", "old 3"}, {"all.zip", "old end"},
        {z01, "new 1"}, {z02, "new 2"}, {zip, "new end"}, {"other.txt", "the user's"}},
       {{z01, "all.z01"}, {z02, "all.z02"}, {zip, "all.zip"}, {"all.z03", ""}},
       {{"all.z01", "new 1"}, {"all.z02", "new 2"}, {"all.zip", "new end"},
        {"other.txt", "the user's"}}},
      // A full numbered history in a folder of copies: the oldest goes,
      // the others move up, the old version becomes copy 1.
      {"a numbered history",
       "a.txt",
       {{"a.txt", "v4"}, {"ZBAK/a.bak-1.txt", "v3"}, {"ZBAK/a.bak-2.txt", "v2"},
        {"ZBAK/a.bak-3.txt", "v1"}, {txt, "v5"}},
       {{"ZBAK/a.bak-3.txt", ""},
        {"ZBAK/a.bak-2.txt", "ZBAK/a.bak-3.txt"},
        {"ZBAK/a.bak-1.txt", "ZBAK/a.bak-2.txt"},
        {"a.txt", "ZBAK/a.bak-1.txt"},
        {txt, "a.txt"}},
       {{"a.txt", "v5"}, {"ZBAK/a.bak-1.txt", "v4"}, {"ZBAK/a.bak-2.txt", "v3"},
        {"ZBAK/a.bak-3.txt", "v2"}}},
      // Two dots inside a name lead nowhere else.
      {"a history of a name with two dots",
       "a..b.txt",
       {{"a..b.txt", "v2"}, {"a..b.bak-1.txt", "v1"}, {dots, "v3"}},
       {{"a..b.bak-1.txt", ""}, {"a..b.txt", "a..b.bak-1.txt"}, {dots, "a..b.txt"}},
       {{"a..b.txt", "v3"}, {"a..b.bak-1.txt", "v2"}}},
  };
}

// Settles the server's folder "bu" through a connection of its own.
TFtpSettled SettleBu(const FtpTestServer& Server, int WaitMs) {
  TFtpSettled Settled;
  TExtFtp Ftp;
  Connect(Ftp, Server);
  EXPECT_TRUE(Ftp.ChangeToDir("bu")) << Ftp.IndyError();
  TFileList Files;
  EXPECT_TRUE(Ftp.GetFileList(Files));
  SettleFtpFolder(Ftp, Files, WaitMs, Settled);
  Ftp.Disconnect();
  return Settled;
}

// Makes the first Done steps of R on the folder itself, as a run killed
// after them left it.
void MakeSteps(const std::string& Folder, const TReplacement& R, size_t Done) {
  for (size_t I = 0; I < Done; ++I) {
    const TFtpStep& Step = R.Steps[I];
    if (Step.To.empty()) fs::remove(Folder + "/" + Step.From);
    else fs::rename(Folder + "/" + Step.From, Folder + "/" + Step.To);
  }
}

}  // namespace

// A run killed after any of its steps (or before the first) leaves a
// record: the next reader of the folder makes exactly the steps left, so
// the folder ends as the whole replacement would have left it; no
// version lost, none kept twice, no number empty, no record or temporary
// left behind.
TEST(FtpRecords, AKilledReplacementIsFinishedFromWhereItStopped) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Folder = Server.Home() + "/bu";
  for (const TReplacement& R : Replacements()) {
    for (size_t Done = 0; Done <= R.Steps.size(); ++Done) {
      SCOPED_TRACE(std::string(R.Kind) + ", killed after " + std::to_string(Done) + " steps");
      Put(Folder, R.Before);
      MakeSteps(Folder, R, Done);
      WriteFileBytes(Folder + "/" + SetJournalName(R.Name, TempUniqueValue()),
                     RecordText(GoneProcess(), R.Steps));
      const TFtpSettled Settled = SettleBu(Server, 0);
      EXPECT_TRUE(Settled.Errors.empty()) << Settled.Errors.front();
      EXPECT_EQ(Held(Folder), R.After);
    }
  }
}

// A server whose clock is Seconds off this machine's: every time it tells
// (listings, MDTM) is moved by as much.
FtpServerQuirk ClockOff(int Seconds) {
  return {"SKEW = " + std::to_string(Seconds) + R"PY(
import os
from pyftpdlib.filesystems import AbstractedFS
class Skewed(AbstractedFS):
    def moved(self, st):
        fields = list(st)
        fields[8] = int(st.st_mtime) + SKEW
        return os.stat_result(fields)
    def stat(self, path):
        return self.moved(AbstractedFS.stat(self, path))
    def lstat(self, path):
        return self.moved(AbstractedFS.lstat(self, path))
    def getmtime(self, path):
        return AbstractedFS.getmtime(self, path) + SKEW
Handler.abstracted_fs = Skewed
)PY"};
}

// A server that tells no times: its listings have none, MDTM is unknown.
const FtpServerQuirk kNoTimes = {R"PY(
from pyftpdlib.filesystems import AbstractedFS
class Timeless(AbstractedFS):
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        facts = [f for f in facts if f != "modify"]
        return AbstractedFS.format_mlsx(self, basedir, listing, perms, facts, ignore_err)
Handler.abstracted_fs = Timeless
Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k not in ("MDTM", "MFMT")}
)PY"};

// A record of a living run of this machine is waited for and then left,
// with every name it still needs (a reader reads none of them, a sweep
// deletes none); so is a fresh one of another machine, whose run may live.
// One of another machine that has lain there for long, by the server's own
// clock, is finished once the wait is over; where the server tells no
// times, it is never judged old.
TEST(FtpRecords, ALivingRunIsWaitedForAndAnOldOneOfAnotherMachineFinishedAfterTheWait) {
  const TReplacement R = Replacements().front();
  struct TCase {
    const char* Who;
    FtpServerQuirk Server;
    std::string Writer;
    int64_t Age;  // seconds the record has lain there
    bool Finished;
  } const Cases[] = {
      {"a living run here", {}, ThisProcess(), 3600, false},
      {"a fresh record of another machine", {}, kOtherMachine, 5, false},
      {"an old record of another machine", {}, kOtherMachine, 3600, true},
      {"a fresh record on a server 20 minutes behind", ClockOff(-1200), kOtherMachine, 5, false},
      {"an old record on a server 20 minutes behind", ClockOff(-1200), kOtherMachine, 3600, true},
      {"an old record on a server two hours ahead", ClockOff(7200), kOtherMachine, 3600, true},
      {"an old record on a server without times", kNoTimes, kOtherMachine, 3600, false},
      {"a gone run's record on a server without times", kNoTimes, GoneProcess(), 3600, true}};
  constexpr int kWaitMs = 400;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Who);
    FtpTestServer Server(FtpTls::Plain, false, false, 0, C.Server);
    ASSERT_TRUE(Server.Ok()) << Server.Error();
    const std::string Folder = Server.Home() + "/bu";
    Put(Folder, R.Before);
    MakeSteps(Folder, R, 1);
    const std::string Record = SetJournalName(R.Name, TempUniqueValue());
    WriteFileBytes(Folder + "/" + Record, RecordText(C.Writer, R.Steps));
    fs::last_write_time(Folder + "/" + Record,
                        fs::file_time_type::clock::now() - std::chrono::seconds(C.Age));
    const TFolder Midway = Held(Folder);
    TExtFtp Ftp;
    Connect(Ftp, Server);
    ASSERT_TRUE(Ftp.ChangeToDir("bu")) << Ftp.IndyError();
    TFileList Files;
    ASSERT_TRUE(Ftp.GetFileList(Files));
    const auto Start = std::chrono::steady_clock::now();
    TFtpSettled Settled;
    SettleFtpFolder(Ftp, Files, kWaitMs, Settled);
    // A run here that is gone is not waited for.
    if (C.Writer != GoneProcess()) {
      EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(kWaitMs));
    }
    if (C.Finished) {
      EXPECT_TRUE(Settled.Living.empty());
      EXPECT_EQ(Held(Folder), R.After);
      continue;
    }
    EXPECT_EQ(Settled.Living, std::vector<std::string>{Record});
    for (const TFtpStep& Step : R.Steps)
      EXPECT_NE(std::find(Settled.Busy.begin(), Settled.Busy.end(), Step.From), Settled.Busy.end())
          << Step.From;
    EXPECT_EQ(Held(Folder), Midway);
    // The sweep of leftovers takes none of the living run's new parts.
    std::vector<std::string> Stayed;
    Ftp.SetValidDirectoryListing(false);
    EXPECT_EQ(SweepFtpUploadTempNames(Ftp, Stayed), 0);
    EXPECT_EQ(Held(Folder), Midway);
    Ftp.Disconnect();
  }
}

// A record is obeyed only as far as its own file goes: one that names a
// file of another name is left alone, and so is that file.
TEST(FtpRecords, ARecordThatNamesOtherFilesIsIgnored) {
  FtpTestServer Server;
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Folder = Server.Home() + "/bu";
  const std::string Temp = FtpUploadTempName("all.zip");
  const std::vector<std::vector<TFtpStep>> Strays = {
      {{"other.txt", ""}},
      {{"all.z01", "../all.z01"}},
      {{"all.z01", "./all.z01"}},
      {{"all.z01", "other.txt"}},
      {{Temp, "all.zip"}, {"all.z01", "other.txt"}},
  };
  for (const std::vector<TFtpStep>& Steps : Strays) {
    SCOPED_TRACE(Steps.back().From + " " + Steps.back().To);
    Put(Folder, {{"all.z01", "part"}, {"all.zip", "end"}, {"other.txt", "the user's"}, {Temp, "new"}});
    WriteFileBytes(Folder + "/" + SetJournalName("all.zip", TempUniqueValue()),
                   RecordText(GoneProcess(), Steps));
    const TFolder Before = Held(Folder);
    EXPECT_EQ(SettleBu(Server, 0).Errors.size(), 1u);
    EXPECT_EQ(Held(Folder), Before);
    // Nor is what it names swept as a leftover; a temporary it does not
    // name is one.
    TExtFtp Ftp;
    Connect(Ftp, Server);
    ASSERT_TRUE(Ftp.ChangeToDir("bu")) << Ftp.IndyError();
    std::vector<std::string> Stayed;
    SweepFtpUploadTempNames(Ftp, Stayed);
    Ftp.Disconnect();
    TFolder After = Before;
    if (Steps.front().From != Temp) After.erase(Temp);
    EXPECT_EQ(Held(Folder), After);
  }
}

// A server that renames only onto a free name, and that refuses to rename
// onto "a.txt" while the file Refuse exists (as a full or failing server
// would), and onto a record's name while Refuse + ".set" exists.
FtpServerQuirk RenamesOnlyOntoFreeNames(const std::string& Refuse) {
  return {"REFUSE = \"" + Refuse + R"PY("
import os
plain_rnto = Handler.ftp_RNTO
def ftp_RNTO(self, path):
    name = os.path.basename(path)
    if (os.path.exists(path) or (name == "a.txt" and os.path.exists(REFUSE))
            or (name.endswith(".set") and os.path.exists(REFUSE + ".set"))):
        self._rnfr = None
        self.respond("550 Not renamed.")
        return
    return plain_rnto(self, path)
Handler.ftp_RNTO = ftp_RNTO
)PY"};
}

// A single rename needs no record; but where the former file has to go
// first and the rename then fails, the new version is only under its
// hidden name: a record keeps it from the sweep, and the next reader puts
// it in place. Where that record cannot be written, the former file stays.
TEST(FtpRecords, ARenameThatFailsAfterItsTargetWentLeavesARecord) {
  TempDir Flags;
  const std::string Refuse = Flags / "refuse";
  FtpTestServer Server(FtpTls::Plain, false, false, 0, RenamesOnlyOntoFreeNames(Refuse));
  ASSERT_TRUE(Server.Ok()) << Server.Error();
  const std::string Folder = Server.Home() + "/bu";
  const std::string Temp = FtpUploadTempName("a.txt");
  const auto Records = [&]() {
    std::vector<std::string> Found;
    for (const auto& Item : fs::directory_iterator(Folder))
      if (Item.path().extension() == ".set") Found.push_back(Item.path().string());
    return Found;
  };
  for (const bool RecordRefused : {false, true}) {
    SCOPED_TRACE(RecordRefused ? "no record can be written" : "a record is written");
    Put(Folder, {{"a.txt", "v1"}, {Temp, "v2"}});
    WriteFileBytes(Refuse, "");
    if (RecordRefused) WriteFileBytes(Refuse + ".set", "");
    TExtFtp Ftp;
    Connect(Ftp, Server);
    ASSERT_TRUE(Ftp.ChangeToDir("bu")) << Ftp.IndyError();
    std::string Error;
    bool Recorded = true;
    EXPECT_NE(ReplaceOnFtp(Ftp, "a.txt", {{Temp, "a.txt"}}, Error, &Recorded), 0u);
    EXPECT_FALSE(Error.empty());
    EXPECT_EQ(Recorded, !RecordRefused);
    if (!Recorded) RemoveFtpUploadTemp(Ftp, Temp);  // as the run does
    std::vector<std::string> Stayed;
    SweepFtpUploadTempNames(Ftp, Stayed);
    Ftp.Disconnect();
    fs::remove(Refuse);
    fs::remove(Refuse + ".set");
    if (RecordRefused) {
      EXPECT_EQ(Held(Folder), (TFolder{{"a.txt", "v1"}}));
      continue;
    }
    const std::vector<std::string> Left = Records();
    ASSERT_EQ(Left.size(), 1u);
    TFolder Expected = {{Temp, "v2"}};
    Expected[fs::path(Left[0]).filename().string()] = ReadFileBytes(Left[0]);
    EXPECT_EQ(Held(Folder), Expected);
    // The run that wrote it is gone by the next run.
    std::string Text = ReadFileBytes(Left[0]);
    const size_t Line = Text.find('\n') + 1;
    Text.replace(Line, Text.find('\n', Line) - Line, GoneProcess());
    WriteFileBytes(Left[0], Text);
    EXPECT_EQ(SettleBu(Server, 0).Errors.size(), 0u);
    EXPECT_EQ(Held(Folder), (TFolder{{"a.txt", "v2"}}));
  }
}
