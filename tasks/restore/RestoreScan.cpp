#include "tasks/restore/RestoreScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "core/CopyErrors.h"
#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/FolderLookAhead.h"
#include "core/LinkPlaceholder.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/UnconfirmedCopies.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "engine/GzFormats.h"
#include "engine/ZipDialect.h"
#include "engine/ZipRead.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/restore/ListedArchives.h"

namespace {

const char* const kDateFormat = "yyyy-mm-dd";
constexpr uint32_t kWrongPassword = 11;

TDateTime MonthsBefore(TDateTime Value, int Months) {
  int Y = 0, M = 0, D = 0, H = 0, N = 0, S = 0, Ms = 0;
  DecodeDateTime(Value, Y, M, D, H, N, S, Ms);
  int Total = Y * 12 + (M - 1) - Months;
  Y = Total / 12;
  M = Total % 12 + 1;
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  const int Last = M == 2 && Leap ? 29 : Days[M - 1];
  TDateTime Result = Value;
  EncodeDateTime(Y, M, std::min(D, Last), H, N, S, Ms, Result);
  return Result;
}

std::string UnitText(int Unit, int Count) {
  static const char* const Single[] = {N_("day"), N_("week"), N_("month"), N_("year")};
  static const char* const Plural[] = {N_("days"), N_("weeks"), N_("months"), N_("years")};
  return std::to_string(Count) + " " + _(Count == 1 ? Single[Unit] : Plural[Unit]);
}

TDateTime LocalTimeOf(int64_t UnixTime) {
  return FileTimeToLocalDateTimeDef(UnixToFileTime(static_cast<uint32_t>(UnixTime)));
}

bool HasExt(const std::string& Name, const char* Ext) {
  return SameText(GetFileExtNoDot(Name), Ext);
}

// Placeholders of security-copy suffixes as masks.
std::string SuffixMask(std::string Part) {
  Part = ReplaceAllText(Part, "%fdate%", R"(????-??-??-??-??)", true);
  Part = ReplaceAllText(Part, "%bdate%", R"(????-??-??)", true);
  return ReplaceAllText(Part, "%btime%", R"(??-??-??)", true);
}

}  // namespace

bool IsLeftoverTempName(const std::string& Name) { return IsHiddenTempName(Name); }

void TRestoreScanner::NoteOtherKeyCopy(const std::string& Copy) {
  if (FOtherKeyNoted) return;
  FOtherKeyNoted = true;
  List.AddError(OtherKeyCopyText(Copy));
}

std::string OtherKeyCopyText(const std::string& Copy) {
  return SafeFormat(
      _("The gzip copy \"%s\" was packed under another key than this account's "
        "(own-names.key): it and every such copy come back as they are; copy the key of the "
        "account that made the backup into this account's state and run the task again"),
      {Copy});
}

namespace {

bool IsUsersEmptyFile(const std::string& DestFolder, const std::string& Name,
                      const std::string& Unpacked) {
  TFileInfo Own;
  return LongGetFileInfo(DestFolder + Name, Own) && (Own.Attr & faDirectory) == 0 &&
         Own.Res == 0 && Own.Size == 0 && LongFileGetAttr(DestFolder + Unpacked, false) < 0;
}

}  // namespace

bool IsUsersEmptyGzFile(const std::string& DestFolder, const std::string& Name) {
  return IsUsersEmptyFile(DestFolder, Name, GzRestoredName(Name));
}

bool IsUsersEmptyZipFile(const std::string& DestFolder, const std::string& Name) {
  return IsUsersEmptyFile(DestFolder, Name, RemoveFileExt(Name));
}

TAgeFilter GetAgeFilter(int AgeMode, int Count, TDateTime Date, TDateTime Now) {
  TAgeFilter F;
  const TDateTime Today = std::floor(Now);
  const std::string Only = _("Only files ");
  const std::string DateText = FormatDateTime(kDateFormat, Date);
  auto Set = [&](int Kind, TDateTime Reference, const std::string& Text) {
    F.Kind = Kind;
    F.Reference = DateTimeToUnix(Reference);
    F.Text = Only + Text;
  };
  switch (AgeMode) {
    case 1: Set(kAgeBefore, std::floor(Date), SafeFormat(_("older than %s"), {DateText})); break;
    case 2: Set(kAgeSince, std::floor(Date), SafeFormat(_("since %s"), {DateText})); break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: {
      const int Unit = (AgeMode - 3) / 2;
      const bool Older = AgeMode % 2 == 1;
      TDateTime Ref = Today;
      if (Unit == 0) Ref = Today - Count;
      if (Unit == 1) Ref = Today - 7.0 * Count;
      if (Unit == 2) Ref = MonthsBefore(Today, Count);
      if (Unit == 3) Ref = MonthsBefore(Today, 12 * Count);
      const std::string Amount = UnitText(Unit, Count);
      Set(Older ? kAgeBefore : kAgeSince, Ref,
          SafeFormat(Older ? _("older than %s") : _("not older than %s"), {Amount}));
      break;
    }
    case 11:
      Set(kAgeOnDay, std::floor(Date), SafeFormat(_("only this date %s"), {DateText}));
      break;
    default:
      F.Kind = kAgeAll;
      F.Reference = DateTimeToUnix(Now + 1);
      F.Text = _("All files");
  }
  return F;
}

