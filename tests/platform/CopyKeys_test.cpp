#include "platform/CopyKeys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/OwnNames.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kOtherKey(64, 'b');

TEST(CopyKeysTest, TheRecordIsOnlyAddedTo) {
  zvtest::TempDir Dir;
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const std::string Own = CopyProofKeyHex();
  ASSERT_EQ(Own.size(), 64u);
  const std::string Whole = CopyKeyRecordText({kOtherKey});
  const struct {
    const char* What;
    std::string Text;
    bool Taken;
    bool Changed;
    std::vector<std::string> Keys;
  } Cases[] = {
      {"no record yet", "", true, true, {Own}},
      {"another home's key", Whole, true, true, {kOtherKey, Own}},
      {"this key already", CopyKeyRecordText({kOtherKey, Own}), true, false, {kOtherKey, Own}},
      {"cut short", Whole.substr(0, Whole.size() - 3), true, true, {kOtherKey, Own}},
      {"cut inside a key", Whole.substr(0, 30), true, true, {Own}},
      {"a user's file of that name", "my notes\n", false, false, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Merged;
    bool Changed = false;
    ASSERT_EQ(AddOwnCopyKey(C.Text, Merged, Changed), C.Taken);
    if (!C.Taken) continue;
    EXPECT_EQ(Changed, C.Changed);
    std::vector<std::string> Keys;
    ASSERT_TRUE(ParseCopyKeyRecord(Merged, Keys)) << Merged;
    EXPECT_EQ(Keys, C.Keys);
  }
  std::vector<std::string> Keys;
  EXPECT_FALSE(ParseCopyKeyRecord(Whole + "more\n", Keys));
  EXPECT_FALSE(ParseCopyKeyRecord(Whole.substr(0, Whole.size() - 1), Keys));
}

// What a backup's first home proved, another home proves once it read the
// record beside the backup: but only a record no other account may change.
TEST(CopyKeysTest, AFreshHomeProvesWithTheRecordBesideTheBackup) {
  zvtest::TempDir Dir;
  const std::string Backup = Dir / "backup";
  fs::create_directories(Backup + "/deep/er");
  std::string Tag;
  {
    const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "old"};
    Tag = CopyProof("kind", "message", 24);
    ASSERT_EQ(KeepCopyKeyIn(Backup), 0u);
    EXPECT_EQ(KeepCopyKeyIn(Backup), 0u);
  }
  const std::string Record = Backup + "/" + kCopyKeyRecordName;
  struct stat St {};
  ASSERT_EQ(stat(Record.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);

  const struct {
    const char* What;
    mode_t Mode;
    bool Proven;
  } Cases[] = {
      {"others may write it", 0666, false},
      {"this account's alone", 0600, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case in a home of its own: what one home trusted stays trusted.
    const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / (std::string("new ") + C.What)};
    ASSERT_EQ(chmod(Record.c_str(), C.Mode), 0);
    EXPECT_FALSE(IsCopyProof("kind", "message", Tag));
    std::vector<std::string> Ignored;
    TrustCopyKeysAbove(Backup + "/deep/er", &Ignored);
    EXPECT_EQ(IsCopyProof("kind", "message", Tag), C.Proven);
    EXPECT_EQ(Ignored.empty(), C.Proven);
    EXPECT_FALSE(IsCopyProof("kind", "another message", Tag));
    // The account's own names never take a key from beside a backup.
    EXPECT_FALSE(IsOwnProof("kind", "message", Tag));
  }
  // A record another account may change is never written into either.
  ASSERT_EQ(chmod(Record.c_str(), 0666), 0);
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "third"};
  const std::string Before = zvtest::ReadFileBytes(Record);
  EXPECT_NE(KeepCopyKeyIn(Backup), 0u);
  EXPECT_EQ(zvtest::ReadFileBytes(Record), Before);
}

