// Security copies of the old version of a replaced file at a local
// destination, and their pruning; dated security folders that aged out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <set>

#include "core/DisplayTexts.h"
#include "core/FileScan.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/Dirs.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"
#include "tasks/backup/SecCopyNames.h"
#include "tasks/backup/SourceBackupDir.h"
#include "tasks/backup/run/BackupRun.h"
#include "tasks/backup/run/dest/SecCopyKeeper.h"

namespace {

const std::string kIndent = "      ";

bool Exists(const std::string& Path) { return LongFileExists(Path, false); }

// A copy found by a name that matches the file's rule, but which is a link,
// was not made by a run: it is left alone.
bool IsPlainFile(const std::string& Path) {
  const int32_t Attr = LongFileGetAttr(Path, false);
  return Attr != -1 && (Attr & (faDirectory | faReparsePoint)) == 0;
}

}  // namespace

// ---- Names and folders ----

std::string SecDateText(TDateTime Day) {
  int Y, M, D, H, N, S, Ms;
  DecodeDateTime(Day, Y, M, D, H, N, S, Ms);
  return IntToZeroPadded(4, Y) + "-" + IntToZeroPadded(2, M) + "-" + IntToZeroPadded(2, D);
}

std::string SecCopyFolder(const TSecSettings& Sec, const std::string& DDir,
                          const std::string& SourceDest, const std::string& BaseDir,
                          TDateTime Today) {
  const std::string Dir = AddPathDelimiter(DDir);
  const std::string P = Sec.DirPrefix + Sec.DirSuffix;
  // A folder with an empty name would be the file's own folder, which the
  // folder modes are there to keep clear.
  if (Sec.DirMode == sdNone || P.empty()) return Dir;
  const auto Below = [&](const std::string& Root, std::string& Rel) {
    const std::string R = AddPathDelimiter(Root);
    if (Root.empty() || !(R == Dir || IsInsideDir(R, Dir))) return false;
    Rel = Dir.substr(R.size());
    return true;
  };
  std::string Rel;
  switch (Sec.DirMode) {
    case sdSepDir:
      if (Below(SourceDest, Rel)) return AddPathDelimiter(SourceDest) + P + "/" + Rel;
      break;
    case sdRootDir:
      if (Below(BaseDir, Rel)) return AddPathDelimiter(BaseDir) + P + "/" + Rel;
      break;
    case sdRootDate:
    case sdRootDrive: {
      if (!Below(BaseDir, Rel)) break;
      const size_t Cut = Rel.find('/');
      const std::string First = Cut == std::string::npos ? std::string() : Rel.substr(0, Cut + 1);
      const std::string Rest = Cut == std::string::npos ? Rel : Rel.substr(Cut + 1);
      std::string Name = P;
      if (Sec.DirMode == sdRootDate) Name += '-' + SecDateText(Today);
      return AddPathDelimiter(BaseDir) + First + Name + "/" + Rest;
    }
    default:
      break;
  }
  // sdSubDir, and a folder that lies outside the roots of the other modes.
  return Dir + P + "/";
}

std::string DatedSecDirsBase(const std::string& DestDir, const std::string& BaseDir) {
  const std::string Dir = AddPathDelimiter(DestDir);
  const std::string Base = AddPathDelimiter(BaseDir);
  if (Dir == Base || !IsInsideDir(Base, Dir)) return Dir;
  const std::string Rel = Dir.substr(Base.size());
  return Base + Rel.substr(0, Rel.find('/') + 1);
}

