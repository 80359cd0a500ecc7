// The name and selection rules that local and FTP synchronisation share.
#include <algorithm>
#include <exception>

#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "platform/DirListing.h"
#include "platform/Dirs.h"
#include "tasks/backup/ExtensionList.h"
#include "tasks/backup/run/sync/SyncRules.h"

// Strips at most one extension, the part from the last dot, and only when the task's settings can
// produce it: with Compress set, "a.txt.gz" gives Source "a.txt" and Ext ".gz". Any other name
// comes back whole in Source with an empty Ext.
TSyncName SplitSyncName(const std::string& DestName, const TBackupTaskData& Task, bool Encrypts) {
  TSyncName Result;
  Result.Source = DestName;
  const size_t Dot = DestName.rfind('.');
  // A dot at position 0 belongs to the name itself: stripping ".gz" there would leave an empty
  // Source.
  if (Dot == std::string::npos || Dot == 0) return Result;
  const std::string Ext = DestName.substr(Dot);
  if (Task.Compress && Task.ZipCompress && SameText(Ext, ".zip")) {
    Result.Zip = true;
  } else if (Task.Compress && SameText(Ext, ".gz")) {
    Result.Gzip = true;
  } else if (Task.Compress && SameText(Ext, ".gze")) {
    Result.Gzip = true;
    Result.Encrypted = true;
  } else if (Encrypts && SameText(Ext, ".enc")) {
    Result.Encrypted = true;
  } else {
    return Result;
  }
  Result.Ext = Ext;
  Result.Source = DestName.substr(0, Dot);
  return Result;
}

bool HasSyncPrefix(const std::string& Name, const std::string& Prefix) {
  return !Prefix.empty() && Name.size() >= Prefix.size() &&
         SameText(Name.substr(0, Prefix.size()), Prefix);
}

bool IsNoCompressType(const TBackupTaskData& Task, const std::string& Name) {
  // The path is cut off first so that a dot in a folder name cannot be taken for the start of the
  // type.
  const std::string Type = FileTypeOf(ExtractFileName(Name));
  std::string Items = Task.NoCompTypes;
  while (!Items.empty()) {
    const std::string Item = Trim(ReadNextItem(Items, ','));
    if (Item.empty()) continue;
    // The comparison is exact, so each item is upper-cased first; kNoExtType is a marker and is
    // compared as it stands.
    if ((Item == kNoExtType ? Item : AnsiUpperCase(Item)) == Type) return true;
  }
  return false;
}

bool IsObsoleteCopy(const TSyncName& Name, const std::string& DestName, const TSyncSource& Source,
                    const TBackupTaskData& Task, bool Encrypts) {
  if (Name.Zip) return !Source.Exists;
  if (Name.Gzip) {
    // A ".gz" file of the source that was never compressed has no source
    // under its shortened name.
    if (IsNoCompressType(Task, DestName) && Source.FullNameExists) return false;
    return !Source.Exists;
  }
  // The stored form counts as well as the source: an uncompressed copy of a type the task
  // compresses is obsolete even while its source exists. This also covers an ".enc" copy.
  if (Task.Compress && !IsNoCompressType(Task, Name.Source)) return true;
  if (Encrypts && !Name.Encrypted) return true;
  return !Source.Exists;
}

TExtensionList SyncSelectionEntry(const TExtensionList& Entry) {
  TExtensionList Result = Entry;
  Result.Attributes.Archive = amIgnore;
  // Only tmUpdate is widened; any other period mode still limits the selection.
  if (Result.TmPeriod.Mode == tmUpdate) Result.TmPeriod.Mode = tmAll;
  return Result;
}

TSelectionContext SyncSelectionContext(const TSelectionContext& RunContext) {
  TSelectionContext Result = RunContext;
  Result.CmdTmPeriod = TSelectionContext::OffPeriod();
  return Result;
}

// Failed is only ever set, never cleared, so the caller must initialise it and can pass one flag
// through several calls.
bool SyncNameFilterAccepts(const TExtensionList& Entry, const std::string& Name, bool& Failed,
                           bool ImpliedDot) {
  try {
    return const_cast<TTextFilter&>(Entry.FFilter).MatchesFilter(Name, ImpliedDot);
  } catch (const std::exception&) {
    Failed = true;
    return false;
  }
}

