/*
 * Backs up files with TWinCopyThread in the forms listed in kForms, brings them back with the
 * restore workers and checks content, time, mode and error codes. Restorer and Comparer pick the
 * worker that fits a form, so several tests are a table of cases run through the same steps:
 * write, back up, spoil something, run, look at the folder. In other tests gzip, Python or zip
 * writes the copy instead. The program also puts its own fsync in front of the library's; the two
 * sync tests zero SyncCalls just before a run and read it just after.
 */
#include "engine/RestoreWorkers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "engine/BackupWorker.h"
#include "engine/ZipRead.h"
#include "engine/WorkerTestUtil.h"

namespace {
// Atomic because a worker may sync from a thread other than the test's. It counts for the whole
// program, so a test has to zero it before the run it measures.
std::atomic<int> SyncCalls{0};
}  // namespace

// Counts the syncs of single files made anywhere in this program, then
// makes them as asked.
extern "C" int fsync(int Fd) {
  // RTLD_NEXT looks past this definition to the C library's fsync; calling fsync by name would
  // come back here without end. The static is initialised once, even if several threads arrive
  // together.
  static const auto Next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  ++SyncCalls;
  return Next(Fd);
}

namespace {

using namespace zvtest;

constexpr int64_t kSourceTime = 1400000000;  // 2014-05-13

constexpr TCopyOptions kKeepAll = CopyOptionBit(coTimeStamp) | CopyOptionBit(coAttributes);

// fmPlain has no row in kForms; the compare test adds one for it.
enum TForm { fmPlain, fmGzip, fmGze, fmEnc, fmZip, fmZipStored, fmZipAes };

struct TFormInfo {
  const char* label;
  TForm form;
  TCopyOptions options;
  // Decides whether Backup passes the key on; the options do not tell, as stored and encrypted zip
  // have the same ones.
  bool encrypted;
  TFileErrorCode restoreOrigin;
  // Joined to the codes expected from TCompareThread; it differs from restoreOrigin for the zip
  // forms.
  TFileErrorCode compareOrigin;
};

// coCompress alone gives gzip, together with coZipCompress a deflated zip, and coZipCompress alone
// a zip without deflation. The encrypted file has no option bit of its own: the key makes it.
const TFormInfo kForms[] = {
    {"gzip", fmGzip, CopyOptionBit(coCompress), false, 0x3000, 0x3000},
    {"encrypted gzip", fmGze, CopyOptionBit(coCompress), true, 0x3000, 0x3000},
    {"encrypted file", fmEnc, 0, true, 0x6000, 0x6000},
    {"zip", fmZip, CopyOptionBit(coCompress) | CopyOptionBit(coZipCompress), false, 0x3000, 0x4000},
    {"stored zip", fmZipStored, CopyOptionBit(coZipCompress), false, 0x3000, 0x4000},
    {"encrypted zip", fmZipAes, CopyOptionBit(coZipCompress), true, 0x3000, 0x4000},
};

// The worker that restores a form.
std::unique_ptr<TCopyThread> Restorer(TForm Form, const std::string& Copy,
                                      const std::string& Target, TEncryption* Crypt) {
  // TDecryptThread serves plain copies as well, and one worker covers the three zip forms, so the
  // copy itself must tell how it is packed. The caller keeps Crypt alive for as long as the
  // worker, which is given the bare pointer.
  switch (Form) {
    case fmPlain:
    case fmEnc:
      return std::make_unique<TDecryptThread>(Copy, Target, Crypt, true, 4096);
    case fmGzip:
    case fmGze:
      return std::make_unique<TGUnZipThread>(Copy, Target, Crypt, true, 4096);
    case fmZip:
    case fmZipStored:
    case fmZipAes:
      return std::make_unique<TUnZipThread>(Copy, Target, Crypt, true, 4096);
  }
  return nullptr;
}

std::unique_ptr<TCompareThread> Comparer(const TFormInfo& Form, const std::string& Copy,
                                         const std::string& Reference, TEncryption* Crypt) {
  const bool gzip = Form.form == fmGzip || Form.form == fmGze;
  const bool zip = Form.form == fmZip || Form.form == fmZipStored || Form.form == fmZipAes;
  return std::make_unique<TCompareThread>(Copy, Reference, Crypt, gzip, zip, true, 4096);
}

// Writes Source in Form as Copy with the backup worker.
void Backup(const TFormInfo& Form, const std::string& Source, const std::string& Copy,
            TEncryption* Crypt) {
  TWinCopyThread worker(Source, Copy, Form.encrypted ? Crypt : nullptr, Form.options | kKeepAll,
                        true, 4096);
  RunWorker(worker);
  // A failed ASSERT returns from Backup alone; the calling test goes on and meets the missing or
  // broken copy in its own checks.
  ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
}

TEST(RestoreWorkers, EachFormRestoresContentAndTime) {
  // Lengths around the 4096-byte buffer: none, one byte, 100000 = 24 * 4096 + 1696 with a short
  // last block, and exactly three blocks.
  const std::string sizes[] = {"", RandomBytes(1), TextBytes(100000), RandomBytes(3 * 4096)};
  for (const TFormInfo& f : kForms) {
    for (const std::string& data : sizes) {
      SCOPED_TRACE(std::string(f.label) + ", " + std::to_string(data.size()) + " bytes");
      TempDir dir;
      const std::string src = dir / "src", copy = dir / "copy", target = dir / "target";
      WriteFileBytes(src, data);
      SetMTime(src, kSourceTime);
      // Set before the backup, as the copy takes the mode from the source. 0640 differs from the
      // 0644 a new file commonly gets, so a mode that was not restored is noticed.
      chmod(src.c_str(), 0640);
      TEncryption crypt(kPassword, 2, 4096);
      Backup(f, src, copy, &crypt);

      // The key is handed over even for the unencrypted forms, where it must do no harm.
      std::unique_ptr<TCopyThread> worker = Restorer(f.form, copy, target, &crypt);
      EXPECT_EQ(worker->ErrorType(), f.restoreOrigin);
      RunWorker(*worker);
      ASSERT_EQ(worker->ErrorCode(), 0u) << worker->SysErrorMsg();
      EXPECT_EQ(ReadFileBytes(target), data);
      EXPECT_EQ(MTimeOf(target), kSourceTime);
      struct stat st {};
      stat(target.c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
      EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"copy", "src", "target"}));
    }
  }
}