TSecCopyName::TSecCopyName(const TSecSettings& Sec, const std::string& DName,
                           const std::string& EName, FILETIME LwTime, TDateTime Now,
                           bool Beside) {
  const std::string M = ExtractFileName(DName);
  const size_t Dot = M.rfind('.');
  Stem = Dot == std::string::npos ? M : M.substr(0, Dot);
  Ext = Dot == std::string::npos ? std::string() : M.substr(Dot);
  if (EName.size() > DName.size() && EName.compare(0, DName.size(), DName) == 0)
    Compression = EName.substr(DName.size());
  std::string Pattern = Sec.FileSuffix;
  // Beside the file itself a copy needs a suffix, or it would be the file.
  if (Pattern.empty() && Beside) Pattern = ZvSettings.SecCopySettings.BakSuffix;
  if (!Pattern.empty()) {
    Suffix = '.' + ExpandSecFileSuffix(Pattern, LwTime, Now);
    SuffixPattern = Pattern;
  }
  // Numbers only where the suffix has a place for them: without "#" every
  // number would be the same name.
  Numbered = Sec.MaxHist >= 2 && Suffix.find('#') != std::string::npos;
  Width = Sec.MaxHist < 10 ? 1 : 2;
  // A name that just fits gets a copy name that does not: its stem is cut.
  // An extension too long to leave room for any stem is cut with it.
  const auto Around = [this] {
    return Suffix.size() + (Numbered ? Width - 1 : 0) + Ext.size() + Compression.size();
  };
  if (Suffix.empty() || Stem.size() + Around() <= kMaxFileNameBytes) return;
  constexpr size_t kLeast = 16;
  if (Around() + kLeast > kMaxFileNameBytes) {
    Stem += Ext;
    Ext.clear();
  }
  if (Around() + kLeast > kMaxFileNameBytes) return;
  FullStem = Stem;
  Stem = ShortenedSecStem(FullStem, kMaxFileNameBytes - Around());
}

std::string TSecCopyName::Name() const { return Stem + Suffix + Ext + Compression; }

std::string TSecCopyName::NumberedName(int N, int Digits) const {
  return Stem + ReplaceAllText(Suffix, "#", IntToZeroPadded(Digits, N), false) + Ext +
         Compression;
}

bool TSecCopyName::Matches(const std::string& FileName) const {
  const std::string Tail = Ext + Compression;
  // Without a suffix the copy lives in a folder of its own under the
  // file's very name.
  if (SuffixPattern.empty()) return FileName == Stem + Tail;
  const auto MatchesWith = [&](const std::string& Own) {
    if (FileName.size() <= Own.size() + Tail.size()) return false;
    // The file's own name parts are compared as they are: file names tell
    // letter cases apart, and a "*" or "?" in them is a character, not a
    // wildcard.
    if (FileName.compare(0, Own.size(), Own) != 0) return false;
    if (FileName.compare(FileName.size() - Tail.size(), Tail.size(), Tail) != 0) return false;
    // What lies between must be the suffix and nothing else, with digits
    // where its date, time or number stands: a file that merely fits the
    // suffix's wildcard form is somebody's data.
    const std::string Middle =
        FileName.substr(Own.size(), FileName.size() - Own.size() - Tail.size());
    return Middle[0] == '.' && RemoveSecSuffix("_" + Middle, SuffixPattern) == "_";
  };
  return MatchesWith(Stem) || (!FullStem.empty() && MatchesWith(FullStem));
}

// ---- The run's part ----

namespace {

// The number N of a copy, as the rotation finds it: below 10 copies one
// digit, else two; a one-digit copy left from a smaller count is found too.
std::string FindNumbered(const TSecCopyName& Names, const std::string& Folder, int N) {
  if (N > 9) return Folder + Names.NumberedName(N, 2);
  const std::string One = Folder + Names.NumberedName(N, 1);
  if (Exists(One)) return One;
  return Folder + Names.NumberedName(N, 2);
}

// Copies beside the file share its folder with the backups of the other
// files of its source folder: a name that one of those files has is that
// file's backup, whatever suffix it seems to carry.
class TUserNames {
public:
  TUserNames(const TCopyProps& Props, const TSecCopyName& Names, const std::string& Folder)
      : FSourceDir(AddPathDelimiter(ExtractFileDir(Props.SName))),
        FCompression(Names.Compression),
        FBeside(Folder == AddPathDelimiter(Props.DDir)) {}

