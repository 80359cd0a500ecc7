/*
 * Tests how a TDesktopLink becomes desktop entry text and is parsed back, how that text is written
 * to and read from files, and how a program is looked up on PATH. The text tests run in memory,
 * while the others each work in a temporary folder of their own. Where desktop-file-validate or
 * gio is installed, the written files are also tried with them; without these tools, those steps
 * are left out and the rest still counts.
 */
#include "platform/DesktopFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace {

// Only the argument with a blank is quoted in Exec, and "50%" is doubled to "50%%" because a
// single percent sign starts a field code there. Path is no command line, so its blank needs no
// quotes. The second link shows that an empty comment, folder or icon leaves out its whole line.
TEST(DesktopEntry, TextOfALink) {
  TDesktopLink link;
  link.Name = "Daily backup";
  link.Comment = "Runs the daily task";
  link.Command = {"/opt/zv/zembra", "/home/u/My Tasks/daily.buj", "-batch", "50%"};
  link.WorkDir = "/home/u/My Tasks";
  link.Icon = "zembra";
  EXPECT_EQ(DesktopEntryText(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Daily backup\n"
            "Comment=Runs the daily task\n"
            "Exec=/opt/zv/zembra \"/home/u/My Tasks/daily.buj\" -batch 50%%\n"
            "Path=/home/u/My Tasks\n"
            "Icon=zembra\n"
            "Terminal=false\n");

  TDesktopLink bare;
  bare.Name = "x";
  bare.Command = {"/bin/true"};
  EXPECT_EQ(DesktopEntryText(bare),
            "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\nTerminal=false\n");
}

// Every argument must reach the program exactly as given, whatever it holds.
TEST(DesktopEntry, CommandRoundTrip) {
  // The samples mix what the format treats specially: blanks, quotes, backslashes, shell
  // characters, percent signs and line breaks. The empty string must come back as an argument of
  // its own.
  const std::vector<std::vector<std::string>> commands = {
      {"/usr/bin/prog"},
      {"/usr/bin/prog", "two words", ""},
      {"/usr/bin/prog", "say \"hi\"", "back\\slash", "$HOME", "`date`"},
      {"/usr/bin/prog", "%f", "100%", "%%"},
      {"/path with space/prog", "a;b|c&d", "'single'", "tab\there", "~/x", "*?#()<>"},
      {"/usr/bin/prog", "line\nbreak", " leading blank"},
      {"/usr/bin/prog", "Grüße/日本"},
  };
  for (const auto& command : commands) {
    TDesktopLink link;
    // Blanks after the equals sign are not part of a value, and a raw line break would end it, so
    // both texts survive only if they are escaped.
    link.Name = " name with leading blank";
    link.Comment = "multi\nline\\comment";
    link.Command = command;
    TDesktopLink back;
    ASSERT_TRUE(ParseDesktopEntry(DesktopEntryText(link), back)) << DesktopEntryText(link);
    EXPECT_EQ(back.Command, command) << DesktopEntryText(link);
    EXPECT_EQ(back.Name, link.Name);
    EXPECT_EQ(back.Comment, link.Comment);
  }
}

TEST(DesktopEntry, ReadsEntriesOfOtherWriters) {
  // The German name must not replace the plain one, %U is a field code and yields no argument, and
  // the Name and Exec of the later group must not overwrite those of the main one.
  const std::string text =
      "# comment\n"
      "[Desktop Entry]\n"
      "Version=1.0\n"
      "Type=Application\n"
      "Name=Editor\n"
      "Name[de]=Bearbeiter\n"
      "Exec=\"/usr/bin/my editor\" --new-window %U\n"
      "Path=/tmp\n"
      "\n"
      "[Desktop Action New]\n"
      "Name=Other\n"
      "Exec=/usr/bin/other\n";
  TDesktopLink link;
  ASSERT_TRUE(ParseDesktopEntry(text, link));
  EXPECT_EQ(link.Name, "Editor");
  EXPECT_EQ(link.Command, (std::vector<std::string>{"/usr/bin/my editor", "--new-window"}));
  EXPECT_EQ(link.WorkDir, "/tmp");

  struct Case {
    const char* what;
    // Just the return value is checked here, since link still holds the entry parsed above.
    // Exec=%f is refused because nothing is left of the command once the field code is dropped.
    std::string text;
  } rejected[] = {
      {"no group", "Type=Application\nExec=/bin/true\n"},
      {"a link to a web page", "[Desktop Entry]\nType=Link\nURL=http://x\n"},
      {"no command", "[Desktop Entry]\nType=Application\nName=x\n"},
      {"only field codes", "[Desktop Entry]\nType=Application\nExec=%f\n"},
      {"wrong group", "[Desktop Action x]\nType=Application\nExec=/bin/true\n"},
  };
  for (const Case& c : rejected) {
    EXPECT_FALSE(ParseDesktopEntry(c.text, link)) << c.what;
  }
}

TEST(DesktopFile, WrittenWholeAndValid) {
  zvtest::TempDir dir;
  std::string file = dir / "Backup now.desktop";
  // The file exists beforehand, so the write has to replace its content.
  zvtest::WriteFileBytes(file, "old content");
  TDesktopLink link;
  link.Name = "Backup now";
  link.Comment = "Starts \"daily\"";
  link.Command = {"/usr/bin/zembra", "my task.buj", "-auto"};
  ASSERT_EQ(WriteDesktopFile(file, link), 0u);

  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  TDesktopLink back;
  ASSERT_EQ(ReadDesktopFile(file, back), 0u);
  EXPECT_EQ(back.Command, link.Command);
  // The -A switch lists hidden names too, so a temporary file left behind by the write would fail
  // this.
  EXPECT_EQ(zvtest::Run("ls -A " + zvtest::ShellQuote(dir.path())).out, "Backup now.desktop\n");

  if (zvtest::HaveTool("desktop-file-validate")) {
    zvtest::CommandResult check = zvtest::Run("desktop-file-validate " + zvtest::ShellQuote(file));
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // Empty output is asked for as well, so a remark printed with exit status 0 also fails the
    // test.
    EXPECT_EQ(check.out, "");
  }
}

// A desktop refuses to start a launcher whose working folder is missing
// ("Failed to change to directory"): such a folder is left out, and the
// launcher starts whatever folders exist.
TEST(DesktopFile, StartsWhetherItsWorkingFolderExistsOrNot) {
  zvtest::TempDir dir;
  ::mkdir((dir / "tasks").c_str(), 0700);
  zvtest::WriteFileBytes(dir / "plain-file", "");
  const struct {
    const char* Name;
    std::string WorkDir;
    bool PathKept;
  } Cases[] = {
      {"existing folder", dir / "tasks", true},
      {"folder not made yet", dir / "not-yet", false},
      {"a file", dir / "plain-file", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string file = dir / "start.desktop";
    // Removed before each case, so a marker left by the previous one cannot pass for a start.
    const std::string marker = dir / "started";
    ::unlink(marker.c_str());
    TDesktopLink link;
    link.Name = "Start";
    link.Command = {"/usr/bin/touch", marker};
    link.WorkDir = C.WorkDir;
    ASSERT_EQ(WriteDesktopFile(file, link), 0u);
    const std::string text = zvtest::ReadFileBytes(file);
    EXPECT_EQ(text.find("Path=" + C.WorkDir + "\n") != std::string::npos, C.PathKept) << text;
    // The check above looks for this exact folder; this one makes sure that no other Path line was
    // written in its place.
    EXPECT_EQ(text.find("Path=") != std::string::npos, C.PathKept) << text;
    if (!zvtest::HaveTool("gio")) continue;
    // The desktop's own launcher starts it.
    const zvtest::CommandResult launch = zvtest::Run("gio launch " + zvtest::ShellQuote(file) + " 2>&1");
    EXPECT_EQ(launch.exitCode, 0) << launch.out;
    // The launch command may return before the program has run, so this waits for the marker, at
    // most 200 times 10 ms, or about two seconds.
    for (int i = 0; i < 200 && ::access(marker.c_str(), F_OK) != 0; ++i) ::usleep(10000);
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << "the launcher did not start the program";
  }
}

// A missing file and a file that is no desktop entry must give different codes. For the write into
// a folder that does not exist, any nonzero result will do.
TEST(DesktopFile, Failures) {
  zvtest::TempDir dir;
  TDesktopLink link;
  EXPECT_EQ(ReadDesktopFile(dir / "missing.desktop", link), 2u);
  zvtest::WriteFileBytes(dir / "text.desktop", "just text\n");
  EXPECT_EQ(ReadDesktopFile(dir / "text.desktop", link), 13u);

  link.Name = "x";
  link.Command = {"/bin/true"};
  EXPECT_NE(WriteDesktopFile(dir / "no/such/folder/x.desktop", link), 0u);
}

TEST(ProgramSearch, FindsOnlyExecutablesOnAbsolutePathEntries) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "tool", "#!/bin/sh\n");
  chmod((dir / "tool").c_str(), 0755);
  zvtest::WriteFileBytes(dir / "plain", "");
  const char* old = getenv("PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned. The checks below are
  // EXPECTs, so a failing one still lets the last line put PATH back for later tests.
  std::string saved = old ? old : "";
  // The relative entry stands first and must not keep the search from reaching the absolute one.
  setenv("PATH", ("relative:" + dir.path()).c_str(), 1);
  EXPECT_EQ(FindProgramOnPath("tool"), dir / "tool");
  EXPECT_EQ(FindProgramOnPath("plain"), "");
  EXPECT_EQ(FindProgramOnPath("missing"), "");
  EXPECT_EQ(FindProgramOnPath(dir / "tool"), "");  // a path is no program name
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