bool MatchesAgeFilter(const TAgeFilter& Filter, int64_t UnixTime) {
  switch (Filter.Kind) {
    case kAgeBefore: return UnixTime < Filter.Reference;
    case kAgeSince: return UnixTime >= Filter.Reference;
    case kAgeOnDay: return UnixTime >= Filter.Reference && UnixTime < Filter.Reference + 86400;
    default: return true;
  }
}

bool OverwriteAllows(int Rule, const std::string& Dest, int64_t BackupTime, int Tolerance,
                     bool DstIgnore) {
  if (Rule == kOverwriteAll) return true;
  TFsStat St;
  if (FsStat(Dest, false, St) != 0) return true;
  if (Rule != kOverwriteOlder) return false;
  return OlderTargetMayGo(St.Mtime.Sec, BackupTime, Tolerance, DstIgnore);
}

bool OlderTargetMayGo(int64_t TargetTime, int64_t BackupTime, int Tolerance, bool DstIgnore) {
  const int64_t D = BackupTime - TargetTime;
  if (D <= Tolerance) return false;
  return !DstIgnore || std::llabs(D - 3600) > Tolerance;
}

std::string StripSecCopyDirs(const TSecSettings& Bak, const TSecSettings& Sync,
                             const std::string& Rel, bool& Stripped) {
  Stripped = false;
  const TSecSettings* Sec = Bak.Selection.Contains(ssDirs)    ? &Bak
                            : Sync.Selection.Contains(ssDirs) ? &Sync
                                                              : nullptr;
  if (!Sec || Sec->DirPrefix.empty()) return Rel;
  std::string Result;
  size_t Start = 0;
  while (Start < Rel.size()) {
    size_t Slash = Rel.find('/', Start);
    if (Slash == std::string::npos) Slash = Rel.size();
    const std::string Part = Rel.substr(Start, Slash - Start);
    if (Part.rfind(Sec->DirPrefix, 0) == 0) {
      Stripped = true;
    } else if (!Part.empty()) {
      Result += Part + "/";
    }
    Start = Slash + 1;
  }
  return Result;
}

void SelectNewestVersions(TFileTransferList& List) {
  std::map<std::string, int> Newest;
  auto Flush = [&] { Newest.clear(); };
  for (int I = 0; I < List.Count(); ++I) {
    const TFileType Kind = List.GetFileType(I);
    if (Kind == ftDir) {
      Flush();
      continue;
    }
    if (!IsFileType(Kind) || !List.GetSelected(I)) continue;
    const std::string Name = List.Name(I);
    const auto Found = Newest.find(Name);
    if (Found == Newest.end()) {
      Newest[Name] = I;
      continue;
    }
    if (List.GetFileTransferInfo(I).FTimeStamp >
        List.GetFileTransferInfo(Found->second).FTimeStamp) {
      List.SetSelected(Found->second, false);
      Found->second = I;
    } else {
      List.SetSelected(I, false);
    }
  }
}

std::string WithoutDotParts(const std::string& Name) {
  std::string Clean;
  size_t Start = 0;
  while (Start < Name.size()) {
    size_t End = Name.find('/', Start);
    if (End == std::string::npos) End = Name.size();
    const std::string Part = Name.substr(Start, End - Start);
    // A leading "/" stays, for the check to refuse.
    if (Part != "." && (!Part.empty() || Start == 0)) Clean += Part + (End < Name.size() ? "/" : "");
    Start = End + 1;
  }
  return Clean;
}

bool IsSafeRestoreName(const std::string& Name, bool AllowFolders) {
  if (Name.empty() || IsUnsafeArchiveName(Name)) return false;
  if (Name.find('\0') != std::string::npos) return false;
  // A backslash or a colon is an ordinary character of a Linux name.
  if (!AllowFolders && Name.find('/') != std::string::npos) return false;
  return Name != "." && Name != "..";
}

// ---------------------------------------------------------------------------

TRestoreScanner::TRestoreScanner(const TRestoreTask& ATask, TFileTransferList& AList,
                                 TScanCounters& ACounters, TDateTime Now)
    : Task(ATask), List(AList), Counters(ACounters) {
  FAge = GetAgeFilter(Task.AgeMode, Task.TimeCount, Task.Date, Now);
  MakeRestoreFilter(Task, FFilter);
  FSecFilter.SetMode(fmOff);
  if (Task.SecurityCopies) BuildSecCopyFilter();
  Password = Task.DefPwd;
}

