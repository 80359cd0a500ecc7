/*
 * Checks the path functions with tables of inputs and expected results. They share a few rules:
 * "/" separates, a leading ":label:" makes a path absolute, folders compare by case while
 * extensions and masks ignore it, and lengths are in characters, not UTF-8 bytes. Functions that
 * deal with drives depend on the list of mount points, which DriveRoots replaces for later calls
 * so that results do not hang on the machine's own mounts. The search for the nearest existing
 * folder needs real folders and makes them in a temporary directory.
 */
#include "core/PathUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace {

struct TextCase {
  std::string in;
  std::string expected;
};

// a and b are the first and second argument of the function under test, so their meaning changes
// from table to table.
struct PairCase {
  std::string a;
  std::string b;
  std::string expected;
};

// Installs mount points for the duration of a test and restores "/" only.
class DriveRoots {
public:
  // The lambda keeps its own copy of the list, so the provider does not depend on the caller's
  // vector.
  explicit DriveRoots(std::vector<std::string> roots) {
    SetDriveRootsProvider([roots] { return roots; });
  }
  // An earlier provider is not brought back, so two of these objects must not overlap in one test.
  ~DriveRoots() { SetDriveRootsProvider(nullptr); }
};

// Empty stays empty, since adding "/" would turn no path into the root, and the root keeps its
// only "/". Removal takes one delimiter at most: "a//" becomes "a/".
TEST(PathUtilsTest, Delimiters) {
  const TextCase add[] = {{"", ""}, {"/", "/"}, {"/home", "/home/"}, {"/home/", "/home/"}, {"a", "a/"}};
  for (const auto& c : add) EXPECT_EQ(AddPathDelimiter(c.in), c.expected) << c.in;
  const TextCase remove[] = {{"", ""}, {"/", "/"}, {"/home/", "/home"}, {"/home", "/home"}, {"a//", "a/"}};
  for (const auto& c : remove) EXPECT_EQ(RemovePathDelimiter(c.in), c.expected) << c.in;
}

// The last dot after the last "/" starts the extension, even when it is the first character:
// ".bashrc" is all extension and leaves an empty name. A dot at the end gives an empty extension
// but is still removed with it.
TEST(PathUtilsTest, ExtensionsLookOnlyAtTheLastComponent) {
  struct Case {
    std::string name, extNoDot, withoutExt;
  } const cases[] = {
      {"file.txt", "txt", "file"},
      {"/home/u/archive.tar.gz", "gz", "/home/u/archive.tar"},
      {"/home/u.name/readme", "", "/home/u.name/readme"},
      {".bashrc", "bashrc", ""},
      {"/a/.hidden", "hidden", "/a/"},
      {"name.", "", "name"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileExtNoDot(c.name), c.extNoDot) << c.name;
    EXPECT_EQ(RemoveFileExt(c.name), c.withoutExt) << c.name;
  }
}

// The new extension may come with or without its dot. An empty one removes the old extension, and
// an empty name stays empty instead of becoming ".bak".
TEST(PathUtilsTest, ChangingAndAddingExtensions) {
  const PairCase change[] = {
      {"a.txt", "bak", "a.bak"}, {"a.txt", ".bak", "a.bak"}, {"a", "bak", "a.bak"},
      {"a.txt", "", "a"},        {"", "bak", ""},            {"/d.x/a", "zip", "/d.x/a.zip"},
  };
  for (const auto& c : change) EXPECT_EQ(ChangeExtension(c.a, c.b), c.expected) << c.a << " " << c.b;

  // Mode 0 appends the extension unless the name already has it in any case, umlauts included;
  // mode 1 replaces the old one; mode 2 appends even the same one again, as in "report.txt.txt". A
  // name ending in a dot gets no second dot, and an empty extension changes nothing.
  struct Case {
    std::string name, ext;
    int mode;
    std::string expected;
  } const set[] = {
      {"report.TXT", "txt", 0, "report.TXT"},
      {"report.TXT", ".txt", 0, "report.TXT"},
      {"report.TXT", "bak", 0, "report.TXT.bak"},
      {"report", "bak", 0, "report.bak"},
      {"report.", "bak", 0, "report.bak"},
      {"report.", ".bak", 2, "report.bak"},
      {"report.txt", "bak", 1, "report.bak"},
      {"report.txt", "txt", 2, "report.txt.txt"},
      {"", "bak", 0, ""},
      {"report.txt", "", 2, "report.txt"},
      {"ÄPFEL.ÖL", "öl", 0, "ÄPFEL.ÖL"},
  };
  for (const auto& c : set) {
    EXPECT_EQ(SetFileExt(c.name, c.ext, c.mode), c.expected) << c.name << " " << c.ext << " " << c.mode;
  }
}

