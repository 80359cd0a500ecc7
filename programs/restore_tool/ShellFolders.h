#pragma once
// What the directory page of ZvRestore lists: the subfolders of a folder
// for its folder tree (zip archives among them as folders where the mode
// asks for that), the files of a folder for its file view, and the inner
// folders and files of a zip archive, so that a folder inside an archive
// ("/b/arc.zip/docs") is chosen and shown like any other.
//
// Archive names are checked before they are shown: an entry that is
// absolute or climbs with ".." is left out (and counted), since nothing
// could be restored from it below a target anyway.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One row of a folder listing.
struct TShellItem {
  std::string Name;
  bool IsArchive = false;  // a zip archive shown as a folder
  int64_t Size = 0;
  int64_t Time = 0;  // Unix seconds
  bool Encrypted = false;
};

// The subfolders of Folder (links to folders too), sorted by name without
// case; with ZipAsFolders the ".zip" files of Folder join them as
// archives.
std::vector<TShellItem> ListSubFolders(const std::string& Folder, bool ZipAsFolders);
// The files of Folder, sorted by name without case; ".zip" files only
// with ZipAsFiles (else the tree shows them as folders).
std::vector<TShellItem> ListFolderFiles(const std::string& Folder, bool ZipAsFiles);
// Does Folder directly hold a file ending in Ext (".gz", ".enc")?
bool DirHasEntry(const std::string& Folder, const std::string& Ext);

// The folder tree of one archive, read once from its directory. Inner
// paths use "/" and are compared without case, as the restore of a folder
// inside an archive matches them; the first spelling met is shown.
class TZipFolderTree {
 public:
  // Reads the archive's directory without a password: 0, or the engine's
  // code with Error the text to show (an archive that cannot be read, a
  // damaged or truncated one, one with encrypted names).
  uint32_t Load(const std::string& Archive, std::string& Error);
  bool HasFolder(const std::string& Inner) const;
  // The direct subfolders and the files of the inner folder Inner ("" the
  // archive's top), sorted by name without case.
  std::vector<TShellItem> Folders(const std::string& Inner) const;
  std::vector<TShellItem> Files(const std::string& Inner) const;
  // Entries left out for their names.
  int Refused() const { return FRefused; }

 private:
  struct TFolder {
    std::string Name;                       // as first spelled
    std::map<std::string, std::string> Subs;  // key (lower case) -> name
    std::vector<TShellItem> Files;
  };
  TFolder& Folder(const std::string& Inner);
  const TFolder* Find(const std::string& Inner) const;
  std::map<std::string, TFolder> FFolders;  // key: inner path in lower case
  int FRefused = 0;
};

// The archive holding Path and the part of Path below it, when Path lies
// in a zip archive ("/b/arc.zip/docs" gives "/b/arc.zip" and "docs"); the
// archive must be an existing file.
bool SplitZipPath(const std::string& Path, std::string& Archive, std::string& Sub);
bool IsInZipArchive(const std::string& Path);
