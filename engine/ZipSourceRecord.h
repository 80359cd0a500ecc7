#pragma once
// Where the files of an archive of a whole run came from. Such an archive
// names each file from the root of the file system of the run's first
// source (a source on a disk of its own: "zz/f.txt" for /srv/zz/f.txt),
// so its names alone cannot tell a restore where they go back to. The
// archive's comment carries the record: for each source, the folder its
// entries' names start with and the folder it was read from. Archives of
// earlier versions have no comment: they cannot tell, and are restored
// only into a chosen folder.
// The comment's text: the line "# Zembra sources", one line a source
// (stored folder, a tab, absolute folder; blanks, tabs, line breaks and
// backslashes written as the mount table writes them) and the line
// "# end". Any other comment is no record.
#include <string>
#include <string_view>
#include <vector>

struct TZipSource {
  std::string Stored;  // relative, no "/" at either end; empty for the root
  std::string Folder;  // absolute, no trailing "/" ("/" for the root)
};
using TZipSources = std::vector<TZipSource>;

// The comment for Sources; empty when a source cannot be written as one
// (a folder that is not absolute, a NUL) or the whole is too long for a
// comment: such an archive is one that cannot tell.
std::string ZipSourceRecordText(const TZipSources& Sources);
// The sources of a comment; false for any text that is not a whole record.
bool ParseZipSourceRecord(std::string_view Text, TZipSources& Sources);
// Where the entry Name goes back to: the folder of the source whose stored
// folder is the longest to hold it (or is it), and the rest of the name
// below it. Empty when no source holds it.
std::string ZipSourcePath(const TZipSources& Sources, const std::string& Name);
