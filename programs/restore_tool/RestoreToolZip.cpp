// The zip page of ZvRestore: loading one archive or the archives of a
// folder tree into the scanned-file list, and restoring the selected
// entries.
#include <sys/stat.h>

#include <algorithm>

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/ZipDialect.h"
#include "tasks/restore/RestoreScan.h"
#include "engine/ZipRead.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "programs/restore_tool/RestoreTool.h"
#include "tasks/restore/RestoreScan.h"

namespace {

// Fills ZipFileList from one zip archive or from the archives of a folder tree, and later extracts
// the rows selected in it. LoadZipArchives drops the old state, lets CheckZipArchive ask for a
// password and then runs one of two loaders. The order of the rows carries meaning: an ftZipName
// row names the archive to which the file rows after it belong, and RestoreFromZip walks the list
// on that rule. The loaders, RestoreFromZip and ExtractForOpen open archives through OpenZip,
// which shares CryptPwd, KeyMode and Cancelled with them and registers the reader as the current
// one.
constexpr int kWrongPassword = 11;

// The files of Folder whose names match Mask, sorted.
std::vector<std::string> MatchingFiles(const std::string& Folder, const std::string& Mask) {
  std::vector<std::string> Names;
  std::vector<TDirEntry> Entries;
  // A folder that cannot be read gives the same empty result as one without a match.
  if (DirReadEntries(Folder.empty() ? "/" : Folder, Entries) != 0) return Names;
  for (const TDirEntry& E : Entries)
    if (E.Kind == TDirEntryKind::File && MatchesFileMask(Mask, E.Name)) Names.push_back(E.Name);
  // The order decides which archive is "the first": CheckZipArchive probes front() and
  // LoadSingleZip loads front(), so both must get the same one for the same mask.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The stat does not follow the link, or S_ISLNK could not be true. A path that cannot be examined
// counts as no link.
bool IsLinkPath(const std::string& Path) {
  TFsStat St;
  return FsStat(Path, false, St) == 0 && S_ISLNK(St.Mode);
}

}  // namespace

// Returns a reader with its directory read, or null. A wrong password is asked for again until one
// fits or the user gives up, which sets Cancelled; so a null result with Cancelled unset means
// another failure. With Listed the reader comes from ListedZips instead of being built here. The
// reader returned stays registered as the current one, and the caller has to end that with
// SetCurrentZip(nullptr).
std::unique_ptr<TZipRead> TRestoreTool::OpenZip(const std::string& Archive, bool Report,
                                                bool Listed) {
  uint32_t Code = 0;
  std::string Message;
  std::unique_ptr<TZipRead> Zip;
  for (;;) {
    try {
      // Computed in each round, because a password given after a failure changes it from 0 to
      // KeyMode.
      const int Mode = CryptPwd.empty() ? 0 : KeyMode;
      if (Listed) {
        Zip = ListedZips.Open(Archive, CryptPwd, Mode, kZipDefaultBufferSize);
        SetCurrentZip(Zip.get());
        return Zip;
      }
      Zip = std::make_unique<TZipRead>(Archive, CryptPwd, Mode, kZipDefaultBufferSize);
      // Registered before the directory is read, so the reader is already the current one during
      // that step.
      SetCurrentZip(Zip.get());
      Zip->ReadDirectory();
      return Zip;
    } catch (const EZipError& E) {
      Code = E.ZipError;
      // The detail names the damage (an archive cut short).
      Message = ZipErrorWithDetail(E);
    } catch (const std::exception& E) {
      Code = 0x4104;
      Message = E.what();
    }
    // The registered pointer does not own the reader, so it is withdrawn before the reader is
    // destroyed.
    SetCurrentZip(nullptr);
    Zip.reset();
    // Just the low byte tells the kind of error; higher bits may be set beside it. 0x20B and 0x0B
    // both count as a wrong password, while 0x4104 leaves the loop.
    if ((Code & 0xFF) != kWrongPassword) break;
    CryptPwd.clear();
    std::string Given;
    if (Host.AskPassword(SafeFormat(_("The password entered for\r\n%s\r\nis invalid! Please try again!"),
                                    {ShortenPath(Archive, 50)}),
                         false, Given) != TPwdAnswer::paOK) {
      Cancelled = true;
      return nullptr;
    }
    CryptPwd = Given;
  }
  if (Report)
    Host.ShowError(CopyErrorText(Code & 0xFFF, Archive, "") + ": " + "\r\n" + Archive);
  (void)Message;
  return nullptr;
}

// Looks into the first matching archive before anything is loaded. Returns 1 to go on, 2 when the
// user declined to give a password and 3 when no file matches.
int TRestoreTool::CheckZipArchive(const std::string& Folder, const std::string& Name) {
  KeyMode = 0;
  const std::vector<std::string> Found = MatchingFiles(Folder, Name);
  if (Found.empty()) return 3;
  // The first entry may be a folder that is not encrypted while the
  // files and the names are: the whole directory tells.
  bool Encrypted = false;
  bool NamesEncrypted = false;
  try {
    // Opened without a password on purpose: the flags of the entries are to show whether one is
    // needed.
    TZipRead Probe(AddPathDelimiter(Folder) + Found.front(), "", 0, kZipDefaultBufferSize);
    Probe.ReadDirectory();
    for (const TZipDirEntry& Entry : Probe.Directory()) {
      if ((Entry.Header->GpFlag & 1) != 0) Encrypted = true;
      // Read without a key, such names are listed as stored, not refused.
      if ((Entry.Header->GpFlag & kZipFlagEncryptedName) != 0) NamesEncrypted = true;
    }
  } catch (const EZipError& E) {
    // Encrypted names cannot be read without the password.
    if ((E.ZipError & 0xFF) != kWrongPassword) return 1;
    Encrypted = true;
    NamesEncrypted = true;
  } catch (const std::exception&) {
    return 1;  // reading it reports what is wrong
  }
  // Nothing to ask when no entry is encrypted or a password is already there.
  if (!Encrypted || !CryptPwd.empty()) return 1;
  std::string Given;
  if (Host.AskPassword(ZipPasswordPrompt(Found.front(), NamesEncrypted), false, Given) !=
      TPwdAnswer::paOK)
    return 2;
  // Kept untested; a wrong one comes to light in OpenZip, which then asks again.
  CryptPwd = Given;
  return 1;
}

// The file part of Name may be a mask. False means that nothing matched, the password was declined
// or the loading was stopped.
bool TRestoreTool::LoadZipArchives(const std::string& Name) {
  const std::string Folder = RemovePathDelimiter(ExtractFileDir(Name));
  const std::string File = ExtractFileName(Name);
  // All of this has to go before the check: an old password would keep CheckZipArchive from
  // asking, and a Cancelled left set would end LoadZipPerDirectory at its first line.
  CryptPwd.clear();
  ZipFileList.Clear();
  ListedZips.Clear();
  Cancelled = false;
  const int Check = CheckZipArchive(Folder, File);
  if (Check == 3) {
    Host.ShowError(SafeFormat(_("No matching zip archive found in\r\n%s"), {Folder}));
    return false;
  }
  if (Check != 1) return false;
  int Counter = 0;
  if (ZipDirMode) {
    LoadZipPerDirectory(Folder, ChangeExtension(File, ".zip"), "", Counter);
    // Several archives of a tree can hold the same file, so the selection is settled after the
    // whole tree is in the list.
    SelectNewestVersions(ZipFileList);
  } else {
    LoadSingleZip(Folder, File);
  }
  if (Stopped() || Cancelled) {
    // A declined password ends the loading without this message, since the user has just answered
    // that question.
    if (Stopped()) Host.ShowError(_("Canceled by user"));
    return false;
  }
  ZipEmptyDirs = true;
  return true;
}

// Lists one archive with all its folders: a root row, the ftZipName row, then a folder row before
// each run of files from the same folder.
void TRestoreTool::LoadSingleZip(const std::string& Folder, const std::string& Name) {
  const std::vector<std::string> Found = MatchingFiles(Folder, Name);
  if (Found.empty()) return;
  const std::string Archive = AddPathDelimiter(Folder) + Found.front();
  ZipFileList.AddItem(Found.front(), ftRoot, Folder, "", 0, 0);
  ZipFileList.AddItem("./", ftZipName, Archive, "", 0, 0);
  RootDir = Folder;
  std::unique_ptr<TZipRead> Zip = OpenZip(Archive, true);
  if (!Zip) {
    // Takes the two head rows away again, so a failed open leaves an empty list.
    ZipFileList.Clear();
    return;
  }
  // A value no entry's folder equals, so the first file gets a folder row even at the top level,
  // where EntryDir is empty.
  std::string LastFolder = "\x01";
  const TZipDirectory& Entries = Zip->Directory();
  for (size_t I = 0; I < Entries.size(); ++I) {
    const TZipDirEntry E = Entries[I];
    if (E.Header->IsDir) continue;
    const std::string EntryDir = ExtractFileDir(E.Name);
    // Compared with the previous file's folder alone. Entries a/x, a/y, b/z give the rows ./a, x,
    // y, ./b, z; with the order a/x, b/z, a/y the row ./a would appear twice.
    if (!SameText(EntryDir, LastFolder)) {
      ZipFileList.AddAndSelectItem("./" + EntryDir, ftDir, EntryDir, EntryDir, 0, 0);
      LastFolder = EntryDir;
    }
    ZipFileList.AddItem(ExtractFileName(E.Name), ftZipFile, E.Name, E.Name,
                        FileDateToDateTimeSafe(static_cast<int32_t>(E.Header->TimeStamp)), E.Header->Attr,
                        static_cast<int32_t>(I), E.Header->USize, E.Header->CSize, E.Header->CompMethod != 0,
                        false, (E.Header->GpFlag & 1) != 0, true);
  }
  SetCurrentZip(nullptr);
  // Ownership moves to ListedZips, so Zip and Entries must not be used after this. RestoreFromZip
  // later opens its archives through the same store.
  ListedZips.Keep(Archive, std::move(Zip));
}

// Lists the matching archives of Root/Sub, then calls itself for the folders below. Sub is
// relative to Root and empty at the top; Counter is the number of files listed so far in the whole
// tree, not in this folder.
void TRestoreTool::LoadZipPerDirectory(const std::string& Root, const std::string& Name,
                                       const std::string& Sub, int& Counter) {
  if (Stopped() || Cancelled) return;
  const std::string Folder = Root + (Sub.empty() ? "" : "/" + Sub);
  // This covers Root as well; further down the listing below passes on real folders and no links,
  // so a link back up the tree cannot make the recursion endless.
  if (IsLinkPath(Folder)) return;
  if (Sub.empty()) {
    ZipFileList.AddItem(ShortenPath(Root, 50), ftRoot, Root, "", 0, 0);
    ZipFileList.AddAndSelectItem("./", ftDir, "", "", 0, 0);
    RootDir = Root;
  } else {
    // Sub-root rows are added as long as no file has been listed; once Counter is above 0, folders
    // get just their ftDir row.
    if (Counter == 0) ZipFileList.AddItem(Sub, ftSubRoot, Folder, "", 0, 0);
    ZipFileList.AddAndSelectItem("./" + Sub, ftDir, Sub, Sub, 0, 0);
  }
  // Last is the row that has nothing below it yet: first the folder row, then the row of the
  // latest archive, and -1 once an archive has added files.
  int Last = ZipFileList.Count() - 1;
  for (const std::string& File : MatchingFiles(Folder, Name)) {
    if (SameText(File, "$TimeStamp.zvu")) continue;
    const std::string Archive = Folder + "/" + File;
    const int ZipIndex = ZipFileList.AddItem(Archive, ftZipName, Archive, "", 0, 0);
    Last = ZipIndex;
    std::unique_ptr<TZipRead> Zip = OpenZip(Archive, true);
    if (!Zip) {
      // A declined password ends the whole walk. After another failure the remaining archives of
      // this folder are left out, but its subfolders are still visited.
      if (Cancelled) return;
      break;
    }
    int Added = 0;
    const TZipDirectory& Entries = Zip->Directory();
    for (size_t I = 0; I < Entries.size(); ++I) {
      const TZipDirEntry E = Entries[I];
      if (E.Header->IsDir) continue;
      // Only the archive's top level: the folders have archives of their own.
      if (E.Name.find('/') != std::string::npos) continue;
      // The archive holds bare names, so the folder comes from its place in the tree: x.txt from
      // an archive in a/b goes to a/b/x.txt.
      const std::string Dest = Sub.empty() ? E.Name : Sub + "/" + E.Name;
      ZipFileList.AddItem(E.Name, ftZipFile, E.Name, Dest,
                          FileDateToDateTimeSafe(static_cast<int32_t>(E.Header->TimeStamp)), E.Header->Attr,
                          static_cast<int32_t>(I), E.Header->USize, E.Header->CSize,
                          E.Header->CompMethod != 0, false, (E.Header->GpFlag & 1) != 0, true);
      ++Added;
      ++Counter;
    }
    SetCurrentZip(nullptr);
    ListedZips.Keep(Archive, std::move(Zip));
    if (Added == 0) {
      ZipFileList.SetFileType(ZipIndex, ftEmpty);
      ZipFileList.SetFileType(ZipIndex - 1, ftEmpty);
    } else {
      Last = -1;
    }
  }
  // For a folder without a matching archive whose row is number 5, Last is 5 and Count() is 6, so
  // that row becomes ftEmpty. The root is exempt.
  if (!Sub.empty() && Last == ZipFileList.Count() - 1 && Last >= 0) ZipFileList.SetFileType(Last, ftEmpty);
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder, Entries) != 0) return;
  std::sort(Entries.begin(), Entries.end(), [](const TDirEntry& A, const TDirEntry& B) { return A.Name < B.Name; });
  for (const TDirEntry& E : Entries)
    if (E.Kind == TDirEntryKind::Dir) LoadZipPerDirectory(Root, Name, Sub.empty() ? E.Name : Sub + "/" + E.Name, Counter);
}

