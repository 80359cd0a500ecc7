#pragma once
// Directory listings as FTP servers send them: MLSD facts and the two LIST
// styles seen in the wild (Unix "ls -l" and DOS/IIS), and the MLSx time
// stamps also used by MDTM and MFMT.
#include <cstdint>
#include <string>

#include "core/FileTimes.h"

enum class TFtpItemKind { File, Directory, Link, Other };

// One entry of a directory listing.
struct TFtpListItem {
  std::string FileName;  // as the server lists it
  TFtpItemKind Kind = TFtpItemKind::File;
  int64_t Size = 0;
  TDateTime ModifiedDate = 0;     // local time; 0 when the listing gives none
  TDateTime ModifiedDateGMT = 0;  // UTC; 0 when the listing gives none
};

// One line of a LIST reply; false for lines that are no entry ("total 12",
// blank lines, garbage). A Unix listing without a year means the date within
// the twelve months before now. The listed time counts as local time. A link
// is named without its " -> target" part.
bool ParseListLine(const std::string& line, TFtpListItem& item);
// One line of an MLSD reply; false for lines without facts and a name. The
// modify fact is UTC. type receives the type fact in lower case ("file",
// "dir", "cdir", "pdir", "os.unix=symlink", ...; empty when missing).
bool ParseMlsdLine(const std::string& line, TFtpListItem& item, std::string& type);
// "YYYYMMDDHHMMSS[.fff]" read as UTC; false when it is not such a stamp.
bool ParseMlsxTime(const std::string& text, TDateTime& utc);
// A UTC date-time as "YYYYMMDDHHMMSS" (rounded to the second).
std::string FormatMlsxTime(TDateTime utc);
