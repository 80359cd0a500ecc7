// The cleanup run on an FTP or FTPS server: the same rules as on a local
// folder, applied to the server's listings. Only names the listing gives
// as single plain names are acted on, so a hostile listing cannot steer a
// deletion out of the cleaned folder.
#include <cmath>
#include <set>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/SplitSets.h"
#include "platform/Dirs.h"
#include "platform/SysErrors.h"
#include "tasks/cleanup/CleanupRun.h"
#include "tasks/restore/RestoreScan.h"
#include "transfer/FtpFiles.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpParams.h"
#include "transfer/FtpRecords.h"
#include "transfer/FtpUtils.h"
#include "platform/CopyKeys.h"

namespace {

int64_t ListedTime(const TFtpFileInfo& Info) {
  if (Info.FModifiedDateGMT >= 0.1) return DateTimeToUnix(Info.FModifiedDateGMT);
  const FILETIME Utc = LocalDateTimeToFileTime(Info.FModifiedDate);
  return Utc == 0 ? 0 : FileTimeToUnix(Utc);
}

bool HasExtText(const std::string& Name, const std::string& Ext) {
  return Name.size() > Ext.size() && SameText(Name.substr(Name.size() - Ext.size()), Ext);
}

std::string DropExt(const std::string& Name) {
  const size_t Dot = Name.rfind('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

std::string Quoted(const char* Format, const std::string& Path) {
  return SafeFormat(_(Format), {Path});
}

}  // namespace

void TCleanupRun::ScanFtpDir(TExtFtp& Ftp, const std::string& Remote, const std::string& Rel,
                             int Tag, int& Count) {
  if (Stopped()) return;
  TFileTransferList& List = *CurrentList;
  if (!Ftp.ChangeToDir(Remote)) {
    ++ScanErrors;
    Log.WriteErrorToLog(
        kLineShort, "C",
        Quoted(N_("Could not change to FTP directory \"%s\""), Remote) + ": " + Ftp.IndyError());
    return;
  }
  const int DirEntry = List.AddAndSelectItem(Rel.empty() ? Remote : "./" + RemovePathDelimiter(Rel),
                                             ftDir, Remote, Rel, 0, faDirectory);
  Host.Progress().SetPrompt(Remote);
  TFileList Files;
  TDirectoryList Dirs;
  const auto ListFolder = [&] {
    if (Ftp.GetFileList(Files) && Ftp.GetDirList(Dirs)) return true;
    ++ScanErrors;
    Log.WriteErrorToLog(
        kLineShort, "C",
        Quoted(N_("Could not read FTP directory \"%s\""), Remote) + ": " + Ftp.IndyError());
    return false;
  };
  if (!ListFolder()) return;
  // A set or a history a backup was replacing is judged whole: what a
  // killed one recorded is finished first, a living one waited for, and
  // what one still holds after the wait is left as it is.
  TFtpSettled Settled;
  if (SettleFtpFolder(Ftp, Files, kSetSettleWaitMs, Settled)) {
    Ftp.SetValidDirectoryListing(false);
    if (!ListFolder()) return;
  }
  for (const std::string& Text : Settled.Errors) {
    ++ScanErrors;
    Log.WriteErrorToLog(kLineShort, "C", Text);
  }
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  // The connection leaves out of its listings the names that are no single
  // plain name (as for a restore): each is an error of the run, never
  // dropped unseen.
  for (const std::string& Name : Ftp.RefusedListedNames()) {
    ++ScanErrors;
    Log.WriteErrorToLog(kLineShort, "C", RefusedListedNameText(Name, Remote));
  }
  if (Task.Subject == kSubjectRootDirs) {
    for (int I = 0; I < Dirs.Count() && !Stopped(); ++I) {
      const std::string& Name = Dirs.Strings(I);
      if (!IsSafeListedName(Name)) continue;
      const int64_t Time = ListedTime(Dirs.Objects(I));
      if (AgeKind == kAgeKindOlder && !(Time < AgeLimit)) continue;
      if (AgeKind == kAgeKindSince && !(Time >= AgeLimit)) continue;
      if (!NameFilter->MatchesFilter(DropExt(Name))) continue;
      List.AddAndSelectItem(Name, ftDir, JoinFtpPath(Remote, Name), Name,
                            Dirs.Objects(I).FModifiedDate, faDirectory);
      ++Count;
    }
    return;
  }
  // The source folder this one is compared with; not established: nothing here goes.
  TDirHandle SrcDir;
  if (!SyncRoot.empty()) {
    const std::string Src = RemovePathDelimiter(AddPathDelimiter(SyncRoot) + Rel);
    // The folder of a disk that is not there: its copies stay (reported).
    if (IsKeptSourceFolder(AddPathDelimiter(Src))) return;
    const uint32_t Err = DirOpen(Src, true, SrcDir);
    if (Err != 0) {
      ++SourceFailures;
      Log.WriteErrorToLog(kLineShort, "C",
                          SafeFormat(_("Source directory not available, nothing deleted in "
                                       "\"%s\": \"%s\""),
                                     {Remote, Src}),
                          Err);
      return;
    }
  }
  // A backup run may have changed the letter case of every name it sent
  // (its ChangeNames setting): a copy is the source file's whatever its
  // case, so the source lacks only a name it has in no case at all.
  std::set<std::string> SourceNames;
  if (SrcDir.IsOpen()) {
    std::vector<TDirEntry> Entries;
    if (const uint32_t Err = DirReadEntries(SrcDir, Entries)) {
      ++SourceFailures;
      Log.WriteErrorToLog(kLineShort, "C",
                          SafeFormat(_("Source directory not available, nothing deleted in "
                                       "\"%s\": \"%s\""),
                                     {Remote, AddPathDelimiter(SyncRoot) + Rel}),
                          Err);
      return;
    }
    for (const TDirEntry& Entry : Entries) SourceNames.insert(AnsiLowerCase(Entry.Name));
  }
  const auto Lacks = [&](const std::string& Name) {
    return SourceLacks(SrcDir, Name) && SourceNames.count(AnsiLowerCase(Name)) == 0;
  };
  for (int I = 0; I < Files.Count() && !Stopped(); ++I) {
    const std::string& Name = Files.Strings(I);
    const TFtpFileInfo& Info = Files.Objects(I);
    // The records that guard the backup and prove its copies are no files
    // of it, in any letter case; below the base those names are a user's
    // files like any other.
    if (Rel.empty() && (SameText(Name, kMountRecordName) || SameText(Name, kCopyKeyRecordName)))
      continue;
    if (IsFtpRecordName(Ftp, Info.FFileName) || Busy.count(Info.FFileName)) continue;
    // An upload under way is not told from one a killed run left: a server
    // holds no locks. Either is the backup's own to put in place or sweep.
    if (IsFtpUploadTempName(Ftp, Info.FFileName)) continue;
    if (!IsSafeListedName(Name)) {
      ++ScanErrors;
      Log.WriteErrorToLog(kLineShort, "C", RefusedListedNameText(Name, Remote));
      continue;
    }
    bool Comp = false;
    std::string Display = Name;
    if (Task.Compressed &&
        (HasExtText(Name, ".gz") || HasExtText(Name, ".gze") || HasExtText(Name, ".zip"))) {
      Display = DropExt(Name);
      Comp = true;
    } else if (Task.IgnoreEnc && HasExtText(Name, ".enc")) {
      Display = DropExt(Name);
    }
    if (!PassesRules(Name, Display, ListedTime(Info), Tag, true)) continue;
    if (SrcDir.IsOpen() && (!Lacks(Display) || (Display != Name && !Lacks(Name))))
      continue;
    List.AddItem(Display, ftFile, JoinFtpPath(Remote, Name), Rel + Name, Info.FModifiedDate, 0, 0,
                 Info.FSize, Info.FSize, Comp, false, false, true);
    ++Count;
  }
  if (DirEntry == List.Count() - 1) List.SetFileType(DirEntry, ftEmpty);
  for (int I = 0; I < Dirs.Count() && !Stopped(); ++I) {
    const std::string& Name = Dirs.Strings(I);
    if (!IsSafeListedName(Name)) continue;
    int T = Tag;
    if (Task.Subject == kSubjectSecCopies && Tag == 0) {
      T = !BakDirMask.empty() && MatchesFileMask(BakDirMask, Name)     ? 1
          : !SyncDirMask.empty() && MatchesFileMask(SyncDirMask, Name) ? 2
                                                                       : 0;
      if (T != 0 && SecAgeOn && IsOldDatedName(Name)) T = 3;
    } else if (Task.Subject == kSubjectSecCopies && Tag == 2 && SecAgeOn && IsOldDatedName(Name)) {
      T = 3;
    }
    ScanFtpDir(Ftp, JoinFtpPath(Remote, Name), Rel + Name + "/", T, Count);
  }
}

// The names of the client's current folder that the record of a living
// run's replacement there names, judged as the scan judges them; false
// when the folder cannot be listed.
bool TCleanupRun::FtpLivingSetNames(TExtFtp& Ftp, std::set<std::string>& Names) {
  Names.clear();
  TFileList Files;
  Ftp.SetValidDirectoryListing(false);
  if (!Ftp.GetFileList(Files)) return false;
  TFtpSettled Settled;
  if (SettleFtpFolder(Ftp, Files, 0, Settled)) {
    Ftp.SetValidDirectoryListing(false);
    if (!Ftp.GetFileList(Files)) return false;
  }
  for (const std::string& Text : Settled.Errors) {
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "C", Text);
  }
  const std::set<std::string> Busy(Settled.Busy.begin(), Settled.Busy.end());
  for (int I = 0; I < Files.Count(); ++I)
    if (Busy.count(Files.Objects(I).FFileName)) Names.insert(Files.Strings(I));
  return true;
}

void TCleanupRun::DeleteFtpFiles(TExtFtp& Ftp, TFileTransferList& List) {
  // A backup may begin to put a split set in place after the scan: each
  // folder's records are read again before its first deletion, so that a
  // set a living run replaces is left whole, its parts in place included.
  std::string JudgedDir;
  bool Judged = false;
  std::set<std::string> Living;
  for (int I = 0; I < List.Count(); ++I) {
    if (Stopped()) return;
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType != ftFile || !Info.IsSelected) continue;
    Host.Progress().UpdatePrompt(ssFile, _("is being deleted"), Info.FDest, Info.FSize);
    const std::string Dir = ExtractFtpDir(Info.FSource);
    const std::string Name = ExtractFtpName("/", Info.FSource);
    const bool InDir = Ftp.ChangeToDir(Dir.empty() ? "/" : Dir);
    if (InDir && (!Judged || Dir != JudgedDir)) {
      Judged = FtpLivingSetNames(Ftp, Living);
      JudgedDir = Dir;
    }
    if (InDir && Judged && Living.count(Name)) {
      Log.WriteToLog(kLineShort,
                     "      " + Quoted(N_("Part of an archive a running backup is replacing was "
                                          "left alone: \"%s\""),
                                       Info.FDest));
      continue;
    }
    // A folder whose records cannot be read is not judged: nothing there goes.
    if (InDir && Judged && Ftp.DeleteFile(Name, true)) {
      ++Counts.Files;
      Counts.Bytes += Info.FSize;
      Log.WriteToLog(kLineShort, "      " + Quoted(N_("File was deleted: \"%s\""), Info.FDest));
    } else {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting file: \"%s\""), Info.FDest),
                          Ftp.IndyError(), std::string());
    }
    Host.Progress().WriteStatus(1, SafeFormat(_("%u files deleted"), {Counts.Files}));
  }
  if (!Task.EmptyDirs || !Ftp.ChangeToDir(RemovePathDelimiter(RootDir))) return;
  Log.WriteToLog(kLineLong, std::string("   => ") + _("Delete empty directories"));
  int Removed = 0;
  Ftp.DeleteEmptyDirs("", Task.EmptyRoot, Removed, [this] { return Stopped(); });
  Counts.EmptyDirs += Removed;
  if (Removed > 0)
    Log.WriteToLog(kLineShort, "      " + SafeFormat(_("%u empty directories deleted"), {Removed}));
}