void TRestoreScanner::BuildSecCopyFilter() {
  std::string Masks;
  if (!Task.BakSec.Selection.Contains(ssFiles)) {
    std::string Suffix = Task.BakSec.FileSuffix;
    size_t Start = 0;
    while (Start <= Suffix.size() && !Suffix.empty()) {
      size_t End = Suffix.find(';', Start);
      if (End == std::string::npos) End = Suffix.size();
      std::string Part = Suffix.substr(Start, End - Start);
      const size_t Hash = Part.find('#');
      Part = Hash != std::string::npos ? Part.substr(0, Hash) : SuffixMask(Part);
      if (!Part.empty()) Masks += "*." + Part + "*|";
      Start = End + 1;
      if (End == Suffix.size()) break;
    }
  }
  if (!Task.SyncSec.Selection.Contains(ssFiles) && !Task.SyncSec.FileSuffix.empty())
    Masks += "*." + SuffixMask(Task.SyncSec.FileSuffix) + "*";
  else if (!Masks.empty() && Masks.back() == '|')
    Masks.pop_back();
  if (!Task.BakSec.Selection.Contains(ssDirs) && !Task.BakSec.DirPrefix.empty())
    FBakDirMask = SuffixMask(Task.BakSec.DirPrefix) + "*";
  if (!Task.SyncSec.Selection.Contains(ssDirs) && !Task.SyncSec.DirPrefix.empty())
    FSyncDirMask = Task.SyncSec.DirPrefix + "*";
  if (Masks.empty() && (!FBakDirMask.empty() || !FSyncDirMask.empty())) Masks = "<.*";
  if (Masks.empty()) return;
  FSecFilter.SetSeparator('|');
  try {
    FSecFilter.SetFilter(Masks);
    FSecFilter.SetMode(fmExclude);
  } catch (const EFilterError&) {
    FSecFilter.SetMode(fmOff);
  }
}

bool TRestoreScanner::NameMatches(const std::string& Name) {
  try {
    return FFilter.MatchesFilter(Name);
  } catch (const std::exception&) {
    return false;
  }
}

bool TRestoreScanner::IsSecurityCopy(const std::string& Name) {
  return FSecFilter.Mode() != fmOff && !FSecFilter.MatchesFilter(Name);
}

bool TRestoreScanner::IsSecurityCopyFolder(const std::string& Name) const {
  return (!FBakDirMask.empty() && MatchesFileMask(FBakDirMask, Name)) ||
         (!FSyncDirMask.empty() && MatchesFileMask(FSyncDirMask, Name));
}

void TRestoreScanner::AddFound(const std::string& Name, TFileType Kind, const std::string& Source,
                               const std::string& Dest, int64_t UnixTime, int32_t Attr,
                               int32_t Index, int64_t USize, int64_t FSize, bool Comp, bool Zip,
                               bool Enc) {
  AddFoundIn(Name, Kind, Source, Dest, UnixTime, Attr, Index, USize, FSize, Comp, Zip, Enc, false);
}

void TRestoreScanner::AddFoundIn(const std::string& Name, TFileType Kind,
                                 const std::string& Source, const std::string& Dest,
                                 int64_t UnixTime, int32_t Attr, int32_t Index, int64_t USize,
                                 int64_t FSize, bool Comp, bool Zip, bool Enc, bool Unique) {
  if (!NameMatches(Name)) return;
  const bool AgeOk = MatchesAgeFilter(FAge, UnixTime);
  if (!AgeOk && !Task.SecurityCopies) return;
  ++Counters.Matched;
  if (!OverwriteAllows(Task.Overwrite, Dest, UnixTime, Task.DeltaTime, Task.DstIgnore) &&
      !(Unconfirmed && Unconfirmed->Noted(Dest))) {
    ++Counters.Skipped;
    return;
  }
  const TFileType Stored = AgeOk ? Kind : ftNone;
  const TDateTime Time = LocalTimeOf(UnixTime);
  const int Old = Kind == ftZipFile || Unique ? -1 : List.IndexOfDestFile(Dest);
  if (Old >= 0) {
    TFileTransferInfo Info = List.GetFileTransferInfo(Old);
    // A file and a link of one name (a file the backup kept from before the
    // link, or a placeholder of an earlier version): the file keeps its
    // place, and the link that cannot be made beside it is named.
    if ((Kind == ftLink) != (Info.FType == ftLink)) {
      const std::string& Placeholder = Kind == ftLink ? Source : Info.FSource;
      List.AddError(SafeFormat(
          _("The symbolic link of \"%s\" is not restored: the backup holds a file of its name"),
          {Placeholder}));
      if (Kind == ftLink) return;
      if (Stored == ftNone) --Counters.Selected;
    } else {
      const bool Replace = (AgeOk && Info.FType == ftFile && Info.FTimeStamp < Time) ||
                           (AgeOk && Info.FType == ftNone);
      if (!Replace) return;
      if (Info.FType == ftNone) ++Counters.Selected;
    }
    Info.FType = Stored;
    Info.FSource = Source;
    Info.FTimeStamp = Time;
    Info.FAttr = Attr;
    Info.USize = USize;
    Info.FSize = FSize;
    Info.Compressed = Comp;
    Info.ZipCompressed = Zip;
    Info.Encrypted = Enc;
    List.SetFileTransferInfo(Old, Info);
    return;
  }
  List.AddItem(Name, Stored, Source, Dest, Time, Attr, Index, USize, FSize, Comp, Zip, Enc, true);
  if (Stored != ftNone) ++Counters.Selected;
}