std::string DestinationName(const TBackupTaskData& Task, const std::string& Name) {
  std::string Result = ChangeTextCase(Name, Task.FnMode);
  if (Task.ReplMode == cpSimple)
    Result = ReplaceInvalidFileChars(Result, static_cast<char>(Task.ReplChar));
  // The server's connection changes the case of every name it sends; a
  // name compared in any other form would make a copy look obsolete.
  if (Task.BuFtp) Result = ChangeTextCase(Result, Task.FtpPar.CaseMode);
  return Result;
}

// Must cover every step of DestinationName. If a change of name were missed here,
// ListSyncSourceFolder would leave Renamed empty and Find would miss the sources of renamed
// copies.
bool DestinationNamesChange(const TBackupTaskData& Task) {
  return Task.FnMode != tcNone || Task.ReplMode == cpSimple ||
         (Task.BuFtp && Task.FtpPar.CaseMode != tcNone);
}

// Maps part by part, so the delimiters are never altered. Empty parts vanish and the result ends
// with a delimiter unless it is empty: "a//b" becomes "a/b/" when no names change.
std::string DestinationRelPath(const TBackupTaskData& Task, const std::string& RelPath) {
  std::string Result;
  std::string Rest = RelPath;
  while (!Rest.empty()) {
    const size_t Delim = Rest.find(kPathDelimiter);
    const std::string Part = Rest.substr(0, Delim);
    Rest = Delim == std::string::npos ? std::string() : Rest.substr(Delim + 1);
    if (!Part.empty()) Result += DestinationName(Task, Part) + kPathDelimiter;
  }
  return Result;
}

// An entry's own name wins over a renamed one. Otherwise, for a source "Foo" stored as "foo", the
// key "foo" plus a zero byte leads to the Renamed record, whose tail "Foo" is looked up in
// Entries.
std::optional<TSyncSourceEntry> TSyncSourceFolder::Find(const std::string& Name) const {
  size_t Own = Entries.IndexOf(Name);
  if (Own == TFolderNames::npos) {
    std::string Key = Name;
    // The zero byte ends the destination name, so that "foo" cannot match a record for "foobar".
    Key += '\0';
    const size_t Dest = Renamed.LowerBound(Key);
    if (Dest == Renamed.size()) return std::nullopt;
    const std::string_view Found = Renamed.Name(Dest);
    // LowerBound gives the first record not below the key, which may belong to a different name.
    if (Found.substr(0, Key.size()) != Key) return std::nullopt;
    Own = Entries.IndexOf(Found.substr(Key.size()));
    if (Own == TFolderNames::npos) return std::nullopt;
  }
  const uint8_t Tag = Entries.Tag(Own);
  return TSyncSourceEntry{std::string(Entries.Name(Own)), (Tag & kSyncDir) != 0,
                          (Tag & kSyncLink) != 0};
}

// Folder is empty after an error, just as it is for a folder without entries, so the result must
// be checked before anything is judged by it.
uint32_t ListSyncSourceFolder(const std::string& Dir, const TBackupTaskData& Task,
                              TSyncSourceFolder& Folder) {
  Folder = TSyncSourceFolder();
  TDirHandle Handle;
  // Straight from the folder: a listing that drops entries it cannot look
  // at would make their copies look obsolete.
  if (uint32_t Err = DirOpen(RemovePathDelimiter(Dir), true, Handle)) return Err;
  const bool NamesChange = DestinationNamesChange(Task);
  const uint32_t Err = DirForEachEntry(Handle, [&](TDirEntry&& Item) {
    const bool IsDir = Item.Kind == TDirEntryKind::Dir || Item.Kind == TDirEntryKind::LinkToDir;
    const bool IsLink = Item.Kind == TDirEntryKind::LinkToDir || Item.Kind == TDirEntryKind::Link;
    // A link to a folder carries both tags, 1 | 2 = 3.
    Folder.Entries.Add(Item.Name, (IsDir ? TSyncSourceFolder::kSyncDir : 0) |
                                      (IsLink ? TSyncSourceFolder::kSyncLink : 0));
    // One found by its own name is never looked for by its destination
    // name: only the others are kept by it.
    if (!NamesChange) return;
    std::string Dest = DestinationName(Task, Item.Name);
    if (Dest != Item.Name) Folder.Renamed.Add(Dest + '\0' + Item.Name, 0);
  });
  if (Err != 0) {
    // A partial listing is dropped, since each name missing from it would look like a deleted
    // source.
    Folder = TSyncSourceFolder();
    return Err;
  }
  // Find searches Renamed by LowerBound, which relies on sorted names, so both lists are sorted
  // once the last entry is in.
  Folder.Entries.Sort();
  Folder.Renamed.Sort();
  return 0;
}