// Walks the rows from top to bottom, with Zip as the archive of the latest ftZipName row. A failed
// entry is logged and counted and the walk goes on, unless Unwritable has been filled.
void TRestoreTool::RestoreFromZip(const std::string& Dest) {
  Restored = Processed = Errors = 0;
  Cancelled = false;
  ErrorList.clear();
  // The destination and its folders are made as the entries need them.
  StartTarget(Dest);
  std::unique_ptr<TZipRead> Zip;
  std::string Archive;
  for (int I = 0; I < ZipFileList.Count() && !Stopped() && !Cancelled && Unwritable.empty(); ++I) {
    Requests.WaitWhilePaused();
    const TFileTransferInfo Info = ZipFileList.GetFileTransferInfo(I);
    const std::string DestPath = TargetPath(Info.FDest);
    if (Info.FType == ftZipName) {
      Zip.reset();
      SetCurrentZip(nullptr);
      Archive = Info.FSource;
      LogList.push_back(std::string(_("Restore files from zip archive")) + ": " + Archive);
      Zip = OpenZip(Archive, true, true);
      // Zip stays null, so the file rows of this archive are skipped below until the next
      // ftZipName row; the archive counts as one error, not one per file.
      if (!Zip && !Cancelled) {
        ++Errors;
        AddError(_("Error restoring file: "), Archive, _("The archive cannot be read"));
      }
      continue;
    }
    if ((Info.FType == ftDir || (Info.FType == ftEmpty && ZipEmptyDirs)) && Info.IsSelected) {
      // An empty destination is the target itself, with no folder of its own to make.
      if (Info.FDest.empty()) continue;
      const TDirHandle* Dir = nullptr;
      std::string Sys;
      // Every error the log shows is counted, a folder's too.
      if (const uint32_t Code = OpenDestFolder(DestPath + "/x", Dir, Sys); Code != 0) {
        const std::string Text = CopyErrorText(Code, Info.FDest, "") + ": " + Sys;
        LogList.push_back("  *** " + Text);
        ++Errors;
        AddError(_("Error restoring directory: "), Info.FDest, Text);
        TargetUnwritable(DestPath + "/x");
      }
      continue;
    }
    if (Info.FType != ftFile || !Info.IsSelected || !Zip) continue;
    if (Info.DirIndex >= 0 && static_cast<size_t>(Info.DirIndex) < Zip->Directory().size() &&
        Zip->Directory()[static_cast<size_t>(Info.DirIndex)].Header->IsLink()) {
      // Its data is only the target's name: no file is made of it.
      LogList.push_back("   => " + SafeFormat(_("Symbolic link not restored: \"%s\""), {Info.FSource}));
      continue;
    }
    // Counted after the link test, so links that were left out do not show up as processed.
    ++Processed;
    Host.ShowFile(Info.FSource);
    LogList.push_back("  ->  " + std::string(_("Restore: ")) + Info.FSource + " " + _("to") + " " + Dest);
    const int Code = ExtractZipEntry(*Zip, Info.DirIndex, Info.FSource, false, DestPath, true);
    if (Code == kResultCancelled) {
      Cancelled = true;
      break;
    }
    // A file kept by choice is logged but is neither an error nor a restored file. Other codes
    // below zero add to Processed alone.
    if (Code == kResultNotOverwritten) {
      LogList.push_back("   => " + std::string(_("An existing file was not overwritten")));
    } else if (Code == 0) {
      ++Restored;
      ShowRestoredCount(Restored, 0);
    } else if (Code > 0) {
      const std::string Text = CopyErrorText(static_cast<uint32_t>(Code) & 0xFFF, Info.FSource, DestPath);
      LogList.push_back("  *** " + Text);
      ++Errors;
      AddError(_("Error restoring file: "), Info.FName, Text);
      TargetUnwritable(DestPath, Code);
    }
  }
  SetCurrentZip(nullptr);
  SyncTarget();
  // SyncTarget runs however the loop ended; the summary is left out just for a cancelled run.
  if (!Cancelled) Summary(false, -1);
}

