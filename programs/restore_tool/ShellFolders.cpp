// The folder listings of ZvRestore's directory page.
#include "programs/restore_tool/ShellFolders.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "engine/ZipRead.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "tasks/restore/RestoreScan.h"

namespace {

// Supplies the folder and file lists for disk folders and for the inside of zip archives, both as
// sorted TShellItem vectors. ListSubFolders, ListFolderFiles and DirHasEntry read the disk anew at
// each call and keep nothing. TZipFolderTree is filled by Load, which turns the flat entry names
// of one archive into folders that HasFolder, Folders and Files then answer from without opening
// it again. SplitZipPath finds the point where a path leaves the disk and enters an archive,
// giving the archive and the inner path that the tree takes.
bool EndsWithText(const std::string& Name, const std::string& Ext) {
  return Name.size() >= Ext.size() && SameText(Name.substr(Name.size() - Ext.size()), Ext);
}

// Names that CompareText finds equal fall back to byte order, so names that differ just in case
// keep a fixed order: A.txt before a.txt.
void SortByName(std::vector<TShellItem>& Items) {
  std::stable_sort(Items.begin(), Items.end(), [](const TShellItem& A, const TShellItem& B) {
    const int C = CompareText(A.Name, B.Name);
    return C != 0 ? C < 0 : A.Name < B.Name;
  });
}

std::string Join(const std::string& Folder, const std::string& Name) {
  // A folder that already ends in a slash, such as the root, gets no second one.
  return Folder.empty() || Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// Follows links, so a link to a file passes and St describes the file it points to. On true the
// callers take size and time from St.
bool IsRegularFile(const std::string& Path, TFsStat& St) {
  return FsStat(Path, true, St) == 0 && S_ISREG(St.Mode);
}

// The components of an archive name, or false when one of them could not
// be a folder or file below a target ("", ".", "..", an absolute name).
bool SplitInnerName(const std::string& Name, std::vector<std::string>& Parts) {
  if (!IsSafeRestoreName(Name, true)) return false;
  Parts.clear();
  size_t Start = 0;
  for (;;) {
    const size_t Slash = Name.find('/', Start);
    const std::string Part = Name.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start);
    // "a//b" fails on its empty middle part. "a/" would fail on the empty last one, which is why
    // Load strips the trailing slash of folder entries first.
    if (Part.empty() || Part == "." || Part == "..") return false;
    Parts.push_back(Part);
    if (Slash == std::string::npos) return true;
    Start = Slash + 1;
  }
}

// The key under which FFolders stores a folder: "Docs/" and "docs" give the same key, and the
// archive's root has the empty one.
std::string InnerKey(const std::string& Inner) {
  std::string Key = AnsiLowerCase(Inner);
  while (!Key.empty() && Key.back() == '/') Key.pop_back();
  return Key;
}

}  // namespace

// Links to folders are listed like folders. With ZipAsFolders, zip files join them, marked
// IsArchive and with size and time. An unreadable folder gives an empty list.
std::vector<TShellItem> ListSubFolders(const std::string& Folder, bool ZipAsFolders) {
  std::vector<TShellItem> Items;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder.empty() ? "/" : Folder, Entries) != 0) return Items;
  for (const TDirEntry& E : Entries) {
    TShellItem Item;
    Item.Name = E.Name;
    if (E.Kind == TDirEntryKind::Dir || E.Kind == TDirEntryKind::LinkToDir) {
      Items.push_back(Item);
      continue;
    }
    TFsStat St;
    // The name is tested first, so just the entries ending in .zip cost a stat; that call also
    // fills St for the lines below.
    if (!ZipAsFolders || !EndsWithText(E.Name, ".zip") || !IsRegularFile(Join(Folder, E.Name), St)) continue;
    Item.IsArchive = true;
    Item.Size = St.Size;
    Item.Time = St.Mtime.Sec;
    Items.push_back(Item);
  }
  SortByName(Items);
  return Items;
}

std::vector<TShellItem> ListFolderFiles(const std::string& Folder, bool ZipAsFiles) {
  std::vector<TShellItem> Items;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder.empty() ? "/" : Folder, Entries) != 0) return Items;
  for (const TDirEntry& E : Entries) {
    if (E.Kind != TDirEntryKind::File && E.Kind != TDirEntryKind::Link) continue;
    // Leaves the archives out here when the caller lists them as folders, so that they do not
    // appear twice.
    if (!ZipAsFiles && EndsWithText(E.Name, ".zip")) continue;
    TFsStat St;
    // Drops links whose target is gone or is no regular file.
    if (!IsRegularFile(Join(Folder, E.Name), St)) continue;
    TShellItem Item;
    Item.Name = E.Name;
    Item.Size = St.Size;
    Item.Time = St.Mtime.Sec;
    Items.push_back(Item);
  }
  SortByName(Items);
  return Items;
}

// Goes by the name alone; a folder whose name ends in Ext counts too.
bool DirHasEntry(const std::string& Folder, const std::string& Ext) {
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder.empty() ? "/" : Folder, Entries) != 0) return false;
  return std::any_of(Entries.begin(), Entries.end(), [&](const TDirEntry& E) { return EndsWithText(E.Name, Ext); });
}

// --- Archives -----------------------------------------------------------