  // Copy (a path in the copies' folder) is the backup of a source file.
  bool Owns(const std::string& Copy) const {
    if (!FBeside) return false;
    std::string Name = ExtractFileName(Copy);
    if (!FCompression.empty() && Name.size() > FCompression.size() &&
        Name.compare(Name.size() - FCompression.size(), FCompression.size(), FCompression) == 0)
      Name.erase(Name.size() - FCompression.size());
    return LongFileExists(FSourceDir + Name, false);
  }
  // Number N of the history, in either width, belongs to a source file.
  bool OwnsNumber(const TSecCopyName& Names, const std::string& Folder, int N) const {
    return Owns(Folder + Names.NumberedName(N, 2)) ||
           (N < 10 && Owns(Folder + Names.NumberedName(N, 1)));
  }

private:
  std::string FSourceDir;
  std::string FCompression;
  bool FBeside;
};

}  // namespace

// Deletes the plain files of Folder that belong to Names and were last
// written before Limit.
// Dir is the open Folder; a simulation, which opens nothing, passes none.
static void DeleteOldCopies(ISecCopyHost& Host, const std::string& Folder, const TDirHandle* Dir,
                            const TSecCopyName& Names, TDateTime Limit, const TUserNames& User) {
  std::vector<std::string> Old;
  TSearchRec Rec;
  if (LongFindFirst(Folder + "*", faFilesOnly, Rec) != 0) return;
  do {
    if (Rec.Attr & (faDirectory | faReparsePoint)) continue;
    if (!Names.Matches(Rec.Name) || User.Owns(Folder + Rec.Name)) continue;
    TFileInfo Info;
    SearchRecToFileInfo(Rec, Info);
    if (Info.DateTime < Limit) Old.push_back(Folder + Rec.Name);
  } while (FindNext(Rec) == 0);
  FindClose(Rec);
  for (const std::string& Path : Old) {
    // A simulation names what would go, and deletes nothing.
    const uint32_t Err = Host.DoBackup() ? DirUnlinkAt(*Dir, ExtractFileName(Path)) : 0;
    if (Err == 0)
      Host.Log().WriteToLog(kLineVerbose, kIndent + Host.DeletedText(Path));
    else if (Err != 2 && Err != 3)
      Host.Log().WriteErrorToLog(kLineLong, "B", SafeFormat(_("Error deleting file: \"%s\""), {Path}),
                                 Err);
  }
}

// Links the entry Name of From to the name Copy in Into, replacing a file
// of that name in one rename. The hidden link is held until it is in place,
// so that a cleanup or sweep beside the run never takes it.
static uint32_t LinkAsCopy(const TDirHandle& From, const std::string& Name, const TDirHandle& Into,
                           const std::string& Copy) {
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Temp = TempFileName("." + Copy, TempUniqueValue());
    TFsFd Held;
    if (const uint32_t Err = TempLinkLockedAt(From.Get(), Name, Into.Get(), Temp, Held)) {
      if (Err == ERROR_FILE_EXISTS) continue;
      return Err;
    }
    if (renameat(Into.Get(), Temp.c_str(), Into.Get(), Copy.c_str()) == 0) {
      // A copy that already is this very file (a killed run linked it) makes
      // the rename do nothing, and the hidden name would stay.
      unlinkat(Into.Get(), Temp.c_str(), 0);
      return 0;
    }
    const uint32_t Err = SysErrorFromErrno(errno);
    unlinkat(Into.Get(), Temp.c_str(), 0);
    return Err;
  }
  return ERROR_FILE_EXISTS;
}

// File systems that have no hard links (FAT, some network shares).
static bool LinkUnsupported(uint32_t Err) {
  return Err == SysErrorFromErrno(EPERM) || Err == SysErrorFromErrno(EOPNOTSUPP) ||
         Err == SysErrorFromErrno(EXDEV) || Err == SysErrorFromErrno(EMLINK);
}

