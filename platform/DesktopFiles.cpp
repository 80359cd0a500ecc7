/*
 * Turns a TDesktopLink into the text of a desktop launcher and back, and looks a program up in the
 * folders of PATH. Writing quotes each argument and then escapes the joined command as a string
 * value, so reading must undo the two in the opposite order: unescape first, split second. The
 * round trip is not complete: the field code and the MIME types are written but not read back.
 * Files are written under a temporary name and renamed into place, and read only up to a size
 * bound.
 */
#include "platform/DesktopFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/KeyValueLines.h"
#include "platform/SysErrors.h"

namespace {

constexpr uint32_t kErrorInvalidData = 13;

// Characters that force an argument of the command into double quotes.
constexpr std::string_view kReservedExecChars = " \t\n\"'\\><~|&;$*?#()`";
// Characters that need a backslash inside the double quotes.
constexpr std::string_view kQuotedEscapes = "\"`$\\";

// The escapes of a string value; applied after quoting the command.
std::string EscapeValue(const std::string& Text) {
  std::string result;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    switch (c) {
      case '\\': result += "\\\\"; break;
      case '\n': result += "\\n"; break;
      case '\t': result += "\\t"; break;
      case '\r': result += "\\r"; break;
      // Blanks after the "=" do not count as part of a value, so a space that opens one is written
      // as "\s"; later ones can stand as they are.
      case ' ': result += i == 0 ? "\\s" : " "; break;
      default: result += c;
    }
  }
  return result;
}

std::string UnescapeValue(const std::string& Text) {
  std::string result;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept.
    if (Text[i] != '\\' || i + 1 == Text.size()) {
      result += Text[i];
      continue;
    }
    char next = Text[++i];
    switch (next) {
      case 's': result += ' '; break;
      case 'n': result += '\n'; break;
      case 't': result += '\t'; break;
      case 'r': result += '\r'; break;
      case '\\': result += '\\'; break;
      // An unknown escape keeps its backslash: "\;" stays "\;".
      default:
        result += '\\';
        result += next;
    }
  }
  return result;
}

