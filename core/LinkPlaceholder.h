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
// A restore makes the link from line 4, so that a relative link stays
// relative wherever it comes back. Placeholders of earlier versions end
// after line 3 and name the file after the link with its extension
// replaced; their link is made from line 2.
#include <cstddef>
#include <cstdint>
#include <string>

struct TLinkPlaceholder {
  std::string Target;  // line 2
  int Kind = 0;        // line 3; 0 when missing or no number
  std::string Text;    // line 4; empty in a placeholder of an earlier version
  // The text a link is made from: its own text, or the full path of an
  // earlier version's placeholder.
  const std::string& LinkText() const { return Text.empty() ? Target : Text; }
};

// The placeholder's bytes. False (and nothing) when a value cannot be kept
// on a line of its own (empty, or holding a line break).
bool LinkPlaceholderContent(const TLinkPlaceholder& Link, std::string& Content);
// The values of a placeholder's bytes; false when it names no link.
bool ParseLinkPlaceholder(const std::string& Content, TLinkPlaceholder& Link);
// As much of a placeholder as is read: a placeholder is a few short lines,
// and a file (or a server's download) posing as one must not fill the memory.
inline constexpr size_t kLinkPlaceholderMaxSize = 65536;
// The first bytes of the placeholder file at Path, at most about
// kLinkPlaceholderMaxSize; empty when it cannot be read.
std::string ReadLinkPlaceholderFile(const std::string& Path);
// The placeholder's name for a link at LinkPath (a trailing "/" is dropped).
std::string LinkPlaceholderName(const std::string& LinkPath);
// The text the link at Path holds (readlink), the link not followed: 0 or
// the system error.
uint32_t ReadLinkText(const std::string& Path, std::string& Text);
// What a placeholder of the link at Path holds, read from the link; false
// when Path is no link or its text cannot be read.
bool ReadLinkForPlaceholder(const std::string& Path, TLinkPlaceholder& Link);
