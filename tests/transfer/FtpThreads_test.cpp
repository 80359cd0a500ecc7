/*
 * Runs the FTP copy workers against a local test server and checks the bytes, error codes and
 * progress reports they produce. The fixture starts the server, points the program's global
 * directories at a scratch folder and opens one connection, which the workers borrow by reference.
 * A table of transfer forms drives many of the tests: a source is uploaded in a form, and the
 * server's copy is then read from its disk, decoded, altered, or fetched and compared by another
 * worker. A worker's result is read after its thread has ended.
 */
#include "transfer/FtpThreads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ZvSettings.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpUtils.h"

using namespace zvtest;

namespace {

// The blank makes the password depend on ShellQuote when Decode hands it to 7z; unquoted, the
// shell would split it into two arguments.
constexpr char kPassword[] = "Geheim-42 Kennwort";
constexpr int32_t kBufSize = 16384;

// Text that compresses, with a stretch of noise that does not.
std::string SampleBytes(size_t Length, unsigned Seed) {
  std::string s;
  // The same Seed and Length give the same bytes on each run. The arithmetic is unsigned, so it
  // wraps instead of overflowing.
  uint32_t x = Seed * 2654435761u + 7;
  while (s.size() < Length) {
    // Each line names its own offset, so no two text lines are alike. The first round adds 34
    // bytes of text and 16 of noise, so the second line names 50.
    s += "Zembra line " + std::to_string(s.size()) + " of the sample file.\n";
    for (int i = 0; i < 16; ++i) {
      x = x * 1103515245u + 12345;
      // Takes bits 16 to 23 of the state, because the low bits of a generator of this kind repeat
      // after short periods and would compress.
      s += static_cast<char>(x >> 16);
    }
  }
  // The last round may overshoot; the cut gives exactly Length bytes, which the size checks rely
  // on.
  s.resize(Length);
  return s;
}

// Gives -1 when the file does not exist, which CancelledUploadSendsNothing uses to show that
// nothing arrived.
int64_t FileSize(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Changes one byte in place and keeps the file's size. XOR with a nonzero value cannot give the
// same byte back, so the change is certain; Offset must lie inside the file.
void FlipByte(const std::string& Path, int64_t Offset) {
  std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
  char c = 0;
  file.seekg(Offset);
  file.get(c);
  // Reading moved the position one byte on, and a file stream needs a seek between reading and
  // writing anyway.
  file.seekp(Offset);
  file.put(static_cast<char>(c ^ 0x5A));
}

bool SameFiles(const std::string& A, const std::string& B) {
  return zvtest::Run("cmp " + ShellQuote(A) + " " + ShellQuote(B)).exitCode == 0;
}

void RunWorker(TCopyThread& Worker) {
  Worker.Start();
  Worker.WaitFor(-1);
}

// How the server's copy of an upload is turned back into the file.
enum class TDecode { Plain, Gzip, Unzip, SevenZip, EngineGunzip, EngineDecrypt };

// One way to send a file, with what a test needs to judge it: how to decode the copy, and which
// origin the upload's error code must carry. Downloads and compares expect other origins for some
// forms: errOriginGunzip for gzip, errOriginCopy for the encrypted form without packing.
struct TForm {
  const char* name;
  TCopyOptions options;
  bool encrypted;
  TDecode decode;
  TFileErrorCode origin;
};

constexpr TCopyOptions kGz = CopyOptionBit(coCompress);
constexpr TCopyOptions kZip = CopyOptionBit(coZipCompress);
constexpr TCopyOptions kVerify = CopyOptionBit(coVerify);

// Tests also pick entries by index (0 plain, 1 gzip, 2 encrypted gzip, 3 encrypted, 4 zip, 6
// encrypted zip), so a new form belongs at the end.
const TForm kForms[] = {
    {"plain", 0, false, TDecode::Plain, errOriginCopy},
    {"gzip", kGz, false, TDecode::Gzip, errOriginGzip},
    {"encrypted gzip", kGz, true, TDecode::EngineGunzip, errOriginGzip},
    {"encrypted", 0, true, TDecode::EngineDecrypt, errOriginEncrypt},
    {"zip", kZip | kGz, false, TDecode::Unzip, errOriginZip},
    {"stored zip", kZip, false, TDecode::Unzip, errOriginZip},
    {"encrypted zip", kZip | kGz, true, TDecode::SevenZip, errOriginZip},
};

bool IsZip(const TForm& Form) { return (Form.options & kZip) != 0; }
// A form with both bits is a zip; testing kGz alone would take "zip" for gzip and expect the wrong
// origin and size.
bool IsGzip(const TForm& Form) { return !IsZip(Form) && (Form.options & kGz) != 0; }

// Progress reports of a worker, as its thread makes them.
struct TProgressLog {
  std::mutex lock;
  std::vector<std::pair<TFileAction, int64_t>> reports;
  // Runs on the reporting thread, before the report is stored and outside the lock. It is read
  // without the lock, so set it before the worker starts.
  std::function<void(TFileAction, int64_t)> hook;

  // The callback keeps a pointer to this log, so the log must outlive the worker that reports to
  // it.
  TFileProgressEvent Handler() {
    return [this](TFileAction action, int64_t count, bool) {
      if (hook) hook(action, count);
      std::lock_guard<std::mutex> guard(lock);
      reports.emplace_back(action, count);
    };
  }
  // Only a report with a negative count is taken as the announcement of an action; counts of zero
  // or more are passed over.
  bool Announced(TFileAction Action) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [action, count] : reports) {
      if (action == Action && count < 0) return true;
    }
    return false;
  }
};

