/*
 * Checks the folder of XML task files: how task folders map to paths, how a folder is listed, and
 * how a file is read. WriteTaskFile creates the good files and WriteFileBytes the unreadable ones
 * beside them; ListTaskFolder then sorts them into tasks, subfolders and damaged files. A damaged
 * file never makes the listing itself fail.
 */
#include "scheduler/TaskStore.h"

#include <gtest/gtest.h>

#include "core/TextCodec.h"
#include "support/TestSupport.h"

namespace {

TWinTask SampleTask(const std::string& Args) {
  TWinTask task;
  TWinTaskAction& action = task.NewAction(taExec);
  action.SetPath("/usr/bin/zembra");
  action.SetArguments(Args);
  TTriggerData t;
  t.Type = 2;
  t.StartBoundary = "2024-01-15T06:30:00";
  task.AddTrigger(t);
  return task;
}

TEST(TaskStore, FoldersStayInsideTheStore) {
  zvtest::TempDir dir;
  // The store is looked for below XDG_DATA_HOME, so this keeps the test out of the user's own
  // tasks.
  zvtest::ScopedEnv data("XDG_DATA_HOME", dir.path());
  EXPECT_EQ(TaskStoreFolder("\\"), dir / "Zembra6/tasks");
  EXPECT_EQ(TaskStoreFolder("\\Zembra\\Daily"), dir / "Zembra6/tasks/Zembra/Daily");
  // A path that would climb out of the store gives an empty string, which callers must take as a
  // refusal.
  EXPECT_EQ(TaskStoreFolder("\\..\\x"), "");
  EXPECT_FALSE(IsValidTaskName("a/b"));
  EXPECT_FALSE(IsValidTaskName(".."));
  EXPECT_TRUE(IsValidTaskName("Daily backup"));
}

TEST(TaskStore, ADamagedFileIsNamedAndTheOthersAreListed) {
  zvtest::TempDir dir;
  const std::string folder = dir / "tasks";
  // b is written before a, yet the listing below starts with a: it goes by name, not by age.
  ASSERT_EQ(WriteTaskFile(folder + "/b.xml", SampleTask("/force b.zvt")), 0u);
  ASSERT_EQ(WriteTaskFile(folder + "/a.xml", SampleTask("/force a.zvt")), 0u);
  zvtest::WriteFileBytes(folder + "/broken.xml", "<Task><Actions>");
  // A file without the .xml ending is neither a task nor damaged.
  zvtest::WriteFileBytes(folder + "/notes.txt", "not a task");
  ASSERT_EQ(WriteTaskFile(folder + "/Sub/c.xml", SampleTask("")), 0u);
  TStoreListing listing;
  ASSERT_EQ(ListTaskFolder(folder, listing), 0u);
  ASSERT_EQ(listing.Tasks.size(), 2u);
  EXPECT_EQ(listing.Tasks[0].Name, "a");
  EXPECT_EQ(listing.Tasks[1].Task.Actions(0).GetArguments(), "/force b.zvt");
  EXPECT_EQ(listing.Folders, std::vector<std::string>{"Sub"});
  ASSERT_EQ(listing.Damaged.size(), 1u);
  EXPECT_NE(listing.Damaged[0].find("broken.xml: "), std::string::npos) << listing.Damaged[0];

  // A missing folder counts as an empty one, and the listing filled above is cleared, not added
  // to.
  EXPECT_EQ(ListTaskFolder(dir / "missing", listing), 0u);
  EXPECT_TRUE(listing.Tasks.empty());
}

// Files that once ended the program or its stack: each is one damaged
// file, named in the listing, and the good file beside it is still listed.
TEST(TaskStore, HostileFilesAreDamagedFilesOnly) {
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "<a>";
  const std::pair<const char*, std::string> cases[] = {
      {"huge reference", "<a>&#99999999999999999999;"},
      {"reference past Unicode", "<Task><Actions><Exec><Command>&#x110000;</Command></Exec></Actions></Task>"},
      {"surrogate", "<Task><RegistrationInfo><Author>&#xDC00;</Author></RegistrationInfo></Task>"},
      {"deep nesting", deep},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    zvtest::TempDir dir;
    const std::string folder = dir / "tasks";
    ASSERT_EQ(WriteTaskFile(folder + "/good.xml", SampleTask("/force a.zvt")), 0u);
    zvtest::WriteFileBytes(folder + "/bad.xml", bytes);
    TStoreListing listing;
    ASSERT_EQ(ListTaskFolder(folder, listing), 0u);
    ASSERT_EQ(listing.Tasks.size(), 1u);
    EXPECT_EQ(listing.Tasks[0].Name, "good");
    ASSERT_EQ(listing.Damaged.size(), 1u);
    // rfind with position 0 tests for a prefix: the entry starts with the full path, and the
    // reason follows.
    EXPECT_EQ(listing.Damaged[0].rfind(folder + "/bad.xml: ", 0), 0u) << listing.Damaged[0];
  }
}

TEST(TaskStore, ReadsUtf16TaskFiles) {
  zvtest::TempDir dir;
  // The literal is split before "e", or the compiler would read that letter as a further digit of
  // \x9F.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task><Actions><Exec>"
      "<Command>/usr/bin/zembra</Command><Arguments>Gr\xC3\xBC\xC3\x9F" "e</Arguments>"
      "</Exec></Actions></Task>";
  // FF FE is the byte order mark of little-endian UTF-16; the arguments must come back as UTF-8.
  zvtest::WriteFileBytes(dir / "t.xml", "\xFF\xFE" + Utf8ToUtf16LE(xml));
  TWinTask task;
  std::string error;
  ASSERT_EQ(ReadTaskFile(dir / "t.xml", task, error), 0u) << error;
  ASSERT_EQ(task.ActionCount(), 1);
  EXPECT_EQ(task.Actions(0).GetArguments(), "Gr\xC3\xBC\xC3\x9F" "e");
}

}  // namespace
