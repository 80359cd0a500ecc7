/*
 * Builds the folders, environment and scripted answers the mail backup tests run on. TFixture
 * writes the profiles and ini files into a temporary folder, and Places() passes the matching
 * paths to the program. TProgramEnv points the environment at the same home, so it has to live as
 * long as the program may be started. TScriptHost takes its answers from members a test fills
 * beforehand and records what it was asked, told or made to run. ReadTree turns a folder into a
 * map, so that two states compare with one ==.
 */
#pragma once
// A home folder with Thunderbird profiles, made in the test, and a host that
// answers the program's questions from a script.
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs/mail_backup/MailBackup.h"
#include "support/TestSupport.h"

namespace mailtest {

namespace fs = std::filesystem;

// Files of a folder tree: relative path -> content (links as "-> target").
using TTree = std::map<std::string, std::string>;

// A missing root gives an empty tree instead of an exception. Folders get no entry of their own,
// so an empty folder does not show in a comparison.
inline TTree ReadTree(const std::string& Root) {
  TTree Tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator It(Root, ec), End; !ec && It != End; It.increment(ec)) {
    const std::string Rel = fs::relative(It->path(), Root).string();
    // Asked first because is_regular_file follows links: a link to a file would otherwise be
    // stored with its target's content.
    if (It->is_symlink())
      Tree[Rel] = "-> " + fs::read_symlink(It->path()).string();
    else if (It->is_regular_file())
      Tree[Rel] = zvtest::ReadFileBytes(It->path().string());
  }
  return Tree;
}

// Makes the parent folders as needed. Files already below Root that Tree does not name stay there.
inline void WriteTree(const std::string& Root, const TTree& Tree) {
  for (const auto& [Rel, Content] : Tree) {
    const fs::path P = fs::path(Root) / Rel;
    fs::create_directories(P.parent_path());
    zvtest::WriteFileBytes(P.string(), Content);
  }
}

// What a profile holds, and what a backup leaves out of it.
inline TTree ProfileFiles(const std::string& Tag) {
  // Tag goes into prefs.js, the Inbox and the calendar, so two profiles, or an old and a current
  // state, can be told apart. The last three entries are the ones WithoutExcluded removes.
  return {
      {"prefs.js", "user_pref(\"mail.account\", \"" + Tag + "\");\n"},
      {"Mail/Local Folders/Inbox", "From - Mon\nSubject: " + Tag + "\n\nHello\n"},
      {"Mail/Local Folders/Inbox.msf", std::string(4000, 'm')},
      {"ImapMail/imap.example.org/INBOX", std::string(90000, 'i')},
      {"calendar-data/local.sqlite", "calendar " + Tag},
      {"cache2/entries/ABC", "cached"},
      {"global-messages-db.sqlite", "index"},
      {"places.sqlite-wal", "wal"},
  };
}
inline TTree WithoutExcluded(TTree Tree) {
  // These are exact paths, not patterns, so a new excluded file in ProfileFiles needs its path
  // here too. The lock names matter for trees read from disk; erasing a key that is absent does
  // nothing.
  for (const char* Name : {"cache2/entries/ABC", "global-messages-db.sqlite", "places.sqlite-wal",
                           "parent.lock", ".parentlock", "lock"})
    Tree.erase(Name);
  return Tree;
}

// Home/.thunderbird with a relative profile "default-release" (the install's
// default) and an absolute profile "work" outside the Thunderbird folder.
struct TFixture {
  // Must stay the first member: the paths below are built from it, in the order they are declared.
  zvtest::TempDir Dir;
  std::string Home = Dir / "home";
  std::string TbDir = Home + "/.thunderbird/";
  std::string DefaultDir = TbDir + "Profiles/abc.default-release";
  std::string WorkDir = Dir / "elsewhere/work.profile";
  // Only a path; the constructor does not create this folder.
  std::string Dest = Dir / "backup";

  TFixture() {
    fs::create_directories(Home + "/Documents");
    WriteTree(DefaultDir, ProfileFiles("default"));
    WriteTree(WorkDir, ProfileFiles("work"));
    zvtest::WriteFileBytes(TbDir + "profiles.ini", ProfilesIni());
    zvtest::WriteFileBytes(TbDir + "installs.ini",
                           "[ABCDEF0123]\nDefault=Profiles/abc.default-release\nLocked=1\n");
  }
  // Kept apart from the constructor so that a test can write the same text again with other
  // leading bytes. Profile1 stands before Profile0 on purpose, to show that the number decides the
  // order.
  std::string ProfilesIni() const {
    return "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
           "[InstallABCDEF0123]\nDefault=Profiles/abc.default-release\nLocked=1\n\n"
           "[Profile1]\nName=work\nIsRelative=0\nPath=" + WorkDir + "\n\n"
           "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\n"
           "Default=1\n";
  }
  TMailBackupPlaces Places() const {
    TMailBackupPlaces P;
    P.Home = Home;
    P.SettingsFolder = Home + "/.config/Zembra6/";
    P.MainProgram = ZV_BIN_DIR "/zembra";
    P.Documents = Home + "/Documents";
    // Although const, Places() changes the disk: the settings folder exists once it returns.
    fs::create_directories(P.SettingsFolder);
    return P;
  }
};