class FtpThreads : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = std::make_unique<FtpTestServer>();
    ASSERT_TRUE(server_->Ok()) << server_->Error();
    ::mkdir((dir_ / "tmp").c_str(), 0700);
    ::mkdir((dir_ / "local").c_str(), 0700);
    // These globals are shared by the whole process; the old values are kept so that TearDown can
    // put them back for the tests that follow.
    oldIni_ = IniDir;
    oldTemp_ = WorkTempDir;
    IniDir = dir_.path() + "/";
    WorkTempDir = dir_ / "tmp";
    TFtpParams p;
    // Comes before the assignments, since a reset after them would undo them.
    ResetFtpParams(p);
    p.Host = "127.0.0.1";
    p.Port = server_->Port();
    p.Username = server_->User();
    p.Password = server_->Password();
    p.Directory = "up";
    p.ConnTimeout = p.ResponseTimeOut = 10000;
    ASSERT_TRUE(OpenFtpConnection(p, ftp_));
  }

  void TearDown() override {
    // Closes the connection first, while the directories it was opened with are still set.
    ftp_.reset();
    IniDir = oldIni_;
    WorkTempDir = oldTemp_;
  }

  // The upload's path on the server's own disk, so a test can inspect or damage the copy without
  // going through the client.
  std::string Remote(const std::string& Name) const { return server_->Home() + "/up/" + Name; }
  std::string Local(const std::string& Name) const { return dir_ / ("local/" + Name); }

  // The fixed modification time is the one DownloadInEveryForm expects back from ModTime.
  std::string MakeSource(const std::string& Name, size_t Size, unsigned Seed = 1) {
    const std::string path = Local(Name);
    WriteFileBytes(path, SampleBytes(Size, Seed));
    // An even second: zip entries keep DOS times.
    zvtest::Run("touch -m -d @1600000000 " + ShellQuote(path));
    return path;
  }

  // Null for a form without encryption. The workers get just the raw pointer, so the caller must
  // keep the object until the worker is done.
  std::unique_ptr<TEncryption> CryptFor(const TForm& Form) const {
    return Form.encrypted ? std::make_unique<TEncryption>(kPassword, 3, kBufSize) : nullptr;
  }

  // The server's copy of an upload, turned back into the file at Out.
  void Decode(const TForm& Form, const std::string& RemoteCopy, const std::string& Out) {
    CommandResult r;
    switch (Form.decode) {
      case TDecode::Plain:
        r = zvtest::Run("cp " + ShellQuote(RemoteCopy) + " " + ShellQuote(Out));
        break;
      case TDecode::Gzip:
        r = zvtest::Run("gzip -dc < " + ShellQuote(RemoteCopy) + " > " + ShellQuote(Out));
        break;
      case TDecode::Unzip:
        r = zvtest::Run("unzip -p " + ShellQuote(RemoteCopy) + " > " + ShellQuote(Out));
        break;
      case TDecode::SevenZip:
        // 7z wants the password directly after -p, so no blank may come between them.
        r = zvtest::Run("7z x -so -p" + ShellQuote(kPassword) + " " + ShellQuote(RemoteCopy) + " > " + ShellQuote(Out));
        break;
      case TDecode::EngineGunzip:
      case TDecode::EngineDecrypt: {
        // A new object with the same arguments as in CryptFor, so decoding cannot lean on state
        // left from the upload.
        TEncryption crypt(kPassword, 3, kBufSize);
        std::unique_ptr<TCopyThread> w;
        if (Form.decode == TDecode::EngineGunzip)
          w = std::make_unique<TGUnZipThread>(RemoteCopy, Out, &crypt, true, kBufSize);
        else
          w = std::make_unique<TDecryptThread>(RemoteCopy, Out, &crypt, true, kBufSize);
        RunWorker(*w);
        // Puts the worker's result in the shape of a command's, so the one assertion at the end
        // serves both; 0 means success in either case.
        r.exitCode = static_cast<int>(w->ErrorCode());
        r.out = w->SysErrorMsg();
        break;
      }
    }
    // A failed ASSERT leaves only this method; the calling test goes on to its SameFiles check.
    ASSERT_EQ(r.exitCode, 0) << Form.name << ": " << r.out;
  }

  // Uploads Source in Form (with the check when Verify) and returns the
  // worker's result; DestSize goes to Sent.
  TFileErrorCode Upload(const TForm& Form, const std::string& Source, const std::string& Name,
                        bool Verify, TProgressLog* Log = nullptr, int64_t* Sent = nullptr) {
    std::unique_ptr<TEncryption> crypt = CryptFor(Form);
    TWriteFtpThread w(*ftp_, Source, "up", Name, crypt.get(), Form.options | (Verify ? kVerify : 0), true,
                      kBufSize);
    if (Log) w.SetOnProgress(Log->Handler());
    RunWorker(w);
    if (Sent) *Sent = w.DestSize();
    return w.ErrorCode();
  }

  std::unique_ptr<FtpTestServer> server_;
  TempDir dir_;
  std::unique_ptr<TExtFtp> ftp_;
  std::string oldIni_, oldTemp_;
};

}  // namespace

