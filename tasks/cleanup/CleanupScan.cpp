// The selection rules of a cleanup and the walk that applies them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "tasks/restore/RestoreScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/GzFormats.h"
#include "engine/SetJournal.h"
#include "engine/ZipDialect.h"
#include "platform/DirListing.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/cleanup/CleanupRun.h"
#include "platform/CopyKeys.h"

namespace {

// ScanDir hands a folder's tag down to its subfolders. A plain folder may turn into one of the
// other three, a sync folder into an old one; an old one stays old all the way down.
constexpr int kTagPlain = 0;
constexpr int kTagBak = 1;   // inside a folder of backup security copies
constexpr int kTagSync = 2;  // inside a folder of synchronisation security copies
constexpr int kTagOld = 3;   // inside a security-copy folder dated before the limit

// "yyyy-mm-dd" with every digit a "?" (split so no trigraph forms).
const std::string kDateMask = "?" "?" "?" "?-" "?" "?-" "?" "?";

constexpr TDateTime kUnixEpochDays = 25569;  // 1970-01-01 as TDateTime

// floor() drops the time of day and rounds downwards before 1970 too. 25570.75 becomes day 1 after
// the epoch, 1970-01-02.
std::chrono::year_month_day ToYmd(TDateTime Day) {
  const auto Days = static_cast<int>(std::floor(Day) - kUnixEpochDays);
  return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(Days)));
}

TDateTime FromYmd(const std::chrono::year_month_day& Ymd) {
  return static_cast<TDateTime>(std::chrono::sys_days(Ymd).time_since_epoch().count()) +
         kUnixEpochDays;
}

// One and Many are untranslated texts, marked with N_ by the callers and translated only here.
std::string CountNoun(int N, const char* One, const char* Many) {
  return N == 1 ? "1 " + std::string(_(One)) : std::to_string(N) + " " + _(Many);
}

// Upper case because PrepareRules stores the task's types that way. "a.Tmp" gives "TMP"; a name
// without a dot gives an empty string, which matches no stored type of at least one letter.
std::string UpperExt(const std::string& Name) {
  const size_t Dot = Name.rfind('.');
  return Dot == std::string::npos ? std::string() : AnsiUpperCase(Name.substr(Dot + 1));
}

// Only the last extension goes: "a.tar.gz" becomes "a.tar". A dot at the very start begins a
// hidden name, so ".profile" stays whole and the result is not emptied.
std::string WithoutExt(const std::string& Name) {
  const size_t Dot = Name.rfind('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr(0, Dot);
}

// The name must be longer than the tail: a file called just ".gz" is no match, as nothing would be
// left of it without the ending.
bool EndsWithText(const std::string& Name, const std::string& Tail) {
  return Name.size() > Tail.size() &&
         SameText(Name.substr(Name.size() - Tail.size()), Tail);
}

// The suffix patterns of a security-copy setting as one mask list.
std::string SecFileMasks(const TSecSettings& Sec) {
  // The suffix setting holds patterns separated by ";". Each becomes "*.pattern*", joined with
  // "|"; a pattern with "#" is cut there. "v#;x#1" gives "*.v*|*.x*". An empty result means that
  // files are not told apart by suffix, and PrepareRules then sets no filter.
  if (!Sec.Selection.Contains(ssFiles) || Sec.FileSuffix.empty()) return {};
  std::string Masks;
  size_t Start = 0;
  // "<=" is enough to end the loop: the last pattern sets Start to size + 1. A trailing ";" gives
  // one more, empty pattern, which is skipped below.
  while (Start <= Sec.FileSuffix.size()) {
    size_t End = Sec.FileSuffix.find(';', Start);
    if (End == std::string::npos) End = Sec.FileSuffix.size();
    const std::string Pattern = Sec.FileSuffix.substr(Start, End - Start);
    Start = End + 1;
    // An empty pattern has no suffix to look for; its mask would not single out security copies.
    if (Pattern.empty()) continue;
    const size_t Hash = Pattern.find('#');
    const std::string Mask = Hash != std::string::npos ? "*." + Pattern.substr(0, Hash) + "*"
                                                       : "*." + SecSuffixToMask(Pattern) + "*";
    if (!Masks.empty()) Masks += "|";
    Masks += Mask;
  }
  return Masks;
}

// A filter that throws counts as a refusal, so a name it cannot judge is kept, unless the other
// security-copy filter accepts it.
bool FilterVerdict(TTextFilter& Filter, const std::string& Name) {
  try {
    return Filter.MatchesFilter(Name);
  } catch (const std::exception&) {
    return false;
  }
}

// Keeps the time of day as the fraction: 129600 seconds give 25570.5, noon of 1970-01-02 in UTC.
TDateTime StampOf(int64_t UnixSeconds) {
  return kUnixEpochDays + static_cast<TDateTime>(UnixSeconds) / 86400.0;
}

}  // namespace