// AddSuffixWithExt drops the old extension before it adds suffix and new extension, so an empty
// one leaves none. AddNameSuffix puts the suffix before the extension it keeps; the dot in
// "/b.d/log" belongs to the folder, so there the suffix goes to the end.
TEST(PathUtilsTest, Suffixes) {
  EXPECT_EQ(AddSuffixWithExt("/b/log.txt", "-1", "old"), "/b/log-1.old");
  EXPECT_EQ(AddSuffixWithExt("/b/log.txt", "-1", ".old"), "/b/log-1.old");
  EXPECT_EQ(AddSuffixWithExt("/b/log.txt", "-1", ""), "/b/log-1");
  EXPECT_EQ(AddNameSuffix("/b/log.txt", "_2"), "/b/log_2.txt");
  EXPECT_EQ(AddNameSuffix("/b.d/log", "_2"), "/b.d/log_2");
}

// Only the first character of the second text is used, and it replaces one whole character: "ä" is
// two bytes, and replacing just one would leave broken UTF-8. If either text is empty, the first
// comes back unchanged.
TEST(PathUtilsTest, ReplaceFirstCharTakesWholeCharacters) {
  EXPECT_EQ(ReplaceFirstChar("abc", "xyz"), "xbc");
  EXPECT_EQ(ReplaceFirstChar("äbc", "ö"), "öbc");
  EXPECT_EQ(ReplaceFirstChar("", "x"), "");
  EXPECT_EQ(ReplaceFirstChar("abc", ""), "abc");
}

TEST(PathUtilsTest, CombineAndBuild) {
  const PairCase combine[] = {
      {"", "n", "n"}, {"/d", "", "/d"}, {"/d", "n", "/d/n"}, {"/d/", "n", "/d/n"},
  };
  for (const auto& c : combine) EXPECT_EQ(CombinePath(c.a, c.b), c.expected);

  // An absolute or labelled name ignores the folder. The default extension is added only if the
  // name as typed has no dot, folders in it included.
  struct Case {
    std::string dir, name, defExt, expected;
  } const build[] = {
      {"/tasks", "backup", ".buj", "/tasks/backup.buj"},
      {"/tasks/", "backup", "buj", "/tasks/backup.buj"},
      {"/tasks", "/other/x", ".buj", "/other/x.buj"},
      {"/tasks", "backup.old", ".buj", "/tasks/backup.old"},
      {"/tasks", "sub.d/backup", ".buj", "/tasks/sub.d/backup"},  // any dot stops the default
      {"", "backup", ".buj", "backup.buj"},
      {"/tasks", "backup", "", "/tasks/backup"},
      {"/tasks", ":USB:/t/backup", "buj", ":USB:/t/backup.buj"},
      {"/tasks", "a:b", "buj", "/tasks/a:b.buj"},  // a colon is an ordinary name character
  };
  for (const auto& c : build) {
    EXPECT_EQ(BuildFileName(c.dir, c.name, c.defExt), c.expected) << c.dir << " " << c.name;
    // Both functions have to agree on the whole table.
    EXPECT_EQ(CompleteFileName(c.dir, c.name, c.defExt), c.expected);
  }
}

