#pragma once
// Where two folders stand to each other: the one place that decides whether
// a destination lies inside a source, a source inside a destination, or a
// folder to be cleared holds one of them. Spellings must not matter: "//",
// "." and ".." are taken out of the text, links of the parts that exist are
// resolved, and a bind mount, which shows a folder under a second path that
// no link leads to, is caught by device and inode.
#include <string>

// "//" collapsed, "." dropped, ".." taken back, no trailing "/" (but "/"
// itself). A relative path or a volume path is only stripped of "//" and
// of a trailing "/": what it means depends on where it is used.
std::string NormalisedPath(const std::string& Path);

// NormalisedPath with every link resolved. A path need not exist: what does
// not exist is appended to its nearest existing folder, resolved.
std::string ResolvedAbsolutePath(const std::string& Path);

// Path is Dir or lies below it: by the normalised text, with links
// resolved, or by device and inode of Dir and of Path's folders.
bool IsPathInside(const std::string& Dir, const std::string& Path);