int TRestoreScanner::ReadPlaceholderOf(const std::string& Path, TLinkPlaceholder& Link) {
  std::string Content;
  bool Guarded = false;
  const uint32_t Err = ReadLinkPlaceholderFile(Path, Content, Guarded);
  // A larger file is the user's: a placeholder is a few short lines.
  if (Err == ERROR_FILE_TOO_LARGE) return 0;
  if (Err != 0) {
    List.AddError(SafeFormat(_("The link placeholder \"%s\" cannot be read (%s)"),
                             {Path, SystemErrorText(Err)}));
    return -1;
  }
  if (!ParseLinkPlaceholder(Content, ExtractFileName(Path), Link)) return 0;
  if (Link.Proven || Guarded) return 1;
  NoteUnprovenPlaceholder(Path);
  Link = TLinkPlaceholder();
  return 0;
}

void TRestoreScanner::NoteUnprovenPlaceholder(const std::string& Placeholder) {
  if (FUnprovenNoted) return;
  FUnprovenNoted = true;
  Notes.push_back(SafeFormat(_("Link placeholders of an earlier version that another account "
                               "could have written are restored as files, not as links: \"%s\""),
                             {Placeholder}));
}

void TRestoreScanner::MarkEmptyDir(int DirIndex) {
  if (DirIndex == List.Count() - 1 && List.GetFileType(DirIndex) == ftDir)
    List.SetFileType(DirIndex, ftEmpty);
}