// A "%" in the command starts a field code; a literal one is doubled.
std::string QuoteExecArg(const std::string& Arg) {
  std::string doubled;
  for (char c : Arg) {
    if (c == '%') doubled += '%';
    doubled += c;
  }
  // An empty argument goes on to the quotes: bare, it would vanish between two blanks. "50% off"
  // has its percent sign doubled and, for its blanks, becomes "50%% off" within quotes.
  if (!doubled.empty() && doubled.find_first_of(kReservedExecChars) == std::string::npos) {
    return doubled;
  }
  std::string quoted = "\"";
  for (char c : doubled) {
    // For a$b this gives "a\$b"; EscapeValue later doubles that backslash in the file.
    if (kQuotedEscapes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool IsFieldCode(const std::string& Arg) {
  // An argument that is literally %f does not match once quoted: it has become %%f, three
  // characters long.
  return Arg.size() == 2 && Arg[0] == '%' &&
         std::string_view("fFuUdDnNickvm").find(Arg[1]) != std::string_view::npos;
}

// Splits an unescaped command into its arguments.
std::vector<std::string> SplitExec(const std::string& Exec) {
  std::vector<std::string> args;
  std::string current;
  // Kept apart from current being non-empty, so that a bare pair of quotes still yields an empty
  // argument.
  bool inArg = false;
  bool quoted = false;
  for (size_t i = 0; i < Exec.size(); ++i) {
    char c = Exec[i];
    if (quoted) {
      // Only inside quotes, and only before one of the four characters the writer escapes; any
      // other backslash is ordinary text.
      if (c == '\\' && i + 1 < Exec.size() &&
          kQuotedEscapes.find(Exec[i + 1]) != std::string_view::npos) {
        current += Exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"') {
      quoted = true;
      continue;
    }
    current += c;
  }
  // The last argument has no blank after it to close it.
  if (inArg) args.push_back(current);

  // Field codes stand for files or URLs the launcher would pass: none here.
  std::vector<std::string> result;
  for (const std::string& arg : args) {
    // Tested before the doubled signs are folded: %%f is thus kept and becomes the plain text %f,
    // while %f is dropped.
    if (IsFieldCode(arg)) continue;
    std::string plain;
    for (size_t i = 0; i < arg.size(); ++i) {
      plain += arg[i];
      if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
    }
    result.push_back(plain);
  }
  return result;
}

}  // namespace

std::string DesktopEntryText(const TDesktopLink& Link) {
  std::string exec;
  for (const std::string& arg : Link.Command) {
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArg(arg);
  }
  // Only a known code goes in unquoted; anything else would be command text.
  if (IsFieldCode(Link.FieldCode)) exec += " " + Link.FieldCode;
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeValue(Link.Name) + "\n";
  if (!Link.Comment.empty()) text += "Comment=" + EscapeValue(Link.Comment) + "\n";
  text += "Exec=" + EscapeValue(exec) + "\n";
  if (!Link.WorkDir.empty()) text += "Path=" + EscapeValue(Link.WorkDir) + "\n";
  if (!Link.Icon.empty()) text += "Icon=" + EscapeValue(Link.Icon) + "\n";
  text += "Terminal=false\n";
  if (!Link.MimeTypes.empty()) {
    text += "MimeType=";
    for (const std::string& type : Link.MimeTypes) text += EscapeValue(type) + ";";
    text += "\n";
  }
  return text;
}

bool ParseDesktopEntry(const std::string& Text, TDesktopLink& Link) {
  Link = TDesktopLink();
  std::stringstream lines(Text);
  std::string line;
  bool inEntry = false;
  bool sawEntry = false;
  std::string type;
  std::string exec;
  while (std::getline(lines, line)) {
    line = TrimBlanks(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only the first such group counts. Other groups may hold a Name or Exec of their own, which
      // would overwrite these.
      inEntry = line == "[Desktop Entry]" && !sawEntry;
      sawEntry = sawEntry || inEntry;
      continue;
    }
    if (!inEntry) continue;
    // Localised keys ("Name[de]") are left to the desktop.
    std::string key, escaped;
    if (!SplitKeyValueLine(line, key, escaped)) continue;
    const std::string value = UnescapeValue(escaped);
    if (key == "Type") type = value;
    else if (key == "Name") Link.Name = value;
    else if (key == "Comment") Link.Comment = value;
    else if (key == "Exec") exec = value;
    else if (key == "Path") Link.WorkDir = value;
    else if (key == "Icon") Link.Icon = value;
  }
  // Judged after the loop, as the keys may come in any order. On false, Link may already hold some
  // of the values.
  if (type != "Application" || exec.empty()) return false;
  Link.Command = SplitExec(exec);
  // A command made of field codes alone, such as %U, leaves no argument and is refused.
  return !Link.Command.empty();
}

uint32_t WriteDesktopFile(const std::string& FileName, const TDesktopLink& Link) {
  TFsFd fd;
  std::string tempPath;
  // Made in the target's own folder, since a rename cannot cross file systems.
  uint32_t rc = FsCreateTemp(FsParentDir(FileName), ".zv-link", 0600, fd, tempPath);
  if (rc != 0) return rc;
  // A launcher whose working folder is missing does not start at all;
  // without one the program starts in the home folder.
  TDesktopLink entry = Link;
  struct stat st {};
  if (!entry.WorkDir.empty() && (::stat(entry.WorkDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    entry.WorkDir.clear();
  std::string text = DesktopEntryText(entry);
  int64_t written = 0;
  rc = FsWriteAll(fd.Get(), text.data(), static_cast<int64_t>(text.size()), written);
  // Each step runs only if those before it succeeded, so rc keeps the first error. The mode is
  // widened once the text is complete, and the sync comes before the rename, lest a crash leave
  // the final name on unwritten data.
  if (rc == 0) rc = FsChmodFd(fd.Get(), 0755);
  if (rc == 0) rc = FsSync(fd.Get());
  if (rc == 0) rc = fd.Close();
  if (rc == 0) rc = FsRename(tempPath, FileName);
  // The temporary file goes on any failure.
  if (rc != 0) FsUnlink(tempPath);
  return rc;
}

uint32_t ReadDesktopFile(const std::string& FileName, TDesktopLink& Link) {
  // Cleared before the open, so a failed read does not leave an earlier launcher's values.
  Link = TDesktopLink();
  TFsFd fd;
  uint32_t rc = FsOpen(FileName, O_RDONLY, 0, fd);
  if (rc != 0) return rc;
  // A launcher is a few hundred bytes; anything far larger is not one.
  const int64_t kMaxSize = 1 << 20;
  std::string text;
  char buffer[8192];
  for (;;) {
    int64_t count = 0;
    rc = FsRead(fd.Get(), buffer, sizeof buffer, count);
    if (rc != 0) return rc;
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
    // Checked after each block, so the text never outgrows the bound by more than one buffer.
    if (static_cast<int64_t>(text.size()) > kMaxSize) return kErrorInvalidData;
  }
  return ParseDesktopEntry(text, Link) ? 0 : kErrorInvalidData;
}

std::string FindProgramOnPath(const std::string& Name) {
  // A name with a slash is already a path and is not searched for.
  if (Name.empty() || Name.find('/') != std::string::npos) return std::string();
  const char* value = std::getenv("PATH");
  std::string path = value && *value ? value : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty or relative entry would search the current folder.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + Name;
    struct stat st;
    // Folders usually carry the execute bit too, hence the test for a regular file; stat follows
    // links, so a link to a program counts. The first match in PATH order wins.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::string();
}