// The main program runs without a display, in the fixture's home.
class TProgramEnv {
public:
  explicit TProgramEnv(const std::string& Home)
      : home_("HOME", Home),
        config_("XDG_CONFIG_HOME", Home + "/.config"),
        data_("XDG_DATA_HOME", Home + "/.local/share"),
        state_("XDG_STATE_HOME", Home + "/.state"),
        display_("DISPLAY", std::nullopt),
        wayland_("WAYLAND_DISPLAY", std::nullopt),
        qpa_("QT_QPA_PLATFORM", std::nullopt),
        session_("XDG_SESSION_ID", std::nullopt),
        power_("ZEMBRA_POWER_DRY_RUN", "1") {}

private:
  zvtest::ScopedEnv home_, config_, data_, state_, display_, wayland_, qpa_, session_, power_;
};

// The program's command line without a display, in the home Home.
inline std::string ProgramEnvironment(const std::string& Home) {
  // Sets and clears the same variables as TProgramEnv, but for a shell command, so change both
  // together. The space at the end lets the caller append the program directly.
  return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_ID "
         "ZEMBRA_POWER_DRY_RUN=1 HOME=" + zvtest::ShellQuote(Home) +
         " XDG_CONFIG_HOME=" + zvtest::ShellQuote(Home + "/.config") +
         " XDG_STATE_HOME=" + zvtest::ShellQuote(Home + "/.state") +
         " XDG_DATA_HOME=" + zvtest::ShellQuote(Home + "/.local/share") + " ";
}
inline std::string ProgramEnvironment(const TFixture& F) { return ProgramEnvironment(F.Home); }

class TScriptHost : public IMailBackupHost {
public:
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void ShowInfo(const std::string& Text) override { Infos.push_back(Text); }
  // The question is recorded even when no answer is left; an empty queue means No.
  bool AskYesNo(const std::string& Text) override {
    Questions.push_back(Text);
    if (YesNo.empty()) return false;
    const bool A = YesNo.front();
    YesNo.pop_front();
    return A;
  }
  // Without a folder left in the queue this acts like a cancelled dialog, and Folder keeps its
  // value.
  bool SelectFolder(const std::string& Title, const std::string&, std::string& Folder) override {
    FolderTitles.push_back(Title);
    if (Folders.empty()) return false;
    Folder = Folders.front();
    Folders.pop_front();
    return true;
  }
  int Choose(const std::string&, const std::string& Text, const std::vector<std::string>&, int,
             const std::string&, bool& Checked) override {
    Questions.push_back(Text);
    if (Choices.empty()) return -1;
    // Copies the pair, since pop_front destroys the original. An entry {1, true} returns button 1
    // with the box checked; an empty queue returns -1 and leaves Checked alone.
    const auto [Button, Check] = Choices.front();
    Choices.pop_front();
    Checked = Check;
    return Button;
  }
  bool AskToCloseThunderbird(const std::string& Text) override {
    Questions.push_back(Text);
    return ContinueAfterClose;
  }
  bool SelectProfile(const TProfileList&, std::string& Profile) override {
    if (PickProfile.empty()) return false;
    Profile = PickProfile;
    return true;
  }
  TMainRunOutcome RunMainProgram(const std::vector<std::string>& Args) override {
    Runs.push_back(Args);
    // Really starts the program, so an empty Runs proves that nothing was started through this
    // host. Without the "::" the method would call itself.
    return ::RunMainProgram(Args);
  }

  std::vector<std::string> Errors, Infos, Questions, FolderTitles;
  std::vector<std::vector<std::string>> Runs;
  std::deque<bool> YesNo;
  std::deque<std::pair<int, bool>> Choices;
  std::deque<std::string> Folders;
  bool ContinueAfterClose = false;
  std::string PickProfile;
};

inline std::string Joined(const std::vector<std::string>& Lines) {
  std::string S;
  for (const std::string& L : Lines) S += L + "\n";
  return S;
}

}  // namespace mailtest