void TRestoreScanner::ScanDirs(const std::string& BackupRoot, const std::string& DestRoot,
                               bool RestoreLinks, const std::string& RelDir) {
  // The folders below are listed and looked at ahead on other threads
  // while this one sorts out what it found: the scan of a backup of many
  // small folders is mostly those calls, one after the other.
  std::unique_ptr<TFolderLookAhead> OwnAhead;
  if (!FAhead) {
    constexpr size_t kFoldersAhead = 32;
    OwnAhead = std::make_unique<TFolderLookAhead>(TFolderLookAhead::ThreadsForThisMachine(),
                                                  kFoldersAhead);
    FAhead = OwnAhead.get();
  }
  struct TAheadEnd {
    TFolderLookAhead*& Ahead;
    bool Own;
    ~TAheadEnd() {
      if (Own) Ahead = nullptr;
    }
  } AheadEnd{FAhead, OwnAhead != nullptr};
  const std::string Folder = AddPathDelimiter(BackupRoot) + RelDir;
  // Security-copy folders left out of the path merge several folders into
  // one destination folder.
  if (RelDir.empty())
    FOwnDestFolders = List.Count() == 0 &&
                      !(Task.SecurityCopies && (Task.BakSec.Selection.Contains(ssDirs) ||
                                                Task.SyncSec.Selection.Contains(ssDirs)));
  // Taken (or dropped) whatever happens below: a look left waiting would
  // hold its place in the window ahead of the walk.
  std::unique_ptr<TFolderLook> Look = RelDir.empty() ? nullptr : FAhead->Take(Folder);
  if (IsStopped()) return;
  std::string DestRel = RelDir;
  if (Task.SecurityCopies) {
    bool Stripped = false;
    DestRel = StripSecCopyDirs(Task.BakSec, Task.SyncSec, RelDir, Stripped);
  }
  const std::string DestFolder = AddPathDelimiter(DestRoot) + DestRel;
  // A look ahead opened the folder without following a link.
  if (!Look && !RelDir.empty() && IsReparsePoint(RemovePathDelimiter(Folder))) return;

  TFileTimestamps Times = GetDirTimestamps(RemovePathDelimiter(Folder), false);
  const TDateTime DirTime = FileTimeToLocalDateTimeDef(Times.LastWriteTime);
  if (RelDir.empty()) {
    List.AddItem(ShortenPath(RemovePathDelimiter(BackupRoot), 50), ftRoot, BackupRoot, DestRoot,
                 DirTime, faDirectory);
  } else if (Counters.Selected == 0) {
    List.AddItem(ShortenPath(RemovePathDelimiter(Folder), 50), ftSubRoot, BackupRoot, DestRoot,
                 DirTime, faDirectory);
  }
  const int DirIndex = List.AddItem("./" + RelDir, ftDir, RemovePathDelimiter(Folder),
                                    RemovePathDelimiter(DestFolder), DirTime, faDirectory, 0, 0, 0,
                                    false, false, false, true);
  Status(RemovePathDelimiter(Folder));
  FRenamedInFolder = false;

  // The folder's entries as listed (ahead of the scan, or here), each
  // looked at as the search comes to it: a folder may hold a million
  // entries, and nothing of them is kept beside the listing.
  TDirHandle OwnFolder;
  TFolderNames OwnNames;
  const std::vector<TFsStat> NoStats;
  const std::vector<char> NoLooks;
  const TDirHandle* Listed = Look ? &Look->SourceFolder : &OwnFolder;
  const TFolderNames* Names = Look ? &Look->SourceEntries : &OwnNames;
  if (!Look && (DirOpen(RemovePathDelimiter(Folder), true, OwnFolder) != 0 ||
                ListFolderNames(OwnFolder, OwnNames) != 0))
    OwnNames.Clear();
  std::vector<std::string> SubDirs;
  std::vector<TExpectedFolder> Next;
  for (size_t I = 0; I < Names->size(); ++I) {
    if (!IsListedFolder((*Names)[I])) continue;
    // A link to a folder is no folder of the backup.
    const std::string Name((*Names)[I].Name);
    TFsStat St;
    if (!IsNotDotDir(Name) || DirStatAt(*Listed, Name, false, St) != 0 || !S_ISDIR(St.Mode))
      continue;
    SubDirs.push_back(Name);
    if (!IsSecurityCopyFolder(Name)) Next.push_back({Folder + Name + "/", std::string()});
  }
  FAhead->Expect(Next);
  TSearchRec Search;
  for (uint32_t Err = FindFirstListed(*Listed, Folder + "*", *Names,
                                      Look ? Look->SourceStats : NoStats,
                                      Look ? Look->SourceLooked : NoLooks, faAnyFile, Search);
       Err == 0; Err = FindNext(Search)) {
    if (IsStopped()) break;
    const std::string& Name = Search.Name;
    if (!IsNotDotDir(Name)) continue;
    if ((Search.Attr & faDirectory) != 0) continue;
    if (IsControlFileIn(RelDir.empty(), Name) || IsLeftoverTempName(Name)) continue;
    if (IsSecurityCopy(Name)) continue;
    const std::string Source = Folder + Name;
    int64_t UnixTime = FileTimeToUnix(Search.FindData.LastWriteTime);
    if (IsLinkFileName(Name)) {
      // Only a placeholder the program wrote stands for a link; any other
      // file of that name is the user's and comes back as a file.
      TLinkPlaceholder Link;
      const int Found = ReadPlaceholderOf(Source, Link);
      if (Found < 0) continue;
      if (Found > 0) {
        if (!RestoreLinks) continue;
        const std::string LinkName = PlaceholderLinkName(Name, Link);
        FRenamedInFolder = true;
        AddFound(LinkName, ftLink, Source, DestFolder + LinkName, UnixTime,
                 static_cast<int32_t>(Search.Attr), 0, Search.Size, Search.Size, false, false,
                 false);
        continue;
      }
    }

    int32_t Attr = static_cast<int32_t>(Search.Attr);
    int64_t USize = Search.Size;
    bool Comp = false, Zip = false, Enc = false;
    std::string Restored = Name;
    TGzFileInfo Info;
    bool Known = false;
    if ((Task.UnCompress & kUnpackGz) != 0 && (HasExt(Name, "gz") || HasExt(Name, "gze"))) {
      // Only a copy the program packed is unpacked; a user's own gzip file
      // comes back as it is. A copy that cannot be read (cut short, emptied,
      // a medium failing) is an error: never a file of the copy's own name,
      // never left out without a word.
      std::string Why;
      switch (ClassifyGzCopy(Source, Info, Why)) {
        case TGzCopyKind::Packed:
          Known = true;
          break;
        case TGzCopyKind::UsersFile:
          break;
        case TGzCopyKind::OtherKey:
          NoteOtherKeyCopy(Source);
          break;
        case TGzCopyKind::Damaged:
          if (Search.Size == 0 && IsUsersEmptyGzFile(DestFolder, Name)) break;
          List.AddError(SafeFormat(_("The gzip copy \"%s\" cannot be read: the copy is damaged"),
                                   {Source}) +
                        " (" + Why + ")");
          DamagedCopies.push_back(Source);
          continue;
        case TGzCopyKind::Unreadable:
          List.AddError(SafeFormat(_("The gzip copy \"%s\" cannot be read"), {Source}) + ": " +
                        Why);
          DamagedCopies.push_back(Source);
          continue;
      }
      if (Known) {
        Comp = true;
        Enc = Info.Encrypted;
        if (Info.UnixTime != 0 && GzStoredNameAgrees(Name, Info.Filename))
          UnixTime = Info.UnixTime;
        USize = Info.USize;
        Restored = GzRestoredName(Name);
      }
    } else if ((Task.UnCompress & kUnpackZip) != 0 && HasExt(Name, "zip") &&
               GetZipFileInfo(Source, Info) != 0) {
      // A one-entry copy whose archive cannot be read is damaged: never a
      // file of the copy's own name. Any other zip file is a file. An empty
      // one is what a failing disk leaves of a copy, unless the folder shows
      // it is the user's own empty file (as for gzip copies).
      if (StartsAsZipCopy(Source)) {
        List.AddError(
            SafeFormat(_("The zip copy \"%s\" cannot be read: the archive is damaged"), {Source}));
        DamagedCopies.push_back(Source);
        continue;
      }
      if (Search.Size == 0 && !IsUsersEmptyZipFile(DestFolder, Name)) {
        List.AddError(
            SafeFormat(_("The zip copy \"%s\" cannot be read: the copy is damaged"), {Source}) +
            " (the file is empty)");
        DamagedCopies.push_back(Source);
        continue;
      }
    } else if ((Task.UnCompress & kUnpackZip) != 0 && HasExt(Name, "zip")) {
      Known = true;
      Comp = Zip = true;
      Enc = Info.Encrypted;
      USize = Info.USize;
      // As a gzip copy: the copy's own name without ".zip" (a security copy
      // "a.bak.txt.zip" is "a.bak.txt", not the "a.txt" it stores), and the
      // stored time only where the stored name agrees. A path stored in the
      // entry still places the file below the copy's folder.
      Restored = RemoveFileExt(Name);
      if (Info.UnixTime != 0 && ExtractFileName(Info.Filename) == Restored) UnixTime = Info.UnixTime;
      if (Info.Filename.find('/') != std::string::npos) Restored = Info.Filename;
    }
    if (!Known && HasExt(Name, "enc")) {
      Enc = true;
      Restored = RemoveFileExt(Name);
      try {
        if (GetEncFileInfo(Source, Info)) {
          if (Info.UnixTime != 0) UnixTime = Info.UnixTime;
          if (Info.Attr != 0xFFFF) Attr = Info.Attr;
          USize = Info.USize;
        }
      } catch (const std::exception&) {
      }
    }
    if (!IsSafeRestoreName(Restored, false)) {
      List.AddError(SafeFormat(_("Name \"%s\" stored in \"%s\" was refused: it leads outside the "
                                 "target folder"),
                               {Restored, Source}));
      continue;
    }
    // A name of the folder's listing is no other plain copy's: only a copy
    // restored under another name can have taken it before.
    const bool Renamed = Restored != Name;
    FRenamedInFolder = FRenamedInFolder || Renamed;
    AddFoundIn(Restored, ftFile, Source, DestFolder + Restored, UnixTime, Attr, 0, USize,
               Search.Size, Comp, Zip, Enc, FOwnDestFolders && !FRenamedInFolder);
  }
  FindClose(Search);
  // Its entries are in the list now; the folders below need it no more.
  // A very large listing goes at once: the folders freed later go a few at
  // a time, and it would wait for them.
  if (Look) {
    if (Look->SourceEntries.size() > TFolderSnapshot::kMostLooked) Look->SourceEntries.Clear();
    FAhead->FreeLater(std::shared_ptr<TFolderLook>(std::move(Look)));
  }
  OwnNames.Clear();
  OwnFolder = TDirHandle();
  Status(SafeFormat(_("Found: %s"), {FileCountText(Counters.Selected, false)}));
  MarkEmptyDir(DirIndex);
  if (OnFolderScanned) OnFolderScanned();

  for (const std::string& Sub : SubDirs) {
    if (IsStopped()) return;
    if (IsSecurityCopyFolder(Sub)) continue;
    ScanDirs(BackupRoot, DestRoot, RestoreLinks, RelDir + Sub + "/");
  }
}