// --- Upload ------------------------------------------------------------------------------

TEST_F(FtpThreads, UploadInEveryFormIsCheckedAndDecodesToTheSource) {
  if (!HaveTool("7z")) GTEST_SKIP() << "7z is not installed";
  const std::string source = MakeSource("data.txt", 300000);
  int n = 0;
  for (const TForm& form : kForms) {
    // A new name for each form keeps an earlier form's copy from passing for this one's.
    const std::string name = "up" + std::to_string(n++) + ".bin";
    TProgressLog log;
    int64_t sent = -1;
    ASSERT_EQ(Upload(form, source, name, true, &log, &sent), 0u) << form.name;
    // The check downloaded the server's copy again.
    EXPECT_TRUE(log.Announced(acVerify)) << form.name;
    EXPECT_TRUE(log.Announced(acFtpRead)) << form.name;
    EXPECT_TRUE(log.Announced(acFtpWrite)) << form.name;
    // DestSize counts the bytes stored on the server for gzip and encrypted uploads, but the
    // source's bytes for a zip. A zip of this source must report 300000, whatever the archive's
    // size; for a plain copy the two are equal.
    const int64_t expectedSent =
        IsZip(form) || (!IsGzip(form) && !form.encrypted) ? FileSize(source) : FileSize(Remote(name));
    EXPECT_EQ(sent, expectedSent) << form.name;
    const std::string decoded = Local("decoded" + std::to_string(n));
    Decode(form, Remote(name), decoded);
    EXPECT_TRUE(SameFiles(decoded, source)) << form.name;
  }
  // Staged data leaves nothing behind.
  EXPECT_EQ(zvtest::Run("ls -A " + ShellQuote(dir_ / "tmp")).out, "");
}