int64_t DayToUnix(TDateTime Day) {
  return static_cast<int64_t>(std::floor(Day) - kUnixEpochDays) * 86400;
}

// Months is added with its sign, so callers pass a negative count to go back. 2024-03-31 with -1
// aims at February 2024, whose last day is 29, and gives 2024-02-29. Years are passed as 12 months
// each, which clamps 29 February the same way.
TDateTime IncMonths(TDateTime Day, int Months) {
  using namespace std::chrono;
  const year_month_day Ymd = ToYmd(Day);
  const year_month Target = year_month(Ymd.year(), Ymd.month()) + months(Months);
  const day Last = year_month_day_last(Target.year(), month_day_last(Target.month())).day();
  return FromYmd(year_month_day(Target.year(), Target.month(), std::min(Ymd.day(), Last)));
}

// Limit is the start of a day, never a time within it. With Today 2024-03-10 and 7 days it is
// 2024-03-03 00:00, so a file of 2024-03-02 23:59 is older, while one of 2024-03-03 00:00 is not.
// Time of day in Today or Task.Date has no influence.
void CleanupAgeFilter(const TCleanupTask& Task, TDateTime Today, int& Kind, int64_t& Limit,
                      std::string& Text) {
  const int N = Task.TimeCount;
  Today = std::floor(Today);
  Text = Task.Subject == kSubjectRootDirs ? _("Only root directories ") : _("Only files ");
  Kind = kAgeKindOlder;
  TDateTime Day = Today;
  switch (Task.AgeMode) {
    case 1:
      Day = Today - N;
      Text += SafeFormat(_("older than %s"), {CountNoun(N, N_("day"), N_("days"))});
      break;
    case 2:
      Day = Today - 7.0 * N;
      Text += SafeFormat(_("older than %s"), {CountNoun(N, N_("week"), N_("weeks"))});
      break;
    case 3:
      Day = IncMonths(Today, -N);
      Text += SafeFormat(_("older than %s"), {CountNoun(N, N_("month"), N_("months"))});
      break;
    case 4:
      Day = IncMonths(Today, -12 * N);
      Text += SafeFormat(_("older than %s"), {CountNoun(N, N_("year"), N_("years"))});
      break;
    case kCleanAgeBefore:
      Day = std::floor(Task.Date);
      Text += SafeFormat(_("older than %s"), {FormatDateTime("yyyy-mm-dd", Day)});
      break;
    case kCleanAgeSince:
      Day = std::floor(Task.Date);
      Kind = kAgeKindSince;
      Text += SafeFormat(_("since %s"), {FormatDateTime("yyyy-mm-dd", Day)});
      break;
    default:
      // With this kind neither PassesRules nor ScanRootDirs compares times, so the limit set for
      // it decides nothing there.
      Kind = kAgeKindAll;
      Day = Today + 1;
      Text = _("All files");
  }
  Limit = DayToUnix(Day);
}

// Units other than 1 (months) and 2 (years) count as weeks: a count of 2 puts the limit 14 days
// before Today.
int64_t SecCopyLimit(const TCleanupTask& Task, TDateTime Today) {
  const TSecAge Age = DecodeSecOptions(Task.SecOptions);
  Today = std::floor(Today);
  if (Age.Unit == 1) return DayToUnix(IncMonths(Today, -Age.Count));
  if (Age.Unit == 2) return DayToUnix(IncMonths(Today, -12 * Age.Count));
  return DayToUnix(Today - 7.0 * Age.Count);
}