void TRestoreScanner::KeepListed(const std::string& Archive, std::unique_ptr<TZipRead> Zip) {
  for (const std::string& Note : Zip->SettleNotes())
    if (std::find(Notes.begin(), Notes.end(), Note) == Notes.end()) Notes.push_back(Note);
  if (Listed) Listed->Keep(Archive, std::move(Zip));
}

uint32_t TRestoreScanner::ReadZipDirectory(TZipRead& Zip, const std::string& ArchivePath) {
  for (;;) {
    try {
      Zip.ReadDirectory();
      return 0;
    } catch (const EZipError& E) {
      if ((E.ZipError & 0xFF) != kWrongPassword) {
        // The detail names the damage (an archive cut short).
        LastError = ZipErrorWithDetail(E);
        return E.ZipError;
      }
      Password.clear();
      if (Task.DefPwd.empty() && PasswordRefused && !PasswordRefused(ArchivePath)) {
        LastError = E.what();
        return E.ZipError;
      }
      std::string NewPassword;
      const std::string Prompt = SafeFormat(
          _("The password entered for\r\n%s\r\nis invalid! Please try again!"), {ArchivePath});
      if (!Task.DefPwd.empty() || !AskPassword || !AskPassword(Prompt, NewPassword)) {
        LastError = E.what();
        return E.ZipError;
      }
      Password = NewPassword;
      Zip.InitEncryption(Password, KeyMode);
    } catch (const std::exception& E) {
      LastError = E.what();
      return 0x4104;
    }
  }
}