bool TCleanupRun::DeleteFtpTree(TExtFtp& Ftp, const std::string& Remote, const std::string& Rel,
                                bool DeleteThis, int& Files) {
  if (Stopped()) return false;
  // Judged right before its deletions, as the folders of single files are:
  // a backup may have begun to put a set in place there since the scan.
  std::set<std::string> Living;
  TFileList Listed;
  TDirectoryList Dirs;
  if (!Ftp.ChangeToDir(Remote) || !FtpLivingSetNames(Ftp, Living) || !Ftp.GetFileList(Listed) ||
      !Ftp.GetDirList(Dirs)) {
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error reading directory \"%s\""), Rel),
                        Ftp.IndyError(), std::string());
    return false;
  }
  bool Ok = true;
  for (const std::string& Name : Ftp.RefusedListedNames()) {
    Ok = false;
    ++Counts.Errors;
    Log.WriteErrorToLog(kLineShort, "C", RefusedListedNameText(Name, Remote));
  }
  for (int I = 0; I < Listed.Count(); ++I) {
    if (Stopped()) return false;
    const std::string& Name = Listed.Strings(I);
    const TFtpFileInfo& Info = Listed.Objects(I);
    const std::string Path = Rel + "/" + Name;
    if (!IsSafeListedName(Name)) {
      Ok = false;
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", RefusedListedNameText(Name, Remote));
      continue;
    }
    if (Living.count(Name)) {
      Log.WriteToLog(kLineShort,
                     "      " + Quoted(N_("Part of an archive a running backup is replacing was "
                                          "left alone: \"%s\""),
                                       Path));
      continue;
    }
    // The record of a replacement still here is a living run's (a killed
    // run's was finished by the judgement); an upload under way is not told
    // from a leftover: both are the backup's own to finish or sweep.
    if (IsFtpRecordName(Ftp, Info.FFileName) || IsFtpUploadTempName(Ftp, Info.FFileName))
      continue;
    if (Ftp.DeleteFile(Name, true)) {
      ++Files;
      Counts.Bytes += Info.FSize;
      Log.WriteToLog(kLineShort, "      " + Quoted(N_("File was deleted: \"%s\""), Path));
    } else {
      Ok = false;
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting file: \"%s\""), Path),
                          Ftp.IndyError(), std::string());
    }
  }
  for (int I = 0; I < Dirs.Count(); ++I) {
    const std::string& Name = Dirs.Strings(I);
    if (!IsSafeListedName(Name)) continue;
    Ok = DeleteFtpTree(Ftp, JoinFtpPath(Remote, Name), Rel + "/" + Name, true, Files) && Ok;
  }
  if (!DeleteThis || !Ok) return Ok;
  const std::string Parent = ExtractFtpDir(Remote);
  if (Ftp.ChangeToDir(Parent.empty() ? "/" : Parent) &&
      Ftp.DeleteDir(ExtractFtpName("/", Remote)))
    return true;
  // What a living run holds keeps its folder.
  if (Ftp.ChangeToDir(Remote) && Ftp.GetFileList(Listed) && Ftp.GetDirList(Dirs) &&
      Listed.Count() + Dirs.Count() > 0) {
    Log.WriteToLog(kLineShort, "      " + Quoted(N_("Directory is not empty: \"%s\""), Rel));
    return true;
  }
  ++Counts.Errors;
  Log.WriteErrorToLog(kLineShort, "C", Quoted(N_("Error deleting directory: \"%s\""), Rel),
                      Ftp.IndyError(), std::string());
  return false;
}