// The length stays the same, so a position found in the masked text is valid in the original name
// too; the date searches below depend on that. Start 0 and 1 both mean the first character, and a
// Start past the end changes nothing.
std::string MaskDigits(const std::string& Text, size_t Start) {
  std::string Result = Text;
  for (size_t I = Start > 0 ? Start - 1 : 0; I < Result.size(); ++I) {
    if (Result[I] >= '0' && Result[I] <= '9') Result[I] = '?';
  }
  return Result;
}

// Must run before Scan: until then the filters are null pointers, which PassesRules dereferences.
// It can run again for another day, since every prepared value is set anew.
void TCleanupRun::PrepareRules(TDateTime Today) {
  std::string Text;
  CleanupAgeFilter(Task, Today, AgeKind, AgeLimit, Text);
  AgeText = Text;
  SecLimit = SecCopyLimit(Task, Today);
  SecAgeOn = Task.Subject == kSubjectSecCopies && DecodeSecOptions(Task.SecOptions).Enabled;
  // When plain files are cleaned, the suffix masks keep security copies out; otherwise they let
  // only those copies in. PassesRules has to combine the two filters differently for that reason.
  const TFilterMode SecMode = Task.Subject == kSubjectFiles ? fmExclude : fmInclude;
  auto MakeSecFilter = [&](const TSecSettings& Sec) {
    auto Filter = std::make_unique<TTextFilter>(true, true);
    const std::string Masks = SecFileMasks(Sec);
    // Without masks the mode is left as constructed. PassesRules checks Mode() for fmOff before it
    // asks a filter, so an unset suffix is a case of its own there.
    if (!Masks.empty()) {
      Filter->SetFilter(Masks);
      Filter->SetMode(SecMode);
    }
    return Filter;
  };
  BakFilter = MakeSecFilter(Task.BakSec);
  SyncFilter = MakeSecFilter(Task.SyncSec);
  // An empty mask means that no folder is recognised by its prefix; ScanDir tests for that before
  // it matches.
  auto DirMask = [](const TSecSettings& Sec) {
    return Sec.Selection.Contains(ssDirs) && !Sec.DirPrefix.empty()
               ? SecSuffixToMask(Sec.DirPrefix) + "*"
               : std::string();
  };
  BakDirMask = DirMask(Task.BakSec);
  SyncDirMask = DirMask(Task.SyncSec);
  NameFilter = std::make_unique<TTextFilter>(true, true);
  try {
    MakeCleanupFilter(Task, *NameFilter);
  } catch (const std::exception&) {
    NameFilter->Reset();  // a stored filter that cannot be applied is ignored
  }
  Types.clear();
  std::string Rest = Task.TypeList;
  while (!Rest.empty()) {
    const std::string Item = Trim(ReadNextQuotedItem(Rest, ',', '"'));
    // The leading dot is optional in the task: ".tmp" and "tmp" both become "TMP", the form
    // UpperExt returns.
    if (!Item.empty()) Types.push_back(AnsiUpperCase(Item[0] == '.' ? Item.substr(1) : Item));
  }
}

