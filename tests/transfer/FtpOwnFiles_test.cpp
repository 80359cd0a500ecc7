#include "transfer/FtpOwnFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/StringUtils.h"
#include "platform/TempFiles.h"
#include "support/FtpTestServer.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

namespace fs = std::filesystem;

void Connect(TExtFtp& ftp, const FtpTestServer& server, TTextChange mode) {
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.Username = server.User();
  ftp.Password = server.Password();
  ftp.ConnectTimeout = 10000;
  ftp.ReadTimeout = 10000;
  ftp.SetCaseMode(mode);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
  return names;
}

}  // namespace

// An upload's hidden name is told apart from every name a user's file can
// have, in the letter case the connection writes it.
TEST(FtpOwnNames, UploadNamesAreTheProgramsOnlyInTheFormItWrites) {
  const std::string own = TempFileName(".note.txt", 0x0123456789ab);
  struct Case {
    TTextChange mode;
    std::string name;
    bool own;
  } const cases[] = {
      {tcNone, own, true},
      {tcLower, own, true},
      {tcUpper, AnsiUpperCase(own), true},
      // Another case than the connection writes was not written by it.
      {tcLower, AnsiUpperCase(own), false},
      {tcUpper, own, false},
      {tcNone, "note.txt.tmp", false},
      {tcNone, ".note.txt.tmp", false},
      {tcNone, "note.txt.0123456789ab.tmp", false},
      {tcUpper, "NOTE.TXT.TMP", false},
      {tcNone, ".note.txt.0123456789xy.tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with ChangeNames=" + std::to_string(c.mode));
    TExtFtp ftp;
    ftp.SetCaseMode(c.mode);
    EXPECT_EQ(IsFtpUploadTempName(ftp, c.name), c.own);
  }
  const std::string fresh = FtpUploadTempName("a.txt");
  EXPECT_TRUE(IsHiddenTempName(fresh)) << fresh;
  EXPECT_NE(fresh, FtpUploadTempName("a.txt"));
}

// A file put in place replaces the old one under its name; the sweep takes
// what a cut upload left and nothing of the user's, whatever the case.
TEST(FtpOwnNames, PutInPlaceAndLeftoversSwept) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  for (const TTextChange mode : {tcNone, tcLower, tcUpper}) {
    SCOPED_TRACE("ChangeNames=" + std::to_string(mode));
    const std::string folder = "case" + std::to_string(mode);
    const std::string home = server.Home() + "/" + ChangeTextCase(folder, mode);
    fs::create_directories(home);
    const std::string record = ChangeTextCase("Rec.txt", mode);
    WriteFileBytes(home + "/" + record, "old");
    const std::string left = ChangeTextCase(TempFileName(".Rec.txt", 0xabc), mode);
    // Names of the upload form without this account's proof are the
    // user's too, also in the case the connection writes.
    const std::string others = [&] {
      const zvtest::TempDir state;
      const zvtest::ScopedEnv elsewhere{"XDG_STATE_HOME", state.path()};
      return ChangeTextCase(TempFileName(".Rec.txt", 0xabc), mode);
    }();
    const std::set<std::string> users = {"Rec.txt.tmp", ".Rec.txt.tmp", "x.0123456789ab.tmp",
                                         ChangeTextCase(".mine.fedcba987654.tmp", mode),
                                         ChangeTextCase(".Rec.txt.0123456789ab.tmp", mode), others};
    WriteFileBytes(home + "/" + left, "cut short");
    for (const std::string& name : users) WriteFileBytes(home + "/" + name, "the user's");

    TExtFtp ftp;
    Connect(ftp, server, mode);
    ASSERT_TRUE(ftp.ChangeToDir(folder)) << ftp.IndyError();
    std::vector<std::string> stayed;
    EXPECT_EQ(SweepFtpUploadTempNames(ftp, stayed), 1);
    EXPECT_TRUE(stayed.empty());
    TMemoryStream data(std::string("new"));
    EXPECT_EQ(FtpFlushInPlace(ftp, data, "Rec.txt"), 0u) << ftp.IndyError();
    EXPECT_EQ(ReadFileBytes(home + "/" + record), "new");
    std::set<std::string> expected = users;
    expected.insert(record);
    EXPECT_EQ(NamesIn(home), expected);
  }
}

// The record of the disks inside the sources is found in whatever case a
// run wrote it, every form read, and one larger than a record can be is
// damaged without being read.
TEST(FtpOwnNames, MountRecordInAnyCaseAndWithinItsBound) {
  FtpTestServer server;
  ASSERT_TRUE(server.Ok()) << server.Error();
  const std::string home = server.Home();
  const std::string lower = ChangeTextCase(kMountRecordName, tcLower);
  const std::string upper = ChangeTextCase(kMountRecordName, tcUpper);
  struct Case {
    const char* name;
    TTextChange mode;
    std::vector<std::pair<std::string, TMountPoints>> files;
    bool found;
    TMountPoints points;
  } const cases[] = {
      {"none", tcLower, {}, false, {}},
      {"written in lower case, read in upper", tcUpper, {{lower, {"/a"}}}, true, {"/a"}},
      {"two forms together", tcNone, {{lower, {"/a"}}, {upper, {"/b"}}}, true, {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : NamesIn(home)) fs::remove(home + "/" + name);
    for (const auto& [name, points] : c.files) WriteFileBytes(home + "/" + name, MountRecordText(points));
    TExtFtp ftp;
    Connect(ftp, server, c.mode);
    TFileList files;
    ASSERT_TRUE(ftp.GetFileList(files));
    TMountPoints points;
    bool found = false;
    EXPECT_EQ(ReadFtpMountRecord(ftp, files, points, found), 0u) << ftp.IndyError();
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(points, c.points);
  }

  // A record of 4 MB and one byte: its size alone tells it is none.
  std::string big = MountRecordText({"/a"});
  big.insert(0, std::string(kMaxFtpMountRecordBytes + 1 - big.size(), '#'));
  WriteFileBytes(home + "/" + lower, big);
  const auto Fetched = [&server] {
    const std::string log = server.Log();
    size_t n = 0;
    for (size_t at = log.find("RETR"); at != std::string::npos; at = log.find("RETR", at + 1)) ++n;
    return n;
  };
  const size_t before = Fetched();
  TExtFtp ftp;
  Connect(ftp, server, tcLower);
  TFileList files;
  ASSERT_TRUE(ftp.GetFileList(files));
  TMountPoints points;
  bool found = false;
  EXPECT_EQ(ReadFtpMountRecord(ftp, files, points, found), DamagedMountRecordError());
  EXPECT_TRUE(found);
  EXPECT_EQ(Fetched(), before);
}
