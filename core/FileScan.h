#pragma once
// Symbolic links, folder tests, folder scans and deletion.
//
// A symbolic link to a folder counts as a junction, any other link as a
// symbolic link. Walks (counting, tree deletion) never enter a link: a link
// that points outside the tree, or to one of its own parent folders, is
// treated as an entry of the folder it sits in, and deletion removes only the
// link itself. Tree deletion also stays on the file system it started on: a
// folder with another file system mounted on it is not entered.
//
// Results are Booleans, counts or Windows-numbered system error codes; only
// ForceDirectories raises, and only for an empty path.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileTimes.h"
#include "core/FolderNames.h"
#include "core/FileUtils.h"
#include "platform/Dirs.h"

// Every attribute bit: a search with it returns folders and hidden entries too.
constexpr uint32_t faAnyFile = 0xFF;
// The files of a folder, hidden ones included, but no folders.
constexpr uint32_t faFilesOnly = 0xA7;

// Link kinds of GetLinkKind.
constexpr int lkNone = 0;
constexpr int lkJunction = 1;
constexpr int lkSymbolicLink = 2;
constexpr int lkOtherReparsePoint = 3;

// --- Primitives the scans and the long-path wrappers build on ---------------------
// A file: an entry that is no folder. With followLink a link counts when its
// target exists and is no folder; without, a link to a folder is a folder and
// any other link (dangling ones too) is a file.
bool FileExists(const std::string& Path, bool FollowLink);
// A folder. Without followLink a link to a folder counts as one (a junction).
// An entry whose parent cannot be searched (access denied) counts as present.
bool DirectoryExists(const std::string& Path, bool FollowLink);
// Creates Path with every missing parent; true when it is a folder at the end.
// An empty Path raises EExtFileStreamError (code 3).
bool ForceDirectories(const std::string& Path);
// Removes a file or a link; never a folder.
bool DeleteFile(const std::string& Path);

// A search over the entries of one folder: Pattern is the folder with a file
// mask as last component. Hidden (dot) entries and folders are returned only
// when Attr holds faHidden or faDirectory. Entries come sorted by name,
// each looked at when FindFirst or FindNext comes to it (an entry gone by
// then is left out).
// 0, or 3 when the folder is missing, 2 when nothing matches.
uint32_t FindFirst(const std::string& Pattern, uint32_t Attr, TSearchRec& Rec);
// 0, or 18 when there are no more entries.
uint32_t FindNext(TSearchRec& Rec);
void FindClose(TSearchRec& Rec);

// A folder's entries as its listing names them, looked at no further: the
// tag of an entry is kListedFolder for a real folder or a link whose chain
// ends at one, else 0.
constexpr uint8_t kListedFolder = 1;
inline bool IsListedFolder(const TNamedEntry& Entry) { return Entry.Tag == kListedFolder; }
// FindFirst over a folder listed beforehand: Folder is the folder of
// Pattern, open; Names its entries as ListFolderNames gives them; Stats
// the lstat of each entry for which Looked is set (the others are looked
// at now). Answers as FindFirst would have at the moment of the listing.
// The search reads Folder, Names, Stats and Looked until it ends or is
// closed: they must stay as they are until then.
uint32_t FindFirstListed(const TDirHandle& Folder, const std::string& Pattern,
                         const TFolderNames& Names, const std::vector<TFsStat>& Stats,
                         const std::vector<char>& Looked, uint32_t Attr, TSearchRec& Rec);
// Every entry of Dir but "." and "..", sorted by name, hidden ones
// included, without a look at each (a walk that looks at a file when its
// turn comes would only look twice). 0, 3 when Dir is missing, or the
// error of the listing.
uint32_t ListFolderNames(const std::string& Dir, TFolderNames& Entries);
// The same for an open folder, whose entries its owner may then look at
// relative to it (DirStatAt).
uint32_t ListFolderNames(const TDirHandle& Dir, TFolderNames& Entries);