// Looks for the date that stands at %BDATE% in the suffix setting. With "bak-%BDATE%", the name
// "a.txt.bak-2023-05-01.txt" has the lead at index 6 and the date at index 10, and that date is
// compared with SecLimit. A name without a readable date is not old, so it is kept when the age of
// copies is tested.
bool TCleanupRun::IsOldSecCopy(const std::string& Name) const {
  for (const TSecSettings* Sec : {&Task.BakSec, &Task.SyncSec}) {
    if (!Sec->Selection.Contains(ssFiles)) continue;
    const size_t Place = AnsiUpperCase(Sec->FileSuffix).find("%BDATE%");
    if (Place == std::string::npos) continue;
    const std::string Lead = Sec->FileSuffix.substr(0, Place);
    // Masking starts at the lead, so digits earlier in the name, such as a date the user put
    // there, cannot be taken for the backup date.
    size_t Start = 1;
    if (!Lead.empty()) {
      const size_t At = AnsiUpperCase(Name).find(AnsiUpperCase(Lead));
      if (At == std::string::npos) continue;
      Start = At + 1;
    }
    const std::string Masked = MaskDigits(Name, Start);
    size_t P = Masked.find(kDateMask + ".");
    if (P == std::string::npos) {
      P = Masked.find(kDateMask);
      // The mask is 10 characters long, so a size of at least P + 11 means that something follows
      // the date. Without a dot after it, a date counts only at the very end of the name.
      if (P != std::string::npos && Masked.size() >= P + 11) P = std::string::npos;
    }
    if (P == std::string::npos) {
      const std::string Sep = Sec->BDateSeparator.empty() ? "-" : Sec->BDateSeparator;
      // Last form: the date, the separator, then three two-digit groups and a dot, as in
      // "2023-05-01-12-30-15.". P still points at the date, so the groups after it play no part in
      // the comparison.
      P = Masked.find(kDateMask + Sep + "?" "?-" "?" "?-" "?" "?.");
    }
    int32_t Date = 0;
    // P is 0-based, the extraction counts from 1. The first setting that yields a date decides;
    // the second is asked only when the first gave none.
    if (P != std::string::npos && TryExtractUnixDate(Name, P + 1, Date)) return Date < SecLimit;
  }
  return false;
}

// Used for folder names, where the date may stand anywhere. Only the first place that looks like a
// date is tried; if no date can be read there, the folder is not old.
bool TCleanupRun::IsOldDatedName(const std::string& Name) const {
  const size_t P = MaskDigits(Name, 1).find(kDateMask);
  int32_t Date = 0;
  return P != std::string::npos && TryExtractUnixDate(Name, P + 1, Date) && Date < SecLimit;
}

// A file must pass every stage: security-copy suffix, name filter, age, type and last the age of
// the copy. Name is what lies on the disk, Display the name it stands for, for example without
// ".gz".
bool TCleanupRun::PassesRules(const std::string& Name, const std::string& Display, int64_t Time,
                              int Tag, bool Remote) {
  // In a folder dated before the limit the folder's date has decided: none of the rules here are
  // asked, and the last line accepts the file.
  if (Tag != kTagOld) {
    bool Sec = true;
    if (Remote) {
      // A server's copies are judged by their display names alone.
      if (Task.Subject == kSubjectSecCopies) {
        if (Tag == kTagBak || Tag == kTagSync) {
          TTextFilter& F = Tag == kTagBak ? *BakFilter : *SyncFilter;
          Sec = F.Mode() != fmOff ? FilterVerdict(F, Display) : true;
        } else {
          // Outside the security-copy folders a copy is known only by its suffix. A filter that is
          // off accepts nothing here, so with both off no file passes.
          Sec = BakFilter->Mode() != fmOff && FilterVerdict(*BakFilter, Display);
          if (SyncFilter->Mode() != fmOff) Sec = Sec || FilterVerdict(*SyncFilter, Display);
        }
      }
    } else if (Tag == kTagBak || Tag == kTagSync) {
      TTextFilter& F = Tag == kTagBak ? *BakFilter : *SyncFilter;
      // Without a suffix setting the folder alone marks its files as security copies, so they pass
      // when those are the subject.
      Sec = F.Mode() != fmOff ? FilterVerdict(F, Name) : Task.Subject != kSubjectFiles;
    } else {
      // For plain files both filters exclude, so both must agree and one that is off does not
      // object. For security copies both include, so one match is enough and one that is off
      // contributes nothing.
      Sec = BakFilter->Mode() != fmOff ? FilterVerdict(*BakFilter, Name)
                                       : Task.Subject == kSubjectFiles;
      if (SyncFilter->Mode() != fmOff) {
        Sec = Task.Subject == kSubjectFiles ? Sec && FilterVerdict(*SyncFilter, Name)
                                            : Sec || FilterVerdict(*SyncFilter, Name);
      }
    }
    if (!Sec || !FilterVerdict(*NameFilter, Remote ? WithoutExt(Display) : Display)) return false;
    if (AgeKind == kAgeKindOlder && !(Time < AgeLimit)) return false;
    if (AgeKind == kAgeKindSince && !(Time >= AgeLimit)) return false;
    if (Task.TypesMode != kTypesAll) {
      // Covers both type modes: with kTypesOnly an unlisted type is refused, otherwise a listed
      // one. For the list "TMP", "a.tmp" passes only in the first mode and "a.txt" only in the
      // second.
      const bool Listed =
          std::find(Types.begin(), Types.end(), UpperExt(Display)) != Types.end();
      if (Listed != (Task.TypesMode == kTypesOnly)) return false;
    }
  }
  return !SecAgeOn || Tag == kTagOld || IsOldSecCopy(Display);
}