bool TSecCopyKeeper::Keep(TCopyProps& Props, TRunCounters& ACounters, bool* Linked) {
  if (!Exists(Props.EName)) return true;
  const TSecSettings& Sec = FHost.Task().BakSec;
  const bool DoBackup = FHost.DoBackup();
  TTaskLog& Log = FHost.Log();
  const TDateTime Today = FHost.Today();
  const std::string Folder =
      SecCopyFolder(Sec, Props.DDir, FHost.SourceDest(), FHost.BaseDir(), Today);
  const std::string DDir = AddPathDelimiter(Props.DDir);
  const TSecCopyName Names(Sec, Props.DName, Props.EName, Props.LwTime, FHost.Now(),
                           Folder == DDir);
  // Without the folder the old version stays where it is, and the new copy
  // goes beside it under the replacement name.
  if (Folder != DDir && !FHost.CreateDestFolder(Folder)) {
    ++ACounters.Errors;
    return false;
  }
  const TDateTime Limit = Today - 7.0 * Sec.AgeInWeeks;
  const TUserNames User(Props, Names, Folder);
  // The old version and the copies are renamed and deleted relative to
  // their folders opened below the destination without following a link:
  // a folder swapped for a link since the copy began leads nowhere.
  // (A simulation has nothing to open: it changes nothing.)
  std::shared_ptr<const TDirHandle> Own = FHost.ActiveFolder(), Into;
  uint32_t Err = Own || !DoBackup ? 0 : FHost.OpenDestFolder(RemovePathDelimiter(DDir), Own);
  if (Err == 0 && DoBackup)
    Err = Folder == DDir ? (Into = Own, 0) : FHost.OpenDestFolder(Folder, Into);
  if (Err != 0) {
    Log.WriteErrorToLog(kLineLong, "B",
                        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                   {_("File"), Props.EName, Folder}),
                        Err);
    ++ACounters.Errors;
    return false;
  }
  const TDirHandle* In = Into.get();

  std::string Target;
  bool TargetVacated = false;
  if (!Names.Numbered) {
    if (Sec.AgeInWeeks > 0 && (In || !DoBackup))
      DeleteOldCopies(FHost, Folder, In, Names, Limit, User);
    Target = Folder + Names.Name();
  } else {
    const int W = Names.Width;
    // What the history left behind it; a simulation, which moves nothing,
    // goes on from it as the real run goes on from the folder.
    std::set<std::string> Vacated;
    const auto Present = [&Vacated](const std::string& Path) {
      return !Vacated.count(Path) && Exists(Path);
    };
    // The numbers of the history; those that name a source file are left
    // out, and the history moves over them.
    std::vector<int> Numbers;
    for (int N = 1; N <= Sec.MaxHist; ++N)
      if (!User.OwnsNumber(Names, Folder, N)) Numbers.push_back(N);
    // A run killed after the old version became the newest copy, but
    // before the new version took the file's name, left the copy made:
    // moving the history again would give two numbers the same version
    // and cost the oldest one.
    if (DoBackup && !Numbers.empty() &&
        FsSameEntry(FindNumbered(Names, Folder, Numbers.front()), Props.EName)) {
      if (Linked) *Linked = true;
      return true;
    }
    // Aged copies go first, as the move up would delete them in its turn.
    for (size_t K = Numbers.size(); K-- > 1;) {
      const int Place = static_cast<int>(K) + 1;
      const std::string From = FindNumbered(Names, Folder, Numbers[K - 1]);
      if (Sec.AgeInWeeks > 0 && Place > Sec.MinHist && Present(From) && IsPlainFile(From) &&
          LongFileAgeDef(From, Limit + 1) <= Limit && FHost.FileDelete(DDir, From, In))
        Vacated.insert(From);
    }
    // The history moves up from the top down, each copy linked over the
    // next number in one rename and kept at its own until the copy below
    // takes it: a kill leaves every number whole, and the step last made
    // as two neighbours holding one file. The next run goes on below them
    // rather than moving the history again.
    size_t Top = Numbers.size();
    for (size_t K = 1; DoBackup && K < Numbers.size(); ++K) {
      const std::string From = FindNumbered(Names, Folder, Numbers[K - 1]);
      if (Present(From) && FsSameEntry(From, Folder + Names.NumberedName(Numbers[K], W))) {
        Top = K;
        break;
      }
    }
    for (size_t K = Top; K-- > 1;) {
      const std::string To = Folder + Names.NumberedName(Numbers[K], W);
      const std::string From = FindNumbered(Names, Folder, Numbers[K - 1]);
      if (!Present(From) || !IsPlainFile(From)) continue;
      if (DoBackup && In) {
        const uint32_t LinkErr = LinkAsCopy(*In, ExtractFileName(From), *In, ExtractFileName(To));
        if (LinkErr == 0) {
          Log.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                            {_("File"), From, To}));
          // A copy of the other width stays no longer than its move.
          if (From != Folder + Names.NumberedName(Numbers[K - 1], W))
            FHost.FileDelete(DDir, From, In);
          continue;
        }
        if (!LinkUnsupported(LinkErr)) {
          Log.WriteErrorToLog(kLineLong, "B",
                              SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                         {_("File"), From, To}),
                              LinkErr);
          ++ACounters.Errors;
          continue;
        }
      }
      // A simulation, or a file system without hard links: the copy moves.
      // Only a simulation, which renames nothing, names the copy it
      // replaces as deleted; the rename replaces it in one step.
      if (!In && Present(To) && !FHost.FileDelete(DDir, To, In)) continue;
      if (FHost.FileRename(DDir, From, To, ACounters.Errors, ACounters.Warnings, In, In) <= 0)
        Vacated.insert(From);
    }
    // Copies beyond the count kept, left from a larger count.
    for (int N = Sec.MaxHist + 1; N <= 99; ++N) {
      for (int Digits = N > 9 ? 2 : 1; Digits <= 2; ++Digits) {
        const std::string Old = Folder + Names.NumberedName(N, Digits);
        if (Present(Old) && IsPlainFile(Old) && !User.Owns(Old)) FHost.FileDelete(DDir, Old, In);
      }
    }
    Target = Numbers.empty() ? Folder + Names.NumberedName(1, W)
                             : Folder + Names.NumberedName(Numbers.front(), W);
    TargetVacated = Vacated.count(Target) > 0;
  }

  // A suffix that gives the copy the name of the file itself or of its new
  // version would destroy what it is to keep; so would the name of another
  // source file's backup.
  if (Target == Props.EName || Target == Props.TName || User.Owns(Target)) {
    Log.WriteErrorToLog(kLineLong, "B",
                        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                   {_("File"), Props.EName, Target}));
    ++ACounters.Errors;
    return false;
  }
  // The old version is linked to its copy's name and stays at its own
  // until the new one is renamed over it: a kill at any step leaves the
  // file's name in the backup. The link goes to a hidden name first and
  // then over a former copy of that name in one rename.
  bool Done = false;
  if (Linked) *Linked = false;
  if (Linked && DoBackup && Own && In) {
    const uint32_t LinkErr = LinkAsCopy(*Own, ExtractFileName(Props.EName), *In,
                                        ExtractFileName(Target));
    if (LinkErr == 0) {
      Done = true;
      *Linked = true;
      // The same line the move would give: the copy's name is what counts.
      const auto Shown = [&](const std::string& Path) {
        const std::string Rel = MakeRelativePath(DDir, Path);
        return Rel.empty() ? Path : Rel;
      };
      Log.WriteToLog(kLineVerbose, kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                        {_("File"), Shown(Props.EName),
                                                         Shown(Target)}));
    } else if (!LinkUnsupported(LinkErr)) {
      Log.WriteErrorToLog(kLineLong, "B",
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                     {_("File"), Props.EName, Target}),
                          LinkErr);
      ++ACounters.Errors;
      return false;
    }
  }
  if (!Done) {
    // A file system without hard links: the old version moves to its
    // copy's name before the new one takes its place.
    if (!TargetVacated && Exists(Target) && !FHost.FileDelete(DDir, Target, In)) {
      ++ACounters.Errors;
      return false;
    }
    if (FHost.FileRename(DDir, Props.EName, Target, ACounters.Errors, ACounters.Warnings,
                         Own.get(), In) > 0)
      return false;
  }

  if (Log.CurrentLogMode() == kLineLong) {
    const std::string FileName = ExtractFileName(Props.EName);
    if (Sec.DirMode == sdNone) {
      Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("File"), FileName,
                                                      ExtractFileName(Target)}));
    } else {
      const bool FromSourceRoot = Sec.DirMode == sdSubDir || Sec.DirMode == sdSepDir;
      const std::string Shown =
          FromSourceRoot ? MakeRelativePath(FHost.SourceDest(), Target)
                         : "/" + MakeRelativePath(FHost.BaseDir(), Target);
      Log.WriteToLog(kLineLong, kIndent + SafeFormat(_("File \"%s\" was moved to: \"%s\""),
                                                     {FileName, Shown}));
    }
  }
  return true;
}

