// The manual as the program finds and opens it: the start page and topic
// pages beside the program or installed, a translated manual, the address
// handed to xdg-open (a stand-in on PATH records it), a desktop that cannot
// open the page, and a terminal without a display.
#include "core/HelpFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>

#include "core/ProgramInfo.h"
#include "core/Translate.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using zvtest::ReadFileBytes;
using zvtest::ShellQuote;
using zvtest::WriteFileBytes;

// A program folder of the test's own with a manual of two pages.
class HelpFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Prog + "zve-help");
    WriteFileBytes(Prog + "zve-help/index.html", "<html/>");
    WriteFileBytes(Prog + "zve-help/zv-task.html", "<html/>");
    ProgDir = Prog;
  }
  void TearDown() override { ProgDir = SavedProgDir; }

  zvtest::TempDir Dir;
  const std::string Prog = Dir / "prog/";
  const std::string SavedProgDir = ProgDir;
};

TEST_F(HelpFileTest, TopicsArePagesOfTheManual) {
  EXPECT_EQ(GetHelpFileName(), Prog + "zve-help/index.html");
  struct TCase {
    const char* Topic;
    std::string File, Anchor;
  } Cases[] = {
      {"", Prog + "zve-help/index.html", ""},
      {"zv-task.html", Prog + "zve-help/zv-task.html", ""},
      {"zv-task.html#ftp", Prog + "zve-help/zv-task.html", "ftp"},
      {"#license", Prog + "zve-help/index.html", "license"},
      // Nothing outside the manual's folder.
      {"../zve-help/zv-task.html", "", ""},
      {"sub/page.html", "", ""},
      {"/etc/passwd", "", ""},
      {"..", "", ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Topic);
    std::string Anchor = "unset";
    EXPECT_EQ(HelpTopicFile(C.Topic, &Anchor), C.File);
    if (!C.File.empty()) {
      EXPECT_EQ(Anchor, C.Anchor);
    }
  }
}

TEST(HelpFile, FileUrlsEncodeWhatAnAddressCannotHold) {
  EXPECT_EQ(FileUrl("/usr/share/zembra/zve-help/zv-task.html", "ftp"),
            "file:///usr/share/zembra/zve-help/zv-task.html#ftp");
  EXPECT_EQ(FileUrl("/home/anna/My Apps/zve-help/a#b%c\xc3\xa9.html", ""),
            "file:///home/anna/My%20Apps/zve-help/a%23b%25c%C3%A9.html");
}

// Installed, the program finds the manual from its own folder.
TEST(HelpFile, TheInstalledManualIsFoundFromTheProgram) {
  zvtest::TempDir Dir;
  const std::string Prefix = Dir / "usr";
  const auto Installed = zvtest::Run(ShellQuote(ZV_CMAKE_COMMAND) +
                                     " --install " ZV_BIN_DIR "/.. --prefix " + ShellQuote(Prefix));
  ASSERT_EQ(Installed.exitCode, 0) << Installed.out;
  const std::string Saved = ProgDir;
  ProgDir = Prefix + "/bin/";
  const std::string Start = GetHelpFileName();
  ProgDir = ZV_BIN_DIR "/";
  const std::string InBuild = GetHelpFileName();
  ProgDir = Saved;
  EXPECT_EQ(Start, Prefix + "/share/zembra/zve-help/index.html");
  EXPECT_TRUE(fs::is_regular_file(Start));
  EXPECT_EQ(InBuild, ZV_BIN_DIR "/zve-help/index.html");
  EXPECT_EQ(ReadFileBytes(InBuild), ReadFileBytes(ZV_SOURCE_DIR "/docs/manual/index.html"));
}