void TCleanupRun::DeleteFtpRootDirs(TExtFtp& Ftp, TFileTransferList& List) {
  for (int I = 0; I < List.Count(); ++I) {
    if (Stopped()) return;
    const TFileTransferInfo& Info = List.GetFileTransferInfo(I);
    if (Info.FType != ftDir || !Info.IsSelected || Info.FDest.empty()) continue;
    Host.Progress().UpdatePrompt(ssDir, _("is being deleted"), Info.FDest, 0);
    int Files = 0;
    if (DeleteFtpTree(Ftp, Info.FSource, Info.FDest, Task.EmptyRoot, Files)) {
      ++Counts.Dirs;
      Log.WriteToLog(kLineShort, "      " +
                                     Quoted(N_("Directory was deleted: \"%s\""), Info.FDest) +
                                     " (" + std::to_string(Files) + ")");
    } else {
      ++Counts.Errors;
      Log.WriteErrorToLog(kLineShort, "C",
                          Quoted(N_("Error deleting directory: \"%s\""), Info.FDest),
                          std::string(), std::string());
    }
    Counts.Files += Files;
    Host.Progress().WriteStatus(1, SafeFormat(_("%u directories deleted"), {Counts.Dirs}));
  }
}

TBuResult TCleanupRun::RunFtpCleanup(TExtFtp& Ftp, bool Prompt, bool Quiet, int Wait) {
  if (Prompt) Wait = 0;
  if (Quiet) Wait = -Wait;
  if (Task.Sync == kSyncDir && HasDotDotPath(Task.SyncDir)) {
    RunStatus = kExitInvalidTask;
    return brError;
  }
  Task.FreeSpace = false;
  PrepareRules(std::floor(Host.Clock().Now()));
  // Only a cleanup of security copies recognises them on a server.
  if (Task.Subject != kSubjectSecCopies) {
    BakFilter->Reset();
    SyncFilter->Reset();
    BakDirMask.clear();
    SyncDirMask.clear();
  }
  RootDir = AddPathDelimiter(Ftp.GetCurrentDir());
  LoadFtpMountRecord(Ftp);
  TFileTransferList List;
  CurrentList = &List;
  List.AddItem(RemovePathDelimiter(RootDir), ftRoot, RootDir, "", 0, 0);
  SyncRoot = Task.Subject == kSubjectFiles && Task.Sync == kSyncDir ? Task.SyncDir : "";
  int Count = 0;
  const std::string Folder = RemovePathDelimiter(RootDir);
  if (SyncRoot.empty() || SyncSourceUsable(SyncRoot, Folder, false)) {
    ScanFtpDir(Ftp, Folder, "", 0, Count);
    // What the server folder holds is known from its walk: candidates
    // beside an empty source are not taken.
    if (!SyncRoot.empty() && Count > 0 && !SyncSourceUsable(SyncRoot, Folder, true)) Count = 0;
  }
  CurrentList = nullptr;
  if (Stopped()) {
    RunStatus = kExitCancelled;
    return brError;
  }
  const std::string Where = BuildFtpUrl(Task.FtpPar, Task.FtpPar.Directory);
  return DeleteCandidates(List, Count, 1, Prompt, Wait, Where, &Ftp);
}