// A path that is not below the base comes back unchanged, so the result may still be absolute. The
// base itself gives an empty text, with or without a trailing "/".
TEST(PathUtilsTest, RelativeAndAbsoluteForms) {
  const PairCase relative[] = {
      {"/home/u", "/home/u/", ""},
      {"/home/u/", "/home/u", ""},
      {"/home/u", "/home/u/docs/a.txt", "docs/a.txt"},
      {"/home/u/", "/home/u/docs", "docs"},
      {"/home/u", "/home/user/a", "/home/user/a"},  // a longer name is no subfolder
      {"/home/u", "/home/U/a", "/home/U/a"},        // names differing in case are other files
      {"/srv", "/home/u", "/home/u"},
  };
  for (const auto& c : relative) EXPECT_EQ(MakeRelativePath(c.a, c.b), c.expected) << c.a << " " << c.b;

  const PairCase absolute[] = {
      {"/base", "/x/y", "/x/y"}, {"/base", "x/y", "/base/x/y"}, {"/base/", "x", "/base/x"},
      {"/base", ":USB:/x", ":USB:/x"},
  };
  for (const auto& c : absolute) EXPECT_EQ(MakeAbsolutePath(c.a, c.b), c.expected);

  // "." and ".." are resolved after joining: from "/home/u", two of the three ".." reach "/", and
  // the third stays there. A trailing "/" survives, and an empty base counts as the root.
  const PairCase expand[] = {
      {"/home/u", "docs/../music/./a.mp3", "/home/u/music/a.mp3"},
      {"/home/u", "../../../x", "/x"},
      {"/home/u/", "sub/", "/home/u/sub/"},
      {"", "etc", "/etc"},
      {"/home/u", "/abs/../x", "/abs/../x"},  // absolute paths come back as given
      {"/home/u", "a//b", "/home/u/a/b"},
      {"relative", "x", "x"},  // no absolute form to resolve against
  };
  for (const auto& c : expand) EXPECT_EQ(ExpandPath(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// The prefix is cut back to a whole folder: "/a/b" and "/a/bc" share four characters, but the
// result is "/a/". It ends in "/" unless one path is itself the prefix, as "/a" is for "/a/b".
// Relative paths with nothing in common give an empty text.
TEST(PathUtilsTest, CommonPathPrefixTakesWholeFolders) {
  const PairCase cases[] = {
      {"/a/b/x", "/a/c", "/a/"},
      {"/a", "/a/b", "/a"},
      {"/a/", "/a/b", "/a/"},
      {"/ab/x", "/a/x", "/"},
      {"/a/b", "/a/bc", "/a/"},
      {"/A/b", "/a/b", "/"},
      {"rel/a", "other/a", ""},
      {"", "/a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonPathPrefix(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// One trailing "/" is ignored. The root and a bare name are their own parent, so a loop that
// climbs with ParentDirectory must stop once the result equals its input.
TEST(PathUtilsTest, ParentAndLastName) {
  struct Case {
    std::string path, parent, last;
  } const cases[] = {
      {"/home/u/docs", "/home/u", "docs"},
      {"/home/u/docs/", "/home/u", "docs"},
      {"/home", "/", "home"},
      {"/", "/", ""},
      {"docs", "docs", "docs"},
      {"a/b", "a", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParentDirectory(c.path), c.parent) << c.path;
    EXPECT_EQ(LastDirName(c.path), c.last) << c.path;
  }
}

// These split at the last "/", so folder plus name gives back the input in each row. For a bare
// name the directory is "." but the folder is empty, which keeps that sum true.
TEST(PathUtilsTest, FileNameFolderAndPath) {
  struct Case {
    std::string path, name, dir, folder;
  } const cases[] = {
      {"/home/u/a.txt", "a.txt", "/home/u", "/home/u/"},
      {"/a.txt", "a.txt", "/", "/"},
      {"a.txt", "a.txt", ".", ""},
      {"rel/a.txt", "a.txt", "rel", "rel/"},
      {"/home/u/", "", "/home/u", "/home/u/"},  // a trailing "/" leaves no name
      {"", "", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
  }
}

// The first path is the container for IsInsideDir, and a folder is inside itself. Two empty paths
// are the same for IsSameDir but not equal for DirsEqual, so the two cannot be exchanged where a
// path may be empty.
TEST(PathUtilsTest, DirectoryComparisonsAreCaseSensitive) {
  struct Case {
    std::string a, b;
    bool same, equal, inside;
  } const cases[] = {
      {"/home/u", "/home/u/", true, true, true},
      {"/home/u", "/home/u/docs", false, false, true},
      {"/home/u", "/home/U", false, false, false},
      {"/home/u", "/home/user", false, false, false},
      {"", "", true, false, false},
      {"", "/x", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameDir(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(DirsEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(IsInsideDir(c.a, c.b), c.inside) << c.a << " " << c.b;
  }
}

// A label needs its closing colon, so "a:b" is a relative name, while ":USB:" is absolute even
// without a path after it.
TEST(PathUtilsTest, AbsolutePaths) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},        {"/", true},         {"/x", true},     {"x/y", false},
      {"a:b", false},     {":USB:/x", true},   {":USB:", true},  {"::x:/y", false},
      {":a::b:/x", true},  // a doubled colon belongs to the label
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(IsAbsolutePath(path), absolute) << path;
}

// The longest mount point holding the path wins: "/" also holds "/media/usb/backup/x", but the
// drive is "/media/usb". A "/" at the end of a listed mount point is not part of the result.
TEST(PathUtilsTest, DrivesAreMountPoints) {
  DriveRoots roots({"/", "/media/usb", "/mnt/nas/"});
  const TextCase drive[] = {
      {"/media/usb/backup/x", "/media/usb"},
      {"/media/usb", "/media/usb"},
      {"/media/usbstick/x", "/"},  // the mount point must be a whole folder
      {"/mnt/nas/share", "/mnt/nas"},
      {"/home/u", "/"},
      {":My Disk:/x", ":My Disk:"},
      {"relative/x", ""},
  };
  for (const auto& c : drive) EXPECT_EQ(ExtractFileDrive(c.in), c.expected) << c.in;

  // The "/" after the drive goes too, so the rest is relative, and empty for the mount point
  // itself.
  const TextCase strip[] = {
      {"/media/usb/backup/x", "backup/x"},
      {"/home/u", "home/u"},
      {":My Disk:/x/y", "x/y"},
      {"relative/x", "relative/x"},
      {"/media/usb", ""},
  };
  for (const auto& c : strip) EXPECT_EQ(StripDrive(c.in), c.expected) << c.in;

  // An empty path counts as a root here, although it is not absolute; "rel" does not.
  const std::pair<std::string, bool> root[] = {
      {"", true},           {"/", true},         {"/media/usb", true}, {"/media/usb/", true},
      {"/media/usb/d", false}, {"/media", false}, {":L:/", true},       {":L:/d", false},
      {"rel", false},
  };
  for (const auto& [path, isRoot] : root) EXPECT_EQ(IsDriveRoot(path), isRoot) << path;
}

// The mask must cover the whole name, so "*.txt" refuses "a.txt.bak". A final ".*" also accepts
// names without a dot: "a*.*" takes "abc". An empty mask matches nothing here.
TEST(PathUtilsTest, FileMasks) {
  struct Case {
    std::string mask, name;
    bool matches;
  } const cases[] = {
      {"*.doc", "Report.DOC", true},
      {"*.doc", "report.docx", false},
      {"*.*", "README", true},
      {"*.*", ".bashrc", true},
      {"a*.*", "abc", true},
      {"a*.*", "bcd", false},
      {"*", "anything.at.all", true},
      {"?.txt", "ä.txt", true},  // one character, not one byte
      {"??.txt", "ä.txt", false},
      {"ÄPFEL*", "äpfelmus", true},
      {"*.txt", "a.txt.bak", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMask(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST(PathUtilsTest, FileNameValidity) {
  // An empty name passes, so callers that need a name must test for that themselves. Characters
  // Linux would allow, such as ":" and "?", are refused as well.
  const std::pair<std::string, bool> cases[] = {
      {"", true},        {"daily backup", true}, {"ärger.txt", true}, {"a:b", false},
      {"a\tb", false},   {"a/b", false},         {"a\\b", false},     {"what?", false},
      {"<x>", false},    {"a|b", false},         {"\"q\"", false},    {"*", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidFileName(name), valid) << name;
  // Each refused character is replaced by one "_", so the length in characters stays the same.
  EXPECT_EQ(ReplaceInvalidFileChars("a:b\tc/d.ä", '_'), "a_b_c_d.ä");
  EXPECT_TRUE(IsNotDotDir(".hidden"));
  EXPECT_FALSE(IsNotDotDir("."));
  EXPECT_FALSE(IsNotDotDir(".."));
}

// The full path has 30 characters: N = 31 leaves it alone, 30 shortens it. Folders are kept from
// the front as far as they fit, so N = 20 keeps only "/home". If the name alone is too long, its
// last N - 2 characters follow the dots: 5 gives "...hij". N = 3 leaves the path as it is.
TEST(PathUtilsTest, ShortenPathKeepsStartAndLastComponent) {
  struct Case {
    std::string path;
    int n;
    std::string expected;
  } const cases[] = {
      // keeps the root and the first two folders, then "...", then the file name
      {"/home/users/ddddddddd/ffffffff", 25, "/home/users/.../ffffffff"},
      {"/home/users/ddddddddd/ffffffff", 31, "/home/users/ddddddddd/ffffffff"},
      {"/home/users/ddddddddd/ffffffff", 30, "/home/users/.../ffffffff"},  // exactly N is shortened
      {"/home/users/ddddddddd/ffffffff", 3, "/home/users/ddddddddd/ffffffff"},
      {"abcdefghij", 5, "...hij"},
      {"/averyverylongfilename.txt", 10, "...name.txt"},
      {"/a/b/averyverylongfilename.txt", 10, "...name.txt"},
      {"/äää/ööö/üüü/ßßß", 12, "/äää/.../ßßß"},  // counts characters, never splits one
      {"/home/users/ddddddddd/", 20, "/home/.../ddddddddd/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.path, c.n), c.expected) << c.path << " " << c.n;
}

TEST(PathUtilsTest, NearestExistingDir) {
  zvtest::TempDir tmp;
  const std::string existing = tmp / "exists";
  // The rows below expect this folder, so the test stops here if it cannot be made.
  ASSERT_EQ(mkdir(existing.c_str(), 0755), 0);
  const std::string def = "/default";
  // The walk goes up from the path until a folder exists. Relative paths, empty ones and unknown
  // labels give the default at once or in the end, never a folder of the current directory.
  const PairCase cases[] = {
      {existing, def, existing},
      {existing + "/missing/deeper", def, existing},
      {existing + "/missing/deeper/", def, existing},
      {"relative/x", def, def},
      {"", def, def},
      {":NOLABEL:/x", def, def},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestExistingDir(c.a, c.b), c.expected) << c.a;

  // The walk does not climb above the mount point that holds the path.
  DriveRoots roots({"/", tmp.path()});
  // The temporary directory exists, but as the mount point it is not an answer itself, so the
  // default comes back. A folder below it is still found.
  EXPECT_EQ(NearestExistingDir(tmp / "missing/x", def), def);
  EXPECT_EQ(NearestExistingDir(existing + "/missing", def), existing);
  // The destructor of roots resets the provider again later, so a second reset must do no harm.
  // Without the list, only "/" exists above the next path, and it is not taken either.
  SetDriveRootsProvider(nullptr);
  EXPECT_EQ(NearestExistingDir("/no-such-top-folder-zv/x", def), def);
}

}  // namespace
