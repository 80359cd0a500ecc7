/*
 * Checks that shortcut options survive the way from text to switches and back, and that a shortcut
 * written to disk reads back field by field. The switch cases parse a text, set two flags and
 * compare the rebuilt text. The file cases go through a temporary directory and, where the tool is
 * installed, the desktop entry validator.
 */
#include "scheduler/DesktopShortcut.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

TEST(ShortcutOptions, DefaultsAndKeptSwitches) {
  struct Case {
    const char* input;
    bool changeable, parallel;
    const char* output;
  } cases[] = {
      {"", true, false, " /prompt:delay /hide"},
      {"", false, false, " /prompt:delay /hide /noaction"},
      {"", false, true, " /prompt:delay /parallel /hide"},
      {"/prompt:silent", true, false, " /prompt:silent /hide"},
      {"task.zvt /parallel /erractions:3 /end:lockdown", true, false,
       " /prompt:delay /hide /end:lockdown /parallel /erractions:3"},
  };
  for (const Case& c : cases) {
    TShortcutOptions o;
    SetShortcutOptions(c.input, o);
    // Both flags are set after the parsing, so that it cannot overwrite them, and Parallel is only
    // added, not cleared. The place differs: the flag puts /parallel before /hide, while one read
    // from the text comes out behind /end:lockdown. The task.zvt in that text is dropped.
    o.ActionChangeable = c.changeable;
    o.Parallel = o.Parallel || c.parallel;
    EXPECT_EQ(GetShortcutOptions(o), c.output) << c.input;
  }
}

TEST(BackupShortcut, WrittenEntriesValidateAndReadBack) {
  zvtest::TempDir dir;
  TShortcutOptions options;
  options.Action = 5;
  options.ActErr = 16;
  const TBackupShortcut shortcuts[] = {
      {"Daily backup", "Backs up %home% \"docs\"", "/usr/bin/zembra", "\"/home/a b/Daily, 1.zvt\"",
       GetShortcutOptions(options), false},
      {"Automatic 3", "", "/opt/zembra/bin/zembra", "#3", " /prompt:quiet \"/ini:/a b.ini\"", true},
      // Several tasks with the short force switch, and an option file that
      // holds the switch itself.
      {"Several", "", "/usr/bin/zembra", "\"/home/a b/one.buj\" /home/b/two.buj", " /hide", false, "/f"},
      {"Many", "", "/usr/bin/zembra", "\"@/home/a b/Many.scopt\"", "", false, ""},
  };
  for (const TBackupShortcut& s : shortcuts) {
    const std::string file = ShortcutFileName(dir.path(), s.Name);
    ASSERT_EQ(WriteBackupShortcut(file, s), 0u);
    if (zvtest::HaveTool("desktop-file-validate")) {
      const zvtest::CommandResult r = zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(file) + " 2>&1");
      EXPECT_EQ(r.exitCode, 0) << r.out;
      // The validator can print warnings and still exit with 0, so its output has to be empty as
      // well.
      EXPECT_EQ(r.out, "") << zvtest::ReadFileBytes(file);
    }
    TBackupShortcut back;
    ASSERT_EQ(ReadBackupShortcut(file, back), 0u);
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.Description, s.Description);
    EXPECT_EQ(back.Program, s.Program);
    EXPECT_EQ(back.TaskArgument, s.TaskArgument);
    EXPECT_EQ(back.Options, s.Options);
    EXPECT_EQ(back.RunAsAdmin, s.RunAsAdmin);
    EXPECT_EQ(back.ForceSwitch, s.ForceSwitch);
  }
}

}  // namespace