void TRestoreScanner::ScanZipDirs(const std::string& BackupRoot, const std::string& ArchiveName,
                                  const std::string& DestRoot, const std::string& RelDir) {
  if (IsStopped()) return;
  const std::string Folder = AddPathDelimiter(BackupRoot) + RelDir;
  const std::string DestFolder = AddPathDelimiter(DestRoot) + RelDir;
  if (!RelDir.empty() && IsReparsePoint(RemovePathDelimiter(Folder))) return;
  TFileTimestamps Times = GetDirTimestamps(RemovePathDelimiter(Folder), false);
  const TDateTime DirTime = FileTimeToLocalDateTimeDef(Times.LastWriteTime);
  if (RelDir.empty())
    List.AddItem(ShortenPath(RemovePathDelimiter(BackupRoot), 50), ftRoot, BackupRoot, DestRoot,
                 DirTime, faDirectory);
  else if (Counters.Selected == 0)
    List.AddItem(ShortenPath(RemovePathDelimiter(Folder), 50), ftSubRoot, BackupRoot, DestRoot,
                 DirTime, faDirectory);
  const int DirIndex = List.AddItem("./" + RelDir, ftDir, RemovePathDelimiter(Folder),
                                    RemovePathDelimiter(DestFolder), DirTime, faDirectory, 0, 0, 0,
                                    false, false, false, true);
  Status(_("Directory") + std::string(": ") + ShortenPath(RemovePathDelimiter(Folder), 75));

  bool Failed = false;
  const std::string Archive = Folder + ArchiveName;
  if (FileExists(Archive, false)) {
    const int ZipIndex = List.AddItem(Archive, ftZipName, Archive, RemovePathDelimiter(DestFolder),
                                      DirTime, 0, 0, 0, 0, false, false, false, true);
    const int Before = List.Count();
    try {
      auto Zip = std::make_unique<TZipRead>(Archive, Password, KeyMode, BufferSize);
      const uint32_t Code = ReadZipDirectory(*Zip, Archive);
      if (Code != 0) {
        List.SetError(ZipIndex, CopyErrorText(Code & 0xFFF, Archive, "") + " " + LastError);
        Failed = true;
      } else {
        const TZipDirectory& Entries = Zip->Directory();
        for (int I = 0; I < static_cast<int>(Entries.size()); ++I) {
          const TZipDirEntry Entry = Entries[static_cast<size_t>(I)];
          const TPkHeader& H = *Entry.Header;
          const std::string& Name = Entry.Name;
          // Folder entries are told by their flag, not by a size of 0: an
          // empty file is a file and comes back like any other.
          if (H.IsDir || Name.find('/') != std::string::npos) continue;
          if (!IsSafeRestoreName(Name, false)) continue;
          const int64_t UnixTime = DosTimeToUnix(static_cast<int32_t>(H.TimeStamp));
          AddFound(Name, ftZipFile, Name, DestFolder + Name, UnixTime, H.Attr, I, H.USize, H.CSize,
                   H.CompMethod != 0, false, (H.GpFlag & 1) != 0);
        }
      }
      KeepListed(Archive, std::move(Zip));
    } catch (const EZipError& E) {
      // The detail says why (a set left half replaced).
      List.SetError(ZipIndex, CopyErrorText(E.ZipError & 0xFFF, Archive, "") + " " + ZipErrorWithDetail(E));
      Failed = true;
    } catch (const std::exception& E) {
      List.SetError(ZipIndex, CopyErrorText(0x4104 & 0xFFF, Archive, "") + " " + E.what());
      Failed = true;
    }
    if (!Failed && List.Count() == Before) {
      List.SetFileType(ZipIndex, ftEmpty);
      List.SetFileType(DirIndex, ftEmpty);
    }
  } else {
    MarkEmptyDir(DirIndex);
  }
  Status(SafeFormat(_("Found: %s"), {FileCountText(Counters.Selected, false)}));
  if (Failed) return;

  std::vector<std::string> SubDirs;
  TSearchRec Rec;
  for (uint32_t Err = FindFirst(Folder + "*", faAnyFile, Rec); Err == 0; Err = FindNext(Rec)) {
    if ((Rec.Attr & faDirectory) != 0 && (Rec.Attr & faReparsePoint) == 0 && IsNotDotDir(Rec.Name))
      SubDirs.push_back(Rec.Name);
  }
  FindClose(Rec);
  for (const std::string& Sub : SubDirs) {
    if (IsStopped()) return;
    ScanZipDirs(BackupRoot, ArchiveName, DestRoot, RelDir + Sub + "/");
  }
}

std::string ZipPasswordPrompt(const std::string& ArchiveName, bool NamesEncrypted) {
  if (NamesEncrypted)
    return SafeFormat(_("The zip archive \"%s\" \r\nhas encrypted filenames and\r\nrequires a "
                        "password to read the directory!"),
                      {ArchiveName});
  // Names that anyone can list are not to be called encrypted: only the
  // files' contents need the password.
  return SafeFormat(
      _("The zip archive \"%s\" \r\nholds encrypted files and\r\nrequires a password to restore them!"),
      {ArchiveName});
}

int TRestoreScanner::CheckZipPassword(const std::string& Folder, const std::string& ArchiveName) {
  const std::string Archive = AddPathDelimiter(Folder) + ArchiveName;
  if (!FileExists(Archive, true)) return 3;
  if (!Password.empty()) return 1;
  bool Encrypted = false;
  bool NamesEncrypted = false;
  try {
    TZipRead Probe(Archive, "", 0, BufferSize);
    Probe.ReadDirectory();
    for (const TZipDirEntry& Entry : Probe.Directory()) {
      if ((Entry.Header->GpFlag & 1) != 0) Encrypted = true;
      // Read without a key, such names are listed as stored, not refused.
      if ((Entry.Header->GpFlag & kZipFlagEncryptedName) != 0) NamesEncrypted = true;
    }
    if (!Encrypted) return 1;
  } catch (const EZipError& E) {
    // Encrypted names cannot be read without the password.
    if ((E.ZipError & 0xFF) != kWrongPassword) return 1;
    Encrypted = true;
    NamesEncrypted = true;
  } catch (const std::exception&) {
    return 1;
  }
  if (!Task.DefPwd.empty()) {
    Password = Task.DefPwd;
    return 1;
  }
  std::string Asked;
  const std::string Prompt = ZipPasswordPrompt(ArchiveName, NamesEncrypted);
  if (!AskPassword || !AskPassword(Prompt, Asked) || Asked.empty()) {
    LastError = SafeFormat(_("The archive \"%s\" is encrypted and no password was given"),
                           {Archive});
    return 2;
  }
  Password = Asked;
  return 1;
}

