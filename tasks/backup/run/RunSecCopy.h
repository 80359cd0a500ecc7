#pragma once
// Where a backup keeps the old version of a file it replaces at a local
// destination, and under which names.
#include <string>

#include "core/FileTimes.h"
#include "core/ZvSettings.h"

// "yyyy-mm-dd" of a day, the form of the dated security folders.
std::string SecDateText(TDateTime Day);

// The folder (with its trailing "/") that receives the security copies of
// the files of the destination folder DDir. SourceDest is the destination
// folder of the source being backed up, BaseDir the run's destination base;
// Today names the dated folder of sdRootDate. A folder that lies outside the
// root its mode refers to gets its copies in a subfolder of its own.
std::string SecCopyFolder(const TSecSettings& Sec, const std::string& DDir,
                          const std::string& SourceDest, const std::string& BaseDir,
                          TDateTime Today);

// The folder that holds the dated security folders of the copies made for
// a source whose destination folder is DestDir: BaseDir with the first
// folder of DestDir below it (the drive folder, where the method has one).
std::string DatedSecDirsBase(const std::string& DestDir, const std::string& BaseDir);

// The names of the security copies of one file: its name DName with the
// suffix before the extension, followed by the stored form's extension
// (EName is DName with ".gz", ".zip", ... added). Beside: the copies share
// the folder of the file, so an empty suffix stands for the default one.
struct TSecCopyName {
  TSecCopyName(const TSecSettings& Sec, const std::string& DName, const std::string& EName,
               FILETIME LwTime, TDateTime Now, bool Beside);

  // The copy name with the suffix expanded for LwTime and Now.
  std::string Name() const;
  // The copy N with "#" as N in Digits digits.
  std::string NumberedName(int N, int Digits) const;
  // FileName is a copy of this file under any date, time or number of the
  // suffix; the file's own name parts must match exactly. Without a suffix
  // (a folder of copies) the copy is the file's own name.
  bool Matches(const std::string& FileName) const;

  std::string Stem;         // the name before its extension
  std::string Ext;          // the extension with its dot
  std::string Compression;  // what EName adds to DName
  std::string Suffix;       // "." + the expanded suffix; empty for none
  std::string SuffixPattern;  // the suffix as the task gives it; empty for none
  bool Numbered = false;    // history copies numbered by "#"
  int Width = 1;            // digits of the numbers
};