// Finds the name the file stands for, applies the rules to it, then asks the source folder. Src is
// null when nothing is compared; otherwise it must be the open source folder that matches Dir.
// Display and Comp go into the list entry. A file that cannot be examined is no candidate.
bool TCleanupRun::FileIsCandidate(const TDirHandle& Dir, const std::string& Name,
                                  const std::string& Rel, int Tag, const TDirHandle* Src,
                                  std::string& Display, bool& Comp) {
  TFsStat St;
  if (DirStatAt(Dir, Name, false, St) != 0) return false;
  const bool IsRegular = S_ISREG(St.Mode);
  Display = Name;
  Comp = false;
  // Headers are read only from regular files: a link is judged by its own name.
  if (Task.Compressed && IsRegular && (EndsWithText(Name, ".gz") || EndsWithText(Name, ".gze"))) {
    // Only a copy the program packed stands for another name; a user's own
    // gzip file (notes.gz, with "notes" in its header) is judged as itself.
    // A copy in the program's form proven under another key (the account's
    // key lost) or one that cannot be read may be a packed copy: it stands
    // for its name without ".gz" too, so that it goes only when the source
    // has neither name.
    TGzFileInfo Info;
    std::string Why;
    const TGzCopyKind Kind = ClassifyGzCopy(RootDir + Rel + Name, Info, Why);
    if (Kind == TGzCopyKind::Packed) {
      Comp = true;
      // IsOldSecCopy reads suffix and date from Display, so for security copies it comes from the
      // name on the disk, not from the header.
      Display = Task.Subject == kSubjectSecCopies || Info.Filename.empty()
                    ? WithoutExt(Name)
                    : ExtractFileName(Info.Filename);
    } else if (Kind != TGzCopyKind::UsersFile) {
      Comp = Kind == TGzCopyKind::OtherKey;
      Display = WithoutExt(Name);
    }
  } else if (Task.Compressed && IsRegular && EndsWithText(Name, ".zip")) {
    TGzFileInfo Info;
    // Only 0 is accepted below, so an archive whose reading throws keeps this 2 and is judged
    // under its own name.
    int Kind = 2;
    try {
      Kind = GetZipFileInfo(RootDir + Rel + Name, Info);
    } catch (const std::exception&) {
    }
    if (Kind == 0) {
      Comp = true;
      Display = Task.Subject == kSubjectSecCopies || Info.Filename.empty()
                    ? WithoutExt(Name)
                    : ExtractFileName(Info.Filename);
    }
  }
  // "report.pdf.enc" is judged as "report.pdf", so type and name rules see the inner extension,
  // and the source is searched for that name first.
  if (!Comp && Task.IgnoreEnc && EndsWithText(Name, ".enc")) Display = WithoutExt(Name);
  if (!PassesRules(Name, Display, St.Mtime.Sec, Tag, false)) return false;
  if (Src == nullptr) return true;
  // Gone only when the source folder says so; any other answer keeps it.
  if (!SourceLacks(*Src, Display)) return false;
  // A file judged under another name needs both names missing: "a.txt.gz" standing for "a.txt"
  // stays while the source has either of them.
  return Display == Name || SourceLacks(*Src, Name);
}

