#pragma once
// Plain functions on file and folder names as texts. Paths are native
// "/" paths; file identity is case-sensitive, while extensions and file masks
// compare without regard to case, as users type them.
//
// Only NearestExistingDir (which asks whether folders exist) and
// ExtractFileDrive with its callers (which ask the drive-roots provider)
// look beyond the text.
#include <functional>
#include <string>
#include <vector>

inline constexpr char kPathDelimiter = '/';

// --- Drive roots -------------------------------------------------------------
// A "drive" is the mount point that holds a path. The provider lists the mount
// points; until one is installed, "/" is the only root. A path in volume form
// (":LABEL:/rest") has ":LABEL:" as its drive part.
using TDriveRootsProvider = std::function<std::vector<std::string>()>;
void SetDriveRootsProvider(TDriveRootsProvider Provider);  // empty restores "/" only

// The drive part of Path: the longest mount point that holds it ("/" at least),
// ":LABEL:" for a volume form, empty for a relative path.
std::string ExtractFileDrive(const std::string& Path);

// --- Delimiters, extensions and suffixes ---------------------------------------
std::string AddPathDelimiter(const std::string& Path);
// One trailing "/" removed; "/" itself stays.
std::string RemovePathDelimiter(const std::string& Path);
std::string GetFileExtNoDot(const std::string& Name);
std::string RemoveFileExt(const std::string& Name);
std::string ChangeExtension(const std::string& Name, const std::string& Ext);
// Mode 0: append Ext unless Name already has it; 1: replace the extension;
// anything else: always append.
std::string SetFileExt(const std::string& Name, const std::string& Ext, int Mode);
std::string AddSuffixWithExt(const std::string& Name, const std::string& Suffix,
                             const std::string& Ext);
std::string AddNameSuffix(const std::string& Name, const std::string& Suffix);
std::string StripDrive(const std::string& Path);
std::string ReplaceFirstChar(const std::string& Text, const std::string& Source);

// --- Combining and relating paths ----------------------------------------------
std::string CombinePath(const std::string& Dir, const std::string& Name);
std::string BuildFileName(const std::string& Dir, const std::string& Name,
                          const std::string& DefExt);
std::string CompleteFileName(const std::string& Dir, const std::string& Name,
                             const std::string& DefExt);
std::string MakeRelativePath(const std::string& Base, const std::string& Path);
std::string MakeAbsolutePath(const std::string& Base, const std::string& Path);
// "." and ".." are resolved on the text: links are not looked at, so the
// result names the place the user wrote.
std::string ExpandPath(const std::string& Base, const std::string& Path);
std::string CommonPathPrefix(const std::string& Path1, const std::string& Path2);
std::string ParentDirectory(const std::string& Path);
std::string LastDirName(const std::string& Path);
// The parts of a file's path around its last "/", a trailing "/" included:
// the name behind it (all of Path when there is none); the folder before it,
// "." for a bare name and "/" for an entry of the root, so that the result
// can be opened as it stands; the folder with its "/", empty for a bare name.
std::string ExtractFileName(const std::string& Path);
std::string ExtractFileDir(const std::string& Path);
std::string ExtractFilePath(const std::string& Path);
std::string NearestExistingDir(const std::string& Path, const std::string& DefaultDir);

// --- Tests -----------------------------------------------------------------------
bool IsAbsolutePath(const std::string& Path);
bool IsSameDir(const std::string& Dir1, const std::string& Dir2);
bool DirsEqual(const std::string& Dir1, const std::string& Dir2);
bool IsInsideDir(const std::string& Dir, const std::string& Path);
bool IsDriveRoot(const std::string& Path);
// "*" and "?" wildcards, letter case ignored; "name.*" also matches "name".
bool MatchesFileMask(const std::string& Mask, const std::string& Name);
// Names must also survive copies to FAT, exFAT, NTFS and network shares, so
// the characters those reject count as invalid here as well.
bool IsValidFileName(const std::string& Name);
std::string ReplaceInvalidFileChars(const std::string& Name, char Ch);
bool IsNotDotDir(const std::string& Name);
// A value from outside (a volume label, a host or task name) put into a
// path by a placeholder: it may add no folder and climb none, so "/" turns
// into "_", and so does each dot of a value that is only "." or "..".
std::string PathComponentValue(const std::string& Value);

// --- Display ---------------------------------------------------------------------
// N counts characters, not bytes.
std::string ShortenPath(const std::string& Path, int N);