void TSecCopyKeeper::Prune(const TCopyProps& Props) {
  const TSecSettings& Sec = FHost.Task().BakSec;
  if (Sec.AgeInWeeks <= 0 || Sec.DirMode == sdRootDate) return;
  const TDateTime Today = FHost.Today();
  const std::string Folder =
      SecCopyFolder(Sec, Props.DDir, FHost.SourceDest(), FHost.BaseDir(), Today);
  const TSecCopyName Names(Sec, Props.DName, Props.EName, Props.LwTime, FHost.Now(),
                           Folder == AddPathDelimiter(Props.DDir));
  if (!LongDirectoryExists(Folder, false)) return;
  // Deleted relative to the folder opened below the destination without
  // following a link, as KeepSecurityCopy does.
  std::shared_ptr<const TDirHandle> In;
  if (const uint32_t Err = FHost.OpenDestFolder(RemovePathDelimiter(Folder), In)) {
    FHost.Log().WriteErrorToLog(kLineLong, "B",
                                SafeFormat(DirectoryErrorText(Err), {RemovePathDelimiter(Folder)}),
                                Err);
    return;
  }
  const TDateTime Limit = Today - 7.0 * Sec.AgeInWeeks;
  const TUserNames User(Props, Names, Folder);
  if (!Names.Numbered) {
    DeleteOldCopies(FHost, Folder, In.get(), Names, Limit, User);
    return;
  }
  // The newest MinHist copies stay whatever their age: while the file does
  // not change, they are all the history there is.
  const std::string DDir = AddPathDelimiter(Props.DDir);
  int Place = 0;
  for (int N = 1; N <= Sec.MaxHist; ++N) {
    if (User.OwnsNumber(Names, Folder, N)) continue;
    if (++Place <= Sec.MinHist) continue;
    std::string Copy = Folder + Names.NumberedName(N, Names.Width);
    if (N < 10 && !Exists(Copy)) Copy = Folder + Names.NumberedName(N, 1);
    if (Exists(Copy) && IsPlainFile(Copy) && LongFileAgeDef(Copy, Limit + 1) <= Limit)
      FHost.FileDelete(DDir, Copy, In.get());
  }
}