bool SourceLacks(const TDirHandle& Src, const std::string& Name) {
  TFsStat St;
  return DirStatAt(Src, Name, false, St) == SysErrorFromErrno(ENOENT);
}

// The device is read from the opened descriptor, so the folder tested is the one that will be
// entered, even if its name is exchanged meanwhile. The path is needed only for MountPoints, which
// finds bind mounts that share the device. On refusal Dir is closed again.
bool TCleanupRun::Enterable(const TDirHandle& Parent, const std::string& Name,
                            const std::string& AbsPath, TDirHandle& Dir, uint32_t& Err) {
  Err = DirOpenAt(Parent, Name, Dir);
  if (Err != 0) return false;
  TFsStat St;
  if (FsStatFd(Dir.Get(), St) != 0 || St.Dev != RootDev ||
      MountPoints.count(RemovePathDelimiter(AbsPath)) != 0) {
    Dir = TDirHandle();
    return false;
  }
  return true;
}

// Opens one element at a time, each from its parent's descriptor: "a/b/" opens the root, then "a",
// then "b". An empty Rel gives the root itself. A folder refused as foreign comes back as EXDEV,
// since Enterable reports 0 for it.
uint32_t TCleanupRun::OpenBelowRoot(const std::string& Rel, TDirHandle& Dir) {
  uint32_t Err = DirOpen(RemovePathDelimiter(RootDir), true, Dir);
  if (Err != 0) return Err;
  std::string Abs = RootDir;
  size_t Start = 0;
  while (Start < Rel.size()) {
    size_t Slash = Rel.find('/', Start);
    if (Slash == std::string::npos) Slash = Rel.size();
    const std::string Part = Rel.substr(Start, Slash - Start);
    Start = Slash + 1;
    if (Part.empty()) continue;
    if (Part == "." || Part == "..") return SysErrorFromErrno(EINVAL);
    Abs += Part + "/";
    TDirHandle Next;
    if (!Enterable(Dir, Part, Abs, Next, Err)) return Err != 0 ? Err : SysErrorFromErrno(EXDEV);
    Dir = std::move(Next);
  }
  return 0;
}

uint32_t ReadCleanupFolder(const TDirHandle& Dir, TFolderNames& Names, bool* SetJournal) {
  Names.Clear();
  if (SetJournal) *SetJournal = false;
  const uint32_t Err = DirForEachEntry(Dir, [&](TDirEntry&& Entry) {
    if (SetJournal && !*SetJournal) *SetJournal = IsSetJournalName(Entry.Name);
    // The kind comes from the listing and can be outdated by the time of use, so both scans stat
    // an entry again before they list it.
    Names.Add(Entry.Name, Entry.Kind == TDirEntryKind::Dir ? kCleanupFolder : 0);
  });
  Names.Sort();
  return Err;
}

// Offers only the direct subfolders, each as a whole; files inside them are not judged. The age is
// that of the folder itself.
void TCleanupRun::ScanRootDirs(const TDirHandle& Dir, int& Count) {
  TFolderNames Entries;
  ReadCleanupFolder(Dir, Entries);
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (Stopped()) return;
    if (Entries.Tag(I) != kCleanupFolder) continue;
    const std::string Name(Entries.Name(I));
    TFsStat St;
    if (DirStatAt(Dir, Name, false, St) != 0 || !S_ISDIR(St.Mode)) continue;
    // The device is compared where a folder is entered (Enterable): this
    // stat and the descriptor's statx number devices differently.
    if (MountPoints.count(RootDir + Name) != 0) continue;
    int64_t Time = St.Mtime.Sec;
    // Time stays the folder's own unless a record replaces it. Without this, a folder half deleted
    // by a killed run would look new and be left as it is.
    if (AgeKind != kAgeKindAll) BegunFolderTime(St, Time);
    if (AgeKind == kAgeKindOlder && !(Time < AgeLimit)) continue;
    if (AgeKind == kAgeKindSince && !(Time >= AgeLimit)) continue;
    // The part after the last dot is not matched: the filter sees "photos.2023" as "photos".
    if (!FilterVerdict(*NameFilter, WithoutExt(Name))) continue;
    CurrentList->AddAndSelectItem(Name, ftDir, RootDir + Name, Name, StampOf(St.Mtime.Sec),
                                  faDirectory);
    ++Count;
  }
}