bool TRestoreScanner::ScanZipArchive(const std::string& Folder, const std::string& ArchiveName,
                                     const std::string& DestRoot, const TZipSources* Sources) {
  // Where a name of the archive (a file, or a folder without its "/") goes.
  const auto DestOf = [&DestRoot, Sources](const std::string& Name) {
    if (Sources) return ZipSourcePath(*Sources, Name);
    return Name.empty() ? RemovePathDelimiter(DestRoot) : AddPathDelimiter(DestRoot) + Name;
  };
  const std::string Archive = AddPathDelimiter(Folder) + ArchiveName;
  Status(_("File") + std::string(": ") + ArchiveName);
  TFileTimestamps Times = GetDirTimestamps(Archive, false);
  const TDateTime ArcTime = FileTimeToLocalDateTimeDef(Times.LastWriteTime);
  List.AddItem(ArchiveName, ftRoot, Folder, DestRoot, ArcTime, 0);
  List.AddItem("./", ftZipName, Archive, RemovePathDelimiter(DestRoot), ArcTime, 0, 0, 0, 0, false,
               false, false, true);
  try {
    auto Zip = std::make_unique<TZipRead>(Archive, Password, KeyMode, BufferSize);
    const uint32_t Code = ReadZipDirectory(*Zip, Archive);
    if (Code != 0) {
      LastError = CopyErrorText(Code & 0xFFF, Archive, "") + ": " + LastError;
      List.AddError(LastError);
      return false;
    }
    std::string LastFolder = "\x01";
    const TZipDirectory& Entries = Zip->Directory();
    for (int I = 0; I < static_cast<int>(Entries.size()); ++I) {
      if (IsStopped()) break;
      const TZipDirEntry Entry = Entries[static_cast<size_t>(I)];
      const TPkHeader& H = *Entry.Header;
      const std::string Name = WithoutDotParts(Entry.Name);
      if (H.IsDir && CheckFolderHeaders) {
        std::string Damage;
        if (const uint32_t Code = Zip->CheckEntryHeader(I, Damage))
          List.AddError(ArchiveDamageText(CopyErrorText(Code, Archive, ""), Damage));
      }
      // Folder entries come back with the archive's folders (the run makes
      // them); one that would lead out of the target is refused, as files are.
      if (H.IsDir && (Name.empty() || !IsUnsafeArchiveName(Name))) continue;
      if (H.IsDir || !IsSafeRestoreName(Name, true)) {
        List.AddError(SafeFormat(
            _("Entry \"%s\" was not extracted: its name leads outside the target folder"),
            {Name}));
        continue;
      }
      const std::string Sub = ExtractFilePath(Name);
      const int64_t UnixTime = DosTimeToUnix(static_cast<int32_t>(H.TimeStamp));
      const int Before = Counters.Selected;
      const std::string Dest = DestOf(Name);
      if (Dest.empty()) {
        List.AddError(SafeFormat(
            _("Entry \"%s\" was not extracted: no source of the archive holds it"), {Name}));
        continue;
      }
      if (Sub != LastFolder) {
        // A folder entry before the first taken file of a new folder.
        const int Dir = List.AddItem("./" + Sub, ftDir, Archive,
                                     DestOf(RemovePathDelimiter(Sub)), ArcTime,
                                     faDirectory, 0, 0, 0, false, false, false, true);
        AddFound(ExtractFileName(Name), ftZipFile, Name, Dest, UnixTime, H.Attr, I, H.USize,
                 H.CSize, H.CompMethod != 0, false, (H.GpFlag & 1) != 0);
        if (Counters.Selected == Before && List.Count() - 1 == Dir) {
          List.RemoveEntry(Dir);
        } else {
          LastFolder = Sub;
        }
        continue;
      }
      AddFound(ExtractFileName(Name), ftZipFile, Name, Dest, UnixTime, H.Attr, I, H.USize, H.CSize,
               H.CompMethod != 0, false, (H.GpFlag & 1) != 0);
    }
    KeepListed(Archive, std::move(Zip));
  } catch (const EZipError& E) {
    LastError = ZipErrorWithDetail(E) + ":\r\n" + Archive;
    List.AddError(LastError);
    return false;
  } catch (const std::exception& E) {
    LastError = std::string(E.what()) + ":\r\n" + Archive;
    List.AddError(LastError);
    return false;
  }
  Status(SafeFormat(_("Found: %s"), {FileCountText(Counters.Selected, false)}));
  return true;
}