// A folder every account may write to is no place for a record: one there
// is ignored and said so, while no record there is nothing to say.
TEST(CopyKeysTest, OnlyARecordThatIsThereInAnOpenFolderIsIgnoredAloud) {
  zvtest::TempDir Dir;
  const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "state"};
  const std::string Open = Dir / "open";
  fs::create_directories(Open + "/backup");
  ASSERT_EQ(chmod(Open.c_str(), 0777), 0);
  for (const bool There : {false, true}) {
    SCOPED_TRACE(There ? "a record" : "no record");
    if (There) zvtest::WriteFileBytes(Open + "/" + kCopyKeyRecordName, CopyKeyRecordText({}));
    std::vector<std::string> Ignored;
    TrustCopyKeysAbove(Open + "/backup", &Ignored);
    EXPECT_EQ(Ignored, There ? std::vector<std::string>{Open + "/" + kCopyKeyRecordName}
                             : std::vector<std::string>{});
  }
}

// Root restoring an account's backup for it takes the record that account
// keeps in its own folder, on a way no third account may change; a record
// of another account than the folder's stays ignored.
TEST(CopyKeysTest, RootTakesTheRecordOfTheAccountOwningItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  zvtest::TempDir Dir;
  const std::string Above = Dir / "above";
  const std::string Backup = Above + "/backup";
  fs::create_directories(Backup + "/deep");
  std::string Tag;
  {
    const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / "old"};
    Tag = CopyProof("kind", "message", 24);
    ASSERT_EQ(KeepCopyKeyIn(Backup), 0u);
  }
  const std::string Record = Backup + "/" + kCopyKeyRecordName;
  const uid_t Account = 65534, Third = 1;
  ASSERT_EQ(chown((Backup + "/deep").c_str(), Account, Account), 0);
  const struct {
    const char* What;
    uid_t AboveOwner;
    mode_t AboveMode;
    uid_t RecordOwner;
    mode_t RecordMode;
    bool Proven;
  } Cases[] = {
      {"the folder's account's", 0, 0755, Account, 0600, true},
      {"a third account's", 0, 0755, Third, 0600, false},
      {"others may write it", 0, 0755, Account, 0666, false},
      {"a folder above of a third account", Third, 0755, Account, 0600, false},
      {"a folder above any account may change", 0, 0777, Account, 0600, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const zvtest::ScopedEnv State{"XDG_STATE_HOME", Dir / (std::string("new ") + C.What)};
    ASSERT_EQ(chown(Above.c_str(), C.AboveOwner, 0), 0);
    ASSERT_EQ(chmod(Above.c_str(), C.AboveMode), 0);
    ASSERT_EQ(chown(Backup.c_str(), Account, Account), 0);
    ASSERT_EQ(chown(Record.c_str(), C.RecordOwner, C.RecordOwner), 0);
    ASSERT_EQ(chmod(Record.c_str(), C.RecordMode), 0);
    std::vector<std::string> Ignored;
    TrustCopyKeysAbove(Backup + "/deep", &Ignored);
    EXPECT_EQ(IsCopyProof("kind", "message", Tag), C.Proven);
    EXPECT_EQ(Ignored.empty(), C.Proven);
  }
}

// A home whose key cannot be kept (no state folder can be made, a key
// others may read) says so: the run then tells it.
TEST(CopyKeysTest, AKeyThatCannotBeKeptIsTold) {
  zvtest::TempDir Dir;
  zvtest::WriteFileBytes(Dir / "a file", "not a folder\n");
  fs::create_directories(Dir / "open/Zembra6");
  zvtest::WriteFileBytes(Dir / "open/Zembra6/own-names.key", std::string(64, 'a') + "\n");
  chmod((Dir / "open/Zembra6/own-names.key").c_str(), 0640);
  const struct {
    const char* What;
    std::string State;
    bool Kept;
  } Cases[] = {
      {"a fresh state folder", Dir / "fresh", true},
      {"no folder can be made", Dir / "a file", false},
      {"a key others may read", Dir / "open", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const zvtest::ScopedEnv State{"XDG_STATE_HOME", C.State};
    EXPECT_EQ(OwnKeyKept(), C.Kept);
  }
}

}  // namespace
