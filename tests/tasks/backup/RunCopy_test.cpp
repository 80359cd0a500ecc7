/*
 * Checks how a backup run decides on, writes, books and logs copies of files, from pure rule
 * functions up to complete tasks. Tests on RunCopyTest build a run with MakeRun, set its task
 * fields, hand it files through BackUp, Offer or a walk, and then read counters, status, log text
 * and the destination tree. Tests on RunCopyTaskTest write a task file, execute it with
 * RunBackupTaskFile and judge exit code, result and stored files. Both fixtures change globals of
 * the program (settings, folders, error count, exit code) and put them back in TearDown, so tests
 * in one process must run one after another. Several tests depend on real elapsed time, root
 * rights or external tools, and skip when the rights or tools are missing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/FileTimes.h"
#include "core/XlFileUtils.h"
#include "platform/CopyKeys.h"
#include "support/TestSupport.h"
#include "tasks/backup/TaskCommands.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/copy/CopyRules.h"
#include "tasks/backup/run/copy/CopyWorker.h"
#include "platform/TempFiles.h"
#include "tasks/backup/BackupRunProbe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zvtest::HaveTool;
using zvtest::IsRoot;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::TempDir;
using zvtest::WriteFileBytes;

// Used both for writing encrypted copies and for reading them back in Unpack. It contains spaces,
// so it reaches command lines quoted or in hex.
constexpr const char* kPassword = "correct horse battery";

bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Turns each byte into two lower-case digits, high half first: "co" becomes "636f". The result
// needs no quoting on a command line.
std::string Hex(const std::string& Text) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  // The unsigned type matters: a byte of 0x80 or more held in a signed char would give a negative
  // index into Digits.
  for (unsigned char C : Text) {
    Out += Digits[C >> 4];
    Out += Digits[C & 15];
  }
  return Out;
}

// Text that compresses, of about Size bytes.
std::string TextData(size_t Size) {
  std::string Out;
  // The running number makes the lines differ, so a block that is lost, repeated or swapped shows
  // up in a comparison, while the common words still compress well.
  for (int I = 0; Out.size() < Size; ++I)
    Out += "line " + std::to_string(I) + " of a file that is backed up\n";
  // Whole lines overshoot the wanted size; this cuts the excess, so the text has exactly Size
  // bytes and may end in the middle of a line. A Size of 0 gives an empty string.
  Out.resize(Size);
  return Out;
}

// Bytes that practically do not compress, so a gzip copy of 2 MiB still overflows a 1 MiB volume.
// The seed is fixed: two calls with the same arguments return identical data, and a failure can be
// repeated.
std::string RandomData(size_t Size, unsigned Seed = 7) {
  std::mt19937 Rng(Seed);
  std::string Out(Size, '\0');
  for (char& C : Out) C = static_cast<char>(Rng());
  return Out;
}

// Every entry below Dir, hidden ones included, relative to Dir.
std::vector<std::string> TreeOf(const std::string& Dir) {
  std::vector<std::string> Names;
  // A missing folder and an empty one both give an empty list, so callers that expect nothing need
  // not care whether the folder was made.
  if (!fs::exists(Dir)) return Names;
  for (const auto& Item : fs::recursive_directory_iterator(Dir))
    Names.push_back(fs::relative(Item.path(), Dir).string());
  // Directory iteration has no defined order. Sorting by bytes lets tests compare with literal
  // lists, and puts names that start with a dot before those that start with a letter.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Whether this process writes a file below Dir that has no name yet: a
// copy at work (its output takes its name only once whole).
bool UnnamedOutputBelow(const std::string& Dir) {
  // The error codes keep a descriptor that closes between listing and reading from ending the
  // test. If the listing cannot be opened, the loop has nothing to visit and the answer is false.
  std::error_code Ec;
  for (const auto& Fd : fs::directory_iterator("/proc/self/fd", Ec)) {
    std::error_code LinkEc;
    const std::string Target = fs::read_symlink(Fd.path(), LinkEc);
    // Linux shows an open file without a name as a path such as "/dst/#1234 (deleted)". All three
    // parts are tested, so an ordinary open file below Dir, or a deleted one with a usual name,
    // does not count.
    if (!LinkEc && Target.rfind(Dir + "/", 0) == 0 && Target.find("/#") != std::string::npos &&
        Target.ends_with(" (deleted)"))
      return true;
  }
  return false;
}

// The first file named Name below Dir; empty when there is none.
std::string FindBelow(const std::string& Dir, const std::string& Name) {
  // Lets the tests of whole runs find a copy without knowing which folders the run made under the
  // destination. If several files share the name, which one comes back depends on the iteration
  // order.
  if (!fs::exists(Dir)) return {};
  for (const auto& Item : fs::recursive_directory_iterator(Dir))
    if (Item.path().filename() == Name) return Item.path().string();
  return {};
}

void SetMtime(const std::string& Path, time_t Seconds) {
  // Access and modification time both get whole seconds with no fraction, so time differences in
  // the tests are exact. A failed assertion leaves this helper only; the calling test goes on.
  struct timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
}

time_t MtimeOf(const std::string& Path) {
  struct stat St {};
  // A failure gives -1 and not 0, because 0 is a real date here: the test of cancelled copies
  // expects it on a retained part.
  if (stat(Path.c_str(), &St) != 0) return -1;
  return St.st_mtime;
}

// What a stored form holds, read back with tools that are not ours.
std::string Unpack(const std::string& Path, const std::string& Ext, const std::string& Scratch) {
  const std::string Data = ZV_TEST_DATA_DIR;
  // The script lies beside the test data folder: "/x/tests/data" leads to
  // "/x/tests/engine/aes_reference.py". The cut is at the last slash, so the data path must not
  // end in one.
  const std::string Reference = Data.substr(0, Data.rfind('/')) + "/engine/aes_reference.py";
  zvtest::CommandResult Out;
  if (Ext == ".gz") return zvtest::Run("gzip -dc " + ShellQuote(Path)).out;
  if (Ext == ".zip") return zvtest::Run("unzip -p " + ShellQuote(Path)).out;
  // The plus sign is a mark between the test table and this helper. The stored file itself ends in
  // ".zip", and the mark selects the tool that is given the password.
  if (Ext == ".zip+") {
    // The entry goes to standard output, and what the tool writes to its error stream is dropped,
    // so it cannot mix with the bytes that are compared.
    return zvtest::Run("7z e -so -p" + ShellQuote(kPassword) + " " + ShellQuote(Path) +
                       " 2>/dev/null")
        .out;
  }
  // Any extension not handled above is read as an encrypted file without compression; ".enc" is
  // the one the tests pass. The script writes its result to Scratch, which is then read back.
  const std::string Mode = Ext == ".gze" ? "gze" : "encfile";
  Out = zvtest::Run("/usr/bin/python3 " + ShellQuote(Reference) + " " + Mode + " " +
                    Hex(kPassword) + " " + ShellQuote(Path) + " " + ShellQuote(Scratch));
  EXPECT_EQ(Out.exitCode, 0) << Out.out;
  return ReadFileBytes(Scratch);
}

// ---- Hosts ----

class TRecordingProgress : public IProgressSink {
public:
  int ShowStatus(TResultStatus, const std::string&, const std::string&, const std::string&,
                 std::uint32_t, int) override {
    return kProgressNone;
  }
  int Terminate() override { return kProgressNone; }
  void SetSpeed(const std::string& Text) override {
    // The speed test takes the same mutex before it looks at Speeds, because speeds may be
    // reported from another thread than the one that checks them.
    std::lock_guard<std::mutex> Lock(Mutex);
    Speeds.push_back(Text);
  }
  void WriteStatus(int Index, const std::string& Text) override {
    // Texts for other positions are dropped, and a later text for position 1 replaces the earlier
    // one.
    if (Index == 1) Status1 = Text;
  }
  void SetTotalAmount(const std::string& Text) override { Amounts.push_back(Text); }
  // Set once and not cleared again here, so it tells whether counting was ever reported to this
  // sink, not whether it is still going on.
  void SetTotalCounting() override { Counting = true; }
  void SetTotalProgress(int Percent) override { Totals.push_back(Percent); }
  // Shares of a file in progress, added to the last total.
  void SetTempTotalProgress(int Percent) override { FileShares.push_back(Percent); }
  // Shares the list with SetTempTotalProgress, so a test that expects FileShares to be empty
  // covers both ways of reporting a share.
  void UpdateTotalProgress(int Percent) override { FileShares.push_back(Percent); }
  std::mutex Mutex;
  std::vector<std::string> Speeds;
  std::vector<std::string> Amounts;
  // The lists grow over every run that uses the same host. A test that makes several runs clears
  // the ones it compares before each walk.
  std::vector<int> Totals;
  std::vector<int> FileShares;
  bool Counting = false;
  std::string Status1;
};

// Records the questions; answers as Answer says (as a headless run does
// when it has none).
class TScriptedBox : public IMessageBoxHandler {
public:
  TModalResult Execute(TPoint&, const std::string& AHint, int, TMsgDialogType DlgType, TMsgDlgBtn,
                       TDefaultMonitor) override {
    Asked.push_back(AHint);
    // The question is recorded before the answer is worked out, so Asked counts questions even
    // when no Answer is set. Without one, the box returns the cancel result for the type of
    // dialog.
    return Answer ? Answer(AHint) : MsgDialogCancelResult(DlgType);
  }
  // The tests store lambdas that capture their local variables by reference, so they set this back
  // to null before those variables go out of scope.
  std::function<TModalResult(const std::string&)> Answer;
  std::vector<std::string> Asked;
};

// Gives a run the doubles it calls back into. The sink, the requests and the box are public, so a
// test can cancel, pause or answer and then see what the run reported; the rest needs no access. A
// run is given the host by reference, so the host has to outlive it.
class TTestHost : public IRunHost {
public:
  IProgressSink& Progress() override { return Sink; }
  TRunRequests& Requests() override { return Req; }
  IPromptHandler& Prompter() override { return prompter_; }
  IMessageBoxHandler& MessageBox() override { return Box; }
  IRunClock& Clock() override { return clock_; }
  ISystemHooks& System() override { return hooks_; }

  TRecordingProgress Sink;
  TRunRequests Req;
  TScriptedBox Box;

private:
  // The callback discards the text it is given, so nothing of it reaches the test's output.
  THeadlessPrompter prompter_{[](const std::string&) {}};
  TSystemClock clock_;
  ISystemHooks hooks_;
};

// ---- Rules --------------------------------------------------------------------

TEST(RunCopyRules, ComparisonWithAnExistingCopy) {
  constexpr FILETIME T0 = kUnixEpochAsFileTime + 1700000000ULL * kFileTimeTicksPerSecond;
  // Times are counted in steps of 100 ns, 10,000,000 to the second, so Secs(3) is T0 plus
  // 30,000,000. T0 is far larger than the offsets used, so negative seconds still give valid
  // times.
  auto Secs = [](int64_t S) { return static_cast<FILETIME>(T0 + S * 10000000LL); };
  // The rows show the modes: 0 copies a newer source, 1 an older one as well, 2 also reacts to a
  // different size at the same time, and 3 looks at sizes alone. Reason is checked even when
  // nothing is copied, since it names the rule that decided.
  struct TCase {
    const char* Name;
    int Mode;
    bool IgnoreDst;
    int64_t SourceMinusDest;  // seconds
    int64_t SourceSize, DestSize;
    bool DestKnown;
    bool Copy;
    TCopyReason Reason;
  } const Cases[] = {
      {"newer by 3 s", 0, false, 3, 10, 10, true, true, crTimestamp},
      {"newer within the tolerance", 0, false, 2, 10, 10, true, false, crTimestamp},
      {"older, mode 0", 0, false, -100, 10, 10, true, false, crTimestamp},
      {"older, mode 1", 1, false, -100, 10, 10, true, true, crTimestamp},
      {"an hour newer, one-hour rule", 0, true, 3600, 10, 10, true, false, crTimestamp},
      {"an hour newer, no one-hour rule", 0, false, 3600, 10, 10, true, true, crTimestamp},
      {"an hour older, one-hour rule, mode 1", 1, true, -3601, 10, 10, true, false, crTimestamp},
      {"an hour and 3 s newer, one-hour rule", 0, true, 3603, 10, 10, true, true, crTimestamp},
      {"same time, other size, mode 1", 1, false, 0, 10, 11, true, false, crTimestamp},
      {"same time, other size, mode 2", 2, false, 0, 10, 11, true, true, crSize},
      {"other time, mode 2", 2, false, 50, 10, 10, true, true, crTimestamp},
      {"same size, mode 3, other time", 3, false, 500, 10, 10, true, false, crSize},
      {"empty source, mode 3", 3, false, 0, 0, 10, true, false, crSize},
      {"header unreadable, mode 3", 3, false, 0, 10, 0, false, true, crSize},
      {"copy left empty, mode 3", 3, false, 0, 10, 0, true, true, crSize},
      {"both empty, mode 3", 3, false, 0, 0, 0, true, false, crSize},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCompareInput In;
    In.CompareMode = Case.Mode;
    In.DeltaTime = 2;
    // With the one-hour rule, a difference of about 3600 s counts as none, and the tolerance of 2
    // s applies around that hour. So 3601 s is within it (1 s off), while 3603 s is 3 s off and
    // leads to a copy.
    In.IgnoreDst = Case.IgnoreDst;
    In.SourceTime = Secs(Case.SourceMinusDest);
    In.DestTime = Secs(0);
    In.SourceSize = Case.SourceSize;
    In.DestSize = Case.DestSize;
    // An unknown size must lead to a copy in mode 3, as nothing shows that the copy is good. An
    // empty source is the opposite case: it does not replace a copy that has content.
    In.DestSizeKnown = Case.DestKnown;
    TCompareResult Result = CompareWithCopy(In);
    EXPECT_EQ(Result.Copy, Case.Copy);
    EXPECT_EQ(Result.Reason, Case.Reason);
  }
}

// What the time rule alone let pass: a difference just over the tolerance
// (cut to whole seconds it was not), a copy of another size within it, and
// a copy dated after the run began (by a wrong clock), which is newer than
// every later version of its file.
TEST(RunCopyRules, ExactTimesSizesAndCopiesFromTheFuture) {
  constexpr FILETIME T0 = kUnixEpochAsFileTime + 1700000000ULL * kFileTimeTicksPerSecond;
  // One millisecond is 10,000 steps of 100 ns. A difference of 2600 ms is 26,000,000 steps against
  // a tolerance of 20,000,000, so it leads to a copy, while exactly 2000 ms does not.
  auto Ms = [](int64_t M) { return static_cast<FILETIME>(T0 + M * 10000LL); };
  // In the rows about the future, the run starts at 100 s. A copy dated 500 s lies after that, so
  // any other source time leads to a copy, even an older one in mode 0; a copy dated 50 s falls
  // under the usual rule and stays.
  struct TCase {
    const char* Name;
    int Mode;
    int64_t SourceMs, DestMs, RunStartMs;  // RunStartMs 0: not known
    int64_t SourceSize, DestSize;
    bool Listed;
    bool Copy;
    TCopyReason Reason;
  } const Cases[] = {
      {"2.6 s newer, tolerance 2", 0, 2600, 0, 0, 10, 10, true, true, crTimestamp},
      {"2.6 s older, mode 1", 1, 0, 2600, 0, 10, 10, true, true, crTimestamp},
      {"exactly 2 s newer", 0, 2000, 0, 0, 10, 10, true, false, crTimestamp},
      {"1 s newer, other size", 0, 1000, 0, 0, 27, 6, true, true, crSize},
      {"same time, other size, mode 1", 1, 0, 0, 0, 27, 6, true, true, crSize},
      {"other size of a packed copy, not read", 0, 1000, 0, 0, 27, 6, false, false, crTimestamp},
      {"empty source, other size", 0, 0, 0, 0, 0, 6, true, false, crTimestamp},
      {"copy from the future, file rewritten", 0, 0, 500000, 100000, 10, 10, true, true,
       crTimestamp},
      {"copy from the future, file unchanged", 0, 500000, 500000, 100000, 10, 10, true, false,
       crTimestamp},
      {"copy newer, not from the future", 0, 0, 50000, 100000, 10, 10, true, false, crTimestamp},
      {"copy from the future, size only", 3, 0, 500000, 100000, 10, 10, true, false, crSize},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCompareInput In;
    In.CompareMode = Case.Mode;
    In.DeltaTime = 2;
    In.SourceTime = Ms(Case.SourceMs);
    In.DestTime = Ms(Case.DestMs);
    // Zero has to be passed on as a plain zero, which means that the start is unknown. Ms(0) would
    // be T0, a real moment, and would switch on the rule for copies from the future.
    In.RunStart = Case.RunStartMs ? Ms(Case.RunStartMs) : 0;
    In.SourceSize = Case.SourceSize;
    In.DestSize = Case.DestSize;
    // Tells whether the size in the folder listing can be compared with the source. The size of a
    // packed copy cannot: the same pair of sizes, 27 and 6, leads to a copy when listed and to
    // none when not.
    In.CopySizeListed = Case.Listed;
    TCompareResult Result = CompareWithCopy(In);
    EXPECT_EQ(Result.Copy, Case.Copy);
    EXPECT_EQ(Result.Reason, Case.Reason);
  }
}

TEST(RunCopyRules, OneHourDifferencesByTheTasksSetting) {
  // Setting 0 does not ignore the hour, and 1 and 3 ignore it in the rows shown. Setting 2 depends
  // on the volumes: it ignores the hour when just one side is FAT, not when both or neither are.
  struct TCase {
    int DstIgnore;
    bool SourceFat, TargetFat, SameKind, Ignored;
  } const Cases[] = {
      {0, true, false, false, false}, {1, false, false, true, true},
      {2, false, true, false, true},  {2, true, true, true, false},
      {2, false, false, false, false}, {3, false, false, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.DstIgnore);
    EXPECT_EQ(IgnoresDstDifference(Case.DstIgnore, Case.SourceFat, Case.TargetFat, Case.SameKind),
              Case.Ignored);
  }
}

TEST(RunCopyRules, NamesOfTheStoredForms) {
  struct TCase {
    bool Compress, AsZip, Encrypt;
    const char* EName;
    const char* Dup;
  } const Cases[] = {
      {false, false, false, "/d/file.txt", "/d/file-dup.txt"},
      {true, false, false, "/d/file.txt.gz", "/d/file-dup.txt.gz"},
      {true, false, true, "/d/file.txt.gze", "/d/file-dup.txt.gze"},
      {false, false, true, "/d/file.txt.enc", "/d/file-dup.txt.enc"},
      {true, true, false, "/d/file.txt.zip", "/d/file-dup.txt.zip"},
      {false, true, true, "/d/file.txt.zip", "/d/file-dup.txt.zip"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.EName);
    // Zip takes precedence over the other forms: with AsZip set, an encrypted file ends in ".zip"
    // too, even without Compress.
    const std::string EName = StoredFormName("/d/file.txt", {Case.Compress, Case.AsZip, Case.Encrypt});
    EXPECT_EQ(EName, Case.EName);
    // The mark goes before the file's own extension and the extension of the packed form stays
    // last, so "file.txt.gz" becomes "file-dup.txt.gz" and both types can still be recognised.
    EXPECT_EQ(ReplacementName("/d/file.txt", EName), Case.Dup);
    std::vector<std::string> Others = OtherStoredForms("/d/file.txt", EName);
    // There are five possible names: the plain one and those with .gz, .gze, .enc and .zip. The
    // list must hold the four others and not the current one, as the forms in it are what an
    // update removes from the destination.
    EXPECT_EQ(Others.size(), 4u);
    EXPECT_EQ(std::count(Others.begin(), Others.end(), EName), 0);
  }
  // The leading dot of a hidden file does not start an extension, so the whole of ".profile"
  // counts as the name and the mark goes after it. A name without any extension gets it at the
  // end.
  EXPECT_EQ(ReplacementName("/d/.profile", "/d/.profile.gz"), "/d/.profile-dup.gz");
  EXPECT_EQ(ReplacementName("/d/README", "/d/README"), "/d/README-dup");
}

TEST(RunCopyRules, LogTextsOfACopy) {
  // Ratio is in tenths of a percent: 423 is shown as 42.3% and 5 as 0.5%. It appears only for a
  // packed copy, and a negative ratio means there is none to show.
  struct TCase {
    bool Cleared, Updated;
    int Ratio;
    bool Packed;
    const char* Flags;
  } const Cases[] = {
      {false, false, 1000, false, ""},       {true, false, -1, true, "(A)"},
      {false, true, 1000, false, "(U)"},     {true, true, 1000, false, "(A,U)"},
      {false, false, 423, true, "(42.3%)"},  {true, true, 5, true, "(A,U - 0.5%)"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CopiedFlagsText(Case.Cleared, Case.Updated, Case.Ratio, Case.Packed), Case.Flags);

  TCopyLetters Letters;
  // With no letter set the text is "N" and not empty, so the place in the log line is still
  // filled.
  EXPECT_EQ(CopyOptionLetters(Letters), "N");
  Letters = {true, true, true, true, true, true, true, true};
  EXPECT_EQ(CopyOptionLetters(Letters), "CEVSAPTX");
}

// ---- The per-file step of a run -------------------------------------------------

class RunCopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings are global, so they are saved whole here and restored in TearDown; otherwise a
    // changed option would reach the tests that run later.
    SavedSettings = ZvSettings;
    IniDir = Dir.path();
    ZvSettings.OtherSettings.MaxWaitTime = 0;
    ClearExitCode();
    fs::create_directories(Src);
    fs::create_directories(Dst);
  }
  void TearDown() override {
    // The run ends first, while the folder settings and the host it works with are still in place.
    Run.reset();
    ZvSettings = SavedSettings;
    IniDir.clear();
    ErrorCount = 0;
    ClearExitCode();
  }

  // A run as the preparation and the walk leave it before the first file:
  // verbose log open, destination folder current, no encryption.
  TBackupRunProbe& MakeRun(bool DelTemp = true) {
    // The old run is dropped before anything is set up for the new one, because both use the same
    // host, result object and log file.
    Run.reset();
    // A cancel or pause requested in an earlier case would otherwise still be standing and would
    // act on the new run.
    Host.Req.Reset();
    TRunOptions Options;
    Options.DelTemp = DelTemp;
    Run = std::make_unique<TBackupRunProbe>(Host, Options, Result);
    // Brings every task field back to its reset value, so a test has to set its own fields after
    // MakeRun; anything set before is lost.
    ResetTaskSettings(Run->Task);
    // Small enough that test files of a few hundred thousand bytes pass through several buffers.
    Run->Task.TaskBufferSize = 65536;
    Run->Log.LogDir = Dir.path() + "/";
    Run->Log.DefaultLogFile = LogFile;
    Run->Log.TempDir = Dir.path() + "/";
    EXPECT_EQ(Run->Log.OpenLogFile(3, std::string(), false), 0);
    Run->StartTime = Run->Now();
    Run->Prepared.BaseDir = Dst + "/";
    Run->CurDir = Dst;
    Run->SourceType = fsExt4;
    // With both sides given as ext4, the rules for FAT volumes stay out of play. A test that needs
    // them changes the type after this call.
    Run->Prepared.TargetType = fsExt4;
    Run->TimeOutCount = Run->Task.TimeOutMax;
    return *Run;
  }
  // Has to come after MakeRun, which creates a run without encryption. The password goes into the
  // prepared data as well as into the encryption object, and both must agree.
  void Encrypt() {
    Run->Prepared.ActPwd = kPassword;
    Run->Encryption = std::make_unique<TEncryption>(kPassword, 3, 65536);
  }

  // Describes a file directly in the source folder, the way a walk would offer it. Size and times
  // are read here, so the file must have been written and dated before. A file that cannot be read
  // fails the test but still returns the properties.
  TCopyProps PropsFor(const std::string& Name) {
    TCopyProps Props;
    Props.SName = Src + "/" + Name;
    Props.RName = Props.SName;
    Props.SRoot = Src;
    Props.DDir = Dst;
    Props.DName = Dst + "/" + Name;
    EXPECT_TRUE(LongGetFileInfo(Props.SName, Props.SInfo)) << Name;
    return Props;
  }
  // Walks the source folder as a run's pass over its source does.
  void WalkSourceFolder(bool Interactive) {
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.SPath = Src;
    // Params keeps a pointer to Entry, so both have to live until the walk returns.
    TWalkParams Params;
    Params.SourceRoot = Src;
    Params.DestRoot = Dst;
    Params.Entry = &Entry;
    Params.Interactive = Interactive;
    Run->Walker.BackupDirectory(Params, Run->Counters);
  }
  // Hands one file to the per-file step and completes its copy.
  int BackUp(const std::string& Name) {
    TCopyProps Props = PropsFor(Name);
    int Step = Run->Copier.Offer(Props, Run->Counters, false);
    // Going on after Offer does not yet mean that the file is stored: the copy may still be at
    // work on its own thread. CompletePending waits for it and books it, so counters, log and tree
    // can be checked once BackUp has returned.
    if (Step != kFinishGoOn) return Step;
    return Run->Copier.CompletePending(Run->Counters, false);
  }
  std::string LogText() {
    // Lines may still be held in memory, so they are written out before the file is read.
    Run->Log.FlushLogFile(1);
    return ReadFileBytes(LogFile);
  }

  TZvSettings SavedSettings;
  // Stands before the paths below because they are built from it: members are initialised in the
  // order of their declaration.
  TempDir Dir;
  const std::string Src = Dir / "src";
  const std::string Dst = Dir / "dst";
  const std::string LogFile = Dir / "task.log";
  TTestHost Host;
  TRunResult Result;
  // Declared last so that it is destroyed before the host and the result it was created with.
  std::unique_ptr<TBackupRunProbe> Run;
};

TEST_F(RunCopyTest, StoredFormsHoldTheSourceBytes) {
  if (!HaveTool("gzip") || !HaveTool("unzip") || !HaveTool("7z")) GTEST_SKIP() << "tools missing";
  struct TCase {
    const char* Name;
    bool Compress, AsZip, Encrypt;
    const char* File;
    const char* Stored;  // name at the destination
    const char* Reader;  // how Unpack reads it; empty: the bytes themselves
  } const Cases[] = {
      {"plain", false, false, false, "a.txt", "a.txt", ""},
      {"gzip", true, false, false, "b.txt", "b.txt.gz", ".gz"},
      {"encrypted gzip", true, false, true, "c.txt", "c.txt.gze", ".gze"},
      {"encrypted", false, false, true, "d.txt", "d.txt.enc", ".enc"},
      {"one-entry zip", true, true, false, "e.txt", "e.txt.zip", ".zip"},
      {"stored zip of a type never compressed", true, true, false, "f.jpg", "f.jpg.zip", ".zip"},
      {"encrypted zip", true, true, true, "g.txt", "g.txt.zip", ".zip+"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // At a buffer size of 65,536 this makes four full buffers and a partial one, so the joins
    // between blocks and the short last block are covered.
    const std::string Data = TextData(300000);
    WriteFileBytes(Src + "/" + Case.File, Data);
    SetMtime(Src + "/" + Case.File, 1600000000);
    MakeRun();
    Run->Task.Compress = Case.Compress;
    Run->Task.ZipCompress = Case.AsZip;
    // Makes "f.jpg" a type that is not compressed. As a zip was asked for, it is still wrapped in
    // one, with its data stored as it is.
    Run->Task.NoCompTypes = "jpg,png";
    Run->Task.Verify = true;
    if (Case.Encrypt) Encrypt();

    EXPECT_EQ(BackUp(Case.File), kFinishGoOn);
    EXPECT_EQ(Run->Counters.FilesCopied, 1);
    EXPECT_EQ(Run->Counters.Errors, 0) << LogText();
    const std::string Stored = Dst + "/" + Case.Stored;
    // Compares the whole tree, so a leftover temporary file or a second stored form would fail the
    // test too.
    EXPECT_EQ(TreeOf(Dst), std::vector<std::string>{Case.Stored});
    EXPECT_EQ(MtimeOf(Stored), 1600000000);
    // An empty Reader stands for the plain form, whose stored bytes are compared directly.
    const std::string Read = *Case.Reader ? Unpack(Stored, Case.Reader, Dir / "scratch")
                                          : ReadFileBytes(Stored);
    EXPECT_TRUE(Read == Data) << Read.size() << " bytes read back";
    if (std::string(Case.File) == "f.jpg") {
      auto Listing = zvtest::Run("unzip -v " + ShellQuote(Stored)).out;
      EXPECT_TRUE(Contains(Listing, "Stored")) << Listing;
    }
    // The next case expects its own file to be the only one at the destination.
    fs::remove_all(Dst);
    fs::create_directories(Dst);
  }
}

TEST_F(RunCopyTest, UpToDateFilesAreLeftAloneAndChangedOnesReplaced) {
  WriteFileBytes(Src + "/a.txt", "first version");
  SetMtime(Src + "/a.txt", 1600000000);
  MakeRun();
  Run->Task.Compress = true;
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  ASSERT_EQ(Run->Counters.FilesCopied, 1);

  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.FilesCopied, 1);
  // Both offers count as selected, though only the first one led to a copy.
  EXPECT_EQ(Run->Counters.FilesSelected, 2);
  EXPECT_TRUE(Contains(LogText(), "File at destination is up to date: \"a.txt\""));

  WriteFileBytes(Src + "/a.txt", "second, longer version");
  // The time moves on by 100 s, well past the tolerance, so the file counts as changed by its date
  // and not only by its size.
  SetMtime(Src + "/a.txt", 1600000100);
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.FilesCopied, 2);
  EXPECT_EQ(zvtest::Run("gzip -dc " + ShellQuote(Dst + "/a.txt.gz")).out,
            "second, longer version");
  // The update went through a temporary name that is gone again.
  EXPECT_EQ(TreeOf(Dst), std::vector<std::string>{"a.txt.gz"});
  // The text stops before the percentage, since that depends on how well the data compresses.
  EXPECT_TRUE(Contains(LogText(), "Copied: \"a.txt\" (U - ")) << LogText();
}

TEST_F(RunCopyTest, OtherFormsGoOnlyOnceTheNewFormIsInPlace) {
  WriteFileBytes(Src + "/a.txt", "data");
  MakeRun();
  Run->Task.Compress = true;
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  ASSERT_TRUE(fs::exists(Dst + "/a.txt.gz"));

  // The plain form cannot be written (a folder holds its name): the gzip
  // form stays the copy of the file.
  MakeRun();
  // The subfolder keeps "a.txt" from being an empty folder that could simply be removed to make
  // room.
  fs::create_directories(Dst + "/a.txt/x");
  // An error of one file is counted, but the step still asks the run to go on with the next.
  EXPECT_EQ(BackUp("a.txt"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.Errors, 1);
  EXPECT_TRUE(fs::exists(Dst + "/a.txt.gz"));

  fs::remove_all(Dst + "/a.txt");
  MakeRun();
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  // With the name free again, the plain copy is written, and only now does the gzip form
  // disappear, so at no point was the file without a copy.
  EXPECT_EQ(Run->Counters.Errors, 0);
  EXPECT_EQ(TreeOf(Dst), std::vector<std::string>{"a.txt"});
}

TEST_F(RunCopyTest, SizeComparisonNeverTrustsWhatItCannotRead) {
  struct TCase {
    const char* Name;
    bool Compress;
    std::string Source;
    std::string StoredName;
    std::string Stored;  // the copy already at the destination
    bool Copied;
  } const Cases[] = {
      {"gzip copy with a damaged header", true, "0123456789", "a.gz", "garbage, not gzip", true},
      {"plain copy left empty", false, "0123456789", "a", "", true},
      {"plain copy of the same size", false, "0123456789", "a", "9876543210", false},
      {"empty source over a copy", false, "", "a", "0123456789", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dst);
    fs::create_directories(Dst);
    // No dates are set because the comparison by size alone does not look at them.
    WriteFileBytes(Src + "/a", Case.Source);
    WriteFileBytes(Dst + "/" + Case.StoredName, Case.Stored);
    MakeRun();
    Run->Task.Compress = Case.Compress;
    // Mode 3 compares sizes. In the first row the original size cannot be read from the damaged
    // gzip data, so the file is copied; in the third, ten bytes stand against ten, and the
    // different content is not noticed.
    Run->Task.CompareMode = 3;
    ASSERT_EQ(BackUp("a"), kFinishGoOn);
    EXPECT_EQ(Run->Counters.FilesCopied, Case.Copied ? 1 : 0);
    EXPECT_EQ(Run->Counters.Errors, 0);
  }
}

TEST_F(RunCopyTest, AnOldVersionThatCannotBeReplacedGetsAReplacementFile) {
  WriteFileBytes(Src + "/a.txt", "old");
  SetMtime(Src + "/a.txt", 1600000000);
  MakeRun();
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  // The immutable flag stops even root from replacing or deleting the file. Setting it needs
  // rights and a file system that supports it, hence the skip.
  if (zvtest::Run("chattr +i " + ShellQuote(Dst + "/a.txt")).exitCode != 0)
    GTEST_SKIP() << "no immutable files here";
  // Clears the flag when the test is left in any way, including by a failed assertion. As a local
  // object it goes before the fixture, whose temporary folder could not be deleted otherwise.
  struct TUnlock {
    std::string Path;
    ~TUnlock() { zvtest::Run("chattr -i " + ShellQuote(Path)); }
  } Unlock{Dst + "/a.txt"};

  WriteFileBytes(Src + "/a.txt", "new");
  SetMtime(Src + "/a.txt", 1600000100);
  MakeRun();
  ASSERT_EQ(BackUp("a.txt"), kFinishGoOn);
  EXPECT_EQ(ReadFileBytes(Dst + "/a.txt"), "old");
  EXPECT_EQ(ReadFileBytes(Dst + "/a-dup.txt"), "new");
  // The new version is kept, but under another name than expected, so it still counts as an error
  // of the file.
  EXPECT_EQ(Run->Counters.Errors, 1);
  EXPECT_TRUE(Contains(LogText(), "Copying to replacement file: " + Dst + "/a-dup.txt"));
  EXPECT_EQ(TreeOf(Dst), (std::vector<std::string>{"a-dup.txt", "a.txt"}));
}

TEST_F(RunCopyTest, ACancelledCopyLeavesPartsOnlyWhenAskedTo) {
  struct TCase {
    const char* Name;
    bool Retain;
    bool OlderCopy;
    // The expected order follows the real names, in which the hidden one starts with a dot and so
    // comes first.
    std::vector<std::string> Left;
  } const Cases[] = {
      {"default", false, false, {}},
      {"retain", true, false, {"big.bin"}},
      {"retain over an older copy", true, true, {"hidden temporary", "big.bin"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dst);
    fs::create_directories(Dst);
    const std::string Older = "an older complete copy";
    if (Case.OlderCopy) {
      WriteFileBytes(Dst + "/big.bin", Older);
      SetMtime(Dst + "/big.bin", 1500000000);
    }
    WriteFileBytes(Src + "/big.bin", RandomData(3000000));
    // The option says whether parts are deleted, so it is the opposite of Retain.
    MakeRun(!Case.Retain);
    Run->Task.MaxRate = 1000;  // 3 s for the file
    TCopyProps Props = PropsFor("big.bin");
    ASSERT_EQ(Run->Copier.Offer(Props, Run->Counters, false), kFinishGoOn);
    // The limit is 1,000,000 bytes a second, so after 0.3 s only about a tenth of the file is
    // through and the cancel surely falls in the middle of the copy.
    std::thread Canceller([this] {
      std::this_thread::sleep_for(300ms);
      Host.Req.RequestCancel(false);
    });
    EXPECT_EQ(Run->Copier.CompletePending(Run->Counters, false), kFinishStop);
    Canceller.join();
    EXPECT_EQ(Run->Outcome.Status(), bsCanceled);
    EXPECT_EQ(Run->Counters.FilesCopied, 0);
    // A part kept beside an older copy is under a hidden temporary name.
    std::vector<std::string> Left = TreeOf(Dst);
    // Temporary names contain a part that changes from run to run, so they are replaced by a fixed
    // text. This happens after sorting, so the hidden file keeps its first place.
    for (std::string& Name : Left) {
      if (IsHiddenTempName(Name) && Name.rfind(".big.bin.", 0) == 0) Name = "hidden temporary";
    }
    EXPECT_EQ(Left, Case.Left);
    if (Case.OlderCopy) {
      EXPECT_EQ(ReadFileBytes(Dst + "/big.bin"), Older);
    }
    // The part is the first entry of the tree in both cases: either it is alone, or its leading
    // dot sorts it before "big.bin".
    if (Case.Retain) {
      // A part under the final name is dated so that it is copied again.
      const std::string Part = Dst + "/" + TreeOf(Dst).front();
      // Larger than nothing and smaller than the source: what was kept is really a part and not an
      // empty or a complete file.
      EXPECT_GT(fs::file_size(Part), 0u);
      EXPECT_LT(fs::file_size(Part), 3000000u);
      if (!Case.OlderCopy) {
        EXPECT_EQ(MtimeOf(Part), 0);
      }
    }
  }
}

TEST_F(RunCopyTest, SpeedLimitHoldsTheRateAndTheDisplayShowsTheRealSpeed) {
  WriteFileBytes(Src + "/a.bin", RandomData(2000000));
  MakeRun();
  Run->Task.MaxRate = 2000;  // 2,000,000 bytes a second
  const auto Start = std::chrono::steady_clock::now();
  ASSERT_EQ(BackUp("a.bin"), kFinishGoOn);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  ASSERT_EQ(Run->Counters.FilesCopied, 1);
  // At the limit the file takes about 1 s. The range leaves room for what passes before the limit
  // takes hold and for a slow machine.
  EXPECT_GE(Seconds, 0.8);
  EXPECT_LE(Seconds, 1.8);
  const double Real = 2000000 / Seconds;
  // The displayed speed is held against the measured one, not against the limit. For a copy of
  // exactly 1 s, values between 1,300,000 and 2,700,000 bytes a second pass.
  EXPECT_GT(static_cast<double>(Run->Watch.Speed()), 0.65 * Real);
  EXPECT_LT(static_cast<double>(Run->Watch.Speed()), 1.35 * Real);
  std::lock_guard<std::mutex> Lock(Host.Sink.Mutex);
  EXPECT_FALSE(Host.Sink.Speeds.empty());
}

TEST_F(RunCopyTest, TooLargeForFatAndNoRoomLeftAreErrorsOfTheFile) {
  WriteFileBytes(Src + "/a.bin", "x");
  // Ten bytes above 4 GiB, or 4,294,967,306. The hole takes up next to no disk space, so the test
  // does not need a large volume.
  fs::resize_file(Src + "/a.bin", (int64_t(1) << 32) + 10);  // sparse
  MakeRun();
  // Only the run's idea of the volume changes; the folder stays on its real file system. The
  // refusal must therefore come from the check of the type, before any data is written.
  Run->Prepared.TargetType = fsFat;
  EXPECT_EQ(BackUp("a.bin"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.Errors, 1);
  EXPECT_EQ(Run->Counters.FilesCopied, 0);
  EXPECT_TRUE(Contains(LogText(), "File size exceeds maximum of 4GB for FAT32 destinations: \"a.bin\""));
  EXPECT_TRUE(TreeOf(Dst).empty());
}

// ---- Supervision of a worker ------------------------------------------------------

// A worker that moves no data: it creates its output and holds until it is
// released (or, when it honours cancels, cancelled). Its end is announced
// through Gone, since an abandoned worker frees itself.
class THeldWorker : public TCopyThread {
public:
  // Gone may be null, for a test that does not need to learn when the worker is freed.
  THeldWorker(const std::string& Dest, bool HonoursCancel, std::shared_ptr<std::promise<void>> Gone)
      : TCopyThread(std::string(), Dest, true, 1), honours_(HonoursCancel), gone_(std::move(Gone)) {}
  ~THeldWorker() override {
    if (gone_) gone_->set_value();
  }
  // Notified under the lock: once the worker sees the change it may end
  // and free itself at once.
  void Release() {
    std::lock_guard<std::mutex> Lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void CancelThread() override {
    // The base class notes the cancel first and the lock is taken only then. The waiting thread is
    // thus either before its check and sees the cancel, or already asleep and is woken; without
    // the lock the wake-up could fall between the two and be lost.
    TCopyThread::CancelThread();
    std::lock_guard<std::mutex> Lock(mutex_);
    changed_.notify_all();
  }

protected:
  void Execute() override {
    // Creates the output before holding, so the tests can see whether it is later kept or removed.
    CreateDestination();
    std::unique_lock<std::mutex> Lock(mutex_);
    // Checking the condition again after each wake-up handles spurious ones. A worker that ignores
    // cancels stays here until Release, which is how a copy that hangs is imitated.
    changed_.wait(Lock, [this] { return released_ || (honours_ && IsUserBreak()); });
    const bool Cancelled = IsUserBreak();
    // The lock is given back before the end is announced, because a worker that was left behind
    // may free itself then, and the mutex with it.
    Lock.unlock();
    FinishThread(Cancelled ? TFileErrorCode(ekUserBreak) : TFileErrorCode(0));
  }

private:
  bool honours_;
  std::shared_ptr<std::promise<void>> gone_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST_F(RunCopyTest, AWorkerWithoutProgressIsLeftBehindAfterTheTimeout) {
  MakeRun();
  Run->Task.CopyTimeout = 1;
  auto Gone = std::make_shared<std::promise<void>>();
  std::future<void> Ended = Gone->get_future();
  auto Worker = std::make_unique<THeldWorker>(Dst + "/held.bin", false, Gone);
  // The pointer is taken before ownership moves to the run's watch, since Release is needed after
  // the run has let go of the worker. It stays valid because this worker cannot end before it is
  // released.
  THeldWorker* Held = Worker.get();
  Worker->Start();
  Run->Watch.Worker() = std::move(Worker);

  std::string Text;
  int Ratio = 0;
  const auto Start = std::chrono::steady_clock::now();
  // Nothing is ever reported as copied, so the time limit of 1 s ends the wait. The upper bound of
  // 4 s below checks that the run does not go on waiting for a worker that ignores the cancel.
  EXPECT_EQ(Run->Copier.WaitForWorker(Text, Ratio), errError | ekTimeout);
  const auto Waited = std::chrono::steady_clock::now() - Start;
  EXPECT_GE(Waited, 1s);
  EXPECT_LT(Waited, 4s);
  EXPECT_FALSE(Run->Watch.Worker());
  EXPECT_TRUE(Text.empty());

  // When it ends after all, what it wrote goes with it.
  Held->Release();
  // The future becomes ready in the worker's destructor, which shows that an abandoned worker is
  // really freed.
  ASSERT_EQ(Ended.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(TreeOf(Dst).empty());
}

TEST_F(RunCopyTest, APausedWorkerNeverTimesOut) {
  MakeRun();
  Run->Task.CopyTimeout = 1;
  auto Worker = std::make_unique<THeldWorker>(Dst + "/held.bin", false, nullptr);
  THeldWorker* Held = Worker.get();
  Worker->Start();
  Run->Watch.Worker() = std::move(Worker);
  // The pause is requested before the wait starts and lasts 1.5 s, longer than the time limit of 1
  // s. If paused time counted, the result would be a time-out and not 0.
  Host.Req.RequestPause(true);
  std::thread Resumer([this, Held] {
    std::this_thread::sleep_for(1500ms);
    Host.Req.RequestPause(false);
    Held->Release();
  });
  std::string Text;
  int Ratio = 0;
  EXPECT_EQ(Run->Copier.WaitForWorker(Text, Ratio), 0u);
  Resumer.join();
  EXPECT_FALSE(Run->Watch.Paused());
  EXPECT_EQ(TreeOf(Dst), std::vector<std::string>{"held.bin"});
}

TEST_F(RunCopyTest, CancelEndsTheWorkerAndSetsTheRunsStatus) {
  struct TCase {
    bool All;
    TBuStatus Status;
  } const Cases[] = {{false, bsCanceled}, {true, bsCancelAll}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.All);
    MakeRun();
    // This worker honours cancels, so the wait ends by the cancel alone, without Release.
    auto Worker = std::make_unique<THeldWorker>(Dst + "/held.bin", true, nullptr);
    Worker->Start();
    Run->Watch.Worker() = std::move(Worker);
    std::thread Canceller([this, &Case] {
      std::this_thread::sleep_for(100ms);
      Host.Req.RequestCancel(Case.All);
    });
    std::string Text;
    int Ratio = 0;
    TFileErrorCode Code = Run->Copier.WaitForWorker(Text, Ratio);
    Canceller.join();
    EXPECT_EQ(ErrorKind(Code), ekUserBreak);
    EXPECT_EQ(Run->Outcome.Status(), Case.Status);
    EXPECT_TRUE(Run->Report.IsStopped());
    EXPECT_TRUE(TreeOf(Dst).empty());
  }
}

TEST_F(RunCopyTest, TimeoutsStopTheRunWhenTheirCountIsUsedUp) {
  struct TCase {
    const char* Name;
    bool Interactive;
    TModalResult Answer;
    std::vector<int> Steps;  // results of successive time-outs
  } const Cases[] = {
      {"unattended, two allowed", false, mrNo, {kFinishGoOn, kFinishStop}},
      {"asked, go on", true, mrNo, {kFinishGoOn, kFinishGoOn, kFinishGoOn}},
      {"asked, cancel", true, mrYes, {kFinishStop}},
  };
  WriteFileBytes(Src + "/a.txt", "data");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeRun();
    // Two time-outs are allowed: the first uses one up and the run goes on, the second uses up the
    // last and stops it. When the user is asked, the answer decides instead, so three in a row can
    // go on.
    Run->TimeOutCount = 2;
    Host.Box.Asked.clear();
    // The question is whether to cancel: mrYes stops the run and mrNo lets it continue.
    Host.Box.Answer = [&Case](const std::string&) { return Case.Answer; };
    TCopyProps Props = PropsFor("a.txt");
    // The time-out is handed directly to the booking, so no worker has to hang and the test does
    // not wait.
    for (int Expected : Case.Steps)
      EXPECT_EQ(Run->Booking.FinishFileCopy(errError | ekTimeout, Props, Run->Counters, Case.Interactive),
                Expected);
    EXPECT_EQ(Run->Outcome.Status(), Case.Steps.back() == kFinishStop ? bsCanceled : bsOK);
    EXPECT_EQ(Run->Counters.Errors, static_cast<int>(Case.Steps.size()));
    EXPECT_EQ(Host.Box.Asked.size(), Case.Interactive ? Case.Steps.size() : 0u);
  }
  Host.Box.Answer = nullptr;
}

TEST_F(RunCopyTest, AnOutstandingCopyIsCancelledAndRemovedWhenTheRunEndsIt) {
  WriteFileBytes(Src + "/big.bin", RandomData(3000000));
  MakeRun();
  Run->Task.MaxRate = 1000;
  TCopyProps Props = PropsFor("big.bin");
  ASSERT_EQ(Run->Copier.Offer(Props, Run->Counters, false), kFinishGoOn);
  // The whole file would take 3 s at this limit, so after 0.2 s the copy is still outstanding when
  // it is discarded.
  std::this_thread::sleep_for(200ms);
  Run->Copier.Discard();
  EXPECT_FALSE(Run->Watch.Worker());
  // Checked right after Discard, so the worker's output has to be gone by the time the call
  // returns.
  EXPECT_TRUE(TreeOf(Dst).empty());
}

// ---- A full destination -------------------------------------------------------------

// A small tmpfs mounted for one test.
class TSmallVolume {
public:
  explicit TSmallVolume(const std::string& Path) : path_(Path) {
    // The volume is mounted over this folder and hides what the folder holds, which appears again
    // once the volume is detached.
    fs::create_directories(Path);
    // Failure is only remembered. Callers ask Mounted() and skip the test, and the destructor
    // leaves a volume alone that was not mounted.
    mounted_ = zvtest::Run("mount -t tmpfs -o size=1m tmpfs " + ShellQuote(Path)).exitCode == 0;
  }
  // Detached even while the run the fixture tears down later still holds
  // its destination folder open: a plain umount then fails and leaves the
  // volume mounted for good.
  ~TSmallVolume() {
    if (mounted_) zvtest::Run("umount -l " + ShellQuote(path_));
  }
  bool Mounted() const { return mounted_; }

private:
  std::string path_;
  bool mounted_ = false;
};

// The free space read for one file must not let a later file of the same
// folder pass that no longer fits once the first was copied.
TEST_F(RunCopyTest, FreeSpaceCountsTheFilesCopiedBefore) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  TSmallVolume Volume(Dst);
  if (!Volume.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Either file alone fits into 1024 KiB, but after the first at most 424 KiB are left, too little
  // for the other 600. A check against the space read at the start would let both pass.
  WriteFileBytes(Src + "/one.bin", RandomData(600 * 1024));
  WriteFileBytes(Src + "/two.bin", RandomData(600 * 1024));

  MakeRun();
  EXPECT_EQ(BackUp("one.bin"), kFinishGoOn);
  EXPECT_EQ(BackUp("two.bin"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.Errors, 1);
  EXPECT_EQ(Run->Outcome.Status(), bsOK);
  EXPECT_TRUE(Contains(LogText(), "Not enough free space on \""));
  EXPECT_EQ(TreeOf(Dst).size(), 1u);
}

TEST_F(RunCopyTest, AFullDestinationStopsTheRunWithoutLeavingAPart) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  TSmallVolume Volume(Dst);
  if (!Volume.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteFileBytes(Src + "/small.txt", "fits");
  // Twice the size of the volume, and random, so compressing it does not make it fit.
  WriteFileBytes(Src + "/big.bin", RandomData(2 * 1024 * 1024));

  // Uncompressed, the free space is known before: the file is an error.
  MakeRun();
  // Too little space for one file is an error of that file when it is known beforehand: the run
  // goes on, as a smaller file may still fit.
  EXPECT_EQ(BackUp("big.bin"), kFinishGoOn);
  EXPECT_EQ(Run->Counters.Errors, 1);
  EXPECT_EQ(Run->Outcome.Status(), bsOK);
  EXPECT_TRUE(Contains(LogText(), "Not enough free space on \""));
  EXPECT_TRUE(TreeOf(Dst).empty());

  // Compressed, the volume fills up while the file is written.
  MakeRun();
  Run->Task.Compress = true;
  EXPECT_EQ(BackUp("small.txt"), kFinishGoOn);
  // The size of the compressed copy is not known in advance, so the writing itself fails. That
  // stops the run, in contrast to the uncompressed case above.
  EXPECT_EQ(BackUp("big.bin"), kFinishStop);
  EXPECT_EQ(Run->Outcome.Status(), bsFull);
  EXPECT_TRUE(Run->Report.IsStopped());
  EXPECT_TRUE(Contains(LogText(), "*** Canceled because of full destination volume"));
  EXPECT_EQ(TreeOf(Dst), std::vector<std::string>{"small.txt.gz"});
}

TEST_F(RunCopyTest, ANewMediumTakesTheInterruptedFileAgain) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  // Held by pointer so that the answer to the question can unmount it in the middle of the run.
  auto Volume = std::make_unique<TSmallVolume>(Dst);
  if (!Volume->Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  const std::string Data = RandomData(2 * 1024 * 1024);
  WriteFileBytes(Src + "/big.bin", Data);
  MakeRun();
  Run->Task.Compress = true;
  // The user swaps the full medium for an empty one (the folder beneath).
  Host.Box.Answer = [&Volume](const std::string&) {
    Volume.reset();
    return mrYes;
  };
  TCopyProps Props = PropsFor("big.bin");
  // The last argument allows questions. Without it, the full volume would stop the run instead of
  // asking for a new medium.
  ASSERT_EQ(Run->Copier.Offer(Props, Run->Counters, true), kFinishGoOn);
  EXPECT_EQ(Run->Copier.CompletePending(Run->Counters, true), kFinishGoOn);
  Host.Box.Answer = nullptr;
  ASSERT_EQ(Host.Box.Asked.size(), 1u);
  EXPECT_TRUE(Contains(Host.Box.Asked[0], "Next File: big.bin"));
  EXPECT_EQ(Run->Outcome.Status(), bsOK);
  EXPECT_EQ(Run->Counters.FilesCopied, 1);
  EXPECT_TRUE(Contains(LogText(), "Storage medium changed at: big.bin"));
  // Reads the whole file back, which shows that the copy on the new medium was started from the
  // beginning and not continued.
  EXPECT_TRUE(zvtest::Run("gzip -dc " + ShellQuote(Dst + "/big.bin.gz")).out == Data);
}

// A walk that ends has booked every copy: nothing of the log still waits
// for a booking, whatever the folders' ends were deferred behind.
TEST_F(RunCopyTest, AWalkLeavesNoLineWaitingForABooking) {
  // Files of the root lie before and after nested folders, so several folder ends come while
  // copies are still outstanding.
  for (const char* Name : {"a.txt", "x/b.txt", "x/c.txt", "y/d.txt", "y/z/e.txt", "f.txt"}) {
    fs::create_directories(fs::path(Src + "/" + Name).parent_path());
    WriteFileBytes(Src + "/" + Name, Name);
  }
  MakeRun();
  WalkSourceFolder(false);
  // Holding is true while log lines wait behind a copy that is not booked yet.
  EXPECT_FALSE(Run->Log.Holding());
  EXPECT_EQ(Run->Counters.FilesCopied, 6);
  EXPECT_EQ(ReadFileBytes(Dst + "/y/z/e.txt"), "y/z/e.txt");
}

// A first run knows no total: while the walk finds files the display says
// that it is still counting, never a total that looks final, and the count
// moves with every file, not only when a folder ends.
TEST_F(RunCopyTest, TheTotalSaysItIsStillCountedWhileTheWalkFindsFiles) {
  for (const char* Name : {"a.txt", "x/b.txt", "x/c.txt", "x/d.txt", "x/e.txt", "y/f.txt"}) {
    fs::create_directories(fs::path(Src + "/" + Name).parent_path());
    WriteFileBytes(Src + "/" + Name, Name);
  }
  MakeRun();
  // A speed limit copies one file at a time: each is booked before the walk
  // chooses the next.
  Run->Task.MaxRate = 1 << 20;
  // About 1 GB a second, so the limit does not slow the copies down; it is set for its effect on
  // their order.
  WalkSourceFolder(false);
  EXPECT_TRUE(Host.Sink.Counting);
  std::vector<std::string> Shown = Host.Sink.Amounts;
  // The same text may be shown several times in a row. Dropping the repeats leaves the distinct
  // steps of the count.
  Shown.erase(std::unique(Shown.begin(), Shown.end()), Shown.end());
  // The walk chooses a file before the one before it is booked: one ahead.
  EXPECT_GE(Shown.size(), 5u) << testing::PrintToString(Shown);
  for (const std::string& Amount : Shown) EXPECT_TRUE(Contains(Amount, "so far, still counting")) << Amount;
  EXPECT_EQ(Shown.back(), "6 files so far, still counting");
  // Without a known total no percentage may be reported, not even 0.
  EXPECT_EQ(Host.Sink.Totals, std::vector<int>());
}

// The total of a first run is what the walk found so far, with the files
// done right behind it: a share of it would read "99 %" from the start. It
// takes no share until the count is known; counts from the last run give
// one that grows with the walk up to every file done.
TEST_F(RunCopyTest, TheTotalTakesAShareOnlyOfACountedTotal) {
  // Four folders with eight files of 1000 bytes each make the 32 files expected below.
  for (const char* Folder : {"w", "x", "y", "z"}) {
    fs::create_directories(Src + "/" + Folder);
    for (int I = 0; I < 8; ++I)
      WriteFileBytes(Src + "/" + Folder + "/" + std::to_string(I) + ".txt", std::string(1000, 'a'));
  }
  for (const bool Sizes : {false, true}) {
    SCOPED_TRACE(Sizes ? "by size" : "by files");
    // Chooses whether the share is measured in bytes or in files. The stored total further down
    // has to be in the same unit.
    ZvSettings.ViewSettings.SizeProgress = Sizes;
    fs::remove_all(Dst);
    fs::create_directories(Dst);

    MakeRun();
    Host.Sink.Totals.clear();
    Host.Sink.FileShares.clear();
    WalkSourceFolder(false);
    EXPECT_EQ(Run->Counters.FilesCopied, 32);
    EXPECT_EQ(Host.Sink.Totals, std::vector<int>()) << "first run";
    EXPECT_EQ(Host.Sink.FileShares, std::vector<int>()) << "first run";

    // The counts the first run stored for its source.
    const int64_t Stored = Sizes ? Run->Counters.BytesSelected : Run->Counters.FilesSelected;
    // Emptied so that the second run copies everything again and its share grows with real work.
    fs::remove_all(Dst);
    fs::create_directories(Dst);
    MakeRun();
    // Stands in for a total remembered from the last run. It is set after MakeRun, since that
    // creates a new run that knows none.
    Run->TotalSize = Stored;
    Host.Sink.Totals.clear();
    WalkSourceFolder(false);
    ASSERT_FALSE(Host.Sink.Totals.empty());
    // The share may stay the same but must not go back, and it has to reach exactly 100 once the
    // last file is booked.
    EXPECT_TRUE(std::is_sorted(Host.Sink.Totals.begin(), Host.Sink.Totals.end()));
    EXPECT_EQ(Host.Sink.Totals.back(), 100);
  }
}

// A new medium takes the interrupted file, and what the walk had decided on
// after it (for the old medium) is decided again for the new one.
TEST_F(RunCopyTest, ANewMediumTakesTheFilesAfterTheInterruptedOneAsWell) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  auto Volume = std::make_unique<TSmallVolume>(Dst);
  if (!Volume->Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteFileBytes(Src + "/a.txt", "before");
  WriteFileBytes(Src + "/big.bin", RandomData(2 * 1024 * 1024));
  for (const char* Name : {"c.txt", "d.txt", "e.txt"}) WriteFileBytes(Src + "/" + Name, Name);
  MakeRun();
  Run->Task.Compress = true;
  // Yes once; a medium that could not be changed is not asked for again.
  Host.Box.Answer = [&Volume](const std::string&) {
    // By now the volume is gone, so any further question is declined. The check of Asked below
    // then shows that there was none.
    if (!Volume) return mrNo;
    Volume.reset();
    return mrYes;
  };
  WalkSourceFolder(true);
  Host.Box.Answer = nullptr;
  ASSERT_EQ(Host.Box.Asked.size(), 1u);
  EXPECT_TRUE(Contains(Host.Box.Asked[0], "Next File: big.bin"));
  EXPECT_EQ(Run->Outcome.Status(), bsOK);
  // a.txt went to the medium that was taken away.
  EXPECT_EQ(TreeOf(Dst), (std::vector<std::string>{"big.bin.gz", "c.txt.gz", "d.txt.gz", "e.txt.gz"}));
  // Files decided on again for the new medium must not be counted twice: five files stay five.
  EXPECT_EQ(Run->Counters.FilesSelected, 5);
  EXPECT_EQ(Run->Counters.FilesCopied, 5);
  const std::string Log = LogText();
  for (const char* Name : {"a.txt", "big.bin", "c.txt", "e.txt"}) {
    const std::string Line = "Copied: \"" + std::string(Name) + "\"";
    const size_t First = Log.find(Line);
    EXPECT_NE(First, std::string::npos) << Name << Log;
    // A second search after the first hit finds nothing, so no file was logged once for each
    // medium.
    EXPECT_EQ(Log.find(Line, First + 1), std::string::npos) << Name << Log;
  }
}

// ---- Whole runs -------------------------------------------------------------------------

class RunCopyTaskTest : public ::testing::Test {
protected:
  void SetUp() override {
    SavedSettings = ZvSettings;
    IniDir = Dir.path();
    CurTaskDir = Dir.path();
    // Whole runs write their log here, and LogText reads it from the same place.
    ProgLogFile = Dir / "Zembra.log";
    ZvSettings.OtherSettings.MaxWaitTime = 0;
    ClearExitCode();
    fs::create_directories(Src);
  }
  void TearDown() override {
    ZvSettings = SavedSettings;
    IniDir.clear();
    CurTaskDir.clear();
    ProgLogFile.clear();
    ErrorCount = 0;
    ClearExitCode();
  }

  // The smallest task the tests share: one source folder, one destination, reset settings. Tests
  // take a copy and change single fields.
  TBackupTaskData BasicTask() {
    TBackupTaskData Task;
    ResetTaskSettings(Task);
    Task.Destination = Dst;
    Task.DestMode = 2;
    TExtensionList Entry(TTimePeriod(), sdmNormal);
    Entry.VPath = Src;
    Entry.SPath = Src;
    Task.Dirs.push_back(Entry);
    Task.TaskProtMode = 3;
    Task.TaskBufferSize = 65536;
    return Task;
  }
  // Goes through a task file so that writing and reading the settings is part of the test. During,
  // if given, runs on a second thread beside the run and may use the host to cancel it; it has to
  // end by itself, since it is joined at the end.
  int RunTask(TBackupTaskData Task, TRunResult& Result,
              const std::function<void(TTestHost&)>& During = nullptr) {
    const std::string Path = Dir / "task.buj";
    TTaskFileResult Written;
    EXPECT_TRUE(WriteTaskFile(Path, Task, TTaskWriteOptions(), Written)) << Written.ErrorText;
    // The exit code is global, so one left by an earlier run would otherwise show up in this
    // result.
    ClearExitCode();
    TTestHost Host;
    TRunOptions Options;
    Options.Interaction = iaQuiet;
    std::thread Helper;
    if (During) Helper = std::thread([&] { During(Host); });
    int Exit = RunBackupTaskFile(Path, Options, Host, Result);
    // The helper uses the host, which is a local variable here, so it must be finished before this
    // function returns.
    if (Helper.joinable()) Helper.join();
    return Exit;
  }
  std::string LogText() { return ReadFileBytes(ProgLogFile); }

  TZvSettings SavedSettings;
  TempDir Dir;
  // Points the folder for saved state into the temporary folder while the test runs, so whole runs
  // neither read nor change the user's own.
  zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const std::string Src = Dir / "src";
  const std::string Dst = Dir / "dst";
};

TEST_F(RunCopyTaskTest, PackedCopiesRestoreAndASecondRunCopiesNothing) {
  if (!HaveTool("gzip")) GTEST_SKIP() << "gzip missing";
  struct TCase {
    const char* Name;
    bool Compress, Encrypt;
    const char* Ext;
  } const Cases[] = {
      {"gzip", true, false, ".gz"},
      {"encrypted gzip", true, true, ".gze"},
      {"encrypted", false, true, ".enc"},
  };
  // One file that compresses well and one that hardly does, so both kinds of data pass through
  // each form.
  const std::string Text = TextData(200000);
  const std::string Binary = RandomData(100000);
  WriteFileBytes(Src + "/text.txt", Text);
  fs::create_directories(Src + "/sub");
  WriteFileBytes(Src + "/sub/data.bin", Binary);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Dst);
    TBackupTaskData Task = BasicTask();
    Task.Compress = Case.Compress;
    if (Case.Encrypt) {
      Task.Encrypt = true;
      Task.FixPassword = true;
      Task.CryptPwd = kPassword;
    }
    TRunResult First;
    EXPECT_EQ(RunTask(Task, First), kExitOK) << LogText();
    EXPECT_EQ(First.Counters.FilesCopied, 2);
    const std::string StoredText = FindBelow(Dst, std::string("text.txt") + Case.Ext);
    const std::string StoredBinary = FindBelow(Dst, std::string("data.bin") + Case.Ext);
    ASSERT_FALSE(StoredText.empty());
    ASSERT_FALSE(StoredBinary.empty());
    EXPECT_TRUE(Unpack(StoredText, Case.Ext, Dir / "scratch") == Text);
    EXPECT_TRUE(Unpack(StoredBinary, Case.Ext, Dir / "scratch") == Binary);

    TRunResult Second;
    EXPECT_EQ(RunTask(Task, Second), kExitOK) << LogText();
    EXPECT_EQ(Second.Counters.FilesSelected, 2);
    // The second run sees both files but copies neither, so the dates of packed and encrypted
    // copies must match their sources closely enough to count as up to date.
    EXPECT_EQ(Second.Counters.FilesCopied, 0);
  }
}

TEST_F(RunCopyTaskTest, TwoFilesClaimingOneStoredNameAreAnErrorOnEveryRun) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    std::function<void(TBackupTaskData&)> Set;
    std::string Untouched;  // the stored copy of a file that claims no other's name
  } const Cases[] = {
      // "notes" is compressed to "notes.gz"; the user's own "notes.gz" is of
      // a type never compressed and keeps its name. Only one can have it.
      {"a file and the packed form of another",
       {{"notes", TextData(5000)}, {"notes.gz", "the user's own file, not gzip"},
        {"other.txt", "other"}},
       [](TBackupTaskData& Task) {
         Task.Compress = true;
         // Given in upper case although the file ends in ".gz", so the match must not depend on
         // case.
         Task.NoCompTypes = "GZ";
       },
       "other.txt.gz"},
      // Names in lower case store "A" and "a" into one folder; the walk goes
      // through "a/sub" between the files of the two.
      {"two folders stored into one, a subfolder walked between",
       {{"A/x.txt", "upper"}, {"a/x.txt", "lower"}, {"a/sub/y.txt", "y"}},
       [](TBackupTaskData& Task) { Task.FnMode = tcLower; },
       "y.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Src);
    fs::remove_all(Dst);
    for (const auto& [Name, Data] : Case.Files) {
      fs::create_directories(fs::path(Src + "/" + Name).parent_path());
      WriteFileBytes(Src + "/" + Name, Data);
    }
    TBackupTaskData Task = BasicTask();
    Case.Set(Task);
    // The second run meets copies that are already stored. The clash must be reported again and
    // not pass as an update or as a file that is up to date.
    for (int Run = 1; Run <= 2; ++Run) {
      SCOPED_TRACE(Run);
      // Removes the log of the run before, so the message looked for can only come from this one.
      fs::remove(ProgLogFile);
      TRunResult Result;
      EXPECT_EQ(RunTask(Task, Result), kExitErrors) << LogText();
      EXPECT_EQ(Result.Counters.Errors, 1) << LogText();
      EXPECT_EQ(Result.Counters.FilesSelected, 3) << LogText();
      EXPECT_TRUE(Contains(LogText(), "would be stored under the name of the copy of"))
          << LogText();
      EXPECT_FALSE(FindBelow(Dst, Case.Untouched).empty());
    }
  }
}

TEST_F(RunCopyTaskTest, CancelInTheMiddleOfAFileEndsWithCode5AndNoPart) {
  WriteFileBytes(Src + "/big.bin", RandomData(4000000));
  TBackupTaskData Task = BasicTask();
  // Stretches the copy to about 4 s, so there is time to cancel in the middle.
  Task.MaxRate = 1000;
  TRunResult Result;
  const std::string Dest = Dst;
  const int Exit = RunTask(Task, Result, [&Dest](TTestHost& Host) {
    // Once the copy has begun to write.
    for (int I = 0; I < 200; ++I) {
      std::this_thread::sleep_for(20ms);
      // Looks every 20 ms, for at most 4 s. Leaving the loop needs an index above 10, so at least
      // twelve waits or 240 ms pass, which gives the copy time to write some data after its output
      // appears.
      if ((!TreeOf(Dest).empty() || UnnamedOutputBelow(Dest)) && I > 10) break;
    }
    Host.Req.RequestCancel(false);
  });
  EXPECT_EQ(Exit, kExitCancelled) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 0);
  for (const std::string& Name : TreeOf(Dst)) {
    // This record and the folders already made may stay; any other file would be a part of the
    // cancelled copy.
    if (Name == kCopyKeyRecordName) continue;
    EXPECT_TRUE(fs::is_directory(Dst + "/" + Name)) << Name;
  }
}

TEST_F(RunCopyTaskTest, AFullDestinationEndsWithCode5AndNoPart) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  TSmallVolume Volume(Dst);
  if (!Volume.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteFileBytes(Src + "/big.bin", RandomData(2 * 1024 * 1024));
  TBackupTaskData Task = BasicTask();
  // Compression keeps the run from knowing the needed space beforehand, so the volume fills up
  // during the writing.
  Task.Compress = true;
  TRunResult Result;
  EXPECT_EQ(RunTask(Task, Result), kExitCancelled);
  // A full volume ends with the same exit code as a cancel by the user; the status tells them
  // apart.
  EXPECT_EQ(Result.BuStatus, bsFull);
  EXPECT_TRUE(Contains(LogText(), "*** Canceled because of full destination volume")) << LogText();
  EXPECT_TRUE(FindBelow(Dst, "big.bin.gz").empty());
  for (const std::string& Name : TreeOf(Dst)) {
    if (Name == kCopyKeyRecordName) continue;
    EXPECT_TRUE(fs::is_directory(Dst + "/" + Name)) << Name;
  }
}

TEST_F(RunCopyTaskTest, AnUnreadableSourceFileEndsWithCode4) {
  // Root can read a file whatever its mode, so the rest has to run under an ordinary account. The
  // test ends here when the call returns false.
  if (!zvtest::RunAsNobody(Dir.path())) return;
  WriteFileBytes(Src + "/open.txt", "readable");
  WriteFileBytes(Src + "/closed.txt", "secret");
  chmod((Src + "/closed.txt").c_str(), 0);
  TRunResult Result;
  EXPECT_EQ(RunTask(BasicTask(), Result), kExitErrors) << LogText();
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  EXPECT_EQ(Result.Counters.Errors, 1);
  EXPECT_FALSE(FindBelow(Dst, "open.txt").empty());
  EXPECT_TRUE(FindBelow(Dst, "closed.txt").empty());
  EXPECT_TRUE(Contains(LogText(), "closed.txt")) << LogText();
}

// Copies run side by side, yet the log, the counters and the destination
// read as if they had run one after the other, as they do under a speed
// limit: a booking comes where the walk met the next copy, and a folder's
// end (its times) comes after the bookings of its files.
TEST_F(RunCopyTaskTest, CopiesSideBySideAreBookedAsOneAfterTheOther) {
  constexpr int kFiles = 40;
  // Files of the source root and of three folders below it.
  const auto Name = [](int I) {
    // Starting at 10 gives all 40 names two digits, so they sort in number order. Number 0 is
    // "f10.txt" in the root, 1 is "d1/f11.txt" and 5 is "d1/f15.txt".
    const std::string File = "f" + std::to_string(10 + I) + ".txt";
    return I % 4 == 0 ? File : "d" + std::to_string(I % 4) + "/" + File;
  };
  const auto Prepare = [&] {
    fs::remove_all(Src);
    fs::remove_all(Dst);
    for (int I = 0; I < kFiles; ++I) {
      fs::create_directories(fs::path(Src + "/" + Name(I)).parent_path());
      // Sizes grow from 500 to 39,383 bytes, so copies running side by side take different times
      // and may finish in another order than they were started.
      WriteFileBytes(Src + "/" + Name(I), TextData(500 + 997 * I));
      SetMtime(Src + "/" + Name(I), 1600000000);
    }
    // Comes after the files are written, because creating a file changes the time of its folder.
    for (int D = 1; D <= 3; ++D) SetMtime(Src + "/d" + std::to_string(D), 1500000000 + D);
    TRunResult First;
    ASSERT_EQ(RunTask(BasicTask(), First), kExitOK) << LogText();
    // Every third file is up to date, every third changed, every third new.
    const std::string Stored = fs::path(FindBelow(Dst, "f10.txt")).parent_path();
    for (int I = 0; I < kFiles; ++I) {
      if (I % 3 == 1) {
        WriteFileBytes(Src + "/" + Name(I), TextData(700 + 991 * I));
        SetMtime(Src + "/" + Name(I), 1600000100);
      } else if (I % 3 == 2) {
        fs::remove(Stored + "/" + Name(I));
      }
    }
    for (int D = 1; D <= 3; ++D) SetMtime(Src + "/d" + std::to_string(D), 1500000000 + D);
    // The comparison below should see the lines of the measured run only, not those of this
    // preparation.
    fs::remove(ProgLogFile);
  };
  // The walk's lines, without their times and with temporary names made alike.
  const auto WalkLines = [&] {
    static const std::regex Time("^  [0-9:.]+: ");
    // Temporary names carry twelve random hex digits, so ".a.txt.0123456789ab.tmp" is reduced to
    // ".a.txt.tmp" before the logs are compared.
    static const std::regex Temp("\\.[0-9a-f]{12}\\.tmp");
    std::vector<std::string> Lines;
    std::istringstream In(LogText());
    bool InWalk = false;
    for (std::string Line; std::getline(In, Line);) {
      // Keeps the lines from the first mention of the current directory up to the status line.
      // What lies outside holds details such as times that may differ between two equal runs.
      if (Contains(Line, "Current directory")) InWalk = true;
      if (Contains(Line, "Status: ")) InWalk = false;
      if (InWalk) Lines.push_back(std::regex_replace(std::regex_replace(Line, Time, ""), Temp, ".tmp"));
    }
    return Lines;
  };
  TBackupTaskData Task = BasicTask();
  std::vector<std::string> Lines[2];
  TRunResult Results[2];
  std::vector<std::string> Trees[2];
  for (int Limited = 0; Limited < 2; ++Limited) {
    SCOPED_TRACE(Limited ? "one after the other" : "side by side");
    Prepare();
    // The limit of 500,000,000 bytes a second is far above what these small files need. It only
    // makes the run copy one file at a time.
    Task.MaxRate = Limited ? 500000 : 0;
    EXPECT_EQ(RunTask(Task, Results[Limited]), kExitOK) << LogText();
    Lines[Limited] = WalkLines();
    Trees[Limited] = TreeOf(Dst);
  }
  EXPECT_EQ(Lines[0], Lines[1]);
  EXPECT_EQ(Results[0].Counters.FilesSelected, kFiles);
  EXPECT_EQ(Results[1].Counters.FilesSelected, kFiles);
  EXPECT_EQ(Results[0].Counters.FilesCopied, Results[1].Counters.FilesCopied);
  // Up to date are the numbers 0, 3 and so on up to 39, which is (40 + 2) / 3 = 14 files. The
  // other 26 are changed or new and have to be copied.
  EXPECT_EQ(Results[1].Counters.FilesCopied, kFiles - (kFiles + 2) / 3);
  EXPECT_EQ(Trees[0], Trees[1]);
  const std::string Stored = fs::path(FindBelow(Dst, "f10.txt")).parent_path();
  for (int I = 0; I < kFiles; ++I)
    EXPECT_EQ(ReadFileBytes(Stored + "/" + Name(I)), ReadFileBytes(Src + "/" + Name(I))) << I;
  // Writing a copy changes the time of its folder, so these dates hold only if each folder was
  // dated after the last of its files was in place.
  for (int D = 1; D <= 3; ++D)
    EXPECT_EQ(MtimeOf(Stored + "/d" + std::to_string(D)), 1500000000 + D) << D;
}

// A booking that stops the run (a full volume) makes void what the walk
// decided after that file: no line, no count and no copy of it remains.
TEST_F(RunCopyTaskTest, AStopMakesVoidWhatWasDecidedAfterTheStoppingFile) {
  if (!IsRoot()) GTEST_SKIP() << "mounting a small volume needs root";
  TSmallVolume Volume(Dst);
  if (!Volume.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteFileBytes(Src + "/a.txt", "fits");
  WriteFileBytes(Src + "/big.bin", RandomData(2 * 1024 * 1024));
  for (const char* Name : {"c.txt", "d.txt", "e.txt", "f.txt"}) WriteFileBytes(Src + "/" + Name, Name);
  TBackupTaskData Task = BasicTask();
  Task.Compress = true;
  TRunResult Result;
  EXPECT_EQ(RunTask(Task, Result), kExitCancelled) << LogText();
  EXPECT_EQ(Result.BuStatus, bsFull);
  const std::string Log = LogText();
  EXPECT_TRUE(Contains(Log, "Copied: \"a.txt\"")) << Log;
  EXPECT_TRUE(Contains(Log, "*** Canceled because of full destination volume")) << Log;
  // "c.txt" is left out of this check, because it is the file that the walk had already met when
  // the full volume was booked.
  for (const char* Name : {"d.txt", "e.txt", "f.txt"}) EXPECT_FALSE(Contains(Log, Name)) << Log;
  // The file after the full one was met (and counted) before its booking.
  EXPECT_EQ(Result.Counters.FilesSelected, 3);
  EXPECT_EQ(Result.Counters.FilesCopied, 1);
  std::vector<std::string> Files;
  // Folders made on the way may remain, so only files are compared, by name and without their
  // path.
  for (const std::string& Name : TreeOf(Dst))
    if (!fs::is_directory(Dst + "/" + Name)) Files.push_back(fs::path(Name).filename());
  EXPECT_EQ(Files, (std::vector<std::string>{kCopyKeyRecordName, "a.txt.gz"}));
}

// Updating a file must never touch a neighbour whose name looks like a
// temporary name the program uses, whatever form the copies are stored in.
TEST_F(RunCopyTaskTest, NeighboursNamedLikeTemporaryFilesKeepTheirCopies) {
  struct TCase {
    const char* Name;
    bool Compress, KeepBak;
    const char* Ext;
  } const Cases[] = {
      {"plain", false, false, ""},
      {"plain with security copies", false, true, ""},
      {"gzip", true, false, ".gz"},
  };
  // The names imitate temporary files of "a.txt" and of "a.txt.gz" with different endings,
  // including the hidden form with twelve hex digits.
  const std::vector<std::string> Neighbours = {
      "a.txt.tmp", "a.txt.~tmp", "a.txt.gz.tmp", "a.txt.gz.~tmp", ".a.txt.0123456789ab.tmp",
      ".a.txt.gz.0123456789ab.tmp", "a.txt.tmp.zip", "a.tmp.txt"};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(Src);
    fs::remove_all(Dst);
    fs::create_directories(Src);
    WriteFileBytes(Src + "/a.txt", "first version");
    SetMtime(Src + "/a.txt", 1600000000);
    for (const std::string& Name : Neighbours) {
      WriteFileBytes(Src + "/" + Name, "neighbour " + Name);
      SetMtime(Src + "/" + Name, 1600000000);
    }
    TBackupTaskData Task = BasicTask();
    Task.Compress = Case.Compress;
    // With no excluded types, every neighbour is compressed in the gzip case, even the one ending
    // in ".zip", so each copy has the same added extension.
    Task.NoCompTypes.clear();
    Task.KeepBak = Case.KeepBak;
    Task.BakSec.FileSuffix = "bak";
    TRunResult First;
    ASSERT_EQ(RunTask(Task, First), kExitOK) << LogText();
    const std::string Stored = FindBelow(Dst, std::string("a.txt") + Case.Ext);
    ASSERT_FALSE(Stored.empty());
    const std::string Folder = fs::path(Stored).parent_path();
    const auto Read = [&](const std::string& Copy) {
      return *Case.Ext ? Unpack(Copy, Case.Ext, Dir / "scratch") : ReadFileBytes(Copy);
    };

    WriteFileBytes(Src + "/a.txt", "second, longer version");
    SetMtime(Src + "/a.txt", 1600000100);
    TRunResult Second;
    EXPECT_EQ(RunTask(Task, Second), kExitOK) << LogText();
    // Only "a.txt" has changed. A higher count would mean that a neighbour's copy was lost or
    // altered and had to be made again.
    EXPECT_EQ(Second.Counters.FilesCopied, 1);
    EXPECT_EQ(Read(Stored), "second, longer version");
    for (const std::string& Name : Neighbours) {
      const std::string Copy = Folder + "/" + Name + Case.Ext;
      ASSERT_TRUE(fs::exists(Copy)) << Name;
      EXPECT_EQ(Read(Copy), "neighbour " + Name) << Name;
    }
  }
}

// A name of 255 bytes is the longest a folder takes: its copy is made and
// updated. A stored form that would make it longer is an error of that file.
TEST_F(RunCopyTaskTest, LongestNamesAreUpdatedAndTooLongStoredNamesAreErrors) {
  // 251 letters and the four bytes of ".txt" make 255. There is no room to add anything, so the
  // update cannot use a temporary name made by appending to this one.
  const std::string Longest = std::string(251, 'n') + ".txt";
  WriteFileBytes(Src + "/" + Longest, "first version");
  SetMtime(Src + "/" + Longest, 1600000000);
  TBackupTaskData Task = BasicTask();
  TRunResult First;
  ASSERT_EQ(RunTask(Task, First), kExitOK) << LogText();
  const std::string Stored = FindBelow(Dst, Longest);
  ASSERT_FALSE(Stored.empty());
  WriteFileBytes(Src + "/" + Longest, "second version");
  SetMtime(Src + "/" + Longest, 1600000100);
  TRunResult Second;
  EXPECT_EQ(RunTask(Task, Second), kExitOK) << LogText();
  EXPECT_EQ(ReadFileBytes(Stored), "second version");
  // The folder holds nothing but the copy, so the temporary file of the update is gone.
  EXPECT_EQ(TreeOf(fs::path(Stored).parent_path()), std::vector<std::string>{Longest});

  // ".gz" added to a name of 253 bytes.
  fs::remove_all(Src);
  fs::remove_all(Dst);
  fs::create_directories(Src);
  // 249 and 4 make 253 bytes, a valid source name, but ".gz" brings the stored name to 256, one
  // more than a folder takes.
  const std::string TooLong = std::string(249, 'g') + ".txt";
  WriteFileBytes(Src + "/" + TooLong, "compressed");
  WriteFileBytes(Src + "/short.txt", "compressed too");
  Task.Compress = true;
  Task.NoCompTypes.clear();
  TRunResult Packed;
  EXPECT_EQ(RunTask(Task, Packed), kExitErrors) << LogText();
  EXPECT_EQ(Packed.Counters.Errors, 1);
  // The file with the short name is still copied, so the name that is too long costs only its own
  // file.
  EXPECT_EQ(Packed.Counters.FilesCopied, 1);
  EXPECT_FALSE(FindBelow(Dst, "short.txt.gz").empty());
  EXPECT_TRUE(Contains(LogText(), TooLong + "\" - name too long")) << LogText();
}

}  // namespace