TEST(RestoreWorkers, GzipFilesOfOtherToolsRestore) {
  struct Case {
    const char* label;
    const char* make;  // shell command run in the folder, making "copy.gz"
    std::string expected;
  };
  // A gzip file may be several members in a row; the restore has to go on after the first trailer,
  // so the third case expects 50000 + 7000 bytes. The -n option leaves name and time out of the
  // header.
  const Case cases[] = {
      {"plain gzip", "gzip -c a > copy.gz", TextBytes(50000)},
      {"without a name", "gzip -n -c a > copy.gz", TextBytes(50000)},
      {"two members", "gzip -c a > copy.gz && gzip -c b >> copy.gz",
       TextBytes(50000) + RandomBytes(7000)},
      {"empty", "gzip -c e > copy.gz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / "a", TextBytes(50000));
    WriteFileBytes(dir / "b", RandomBytes(7000));
    WriteFileBytes(dir / "e", "");
    ASSERT_EQ(zvtest::Run("cd " + ShellQuote(dir.path()) + " && " + c.make).exitCode, 0);
    TGUnZipThread worker(dir / "copy.gz", dir / "restored", nullptr, true, 4096);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(ReadFileBytes(dir / "restored"), c.expected);
  }
}

// A writer that cannot seek back (Python's zipfile writing to a pipe) puts
// sizes and CRC behind the data: the local header holds zeros.
TEST(RestoreWorkers, OneEntryZipWithADataDescriptorRestores) {
  const struct {
    const char* label;
    const char* method;
    std::string data;
  } cases[] = {
      {"deflated", "ZIP_DEFLATED", TextBytes(70000)},
      {"stored", "ZIP_STORED", RandomBytes(5000)},
      {"empty", "ZIP_DEFLATED", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / "data", c.data);
    const std::string script = std::string("import sys, zipfile\n"
                                           "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.") +
                               c.method +
                               ")\n"
                               "z.write(sys.argv[1], 'data')\n"
                               "z.close()\n";
    // Redirecting Python straight to the file would give it something seekable; the pipe into cat
    // does not. The exit code is cat's, so a failing script shows only in the size check below.
    ASSERT_EQ(zvtest::Run("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(dir / "data") +
                          " | cat > " + ShellQuote(dir / "copy.zip"))
                  .exitCode,
              0);
    const std::string zip = ReadFileBytes(dir / "copy.zip");
    // 30 bytes is the fixed part of a local header and makes the read of zip[6] valid. That byte
    // is the low half of the flags, whose bit 3 says that sizes and CRC follow the data.
    ASSERT_GE(zip.size(), 30u);
    ASSERT_NE(zip[6] & 0x08, 0) << "the fixture has no data descriptor";
    TUnZipThread worker(dir / "copy.zip", dir / "restored", nullptr, true, 4096);
    RunWorker(worker);
    ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
    EXPECT_EQ(ReadFileBytes(dir / "restored"), c.data);
  }
}

TEST(RestoreWorkers, EncryptedFileOfTheIndependentWriterRestores) {
  if (!HavePythonReference()) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  const std::string data = RandomBytes(30000, 9);
  WriteFileBytes(dir / "plain", data);
  const CommandResult r = AesReference("mkenc 3 " + Hex(kPassword) + " " +
                                       ShellQuote(dir / "plain") + " " + ShellQuote(dir / "x.enc") +
                                       " 000102030405060708090a0b0c0d0e0f 1234567890 0");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  TEncryption crypt(kPassword, 1, 4096);  // the header's key mode wins
  TDecryptThread worker(dir / "x.enc", dir / "restored", &crypt, true, 4096);
  RunWorker(worker);
  ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
  EXPECT_EQ(ReadFileBytes(dir / "restored"), data);
  EXPECT_EQ(MTimeOf(dir / "restored"), 1234567890) << "the header's time";
}

TEST(RestoreWorkers, EncryptedFileWithShortHeaderTakesTheCopysTime) {
  TempDir dir;
  TEncryption crypt(kPassword, 1, 4096);
  // "KQE" with bit 0 of the flags clear: no time, no attributes.
  TMemoryStream plain(std::string("short header"));
  TMemoryStream aes;
  ASSERT_EQ(crypt.EncryptStreamEx(plain, aes, false, nullptr), orOk);
  // The four header bytes are followed at once by the encrypted body. 0x4A is 0100 1010 in binary,
  // so bit 0 is clear and no time or attributes come in between.
  WriteFileBytes(dir / "x.enc", std::string("KQE\x4A") + aes.ToString());
  SetMTime(dir / "x.enc", kSourceTime);
  TDecryptThread worker(dir / "x.enc", dir / "restored", &crypt, true, 4096);
  RunWorker(worker);
  ASSERT_EQ(worker.ErrorCode(), 0u) << worker.SysErrorMsg();
  EXPECT_EQ(ReadFileBytes(dir / "restored"), "short header");
  EXPECT_EQ(MTimeOf(dir / "restored"), kSourceTime);
}

// Wrong passwords, damaged data and missing keys fail, create nothing and
// leave the previous file as it was.
TEST(RestoreWorkers, FailuresLeavePreviousTargetAndNoTemporaryFile) {
  enum TFault { ftWrongPassword, ftNoEncryption, ftFlippedByte, ftCancel };
  struct Case {
    TForm form;
    TFault fault;
    TFileErrorCode expected;
  };
  // The low part of a code is shared by the forms: 0x10B for a key that is wrong or missing, 0x109
  // for corrupt data, 0x080 for a cancelled run. The form's origin is added: 0x6000 + 0x10B =
  // 0x610B.
  const Case cases[] = {
      {fmEnc, ftWrongPassword, 0x610B},
      {fmGze, ftWrongPassword, 0x310B},
      {fmZipAes, ftWrongPassword, 0x310B},
      {fmGze, ftNoEncryption, 0x310B},
      {fmZipAes, ftNoEncryption, 0x310B},
      // Damage behind the right password is corrupt data, not a failed
      // decryption that another password might mend.
      {fmEnc, ftFlippedByte, 0x6109},
      {fmGze, ftFlippedByte, 0x3109},
      {fmZipAes, ftFlippedByte, 0x3109},
      {fmGzip, ftFlippedByte, 0x3109},  // the member's CRC
      {fmZipStored, ftFlippedByte, 0x3109},  // the entry's CRC
      {fmEnc, ftCancel, 0x6080},
      {fmGzip, ftCancel, 0x3080},
      {fmZip, ftCancel, 0x3080},
  };
  for (const Case& c : cases) {
    // A form named in cases needs a row in kForms for this lookup; fmPlain has none.
    const TFormInfo& f = *std::find_if(std::begin(kForms), std::end(kForms),
                                       [&c](const TFormInfo& i) { return i.form == c.form; });
    SCOPED_TRACE(std::string(f.label) + ", fault " + std::to_string(c.fault));
    TempDir dir;
    const std::string src = dir / "src", copy = dir / "copy", target = dir / "target";
    // Random data is stored as it is inside a deflate stream, so a flipped
    // byte of an unencrypted copy inflates and only the CRC can catch it.
    WriteFileBytes(src, RandomBytes(100000));
    TEncryption crypt(kPassword, 3, 4096);
    Backup(f, src, copy, &crypt);
    // Random data keeps its length of about 100000 in these forms, so byte 50000 lies in the body,
    // far from headers and trailers.
    if (c.fault == ftFlippedByte) FlipByte(copy, 50000);
    WriteFileBytes(target, "previous version");
    zvtest::Run("mkdir " + ShellQuote(dir / "stage"));

    TEncryption wrong("not the password", 3, 4096);
    TEncryption* key = c.fault == ftWrongPassword  ? &wrong
                       : c.fault == ftNoEncryption ? nullptr
                                                   : &crypt;
    std::unique_ptr<TCopyThread> worker = Restorer(c.form, copy, target, key);
    worker->SetOverwrite(true);
    worker->SetTempDir(dir / "stage");
    if (c.fault == ftCancel) {
      TCopyThread* w = worker.get();
      worker->SetOnProgress([w](TFileAction, int64_t Count, bool) {
        // Waits for a positive Count, where the gzip tests wait for the negative one that opens a
        // step, so the cancel comes later, with work under way.
        if (Count > 0) w->CancelThread();
      });
    }
    RunWorker(*worker);
    EXPECT_EQ(worker->ErrorCode(), c.expected) << worker->SysErrorMsg();
    EXPECT_EQ(ReadFileBytes(target), "previous version");
    EXPECT_EQ(FolderEntries(dir.path()),
              (std::vector<std::string>{"copy", "src", "stage", "target"}));
    EXPECT_TRUE(FolderEntries(dir / "stage").empty());
  }
}

// The key is tried before the new file is created: with a target that
// cannot be created at all, the wrong key is what is reported.
TEST(RestoreWorkers, WrongKeyIsFoundBeforeTheTargetIsCreated) {
  struct Case {
    TForm form;
    bool noEncryption;
    TFileErrorCode expected;
  };
  const Case cases[] = {
      {fmEnc, false, 0x610B},
      {fmGze, false, 0x310B},
      {fmZipAes, false, 0x310B},
      {fmGze, true, 0x310B},
      {fmZipAes, true, 0x310B},
  };
  for (const Case& c : cases) {
    const TFormInfo& f = *std::find_if(std::begin(kForms), std::end(kForms),
                                       [&c](const TFormInfo& i) { return i.form == c.form; });
    SCOPED_TRACE(std::string(f.label) + (c.noEncryption ? ", no key" : ", wrong key"));
    TempDir dir;
    WriteFileBytes(dir / "src", RandomBytes(5000));
    TEncryption crypt(kPassword, 2, 4096);
    Backup(f, dir / "src", dir / "copy", &crypt);
    TEncryption wrong("not the password", 2, 4096);
    // The folder "missing" does not exist, so creating the target would fail for a reason of its
    // own; getting 0x10B shows that the key was tried earlier.
    std::unique_ptr<TCopyThread> worker =
        Restorer(c.form, dir / "copy", dir / "missing/target", c.noEncryption ? nullptr : &wrong);
    RunWorker(*worker);
    EXPECT_EQ(worker->ErrorCode(), c.expected) << worker->SysErrorMsg();
  }
}

TEST(RestoreWorkers, CompareFindsEveryDifference) {
  enum TChange {
    chNone,
    chOneByte,
    chLonger,
    chCopyMissing,
    chReferenceMissing,
    chBothMissing,
    chCopyFolder,       // there, but cannot be opened as a file
    chReferenceFolder,
  };
  struct Case {
    TChange change;
    TFileErrorCode expected;  // without the origin
  };
  // 0x200 marks the copy's side: 0x30E is a missing copy and 0x10E a missing reference, 0x302 and
  // 0x102 the same for one that cannot be opened. With both missing the reference is named.
  const Case changes[] = {
      {chNone, 0},
      {chOneByte, 0x11E},
      {chLonger, 0x115},
      {chCopyMissing, 0x30E},
      {chReferenceMissing, 0x10E},
      {chBothMissing, 0x10E},
      {chCopyFolder, 0x302},
      {chReferenceFolder, 0x102},
  };
  std::vector<TFormInfo> forms(std::begin(kForms), std::end(kForms));
  forms.push_back({"plain", fmPlain, 0, false, 0x1000, 0});
  for (const TFormInfo& f : forms) {
    for (const Case& c : changes) {
      SCOPED_TRACE(std::string(f.label) + ", change " + std::to_string(c.change));
      TempDir dir;
      const std::string ref = dir / "ref", copy = dir / "copy";
      const std::string data = RandomBytes(20000, 5);
      WriteFileBytes(ref, data);
      TEncryption crypt(kPassword, 1, 4096);
      Backup(f, ref, copy, &crypt);
      std::string changed = data;
      switch (c.change) {
        // 12345 = 3 * 4096 + 57 lies in the fourth block, and the length stays the same, so only
        // comparing the bytes finds it.
        case chOneByte: changed[12345] ^= 1; break;
        case chLonger: changed += "!"; break;
        default: break;
      }
      WriteFileBytes(ref, changed);
      const bool noCopy = c.change == chCopyMissing || c.change == chBothMissing;
      const bool noRef = c.change == chReferenceMissing || c.change == chBothMissing;
      // A folder cannot take a name in use, so the file goes first in the folder cases too.
      if (noCopy || c.change == chCopyFolder) unlink(copy.c_str());
      if (noRef || c.change == chReferenceFolder) unlink(ref.c_str());
      if (c.change == chCopyFolder) mkdir(copy.c_str(), 0755);
      if (c.change == chReferenceFolder) mkdir(ref.c_str(), 0755);

      std::unique_ptr<TCompareThread> worker =
          Comparer(f, copy, ref, f.encrypted ? &crypt : nullptr);
      RunWorker(*worker);
      // Success stays a bare 0; otherwise the origin is joined in, so one changed byte gives 0x11E
      // | 0x4000 = 0x411E for a zip.
      EXPECT_EQ(worker->ErrorCode(), c.expected == 0 ? 0 : (c.expected | f.compareOrigin))
          << worker->SysErrorMsg();
      std::vector<std::string> expected;
      if (!noCopy) expected.push_back("copy");
      if (!noRef) expected.push_back("ref");
      EXPECT_EQ(FolderEntries(dir.path()), expected) << "comparing writes nothing";
    }
  }
}

// A restored file that takes the place of another is on the medium before
// the other goes; one put at a free name, or turned away by the overwrite
// rule, waits for the run's one sync at its end.
TEST(RestoreWorkers, AFileIsSyncedBeforeItReplacesAnotherOnly) {
  struct TCase {
    const char* Name;
    bool TargetThere;
    bool Rule;  // the overwrite rule judges the target; else it is replaced
    bool RuleAllows;
    int SyncsExpected;
    const char* ContentAfter;
  };
  const TCase Cases[] = {
      {"free name", false, true, true, 0, "restored"},
      {"older file replaced", true, true, true, 1, "restored"},
      {"file kept by the rule", true, true, false, 0, "older"},
      {"free name, no rule", false, false, true, 0, "restored"},
      {"older file replaced, no rule", true, false, true, 1, "restored"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir dir;
    const std::string Out = dir / "out", Target = Out + "/f";
    WriteFileBytes(dir / "copy", "restored");
    ASSERT_EQ(mkdir(Out.c_str(), 0700), 0);
    if (Case.TargetThere) WriteFileBytes(Target, "older");
    // The test owns this descriptor and closes it itself after the run. O_DIRECTORY makes the open
    // fail on anything but a folder.
    const int Folder = open(Out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Folder, 0);
    TDecryptThread worker(dir / "copy", Target, nullptr, true, 4096);
    worker.SetDestFolder(Folder);
    worker.SetOverwrite(true);
    worker.SetTargetLookedAt(true);
    // Without a rule no check is set, and the older file is simply replaced. The answer ignores
    // the status passed in, so the case decides the outcome, not the files' times.
    if (Case.Rule) worker.SetReplaceCheck([&](const TFsStat&) { return Case.RuleAllows; });
    // Zeroed last, after the files are set up, so that only syncs of the run itself count.
    SyncCalls = 0;
    RunWorker(worker);
    EXPECT_EQ(SyncCalls.load(), Case.SyncsExpected);
    EXPECT_EQ(ReadFileBytes(Target), Case.ContentAfter);
    close(Folder);
  }
}

// The same for an entry extracted from an archive straight into a file.
TEST(RestoreWorkers, AnArchiveEntryIsSyncedBeforeItReplacesAnotherOnly) {
  struct TCase {
    const char* Name;
    bool TargetThere;
    bool Rule;
    int SyncsExpected;
    const char* ContentAfter;
  };
  const TCase Cases[] = {
      {"free name", false, false, 0, "restored"},
      {"older file replaced", true, false, 1, "restored"},
      {"older file replaced by the rule", true, true, 1, "restored"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TempDir dir;
    const std::string Out = dir / "out", Target = Out + "/f";
    WriteFileBytes(dir / "f", "restored");
    // The cd makes zip store the bare name f, the archive's only entry and so the index 0
    // extracted below.
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && zip -q a.zip f").c_str()), 0);
    ASSERT_EQ(mkdir(Out.c_str(), 0700), 0);
    if (Case.TargetThere) WriteFileBytes(Target, "older");
    const int Folder = open(Out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Folder, 0);
    TZipRead Zip(dir / "a.zip", "");
    ASSERT_NO_THROW(Zip.ReadDirectory());
    if (Case.Rule) Zip.SetReplaceCheck([](const TFsStat&) { return true; });
    SyncCalls = 0;
    // Failure comes as an exception here, not as an error code. EXPECT instead of ASSERT lets the
    // test go on to close Folder.
    EXPECT_NO_THROW(Zip.ExtractToFile(0, Target, false, Folder));
    EXPECT_EQ(SyncCalls.load(), Case.SyncsExpected);
    EXPECT_EQ(ReadFileBytes(Target), Case.ContentAfter);
    EXPECT_EQ(FolderEntries(Out), std::vector<std::string>{"f"});
    close(Folder);
  }
}

}  // namespace