// Lists the folder's files first and then descends into its subfolders. Rel is empty or ends with
// "/", as paths are built by appending to it. Each level keeps its descriptor open during the
// descent, and with synchronisation the source folder's too.
void TCleanupRun::ScanDir(const TDirHandle& Dir, const std::string& Rel, int Tag, int& Count) {
  if (Stopped()) return;
  TFileTransferList& List = *CurrentList;
  const std::string Abs = RootDir + Rel;
  // The folder's heading goes in before its files. If it is still the last entry afterwards,
  // nothing was found and it can be taken out again without moving other entries.
  const int DirEntry =
      Rel.empty() ? List.AddAndSelectItem(RemovePathDelimiter(RootDir), ftDir, RootDir, "", 0,
                                          faDirectory)
                  : List.AddAndSelectItem("./" + RemovePathDelimiter(Rel), ftDir, Abs, Rel, 0,
                                          faDirectory);
  Host.Progress().SetPrompt(RemovePathDelimiter(Abs));
  // The source folder this one is compared with; not established: nothing here goes.
  TDirHandle SrcDir;
  if (!SyncRoot.empty()) {
    // Cuts off the part SyncRoot stands for: with base "docs/" and source "/data", the folder
    // "docs/a/" is compared with "/data/a". min() keeps substr from throwing when Rel is shorter
    // than the base.
    const std::string SrcRel = Rel.substr(std::min(Rel.size(), SyncBase.size()));
    const std::string Src = RemovePathDelimiter(AddPathDelimiter(SyncRoot) + SrcRel);
    // The folder of a disk that is not there: its copies stay (reported).
    if (IsKeptSourceFolder(AddPathDelimiter(Src))) {
      if (List.Count() - 1 == DirEntry) List.RemoveEntry(DirEntry);
      return;
    }
    const uint32_t Err = DirOpen(Src, true, SrcDir);
    if (Err != 0) {
      ++SourceFailures;
      Log.WriteErrorToLog(kLineShort, "C",
                          SafeFormat(_("Source directory not available, nothing deleted in "
                                       "\"%s\": \"%s\""),
                                     {RemovePathDelimiter(Abs),
                                      Src}),
                          Err);
      if (List.Count() - 1 == DirEntry) List.RemoveEntry(DirEntry);
      // Leaves the whole subtree out, not only this folder's files: below a source folder that
      // cannot be opened, nothing can be proven missing either.
      return;
    }
  }
  TFolderNames Entries;
  bool Journal = false;
  const uint32_t ReadErr = ReadCleanupFolder(Dir, Entries, &Journal);
  if (ReadErr != 0) {
    ++ScanErrors;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Error reading directory \"%s\""), {Abs}),
                        ReadErr);
  }
  // A split set a killed run left half replaced is finished before its
  // parts are judged: ages and names then belong to one whole set, and the
  // new parts under their hidden names are no leftovers. One that cannot be
  // finished here keeps every file of the folder: any of them may be a part
  // of either set.
  bool TornSet = false;
  if (Journal) {
    TSetFinish Done;
    FinishInterruptedSets(Dir, Done);
    for (const std::string& Text : Done.Ignored)
      Log.WriteErrorToLog(kLineWarning, "C", Text, std::string(), std::string());
    for (const std::string& Text : Done.Errors)
      Log.WriteErrorToLog(kLineShort, "C", Text, std::string(), std::string());
    ScanErrors += static_cast<int>(Done.Errors.size());
    TornSet = !Done.Unfinished.empty();
    // Finishing a set changes the folder's entries, so the first listing no longer holds.
    ReadCleanupFolder(Dir, Entries);
  }
  // A torn set holds back only the files of this folder; its subfolders are still walked below.
  for (size_t I = 0; I < Entries.size() && !TornSet; ++I) {
    if (Stopped()) break;
    if (Entries.Tag(I) == kCleanupFolder) continue;
    const std::string Name(Entries.Name(I));
    // The records that guard the backup and prove its copies are no files
    // of it; below the base those names are a user's files like any other.
    if (Rel.empty() && (Name == kMountRecordName || Name == kCopyKeyRecordName)) continue;
    TFsStat St;
    if (DirStatAt(Dir, Name, false, St) != 0 || S_ISDIR(St.Mode)) continue;
    std::string Display;
    bool Comp = false;
    if (!FileIsCandidate(Dir, Name, Rel, Tag, SrcDir.IsOpen() ? &SrcDir : nullptr, Display, Comp))
      continue;
    // A link counts as 0 bytes, because deleting it does not free the space of what it points to.
    const int64_t Size = S_ISREG(St.Mode) ? St.Size : 0;
    List.AddItem(Display, ftFile, Abs + Name, Rel + Name, StampOf(St.Mtime.Sec),
                 S_ISLNK(St.Mode) ? faReparsePoint : 0, 0, Size, Size, Comp, false, false, true);
    ++Count;
  }
  if (List.Count() - 1 == DirEntry && !Rel.empty()) List.RemoveEntry(DirEntry);
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (Stopped()) return;
    if (Entries.Tag(I) != kCleanupFolder) continue;
    const std::string Name(Entries.Name(I));
    int T = Tag;
    if (Tag == kTagPlain) {
      // The backup mask is tried first, so a folder that fits both masks is judged by the backup
      // suffixes.
      T = !BakDirMask.empty() && MatchesFileMask(BakDirMask, Name)     ? kTagBak
          : !SyncDirMask.empty() && MatchesFileMask(SyncDirMask, Name) ? kTagSync
                                                                       : kTagPlain;
      if (T != kTagPlain && SecAgeOn && MatchesFileMask("*" + kDateMask + "*", Name) &&
          IsOldDatedName(Name))
        T = kTagOld;
      // Security-copy folders are kept whole when files are cleaned.
      if (T != kTagPlain && Task.Subject != kSubjectSecCopies) continue;
    } else if (Tag == kTagSync && SecAgeOn && IsOldDatedName(Name)) {
      T = kTagOld;
    }
    TDirHandle Sub;
    uint32_t Err = 0;
    if (!Enterable(Dir, Name, Abs + Name + "/", Sub, Err)) {
      if (Err != 0) {
        ++ScanErrors;
        Log.WriteErrorToLog(kLineShort, "C",
                            SafeFormat(_("Error reading directory \"%s\""),
                                       {Abs + Name}),
                            Err);
      } else {
        // A folder left out on purpose is only noted in the log; it does not count as a scan
        // error.
        Log.WriteToLog(kLineLong, "      " + SafeFormat(_("Other file system not entered: \"%s\""),
                                                        {Abs + Name}));
      }
      continue;
    }
    ScanDir(Sub, Rel + Name + "/", T, Count);
  }
}

// PrepareRules must have run, and RootDir, RootDev and MountPoints must describe the location.
// StartRel is empty or ends with "/", since it is both the first Rel and the length cut off for
// the source path. List is filled through CurrentList, which is set only during this call.
int TCleanupRun::Scan(const std::string& StartRel, const std::string& ASyncRoot,
                      TFileTransferList& List) {
  CurrentList = &List;
  SyncRoot = ASyncRoot;
  SyncBase = StartRel;
  int Count = 0;
  TDirHandle Dir;
  const uint32_t Err = OpenBelowRoot(StartRel, Dir);
  if (Err != 0) {
    ++ScanErrors;
    Log.WriteErrorToLog(kLineShort, "C",
                        SafeFormat(_("Error reading directory \"%s\""),
                                   {RootDir + StartRel}),
                        Err);
    CurrentList = nullptr;
    return 0;
  }
  if (StartRel.empty()) List.AddItem(ShortenPath(RootDir, 50), ftRoot, RootDir, "", 0, 0);
  if (Task.Subject == kSubjectRootDirs)
    ScanRootDirs(Dir, Count);
  else
    ScanDir(Dir, StartRel, kTagPlain, Count);
  CurrentList = nullptr;
  return Count;
}