bool MirrorsSourceFolder(const TBackupTaskData& Task, const std::string& BaseDir,
                         const std::string& SourceDest, const std::string& SourceDir,
                         const std::string& Folder) {
  const std::string F = AddPathDelimiter(Folder);
  const std::string Base = AddPathDelimiter(BaseDir);
  // Each source's destination folder and its source folder: the source as
  // resolved for this run, and every entry as the task names it.
  std::vector<std::pair<std::string, std::string>> Sources;
  if (!SourceDest.empty() && !SourceDir.empty())
    Sources.emplace_back(AddPathDelimiter(SourceDest), AddPathDelimiter(SourceDir));
  for (const TExtensionList& Entry : Task.Dirs)
    Sources.emplace_back(Base + EntryFolderBelowBase(Task, Entry), AddPathDelimiter(Entry.SPath));
  for (const auto& [Dest, Source] : Sources) {
    if (IsInsideDir(Dest, F)) {
      if (LongDirectoryExists(Source + F.substr(Dest.size()), false)) return true;
    } else if (IsInsideDir(F, Dest)) {
      return true;
    }
  }
  return false;
}

void TSecCopyKeeper::DeleteAgedFolders(const std::string& Dir) {
  const TSecSettings& Sec = FHost.Task().BakSec;
  if (Sec.AgeInWeeks <= 0 || Sec.DirMode != sdRootDate) return;
  TTaskLog& Log = FHost.Log();
  Log.WriteToLog(kLineShort,
                 "    " + SafeFormat(_("Delete directories with security backups older than "
                                       "%u weeks"),
                                     {static_cast<unsigned>(Sec.AgeInWeeks)}));
  const TDateTime Today = FHost.Today();
  const TDateTime Limit = Today - 7.0 * Sec.AgeInWeeks;
  const std::string Folder = AddPathDelimiter(Dir);
  const std::string Prefix = Sec.DirPrefix + Sec.DirSuffix;

  std::vector<std::string> Aged;
  TSearchRec Rec;
  // Without a prefix the mask would take any folder named like a date.
  if (!Prefix.empty() &&
      LongFindFirst(Folder + Prefix + "-????" "-??" "-??", faAnyFile, Rec) == 0) {
    do {
      // Only plain folders: a link of that name leads somewhere else, and
      // a file is no security folder. The hidden mark comes from the name
      // the task itself chose.
      if ((Rec.Attr & ~faHidden) != faDirectory) continue;
      // The mask ignores letter case and reads wildcards in the prefix;
      // the folders this task made carry its prefix as it is.
      if (Rec.Name.compare(0, Prefix.size(), Prefix) != 0) continue;
      TDateTime Date = 0;
      if (!TryExtractDate(Rec.Name, Prefix.size() + 2, Date)) continue;
      if (Date < Limit && !MirrorsSourceFolder(FHost.Task(), FHost.BaseDir(), FHost.SourceDest(),
                                               FHost.SourceDir(), Folder + Rec.Name))
        Aged.push_back(Folder + Rec.Name);
    } while (FindNext(Rec) == 0);
    FindClose(Rec);
  }

  int Deleted = 0;
  for (const std::string& Path : Aged) {
    if (FHost.IsStopped()) break;
    // Never follows a link below it, nor enters another file system. A
    // simulation names the folder and deletes nothing.
    if (!FHost.DoBackup() || DeleteDirectoryTree(Path, true)) {
      ++Deleted;
      Log.WriteToLog(kLineLong,
                     "  ->  " + SafeFormat(_("Directory was deleted: \"%s\""), {Path}));
    } else {
      Log.WriteErrorToLog("B", SafeFormat(_("Error deleting directory: \"%s\""), {Path}));
      FHost.CountError();
    }
  }
  if (Deleted == 0)
    Log.WriteToLog(kLineShort, "  ->  " + std::string(_("No matching directories found")));
  else if (Log.ActMode == kLineShort)
    Log.WriteToLog(kLineShort, "  ->  " + CountText(std::string_view(), _("1 directory deleted"),
                                                    _("%u directories deleted"), Deleted,
                                                    false));
}

// ---- The run's side ----
