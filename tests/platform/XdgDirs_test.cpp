/*
 * Checks how the XDG base folders and the user's named folders are found from environment
 * variables, from defaults and from user-dirs.dirs. The tests set the variables through ScopedEnv,
 * where nullopt stands for an unset variable, and mostly point HOME at a temporary folder so the
 * real user's setup does not matter. The environment belongs to the whole process, so each guard
 * must stay alive until the lookups under it are done. The parser is tested on plain text first,
 * then XdgUserDir on a file that it has to find by itself.
 */
#include "platform/XdgDirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "support/TestSupport.h"

namespace {


TEST(XdgBaseDirs, VariablesAndDefaults) {
  // Nothing here creates .config and the other defaults inside this folder: the getters name a
  // place without needing it to exist.
  zvtest::TempDir home;
  zvtest::ScopedEnv homeEnv("HOME", home.path());
  struct Case {
    const char* variable;
    std::optional<std::string> value;
    // The row holds the function and not its result, since the getter must run after the row's
    // variable has been set. XdgRuntimeDir is the one without a default and returns an empty
    // string when unset.
    std::string (*get)();
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME", std::nullopt, XdgConfigHome, home / ".config"},
      {"XDG_CONFIG_HOME", "/etc/cfg", XdgConfigHome, "/etc/cfg"},
      {"XDG_CONFIG_HOME", "/etc/cfg/", XdgConfigHome, "/etc/cfg"},
      // A relative value would depend on the current folder: it is ignored.
      {"XDG_CONFIG_HOME", "cfg", XdgConfigHome, home / ".config"},
      {"XDG_CONFIG_HOME", "", XdgConfigHome, home / ".config"},
      {"XDG_DATA_HOME", std::nullopt, XdgDataHome, home / ".local/share"},
      {"XDG_DATA_HOME", "/srv/data", XdgDataHome, "/srv/data"},
      {"XDG_STATE_HOME", std::nullopt, XdgStateHome, home / ".local/state"},
      {"XDG_STATE_HOME", "/srv/state", XdgStateHome, "/srv/state"},
      {"XDG_CACHE_HOME", std::nullopt, XdgCacheHome, home / ".cache"},
      {"XDG_CACHE_HOME", "./cache", XdgCacheHome, home / ".cache"},
      {"XDG_RUNTIME_DIR", std::nullopt, XdgRuntimeDir, ""},
      {"XDG_RUNTIME_DIR", "/run/user/1000", XdgRuntimeDir, "/run/user/1000"},
  };
  for (const Case& c : cases) {
    zvtest::ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(c.get(), c.expected) << c.variable << "=" << c.value.value_or("(unset)");
  }
}

TEST(XdgBaseDirs, SearchLists) {
  {
    // Of the four entries, "relative" and the empty one between the colons are dropped. The other
    // two keep their order, and "/usr/share/" loses its slash.
    zvtest::ScopedEnv env("XDG_DATA_DIRS", "/opt/share:relative::/usr/share/");
    EXPECT_EQ(XdgDataDirs(), (std::vector<std::string>{"/opt/share", "/usr/share"}));
  }
  {
    zvtest::ScopedEnv env("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(XdgDataDirs(), (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
  }
  {
    // When no entry survives the filter, the default list is used, just as for an unset variable.
    zvtest::ScopedEnv env("XDG_CONFIG_DIRS", "only/relative");
    EXPECT_EQ(XdgConfigDirs(), (std::vector<std::string>{"/etc/xdg"}));
  }
}

TEST(XdgBaseDirs, HomeFromPasswordFileWhenUnset) {
  zvtest::ScopedEnv env("HOME", std::nullopt);
  std::string home = HomeDir();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(home[0], '/');
  // The sixth field of the passwd entry is the home folder, looked up here without the code under
  // test.
  zvtest::CommandResult expected = zvtest::Run("getent passwd \"$(id -u)\" | cut -d: -f6");
  std::string line = expected.out.substr(0, expected.out.find('\n'));
  while (line.size() > 1 && line.back() == '/') line.pop_back();
  EXPECT_EQ(home, line);
}

TEST(UserDirsFile, Parsing) {
  // With the C++ escapes removed, the documents value reads "$HOME/My \"Docs\"" in the file, so
  // the parser has to undo one more level of quoting. That line also has leading blanks and a
  // trailing comment, and both are allowed.
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"   # quoted quotes\n"
      "XDG_MUSIC_DIR=\"/srv/music/\"\n"
      "XDG_PICTURES_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n"     // not $HOME followed by a path
      "XDG_TEMPLATES_DIR=\"Templates\"\n"    // relative: not allowed
      "XDG_DOWNLOAD_DIR=$HOME/Downloads\n"   // unquoted: not allowed
      "XDG_PUBLICSHARE_DIR=\"$HOME/Public\n"  // unterminated
      "garbage line\n";
  // The home folder is passed in, so the result does not depend on HOME.
  std::vector<TXdgUserDirEntry> entries = ParseUserDirsFile(text, "/home/u");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.Name, e.Path);
  // Rejected lines leave no entry, and the rest stay in file order. XDG_PICTURES_DIR="$HOME" is
  // still reported as /home/u: reading the bare home folder as "disabled" is left to XdgUserDir.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"XDG_DESKTOP_DIR", "/home/u/Desktop"},
                     {"XDG_DOCUMENTS_DIR", "/home/u/My \"Docs\""},
                     {"XDG_MUSIC_DIR", "/srv/music"},
                     {"XDG_PICTURES_DIR", "/home/u"},
                 }));
}

