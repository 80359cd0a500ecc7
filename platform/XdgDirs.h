#pragma once
// Where a desktop user's files live: the XDG base folders and the user
// folders that xdg-user-dirs keeps in "user-dirs.dirs". Every path is absolute
// and has no trailing "/"; an empty text means the folder has no place on
// this system.
#include <string>
#include <vector>

// $HOME, else the home folder of the effective user from the password file.
std::string HomeDir();

// Each variable is taken only when it holds an absolute path; a relative or
// empty value counts as unset and the usual default below $HOME is used.
std::string XdgConfigHome();  // $XDG_CONFIG_HOME, else ~/.config
std::string XdgDataHome();    // $XDG_DATA_HOME, else ~/.local/share
std::string XdgStateHome();   // $XDG_STATE_HOME, else ~/.local/state
std::string XdgCacheHome();   // $XDG_CACHE_HOME, else ~/.cache
// $XDG_RUNTIME_DIR; empty when unset (there is no safe default).
std::string XdgRuntimeDir();
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share; $XDG_CONFIG_DIRS,
// else /etc/xdg. Relative entries are dropped.
std::vector<std::string> XdgDataDirs();
std::vector<std::string> XdgConfigDirs();

// The user folders of xdg-user-dirs.
enum class TXdgUserDir {
  udDesktop,
  udDocuments,
  udDownload,
  udMusic,
  udPictures,
  udVideos,
  udTemplates,
  udPublicShare
};

// The user folder as "user-dirs.dirs" in XdgConfigHome() names it. A folder
// that is not named there is the usual English folder below $HOME when that
// exists. A folder that is missing or disabled (set to $HOME itself) is
// empty, except the desktop (~/Desktop when not named, else $HOME) and the
// documents folder ($HOME), because the suite always needs those two.
std::string XdgUserDir(TXdgUserDir Dir);

// The entries of a user-dirs.dirs file ("XDG_DOCUMENTS_DIR" and the like,
// each with its path resolved against Home), in file order. Lines that do
// not follow the file's format are skipped.
struct TXdgUserDirEntry {
  std::string Name;
  std::string Path;
};
std::vector<TXdgUserDirEntry> ParseUserDirsFile(const std::string& Text,
                                                const std::string& Home);