// --- Links ----------------------------------------------------------------------------
bool IsReparsePoint(const std::string& Path);
int GetLinkKind(const std::string& Path);
// The final target of a link, every link of the chain resolved; empty when it
// cannot be determined.
std::string GetLinkTargetText(const std::string& Path);
// Attr is the entry's attribute word; -1, or one without faReparsePoint, gives
// false without looking at the disk.
bool GetLinkInfo(const std::string& Path, int32_t Attr, std::string& Target, int& Kind);
bool GetLinkTarget(const std::string& Path, int32_t Attr, std::string& Target);
// Makes Dir a link to the folder Target. Dir must be missing (it is then
// created with its parents first) or an empty folder. 0, 145 when Dir is not
// empty, 3 when Target is no existing folder (Dir then stays an empty folder),
// or the error of the creation.
uint32_t CreateJunction(const std::string& Dir, const std::string& Target);

// --- Folders ----------------------------------------------------------------------------
bool DirExistsNoFollow(const std::string& Path);
// A folder that cannot be listed, or is missing, counts as empty.
bool IsDirectoryEmpty(const std::string& Dir);
bool HasNoSubDirectories(const std::string& Dir);
// Err: 0, the listing's error, or 3 when Dir is no folder.
bool IsDirectoryReadableEx(const std::string& Dir, uint32_t& Err);
bool IsDirectoryReadable(const std::string& Dir);
// Files of Dir whose extension is Ext ("buj"; empty or "*" counts every file),
// with Recursive those of its subfolders as well.
int CountDirectoryFiles(const std::string& Dir, bool Recursive, const std::string& Ext);
// True only when the entry is positively missing (codes 2, 3 and 123).
bool PathNotFound(const std::string& Path);
bool FindFileData(const std::string& Path, TWin32FindData& Data);

// --- Deletion ---------------------------------------------------------------------------
// Both are true when there is no file by that name; a link is removed itself.
bool ForceDeleteFile(const std::string& FileName);
bool DeleteFileIfExists(const std::string& FileName);
// Number of files of Dir matching Mask that were deleted.
int DeleteFilesByMask(const std::string& Dir, const std::string& Mask);
// The same for files last written (local time) before DateTime.
int DeleteOlderFiles(const std::string& Dir, const std::string& Mask, TDateTime DateTime);

struct TDeleteTreeCounts {
  int Files = 0;     // files and links removed
  int Folders = 0;   // folders removed (a link to a folder counts here)
  int Failures = 0;  // entries that could not be removed
};
// Deletes everything below Dir, and Dir itself with DeleteRoot. A folder that
// still holds an entry after the walk stays, and so do its parents. True when
// nothing failed. When Dir itself is a link, only the link is removed (with
// DeleteRoot) and nothing is deleted where it points.
bool DeleteDirectoryTree(const std::string& Dir, bool DeleteRoot);
bool DeleteDirectoryTree(const std::string& Dir, bool DeleteRoot, TDeleteTreeCounts& Counts);
// Deletes everything in the folder Dir, which may be reached through links:
// it is the folder the user named (a restore's chosen target). Below it no
// link is followed and no other file system entered. True when nothing failed.
bool DeleteFolderContents(const std::string& Dir, TDeleteTreeCounts& Counts);
// Deletes the folder RelPath below Base with everything in it. Every part of
// RelPath is opened relative to its parent's descriptor and never through a
// link, so a link on the way (or one swapped in meanwhile) stops the
// deletion before anything is removed: ERROR_PATH_NOT_FOUND when a part is
// missing, ERROR_ACCESS_DENIED when one is a link or no folder. Base itself
// may be reached through links: it is the folder the user named. RelPath
// must name a folder below Base ("", "." and ".." parts are refused).
// 0 when the folder is gone; otherwise the first error.
uint32_t DeleteDirectoryBelow(const std::string& Base, const std::string& RelPath,
                              TDeleteTreeCounts& Counts);