// Every page of the manual is well-formed (xmllint judges), and every link
// between its pages leads to a page and an anchor that exist.
TEST(HelpFile, TheManualsLinksLeadToItsPagesAndAnchors) {
  const fs::path Manual = ZV_SOURCE_DIR "/docs/manual";
  const bool Xmllint = zvtest::HaveTool("xmllint");
  const std::regex Href("href=\"([^\"]*)\"");
  const std::regex Id("id=\"([^\"]*)\"");
  int Pages = 0;
  for (const auto& Entry : fs::directory_iterator(Manual)) {
    if (Entry.path().extension() != ".html") continue;
    ++Pages;
    SCOPED_TRACE(Entry.path().filename().string());
    if (Xmllint) {
      const auto Checked = zvtest::Run("xmllint --noout " + ShellQuote(Entry.path().string()));
      EXPECT_EQ(Checked.exitCode, 0) << Checked.out;
    }
    const std::string Text = ReadFileBytes(Entry.path().string());
    for (std::sregex_iterator It(Text.begin(), Text.end(), Href), End; It != End; ++It) {
      const std::string Link = (*It)[1];
      if (Link.rfind("http", 0) == 0) continue;
      const size_t Hash = Link.find('#');
      const std::string Page = Hash == 0 ? Entry.path().filename().string() : Link.substr(0, Hash);
      ASSERT_TRUE(fs::is_regular_file(Manual / Page)) << Link;
      if (Hash == std::string::npos) continue;
      const std::string Target = ReadFileBytes((Manual / Page).string());
      bool Found = false;
      for (std::sregex_iterator I(Target.begin(), Target.end(), Id); I != End && !Found; ++I)
        Found = (*I)[1] == Link.substr(Hash + 1);
      EXPECT_TRUE(Found) << Link;
    }
  }
  EXPECT_GE(Pages, 1);
}

// Every topic a window opens (a literal "zv-....html" with its anchor in the
// sources of the windows and programs) has its page and anchor: F1 in a
// window whose topic is missing says only that help is not available.
TEST(HelpFile, EveryTopicTheWindowsOpenHasItsPageAndAnchor) {
  const fs::path Source = ZV_SOURCE_DIR;
  const fs::path Manual = Source / "docs/manual";
  const std::regex Topic("\"(zv-[a-z0-9_-]+\\.html)(#([a-z0-9_-]+))?\"");
  const std::regex Id("id=\"([^\"]*)\"");
  int Topics = 0;
  for (const char* Folder : {"ui", "programs", "app", "core"}) {
    for (const auto& Entry : fs::recursive_directory_iterator(Source / Folder)) {
      const std::string Ext = Entry.path().extension().string();
      if (!Entry.is_regular_file() || (Ext != ".cpp" && Ext != ".h")) continue;
      const std::string Text = ReadFileBytes(Entry.path().string());
      for (std::sregex_iterator It(Text.begin(), Text.end(), Topic), End; It != End; ++It) {
        ++Topics;
        const std::string Where = fs::relative(Entry.path(), Source).string() + ": " + (*It)[0].str();
        const fs::path Page = Manual / (*It)[1].str();
        if (!fs::is_regular_file(Page)) {
          ADD_FAILURE() << Where << " has no page";
          continue;
        }
        if (!(*It)[3].matched) continue;
        const std::string Target = ReadFileBytes(Page.string());
        bool Found = false;
        for (std::sregex_iterator I(Target.begin(), Target.end(), Id); I != End && !Found; ++I)
          Found = (*I)[1] == (*It)[3];
        EXPECT_TRUE(Found) << Where << " has no such anchor";
      }
    }
  }
  EXPECT_GE(Topics, 1);
}

TEST_F(HelpFileTest, AManualInTheLanguageInEffectComesFirst) {
  if (!zvtest::HaveTool("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  ASSERT_EQ(zvtest::CompileCatalog(Dir / "locale", "de", kZvTextDomain,
                                   "msgid \"zve-help\"\nmsgstr \"zve-hilfe\"\n"),
            "");
  BindTextDomain(kZvTextDomain, Dir / "locale");
  UseLanguage("de");
  // Not there: the manual every program has.
  EXPECT_EQ(GetHelpFileName(), Prog + "zve-help/index.html");
  fs::create_directories(Prog + "zve-hilfe");
  WriteFileBytes(Prog + "zve-hilfe/index.html", "<html/>");
  EXPECT_EQ(GetHelpFileName(), Prog + "zve-hilfe/index.html");
  EXPECT_EQ(HelpTopicFile("zv-task.html"), Prog + "zve-hilfe/zv-task.html");
  UseLanguage("");
}

// What the viewer's threads report.
struct TDoneWait {
  std::mutex Lock;
  std::condition_variable Changed;
  std::optional<bool> Opened;
  THelpViewer::TDone Callback() {
    return [this](bool Value) {
      std::lock_guard<std::mutex> Guard(Lock);
      Opened = Value;
      Changed.notify_all();
    };
  }
  bool Wait() {
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait(Guard, [this] { return Opened.has_value(); });
    return *Opened;
  }
};

