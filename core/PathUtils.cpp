/*
 * Takes paths and file names apart and puts them together, almost wholly on their text; only
 * NearestExistingDir asks the file system whether a folder exists. Absolute paths begin with "/"
 * or with a volume part such as ":LABEL:", which VolumePartLength recognises for the rest.
 * Extension functions share ExtensionDot, and folder comparisons add a closing delimiter to both
 * sides so that whole components are compared. The one piece of shared state is the drive roots
 * provider, guarded by a mutex and consulted through ExtractFileDrive; until one is set, "/" is
 * the only root.
 */
#include "core/PathUtils.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/StringUtils.h"

namespace {

std::mutex gDriveRootsMutex;
TDriveRootsProvider gDriveRootsProvider;

std::vector<std::string> CurrentDriveRoots() {
  // The provider is copied under the lock but called after its release, so a slow one does not
  // block others, and one that calls SetDriveRootsProvider does not deadlock.
  TDriveRootsProvider provider;
  {
    std::lock_guard lock(gDriveRootsMutex);
    provider = gDriveRootsProvider;
  }
  if (!provider) return {"/"};
  return provider();
}

bool EndsWithDelimiter(std::string_view s) { return !s.empty() && s.back() == kPathDelimiter; }

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// ":LABEL:" or ":LABEL:/rest": the length of ":LABEL:", else 0. A doubled ":"
// inside the label stands for one ":".
size_t VolumePartLength(std::string_view path) {
  if (path.size() < 2 || path[0] != ':') return 0;
  size_t i = 1;
  while (i < path.size()) {
    if (path[i] != ':') {
      ++i;
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == ':') {
      i += 2;
      continue;
    }
    if (i == 1) return 0;  // "::" without a label
    if (i + 1 == path.size() || path[i + 1] == kPathDelimiter) return i + 1;
    return 0;
  }
  return 0;
}

// Whether Root (a mount point) holds Path, component-wise.
bool RootHolds(std::string_view root, std::string_view path) {
  if (root.empty()) return false;
  // "/" already ends in its delimiter, so the component test at the end would look one character
  // too far; it gets its own rule.
  if (root == "/") return !path.empty() && path[0] == kPathDelimiter;
  if (EndsWithDelimiter(root)) root.remove_suffix(1);
  if (!StartsWith(path, root)) return false;
  // The character after the root decides: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
  return path.size() == root.size() || path[root.size()] == kPathDelimiter;
}

// Wildcard match on code points; both texts already upper-cased.
bool WildcardMatch(std::u32string_view mask, std::u32string_view name) {
  size_t m = 0, n = 0;
  size_t starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == U'*') {
      // A star first stands for nothing; its place is noted so that the match can come back to it.
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      // On a mismatch the latest star takes one more character and the rest of the mask is tried
      // again. For "A*C" and "ABCC" the star grows from "" to "B" and then to "BC". Going back to
      // an earlier star is not needed, which keeps this a loop without recursion.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

constexpr std::string_view kInvalidFileChars = "\"*/:<>?\\|";

// The parameter is unsigned so that the bytes of a multi-byte UTF-8 character, all 0x80 or above,
// are not taken for control characters.
bool IsInvalidFileChar(unsigned char c) {
  return c < 0x20 || kInvalidFileChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends Ext to Name the way SetFileExt does: one trailing "." of Name is
// dropped, and Ext brings its own dot or gets one.
std::string AppendExt(const std::string& Name, const std::string& Ext) {
  std::string result = Name;
  if (!result.empty() && result.back() == '.') result.pop_back();
  if (Ext[0] != '.') result += '.';
  return result + Ext;
}

// Position of the dot that starts the extension, or npos.
size_t ExtensionDot(const std::string& Name) {
  size_t dot = Name.rfind('.');
  if (dot == std::string::npos) return dot;
  size_t delim = Name.rfind(kPathDelimiter);
  // A dot in a folder name is no extension: "/a.b/c" has none. A leading dot does count, so
  // ".profile" is all extension.
  if (delim != std::string::npos && delim > dot) return std::string::npos;
  return dot;
}

// "." and ".." resolved on the text of an absolute path.
std::string ResolveDots(const std::string& path) {
  // The parts are views into path, which must stay unchanged until the result is built.
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t delim = rest.find(kPathDelimiter);
    std::string_view part = rest.substr(0, delim);
    rest = delim == std::string_view::npos ? std::string_view() : rest.substr(delim + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to go back to, so ".." is ignored there.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (auto part : parts) {
    result += kPathDelimiter;
    result += part;
  }
  // A closing delimiter is kept: "/a/./b/../c/" gives "/a/c/". When no part is left the result is
  // "/", never empty.
  if (result.empty() || (EndsWithDelimiter(path) && !parts.empty())) result += kPathDelimiter;
  return result;
}

bool DirectoryExistsFollowed(const std::string& path) {
  // With an error code a missing or unreadable path gives false instead of an exception.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

void SetDriveRootsProvider(TDriveRootsProvider Provider) {
  std::lock_guard lock(gDriveRootsMutex);
  gDriveRootsProvider = std::move(Provider);
}

std::string ExtractFileDrive(const std::string& Path) {
  if (size_t volume = VolumePartLength(Path)) return Path.substr(0, volume);
  if (Path.empty() || Path[0] != kPathDelimiter) return {};
  std::string best = "/";
  for (const auto& root : CurrentDriveRoots()) {
    std::string candidate = RemovePathDelimiter(root);
    // The longest mount point wins, whatever the order of the roots: with "/", "/mnt" and
    // "/mnt/usb", the path "/mnt/usb/x" gives "/mnt/usb".
    if (candidate.size() > best.size() && RootHolds(candidate, Path)) best = candidate;
  }
  return best;
}

std::string AddPathDelimiter(const std::string& Path) {
  // An empty path stays empty; adding a delimiter would turn it into the root.
  if (Path.empty() || EndsWithDelimiter(Path)) return Path;
  return Path + kPathDelimiter;
}

std::string RemovePathDelimiter(const std::string& Path) {
  // "/" is kept whole, as without its delimiter it would be no path.
  if (Path.size() <= 1 || !EndsWithDelimiter(Path)) return Path;
  return Path.substr(0, Path.size() - 1);
}

std::string GetFileExtNoDot(const std::string& Name) {
  size_t dot = ExtensionDot(Name);
  return dot == std::string::npos ? std::string() : Name.substr(dot + 1);
}

std::string RemoveFileExt(const std::string& Name) {
  size_t dot = ExtensionDot(Name);
  return dot == std::string::npos ? Name : Name.substr(0, dot);
}

std::string ChangeExtension(const std::string& Name, const std::string& Ext) {
  if (Name.empty()) return {};
  std::string result = RemoveFileExt(Name);
  std::string ext = (!Ext.empty() && Ext[0] == '.') ? Ext.substr(1) : Ext;
  if (ext.empty()) return result;
  return result + '.' + ext;
}

std::string SetFileExt(const std::string& Name, const std::string& Ext, int Mode) {
  if (Name.empty() || Ext.empty()) return Name;
  // For "a.doc" and "txt", mode 1 gives "a.txt" and mode 0 gives "a.doc.txt". Mode 0 leaves a name
  // alone that already has the extension; other modes append in either case.
  if (Mode == 1) return ChangeExtension(Name, Ext);
  if (Mode == 0) {
    // ".txt" and "txt" ask for the same extension
    std::string wanted = Ext[0] == '.' ? Ext.substr(1) : Ext;
    // GetFileExtNoDot returns an empty text both for "a" and for "a.", so the dot is looked up
    // too: with Ext "." the name "a" must still get its dot.
    if (ExtensionDot(Name) != std::string::npos && SameText(GetFileExtNoDot(Name), wanted)) {
      return Name;
    }
  }
  return AppendExt(Name, Ext);
}

std::string AddSuffixWithExt(const std::string& Name, const std::string& Suffix,
                             const std::string& Ext) {
  // The old extension goes even when Ext is empty: "a.txt" with "_1" and "bak" gives "a_1.bak",
  // with no Ext "a_1". AddNameSuffix is the one that keeps it.
  std::string result = RemoveFileExt(Name) + Suffix;
  if (Ext.empty()) return result;
  if (Ext[0] != '.') result += '.';
  return result + Ext;
}

std::string AddNameSuffix(const std::string& Name, const std::string& Suffix) {
  size_t dot = ExtensionDot(Name);
  if (dot == std::string::npos) return Name + Suffix;
  return Name.substr(0, dot) + Suffix + Name.substr(dot);
}

std::string StripDrive(const std::string& Path) {
  std::string drive = ExtractFileDrive(Path);
  if (drive.empty()) return Path;
  size_t cut = drive.size();
  // The drive "/" is itself the delimiter, so the general cut below would remove a second one.
  if (drive == "/") return Path.substr(1);
  if (cut < Path.size() && Path[cut] == kPathDelimiter) ++cut;
  return Path.substr(cut);
}

std::string ReplaceFirstChar(const std::string& Text, const std::string& Source) {
  if (Text.empty() || Source.empty()) return Text;
  // Works on code points, so that a first character of several bytes is replaced as a whole.
  std::u32string text = Utf8ToCodePoints(Text);
  text[0] = Utf8ToCodePoints(Source)[0];
  return CodePointsToUtf8(text);
}

std::string CombinePath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (Name.empty()) return Dir;
  return AddPathDelimiter(Dir) + Name;
}

std::string BuildFileName(const std::string& Dir, const std::string& Name,
                          const std::string& DefExt) {
  std::string ext = (!DefExt.empty() && DefExt[0] == '.') ? DefExt.substr(1) : DefExt;
  std::string name = Name;
  // A dot anywhere in Name, even in a folder part, keeps DefExt from being added.
  if (name.find('.') == std::string::npos && !ext.empty()) name += '.' + ext;
  if (IsAbsolutePath(name) || Dir.empty()) return name;
  return AddPathDelimiter(Dir) + name;
}

std::string CompleteFileName(const std::string& Dir, const std::string& Name,
                             const std::string& DefExt) {
  return BuildFileName(Dir, Name, DefExt);
}

std::string MakeRelativePath(const std::string& Base, const std::string& Path) {
  // Must come before the inside test: with Base "/a/" and Path "/a" that test succeeds, and the
  // substr below would start at 3 in a text of 2 characters and throw.
  if (AddPathDelimiter(Base) == AddPathDelimiter(Path)) return {};
  if (!IsInsideDir(Base, Path)) return Path;
  return Path.substr(AddPathDelimiter(Base).size());
}

std::string MakeAbsolutePath(const std::string& Base, const std::string& Path) {
  if (IsAbsolutePath(Path)) return Path;
  return AddPathDelimiter(Base) + Path;
}

std::string ExpandPath(const std::string& Base, const std::string& Path) {
  if (IsAbsolutePath(Path)) return Path;
  std::string joined = (Base.empty() ? std::string("/") : AddPathDelimiter(Base)) + Path;
  // A relative Base, a volume path or a text that reaches PATH_MAX cannot be resolved here, so
  // Path goes back as it was given. Otherwise "/a/b" and "../c" give "/a/c".
  if (!IsAbsolutePath(joined) || VolumePartLength(joined) > 0 || joined.size() >= PATH_MAX) {
    return Path;
  }
  return ResolveDots(joined);
}

std::string CommonPathPrefix(const std::string& Path1, const std::string& Path2) {
  std::string a = AddPathDelimiter(Path1);
  std::string b = AddPathDelimiter(Path2);
  size_t accepted = 0;  // length up to and including the last accepted delimiter
  size_t start = 0;
  // Accepts one whole component per pass. "/a/b/c" and "/a/bd" share "/" and "a/", then "b" meets
  // "bd" and the result is "/a/".
  while (start < a.size() && start < b.size()) {
    size_t next = a.find(kPathDelimiter, start);
    if (next == std::string::npos || next >= b.size() || b[next] != kPathDelimiter) break;
    if (a.compare(start, next - start, b, start, next - start) != 0) break;
    if (b.find(kPathDelimiter, start) != next) break;
    accepted = next + 1;
    start = next + 1;
  }
  // The delimiter added to Path1 may have been accepted, so the length is limited to what Path1
  // really has: "/a" and "/a/b" give "/a".
  return Path1.substr(0, std::min(accepted, Path1.size()));
}

std::string ParentDirectory(const std::string& Path) {
  std::string path = RemovePathDelimiter(Path);
  size_t delim = path.rfind(kPathDelimiter);
  // A single relative name is its own parent, as "/" is; callers that climb have to stop when
  // nothing changes.
  if (delim == std::string::npos) return path;
  // The root is a real folder here, so a top-level folder has "/" as parent.
  if (delim == 0) return "/";
  return path.substr(0, delim);
}

std::string LastDirName(const std::string& Path) {
  std::string path = Path;
  if (EndsWithDelimiter(path)) path.pop_back();
  size_t delim = path.rfind(kPathDelimiter);
  return delim == std::string::npos ? path : path.substr(delim + 1);
}

std::string ExtractFileName(const std::string& Path) {
  const size_t delim = Path.rfind(kPathDelimiter);
  return delim == std::string::npos ? Path : Path.substr(delim + 1);
}

std::string ExtractFileDir(const std::string& Path) {
  const size_t delim = Path.rfind(kPathDelimiter);
  // "." keeps the result usable as a folder, whereas ExtractFilePath returns an empty text here so
  // that it can be put in front of the file name again.
  if (delim == std::string::npos) return ".";
  return delim == 0 ? "/" : Path.substr(0, delim);
}

std::string ExtractFilePath(const std::string& Path) {
  const size_t delim = Path.rfind(kPathDelimiter);
  return delim == std::string::npos ? std::string() : Path.substr(0, delim + 1);
}

std::string NearestExistingDir(const std::string& Path, const std::string& DefaultDir) {
  if (Path.empty() || !IsAbsolutePath(Path) || VolumePartLength(Path) > 0) return DefaultDir;
  if (DirectoryExistsFollowed(Path)) return Path;
  std::string drive = ExtractFileDrive(Path);
  std::string current = RemovePathDelimiter(Path);
  while (current != drive) {
    std::string parent = ParentDirectory(current);
    // Guards against an endless climb when the drive is never met.
    if (parent == current) break;
    current = parent;
    // The drive root is not offered as a substitute: if "/mnt/usb" is the drive and "/mnt/usb/a"
    // is missing, DefaultDir is returned.
    if (current == drive) break;
    if (DirectoryExistsFollowed(current)) return current;
  }
  return DefaultDir;
}

bool IsAbsolutePath(const std::string& Path) {
  if (Path.empty()) return false;
  return Path[0] == kPathDelimiter || VolumePartLength(Path) > 0;
}

bool IsSameDir(const std::string& Dir1, const std::string& Dir2) {
  return AddPathDelimiter(Dir1) == AddPathDelimiter(Dir2);
}

bool DirsEqual(const std::string& Dir1, const std::string& Dir2) {
  // The only difference from IsSameDir, for which two empty paths are equal.
  if (Dir1.empty()) return false;
  return AddPathDelimiter(Dir1) == AddPathDelimiter(Dir2);
}

bool IsInsideDir(const std::string& Dir, const std::string& Path) {
  if (Dir.empty()) return false;
  // With both delimiters in place "/a" holds "/a" itself and "/a/b", but not "/ab". Links and ".."
  // are not looked at.
  return StartsWith(AddPathDelimiter(Path), AddPathDelimiter(Dir));
}

bool IsDriveRoot(const std::string& Path) {
  if (Path.empty()) return true;
  std::string drive = ExtractFileDrive(Path);
  if (drive.empty()) return false;
  return RemovePathDelimiter(Path) == RemovePathDelimiter(drive);
}

bool MatchesFileMask(const std::string& Mask, const std::string& Name) {
  if (Mask.empty()) return false;
  std::u32string mask = Utf8ToCodePoints(AnsiUpperCase(Mask));
  std::u32string name = Utf8ToCodePoints(AnsiUpperCase(Name));
  if (WildcardMatch(mask, name)) return true;
  // "name.*" also matches "name" without any extension
  if (mask.ends_with(U".*") && name.find(U'.') == std::u32string::npos) {
    // Cutting ".*" off lets "*.*" match "README" by way of "*".
    return WildcardMatch(std::u32string_view(mask).substr(0, mask.size() - 2), name);
  }
  return false;
}

bool IsValidFileName(const std::string& Name) {
  // "/" is among the refused characters, so this suits a single name and not a path. An empty name
  // passes.
  for (unsigned char c : Name) {
    if (IsInvalidFileChar(c)) return false;
  }
  return true;
}

std::string ReplaceInvalidFileChars(const std::string& Name, char Ch) {
  std::string result = Name;
  for (char& c : result) {
    if (IsInvalidFileChar(static_cast<unsigned char>(c))) c = Ch;
  }
  return result;
}

bool IsNotDotDir(const std::string& Name) { return Name != "." && Name != ".."; }

std::string PathComponentValue(const std::string& Value) {
  std::string result = Value;
  std::replace(result.begin(), result.end(), '/', '_');
  // "." and ".." become "_" and "__", so the value cannot lead to another folder when used as a
  // path component.
  if (!IsNotDotDir(result)) std::replace(result.begin(), result.end(), '.', '_');
  return result;
}

std::string ShortenPath(const std::string& Path, int N) {
  // Lengths are counted in code points, so that no cut falls inside a character.
  const std::u32string path = Utf8ToCodePoints(Path);
  const long L = static_cast<long>(path.size());
  if (N <= 3 || L < N) return Path;
  auto tail = [&](long count) {
    return "..." + CodePointsToUtf8(std::u32string_view(path).substr(std::max(0L, L - count)));
  };
  // A delimiter at the very end does not count.
  long p = static_cast<long>(path.rfind(U'/', L - 2));
  if (L < 2 || p < 0) return tail(N - 2);
  for (long q = p - 1; q >= 0; --q) {
    if (path[q] != U'/') continue;
    // q + 1 characters in front, three dots and L - p at the end must fit into N. For
    // "/home/user/docs/file.txt" and N = 20, q = 10 would need 23, q = 5 needs 18:
    // "/home/.../file.txt". Going from right to left keeps as many leading folders as fit.
    if (L - p + q + 4 <= N) {
      return CodePointsToUtf8(std::u32string_view(path).substr(0, q + 1)) + "..." +
             CodePointsToUtf8(std::u32string_view(path).substr(p));
    }
  }
  return tail(N - 2);
}