TZipFolderTree::TFolder& TZipFolderTree::Folder(const std::string& Inner) {
  // Finds a folder or makes it together with the parents it lacks. A folder keeps the spelling it
  // was first seen with: after "Docs", a later "docs" finds the same one.
  const std::string Key = InnerKey(Inner);
  auto It = FFolders.find(Key);
  if (It != FFolders.end()) return It->second;
  TFolder& Made = FFolders[Key];
  // The root has no name and no parent, and this is where the recursion ends.
  if (Key.empty()) return Made;
  // Inner must come without a trailing slash, or the name taken here would be empty.
  const size_t Slash = Inner.rfind('/');
  Made.Name = Slash == std::string::npos ? Inner : Inner.substr(Slash + 1);
  // Making "a/b" first makes "a", which makes the root. Made is used again after these insertions,
  // so FFolders needs a container whose references survive them, as those of std::map do.
  TFolder& Parent = Folder(Slash == std::string::npos ? "" : Inner.substr(0, Slash));
  const std::string NameKey = AnsiLowerCase(Made.Name);
  Parent.Subs.emplace(NameKey, Made.Name);
  return Made;
}

const TZipFolderTree::TFolder* TZipFolderTree::Find(const std::string& Inner) const {
  auto It = FFolders.find(InnerKey(Inner));
  return It == FFolders.end() ? nullptr : &It->second;
}

// Replaces the tree with that of Archive. Returns 0, or the error code with Error set and the tree
// empty. No password is given; encrypted files are listed and marked.
uint32_t TZipFolderTree::Load(const std::string& Archive, std::string& Error) {
  FFolders.clear();
  FRefused = 0;
  Error.clear();
  uint32_t Code = 0;
  try {
    TZipRead Zip(Archive, "", 0, kZipDefaultBufferSize);
    Zip.ReadDirectory();
    // Makes the root at once, so HasFolder("") is true even for an archive without entries.
    Folder("");
    std::vector<std::string> Parts;
    for (const TZipDirEntry& Entry : Zip.Directory()) {
      std::string Name = Entry.Name;
      while (Entry.Header->IsDir && !Name.empty() && Name.back() == '/') Name.pop_back();
      if (!SplitInnerName(Name, Parts)) {
        // Names that could not lie below a target are left out of the tree and counted.
        ++FRefused;
        continue;
      }
      if (Entry.Header->IsDir) {
        Folder(Name);
        continue;
      }
      const size_t Slash = Name.rfind('/');
      TShellItem Item;
      Item.Name = Parts.back();
      Item.Size = Entry.Header->USize;
      Item.Time = DosTimeToUnix(static_cast<int32_t>(Entry.Header->TimeStamp));
      Item.Encrypted = (Entry.Header->GpFlag & 1) != 0;
      // Many archives have no entries for their folders. The file a/b/c.txt alone is enough to
      // make a and a/b here.
      Folder(Slash == std::string::npos ? "" : Name.substr(0, Slash)).Files.push_back(Item);
    }
    return 0;
  } catch (const EZipError& E) {
    Code = E.ZipError;
  } catch (const std::exception&) {
    Code = 0x4104;
  }
  // The error may have come halfway through, so a partly built tree is dropped.
  FFolders.clear();
  Error = CopyErrorText(Code & 0xFFF, Archive, "") + ": " + "\r\n" + Archive;
  return Code;
}

bool TZipFolderTree::HasFolder(const std::string& Inner) const { return Find(Inner) != nullptr; }

std::vector<TShellItem> TZipFolderTree::Folders(const std::string& Inner) const {
  std::vector<TShellItem> Items;
  const TFolder* F = Find(Inner);
  if (!F) return Items;
  for (const auto& [Key, Name] : F->Subs) {
    TShellItem Item;
    Item.Name = Name;
    Items.push_back(Item);
  }
  // Subs is keyed by lower-case names; this gives the same order as the disk listings.
  SortByName(Items);
  return Items;
}

// Sorts a copy and leaves the tree as loaded. An unknown folder and one without files both give an
// empty list; HasFolder tells them apart.
std::vector<TShellItem> TZipFolderTree::Files(const std::string& Inner) const {
  const TFolder* F = Find(Inner);
  if (!F) return {};
  std::vector<TShellItem> Items = F->Files;
  SortByName(Items);
  return Items;
}

// --- Paths --------------------------------------------------------------

bool SplitZipPath(const std::string& Path, std::string& Archive, std::string& Sub) {
  // Shortens P from its end until it is a zip file: /b/x.zip/a/c moves "c" and then "a" into Rest
  // and stops with Archive /b/x.zip and Sub "a/c". A folder named x.zip is passed over, as it is
  // no regular file.
  std::string P = RemovePathDelimiter(Path);
  std::string Rest;
  while (!P.empty()) {
    TFsStat St;
    if (EndsWithText(P, ".zip") && IsRegularFile(P, St)) {
      Archive = P;
      Sub = Rest;
      return true;
    }
    const size_t Slash = P.rfind('/');
    // The last component below the root has been tested above by now, so nothing is left to cut
    // off.
    if (Slash == std::string::npos || Slash == 0) break;
    Rest = P.substr(Slash + 1) + (Rest.empty() ? "" : "/" + Rest);
    P.resize(Slash);
  }
  // Archive keeps its old value when nothing is found.
  Sub.clear();
  return false;
}

// True for the archive's own path as well, not just for paths below it.
bool IsInZipArchive(const std::string& Path) {
  std::string Archive, Sub;
  return SplitZipPath(Path, Archive, Sub);
}