class HelpViewerTest : public HelpFileTest {
protected:
  // xdg-open as a script that records its arguments and ends with Code.
  void FakeXdgOpen(const std::string& Body) {
    fs::create_directories(Bin);
    WriteFileBytes(Bin + "/xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote(Dir / "args") + "\n" + Body);
    fs::permissions(Bin + "/xdg-open", fs::perms::owner_all);
  }
  const std::string Bin = Dir / "bin";
  zvtest::ScopedEnv Path{
      "PATH", Bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  zvtest::ScopedEnv X{"DISPLAY", std::nullopt};
  zvtest::ScopedEnv Wayland{"WAYLAND_DISPLAY", std::nullopt};
};

// The page's address goes to the desktop, which tells whether it could
// open it.
TEST_F(HelpViewerTest, TheDesktopOpensTheTopicsAddressOrSaysItCannot) {
  struct TCase {
    const char* Topic;
    const char* Script;
    bool Opened;
    std::string Address;
  } Cases[] = {
      {"zv-task.html#ftp", "exit 0\n", true, FileUrl(Prog + "zve-help/zv-task.html", "ftp")},
      {"", "exit 3\n", false, FileUrl(Prog + "zve-help/index.html", "")},
  };
  zvtest::FakeDisplay Display(Dir / "wayland-0");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Topic);
    FakeXdgOpen(C.Script);
    TDoneWait Done;
    THelpViewer Viewer;
    ASSERT_TRUE(Viewer.Show(C.Topic, stdout, Done.Callback()));
    EXPECT_EQ(Done.Wait(), C.Opened);
    EXPECT_EQ(ReadFileBytes(Dir / "args"), C.Address + "\n");
  }
}

TEST_F(HelpViewerTest, AMissingPageOrStarterFailsAtOnce) {
  zvtest::FakeDisplay Display(Dir / "wayland-0");
  zvtest::ScopedEnv NoPrograms{"PATH", Bin};
  THelpViewer Viewer;
  EXPECT_FALSE(Viewer.Show("zv-missing.html", stdout, nullptr));
  EXPECT_FALSE(Viewer.Show("../zve-help/index.html", stdout, nullptr));
  // xdg-open is not installed: neither on PATH nor in the system's folders
  // (when it is there, this case says nothing).
  if (!FindProgramInPath("xdg-open").empty()) return;
  EXPECT_FALSE(Viewer.Show("zv-task.html", stdout, nullptr));
}

TEST_F(HelpViewerTest, WithoutADisplayThePathIsPrinted) {
  FakeXdgOpen("exit 0\n");
  FILE* Out = std::fopen((Dir / "out").c_str(), "w");
  ASSERT_NE(Out, nullptr);
  THelpViewer Viewer;
  EXPECT_TRUE(Viewer.Show("zv-task.html#ftp", Out,
                          [](bool) { ADD_FAILURE() << "no browser without a display"; }));
  std::fclose(Out);
  EXPECT_EQ(ReadFileBytes(Dir / "out"), Prog + "zve-help/zv-task.html\n");
  EXPECT_FALSE(fs::exists(Dir / "args"));
}

// The program ends while the desktop still starts the browser: the viewer
// stops waiting at once and reports nothing.
TEST_F(HelpViewerTest, EndingStopsTheWaitsWithoutAReport) {
  // The stand-in says it runs through a pipe, then stays.
  const std::string Started = Dir / "started";
  ASSERT_EQ(mkfifo(Started.c_str(), 0600), 0);
  FakeXdgOpen("echo $$ > " + ShellQuote(Started) + "\nexec sleep 600\n");
  zvtest::FakeDisplay Display(Dir / "wayland-0");
  pid_t Pid = 0;
  {
    THelpViewer Viewer;
    ASSERT_TRUE(
        Viewer.Show("", stdout, [](bool) { ADD_FAILURE() << "a stopped wait reports nothing"; }));
    std::ifstream(Started) >> Pid;
  }
  ASSERT_GT(Pid, 0);
  kill(Pid, SIGTERM);
}

}  // namespace