TEST_F(FtpThreads, CheckFindsACopyTheServerAltered) {
  const std::string source = MakeSource("data.txt", 100000);
  int n = 0;
  for (const TForm& form : kForms) {
    const std::string name = "alt" + std::to_string(n++) + ".bin";
    TProgressLog log;
    // Written on the worker's thread and read here after Upload has waited for that thread, so it
    // needs no lock.
    bool flipped = false;
    // Between the upload and the check's download.
    log.hook = [&](TFileAction action, int64_t count) {
      // The worker is held in its callback while the byte changes, so the check downloads the
      // altered copy. The flag matters because a second flip of the same byte would restore it.
      if (action == acVerify && count < 0 && !flipped) {
        flipped = true;
        FlipByte(Remote(name), FileSize(Remote(name)) / 2);
      }
    };
    EXPECT_EQ(Upload(form, source, name, true, &log), (errError | ekContent) | form.origin) << form.name;
    EXPECT_TRUE(flipped) << form.name;
  }
}

TEST_F(FtpThreads, ZipUploadReportsTheSourceSize) {
  const std::string source = MakeSource("k.txt", 1000);
  int64_t sent = 0;
  ASSERT_EQ(Upload(kForms[4], source, "k.zip", false, nullptr, &sent), 0u);
  EXPECT_EQ(sent, 1000);
  // Shows that the two sizes differ; with an archive of 1000 bytes the check above would prove
  // nothing.
  EXPECT_NE(FileSize(Remote("k.zip")), 1000);
}

TEST_F(FtpThreads, UploadFailures) {
  const std::string source = MakeSource("data.txt", 5000);
  struct Case {
    const char* what;
    std::string sourceName;
    std::string destName;
    TFileErrorCode expected;
  };
  const Case cases[] = {
      {"missing source", Local("missing.txt"), "m.bin", errError | ekNotFound | errOriginCopy},
      {"no remote name", source, "", errError | ekCreate | errOriginCopy},
  };
  for (const Case& c : cases) {
    TWriteFtpThread w(*ftp_, c.sourceName, "up", c.destName, nullptr, 0, true, kBufSize);
    RunWorker(w);
    EXPECT_EQ(w.ErrorCode(), c.expected) << c.what;
  }
  // Root can open a file whatever its mode, so the open error cannot be provoked there.
  if (!IsRoot()) {
    ::chmod(source.c_str(), 0);
    TWriteFtpThread w(*ftp_, source, "up", "u.bin", nullptr, 0, true, kBufSize);
    RunWorker(w);
    EXPECT_EQ(w.ErrorCode(), errError | ekOpen | errOriginCopy);
  }
}

TEST_F(FtpThreads, CancelledUploadSendsNothing) {
  const std::string source = MakeSource("data.txt", 200000);
  for (const TForm& form : {kForms[0], kForms[1], kForms[4]}) {
    std::unique_ptr<TEncryption> crypt = CryptFor(form);
    TWriteFtpThread w(*ftp_, source, "up", "c.bin", crypt.get(), form.options, true, kBufSize);
    // Cancelled before the thread starts, so the request must survive the start.
    w.CancelThread();
    RunWorker(w);
    // The code carries no errError bit: a break by the user is not counted as an error.
    EXPECT_EQ(w.ErrorCode(), ekUserBreak | form.origin) << form.name;
    EXPECT_EQ(FileSize(Remote("c.bin")), -1) << form.name;
  }
}

TEST_F(FtpThreads, UploadWithoutServerGivesConnectError) {
  const std::string source = MakeSource("data.txt", 5000);
  // Takes the server away under the connection that SetUp opened.
  server_.reset();
  TWriteFtpThread w(*ftp_, source, "up", "x.gz", nullptr, kGz, true, kBufSize);
  RunWorker(w);
  EXPECT_EQ(w.ErrorCode(), (errError | ekFtpConnect) | errOriginGzip);
}

// --- Download and compare --------------------------------------------------------------------