// Extracts one entry into TempDir and sets File to its path there. Inner names the entry; when
// empty, the archive must hold exactly one file. Returns 0 on success.
int TRestoreTool::ExtractForOpen(const std::string& Archive, const std::string& Inner,
                                 const std::string& TempDir, std::string& File, bool ForView) {
  StartTarget(TempDir);
  std::unique_ptr<TZipRead> Zip = OpenZip(Archive, true);
  // Cancelled tells a declined password from an archive that could not be opened.
  if (!Zip) return Cancelled ? kResultCancelled : 14;
  int Index = -1;
  if (!Inner.empty()) {
    Index = Zip->IndexOf(Inner);
    if (Index < 0) return kResultNothing;
  } else {
    int Files = 0;
    for (size_t I = 0; I < Zip->Directory().size(); ++I)
      if (!Zip->Directory()[I].Header->IsDir) {
        ++Files;
        // Holds the last file found, which is the right one because any count but 1 returns below.
        Index = static_cast<int>(I);
      }
    if (Files != 1) {
      Host.ShowInfo(Archive + ": " + CountText(_("No files"), _("1 file"), _("%u files"), Files, true));
      return 14;
    }
  }
  // Folders inside the archive are dropped: a/b/c.txt becomes c.txt directly in TempDir.
  File = RemovePathDelimiter(TempDir) + "/" + ExtractFileName(Zip->Filename(Index));
  if (!ForView) {
    const int Code = ExtractZipEntry(*Zip, Index, Zip->Filename(Index), true, File);
    SetCurrentZip(nullptr);
    return Code;
  }
  // Viewing asks once: a wrong password is said, not asked again.
  if (Zip->IsEncrypted(Index) && CryptPwd.empty()) {
    std::string Given;
    if (Host.AskPassword(SafeFormat(_("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                    {ShortenPath(Zip->Filename(Index), 50)}),
                         false, Given) != TPwdAnswer::paOK)
      return kResultCancelled;
    CryptPwd = Given;
  }
  // Uses the encryption mode recorded for this entry, not KeyMode.
  if (Zip->IsEncrypted(Index)) Zip->InitEncryption(CryptPwd, Zip->Directory()[static_cast<size_t>(Index)].Header->EncMode);
  const TDirHandle* Dir = nullptr;
  std::string Sys;
  int Code = static_cast<int>(OpenDestFolder(File, Dir, Sys));
  if (Code == 0) {
    try {
      Zip->ExtractToFile(Index, File, false, Dir->Get());
    } catch (const EZipError& E) {
      // An error with bit 0x200 set is taken as success, so the file is still shown.
      Code = (E.ZipError & 0x200) != 0 ? 0 : static_cast<int>(E.ZipError);
    }
  }
  SetCurrentZip(nullptr);
  if ((Code & 0xFF) == kWrongPassword) {
    Host.ShowError(SafeFormat(_("The password entered for file:\r\n%s\r\nis invalid!"), {Zip->Filename(Index)}));
    // With the password forgotten, the next view of an encrypted entry asks again.
    CryptPwd.clear();
  }
  return Code;
}

// Each kind has an even number and the selected state adds 1: an encrypted and compressed file
// gives 8, or 9 when selected. The test for both must come before the two single ones, or 8 would
// not be reached.
int ZipStateImage(const TFileTransferInfo& Info) {
  int Image = 0;
  if (Info.FType == ftLink)
    Image = 2;
  else if (IsDirType(Info.FType, true))
    Image = 10;
  else if (Info.Encrypted && Info.Compressed)
    Image = 8;
  else if (Info.Encrypted)
    Image = 6;
  else if (Info.Compressed)
    Image = 4;
  return Image + (Info.IsSelected ? 1 : 0);
}

// Exactly kMaxCountedZipFolders folders still give true; the first one above ends the count, so a
// long list is not walked to its end.
bool ZipShowCounts(const TFileTransferList& List) {
  int Folders = 0;
  for (int I = 0; I < List.Count(); ++I)
    if (IsDirType(List.GetFileType(I), true) && ++Folders > kMaxCountedZipFolders) return false;
  return true;
}

// Target "/t" and Dest "a" show as /t/a. An empty Dest shows the target alone, an empty Target
// just Dest.
std::string ZipRestoreToText(const std::string& Target, const std::string& Dest) {
  std::string Path = Target;
  if (!Dest.empty()) Path = Target.empty() ? Dest : AddPathDelimiter(Target) + Dest;
  return _("Restore to: ") + Path;
}
