#pragma once
// The placeholder a backup keeps at its destination for a symbolic link
// that it neither follows nor can store as a link: a small UTF-8 file named
// after the link with ".zvlink" behind its whole name. Its lines, each
// ending with CR LF after a byte-order mark:
//   1  "# Junction"
//   2  where the link leads, as a full path (every link resolved; for a
//      dangling link its text made absolute from the link's folder)
//   3  the link kind (1 leads to a folder, 2 any other)
//   4  the link's own text, as it stands in the link
//   5  only where the placeholder cannot be named after the link (a user's
//      own file holds that name): the link's name
// A restore makes the link from line 4, so that a relative link stays
// relative wherever it comes back. Placeholders of earlier versions end
// after line 3 and name the file after the link with its extension
// replaced; their link is made from line 2.
//
// Line 1 of a placeholder this version writes is "# Junction", a space and
// 24 hex digits: the proof (platform/OwnNames.h) that this account's program
// wrote the lines after it under the placeholder's own file name. One whose
// proof does not hold is a user's file: so is a byte copy of a placeholder
// under any other name.
// Earlier versions wrote "# Junction" alone; such a file is still read as
// their placeholder.
//
// A file is a placeholder only in exactly one of these forms: the first line
// (byte-order mark, "# Junction", a space and the proof or nothing, CR LF),
// then lines 2 to 5 in order, each ending with CR LF, all but line 2
// optional from the end (the kind 1 to 3), no NUL. Any other file, whatever its name, is a
// user's file: a user's notes.zvlink of four lines is never taken for a link.
#include <cstddef>
#include <cstdint>
#include <string>

struct TLinkPlaceholder {
  std::string Target;  // line 2
  int Kind = 0;        // line 3; 0 where it is missing
  std::string Text;    // line 4; empty in a placeholder of an earlier version
  std::string Name;    // line 5; empty where the file is named after the link
  // Line 1 carries this account's proof; false for an earlier version's
  // form, which anybody who may write the file could have written.
  bool Proven = false;
  // The text a link is made from: its own text, or the full path of an
  // earlier version's placeholder.
  const std::string& LinkText() const { return Text.empty() ? Target : Text; }
};

// The placeholder's bytes, for the file FileName (a name, no folder). False
// (and nothing) when a value cannot be kept on a line of its own (empty, or
// holding a line break).
bool LinkPlaceholderContent(const TLinkPlaceholder& Link, const std::string& FileName,
                            std::string& Content);
// The values of the bytes of the file FileName (a name, no folder); false
// when they are not one of the forms the program writes for that name.
bool ParseLinkPlaceholder(const std::string& Content, const std::string& FileName,
                          TLinkPlaceholder& Link);
// A placeholder is a few short lines: a larger file is none, and neither a
// file nor a server's download posing as one may fill the memory.
inline constexpr size_t kLinkPlaceholderMaxSize = 65536;
// The bytes of the file at Path, read as a backup location's files are:
// never through a link at its name, never waiting on a fifo or device,
// regular files of at most kLinkPlaceholderMaxSize bytes only. 0 or the
// system error (ERROR_FILE_TOO_LARGE for a larger file, ERROR_DIRECTORY
// for a folder, ERROR_INVALID_PARAMETER for anything else but a file).
uint32_t ReadLinkPlaceholderFile(const std::string& Path, std::string& Content);
// The same, and whether only this account or root can have written it:
// Guarded when the file read and its folder belong to this account or root
// and no other account may write them (platform/FileTrust.h). An earlier
// version's form carries no proof and is a link only where it is guarded.
uint32_t ReadLinkPlaceholderFile(const std::string& Path, std::string& Content, bool& Guarded);
// The placeholder's name for a link at LinkPath (a trailing "/" is dropped).
std::string LinkPlaceholderName(const std::string& LinkPath);
// The placeholder's file name for the link LinkName in a folder where
// Taken tells the names a user's own files hold: LinkName + ".zvlink", or
// where that is taken the first free LinkName + ".<n>.zvlink" (n from 1),
// which then needs line 5. Empty when none is free.
template <typename TTaken>
std::string FreeLinkPlaceholderName(const std::string& LinkName, const TTaken& Taken) {
  const std::string Own = LinkName + ".zvlink";
  if (!Taken(Own)) return Own;
  for (int N = 1; N < 1000; ++N) {
    const std::string Other = LinkName + "." + std::to_string(N) + ".zvlink";
    if (!Taken(Other)) return Other;
  }
  return std::string();
}
// The name of the link the placeholder file FileName (a name, no folder)
// stands for.
std::string PlaceholderLinkName(const std::string& FileName, const TLinkPlaceholder& Link);
// The text the link at Path holds (readlink), the link not followed: 0 or
// the system error.
uint32_t ReadLinkText(const std::string& Path, std::string& Text);
// What a placeholder of the link at Path holds, read from the link; false
// when Path is no link or its text cannot be read.
bool ReadLinkForPlaceholder(const std::string& Path, TLinkPlaceholder& Link);