TEST_F(FtpThreads, DownloadInEveryForm) {
  // Above the memory limit of packed downloads: staged in a file.
  const std::string source = MakeSource("data.txt", 2 * 1048576 + 77);
  int n = 0;
  for (const TForm& form : kForms) {
    const std::string name = "dl" + std::to_string(n++) + ".bin";
    ASSERT_EQ(Upload(form, source, name, false), 0u) << form.name;
    const std::string target = Local("restored" + std::to_string(n));
    // The target already exists, so a good download has to replace its content.
    WriteFileBytes(target, "previous content");
    std::unique_ptr<TEncryption> crypt = CryptFor(form);
    TReadFtpThread r(*ftp_, name, target, FileSize(Remote(name)), crypt.get(), IsGzip(form), IsZip(form), true,
                     kBufSize);
    RunWorker(r);
    ASSERT_EQ(r.ErrorCode(), 0u) << form.name << ": " << r.SysErrorMsg();
    EXPECT_TRUE(SameFiles(target, source)) << form.name;
    const bool stamped = form.encrypted || IsGzip(form) || IsZip(form);
    // Gzip, zip and encrypted data bring the source's time along; a plain copy has none, and
    // ModTime stays 0.
    EXPECT_EQ(r.ModTime(), stamped ? 1600000000u : 0u) << form.name;
  }
  EXPECT_EQ(zvtest::Run("ls -A " + ShellQuote(dir_ / "tmp")).out, "");
}

TEST_F(FtpThreads, DownloadWithWrongPasswordKeepsTheLocalFile) {
  const std::string source = MakeSource("data.txt", 20000);
  for (const TForm& form : {kForms[2], kForms[3], kForms[6]}) {
    ASSERT_EQ(Upload(form, source, "w.bin", false), 0u) << form.name;
    const std::string target = Local("kept");
    WriteFileBytes(target, "previous content");
    TEncryption wrong("not the password", 3, kBufSize);
    TReadFtpThread r(*ftp_, "w.bin", target, FileSize(Remote("w.bin")), &wrong, IsGzip(form), IsZip(form), true,
                     kBufSize);
    RunWorker(r);
    const TFileErrorCode origin = IsZip(form) ? errOriginZip : IsGzip(form) ? errOriginGunzip : errOriginCopy;
    EXPECT_EQ(r.ErrorCode(), (errError | ekDecrypt) | origin) << form.name;
    EXPECT_EQ(ReadFileBytes(target), "previous content") << form.name;
    // A leftover staging file would show up as a name containing ".kept"; the target "kept" itself
    // has no dot and does not match.
    EXPECT_EQ(zvtest::Run("ls -A " + ShellQuote(Local(""))).out.find(".kept"), std::string::npos) << form.name;
  }
}

TEST_F(FtpThreads, CompareFindsOneDifferingByte) {
  const std::string source = MakeSource("data.txt", 70000);
  for (const TForm& form : {kForms[0], kForms[1], kForms[3], kForms[4]}) {
    ASSERT_EQ(Upload(form, source, "cmp.bin", false), 0u) << form.name;
    const int64_t remoteSize = FileSize(Remote("cmp.bin"));
    const TFileErrorCode origin = IsZip(form) ? errOriginZip : IsGzip(form) ? errOriginGunzip : errOriginCopy;
    std::unique_ptr<TEncryption> crypt = CryptFor(form);
    // Four compares in a row share one connection and one crypt object, so each must leave both
    // usable, even after it found a difference.
    auto compare = [&](const std::string& local) {
      TCompareFtpThread c(*ftp_, "cmp.bin", local, remoteSize, crypt.get(), IsGzip(form), IsZip(form), true,
                          kBufSize);
      RunWorker(c);
      return c.ErrorCode();
    };
    EXPECT_EQ(compare(source), 0u) << form.name;

    const std::string altered = Local("altered");
    zvtest::Run("cp " + ShellQuote(source) + " " + ShellQuote(altered));
    FlipByte(altered, 4321);
    EXPECT_EQ(compare(altered), (errError | ekContent) | origin) << form.name;

    // The content is equal up to the extra byte, so the result must be the size error and not the
    // content error.
    WriteFileBytes(altered, ReadFileBytes(source) + "x");
    EXPECT_EQ(compare(altered), (errError | ekSizeMismatch) | origin) << form.name;

    EXPECT_EQ(compare(Local("missing")), (errError | ekNotFound) | origin) << form.name;
  }
}