TEST(UserDirs, ResolutionFromFixture) {
  zvtest::TempDir home;
  zvtest::ScopedEnv homeEnv("HOME", home.path());
  zvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", home / "cfg");
  mkdir((home / "cfg").c_str(), 0700);
  zvtest::WriteFileBytes(home / "cfg/user-dirs.dirs",
                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                         "XDG_MUSIC_DIR=\"$HOME/\"\n"
                         "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"
                         "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n");
  // Not named in the file: the English folder counts only when it exists.
  mkdir((home / "Pictures").c_str(), 0700);

  // An empty expected path means that the user has no such folder. Music is one: its value
  // "$HOME/" is the home folder itself, which counts as switched off.
  struct Case {
    TXdgUserDir dir;
    std::string expected;
  } cases[] = {
      {TXdgUserDir::udDocuments, home / "Papiere"},  // the later line wins
      {TXdgUserDir::udDownload, "/srv/downloads"},
      {TXdgUserDir::udMusic, ""},                   // disabled
      {TXdgUserDir::udPictures, home / "Pictures"},  // exists, not named
      {TXdgUserDir::udVideos, ""},                  // neither named nor there
      {TXdgUserDir::udDesktop, home / "Desktop"},    // always has a place
      {TXdgUserDir::udPublicShare, ""},
  };
  for (const Case& c : cases) {
    // A failing row is identified by the number of its enum value.
    EXPECT_EQ(XdgUserDir(c.dir), c.expected) << static_cast<int>(c.dir);
  }
}

// For these two kinds a value equal to the home folder is a real answer, not the "disabled" it
// means for music.
TEST(UserDirs, DocumentsAndDesktopNeverEmpty) {
  zvtest::TempDir home;
  zvtest::ScopedEnv homeEnv("HOME", home.path());
  // The config folder is the home folder here, so user-dirs.dirs lies directly in it.
  zvtest::ScopedEnv configEnv("XDG_CONFIG_HOME", home.path());
  zvtest::WriteFileBytes(home / "user-dirs.dirs",
                         "XDG_DOCUMENTS_DIR=\"$HOME\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n");
  EXPECT_EQ(XdgUserDir(TXdgUserDir::udDocuments), home.path());
  EXPECT_EQ(XdgUserDir(TXdgUserDir::udDesktop), home.path());

  // Without the file and without ~/Documents the home folder serves.
  unlink((home / "user-dirs.dirs").c_str());
  EXPECT_EQ(XdgUserDir(TXdgUserDir::udDocuments), home.path());
}

}  // namespace
