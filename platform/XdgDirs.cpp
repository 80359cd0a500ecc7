/*
 * Works out folder paths from the environment, the password file and the user's user-dirs.dirs.
 * HomeDir() is the base: the home-based defaults hang below it, and XdgUserDir() resolves the
 * file's $HOME entries against it. XdgUserDir() reads the file below XdgConfigHome(), lets
 * ParseUserDirsFile() turn its lines into entries, and then chooses between the named folder, the
 * conventional one and a last resort. Nothing is cached, so a changed variable or file shows at
 * the next call.
 */
#include "platform/XdgDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/KeyValueLines.h"

namespace {

// An unset variable and an empty one look the same to the callers.
std::string EnvValue(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? std::string(value) : std::string();
}

// "/a//" becomes "/a", while "/" alone stays, since the loop stops at one character.
std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The base-directory rules ignore relative values: they would depend on
// the current folder of whoever reads them.
std::string AbsoluteEnvOr(const char* Name, const std::string& Fallback) {
  std::string value = EnvValue(Name);
  if (value.empty() || value[0] != '/') return Fallback;
  return WithoutTrailingSlash(value);
}

std::vector<std::string> AbsoluteEnvList(const char* Name,
                                         const std::vector<std::string>& Fallback) {
  std::string value = EnvValue(Name);
  std::vector<std::string> result;
  std::stringstream parts(value);
  std::string part;
  while (std::getline(parts, part, ':')) {
    // "/a::b:/c/" yields "/a" and "/c": the empty and the relative part are dropped and the order
    // is kept.
    if (!part.empty() && part[0] == '/') result.push_back(WithoutTrailingSlash(part));
  }
  // The fallback replaces the list only when no part was usable; it is never mixed with parts that
  // were.
  return result.empty() ? Fallback : result;
}

bool IsDirectory(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct TUserDirInfo {
  TXdgUserDir Dir;
  const char* Key;          // the variable in user-dirs.dirs
  const char* DefaultName;  // the folder xdg-user-dirs creates in English
};

constexpr TUserDirInfo kUserDirs[] = {
    {TXdgUserDir::udDesktop, "XDG_DESKTOP_DIR", "Desktop"},
    {TXdgUserDir::udDocuments, "XDG_DOCUMENTS_DIR", "Documents"},
    {TXdgUserDir::udDownload, "XDG_DOWNLOAD_DIR", "Downloads"},
    {TXdgUserDir::udMusic, "XDG_MUSIC_DIR", "Music"},
    {TXdgUserDir::udPictures, "XDG_PICTURES_DIR", "Pictures"},
    {TXdgUserDir::udVideos, "XDG_VIDEOS_DIR", "Videos"},
    {TXdgUserDir::udTemplates, "XDG_TEMPLATES_DIR", "Templates"},
    {TXdgUserDir::udPublicShare, "XDG_PUBLICSHARE_DIR", "Public"},
};

// The value of a line of user-dirs.dirs: a double-quoted text, in which a
// backslash takes the next character literally. false for any other form.
bool UnquoteValue(const std::string& Text, std::string& Value) {
  // On false, Value may hold part of the text, so a caller must not use it then.
  if (Text.size() < 2 || Text.front() != '"') return false;
  Value.clear();
  for (size_t i = 1; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the closing quote is missing
      // too.
      if (++i >= Text.size()) return false;
      Value += Text[i];
      continue;
    }
    if (c == '"') {
      // Only blanks or a comment may follow the closing quote.
      size_t rest = Text.find_first_not_of(" \t", i + 1);
      return rest == std::string::npos || Text[rest] == '#';
    }
    Value += c;
  }
  // The text ended before a closing quote came.
  return false;
}

}  // namespace

std::string HomeDir() {
  std::string home = EnvValue("HOME");
  if (!home.empty() && home[0] == '/') return WithoutTrailingSlash(home);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::string();
  }
  // pw_dir points into the local buffer, so the path is copied out before the function returns.
  return WithoutTrailingSlash(found->pw_dir);
}

// The default is built before the variable is looked at, so HomeDir() runs even when the variable
// is set.
std::string XdgConfigHome() { return AbsoluteEnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }
std::string XdgDataHome() { return AbsoluteEnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }
std::string XdgStateHome() { return AbsoluteEnvOr("XDG_STATE_HOME", HomeDir() + "/.local/state"); }
std::string XdgCacheHome() { return AbsoluteEnvOr("XDG_CACHE_HOME", HomeDir() + "/.cache"); }
std::string XdgRuntimeDir() { return AbsoluteEnvOr("XDG_RUNTIME_DIR", std::string()); }

std::vector<std::string> XdgDataDirs() {
  return AbsoluteEnvList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

std::vector<std::string> XdgConfigDirs() { return AbsoluteEnvList("XDG_CONFIG_DIRS", {"/etc/xdg"}); }

std::vector<TXdgUserDirEntry> ParseUserDirsFile(const std::string& Text, const std::string& Home) {
  std::vector<TXdgUserDirEntry> entries;
  std::stringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string name, quoted, value;
    if (!SplitKeyValueLine(line, name, quoted)) continue;
    if (name.empty() || !UnquoteValue(quoted, value)) continue;
    // Only "$HOME" followed by a relative path, or an absolute path, are valid.
    std::string path;
    // Index 5 is the character after "$HOME". With Home "/home/u", "$HOME/Music" gives
    // "/home/u/Music", while "$HOMEX/a" fails here and, not starting with "/", is skipped.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      path = Home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      path = value;
    } else {
      continue;
    }
    // Trimming turns "$HOME/" into the same text as "$HOME", which XdgUserDir() relies on to
    // recognise a disabled folder.
    entries.push_back({name, WithoutTrailingSlash(path)});
  }
  return entries;
}

std::string XdgUserDir(TXdgUserDir Dir) {
  const TUserDirInfo* info = nullptr;
  for (const TUserDirInfo& candidate : kUserDirs) {
    if (candidate.Dir == Dir) info = &candidate;
  }
  // A value outside the table has no key to look for.
  if (!info) return std::string();
  std::string home = HomeDir();
  if (home.empty()) return std::string();

  std::ifstream file(XdgConfigHome() + "/user-dirs.dirs", std::ios::binary);
  std::string named;
  bool isNamed = false;
  // A file that cannot be opened counts as one that names nothing, so the conventional folder is
  // tried.
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    // A name that occurs twice: the later line wins, as when the file is sourced.
    for (const TXdgUserDirEntry& entry : ParseUserDirsFile(text.str(), home)) {
      if (entry.Name != info->Key) continue;
      named = entry.Path;
      isNamed = true;
    }
  }

  // Both sides had their trailing slashes removed, so comparing the texts is enough.
  bool disabled = isNamed && named == home;
  if (isNamed && !disabled) return named;
  // A disabled folder skips this step: with music set to "$HOME/", the result is empty even if
  // ~/Music exists.
  if (!isNamed) {
    std::string conventional = home + "/" + info->DefaultName;
    // The desktop path is returned without a check, so it may not exist yet; the others must be
    // there.
    if (Dir == TXdgUserDir::udDesktop || IsDirectory(conventional)) return conventional;
  }
  // Reached when the folder is disabled, or is unnamed and its conventional folder is missing.
  // Documents without ~/Documents thus becomes the home folder, and videos without ~/Videos
  // becomes empty.
  if (Dir == TXdgUserDir::udDesktop || Dir == TXdgUserDir::udDocuments) return home;
  return std::string();
}
