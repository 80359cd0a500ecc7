#include "engine/SplitSets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/SetJournal.h"
#include "engine/ZipDialect.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// Tries of renames for one whole set when a rename fails and is retried.
constexpr int kMaxMoveAttempts = 26;

bool EntryExists(const std::string& Path) {
  TFsStat st;
  return FsStat(Path, false, st) == 0;
}

// Both names lead to the same file.
bool SameEntry(const std::string& A, const std::string& B) {
  TFsStat a, b;
  return FsStat(A, true, a) == 0 && FsStat(B, true, b) == 0 && a.Dev == b.Dev && a.Ino == b.Ino;
}

// The parts of a set in the order they are handled: the numbered segments,
// then the ".zip", which carries the count and so goes last.
std::vector<std::string> SetParts(const std::string& ZipName, int Count) {
  std::vector<std::string> parts;
  for (int i = 0; i < Count; ++i) parts.push_back(SegmentName(ZipName, i));
  parts.push_back(AddLongPathPrefix(ZipName));
  return parts;
}

// The count of a set that may be unreadable: it is then taken as unsplit.
int OwnSegmentCount(const std::string& ZipName) {
  try {
    return GetSegmentCount(ZipName);
  } catch (const std::exception&) {
    return 0;
  }
}

// The names a set living under ZipName may occupy when a set of NewCount
// segments takes its place: its own segments as well as those the new set
// will need.
std::vector<std::string> ReplacedParts(const std::string& ZipName, int NewCount) {
  const int own = EntryExists(AddLongPathPrefix(ZipName)) ? OwnSegmentCount(ZipName) : 0;
  return SetParts(ZipName, std::max(own, NewCount));
}

// A hidden name beside Target that nobody else holds: a file created with
// O_EXCL, which whatever is renamed onto it then replaces.
uint32_t ReserveName(const std::string& Target, std::string& Name) {
  TFsFd fd;
  if (uint32_t err =
          FsCreateTemp(ExtractFileDir(Target), '.' + ExtractFileName(Target), 0600, fd, Name))
    return err;
  fd.Close();
  return 0;
}

std::string RenameFailure(const std::string& From, const std::string& To, uint32_t Err) {
  return SafeFormat(_("Error renaming \"%s\" to \"%s\""), {From, To}) + ": " +
         SystemErrorText(Err);
}

void AppendStranded(std::string& Text, const std::vector<std::string>& Stranded) {
  for (const std::string& line : Stranded) Text += "; " + line;
}

// The record of one set replacement, kept in the set's folder while its
// parts are renamed one by one. Between two renames the names hold parts
// of two sets; a run killed there leaves the record, and the next run into
// the folder finishes the replacement from it (SetJournal.h) before it
// looks at anything. Its first line and a lock held while it is in use
// make it the program's own: a file of the user's under a name of that
// form is never read as one.
class TSetJournal {
public:
  ~TSetJournal() { Finish(); }

  // Creates the record in Folder (an open folder), under a unique name.
  uint32_t Create(int FolderFd, const std::string& Leaf) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = SetJournalName(Leaf, TempUniqueValue());
      const int got = openat(FolderFd, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (got < 0 && errno == EEXIST) continue;
      if (got < 0) return SysErrorFromErrno(errno);
      FFd = TFsFd(got);
      // A file system without such locks: the record still serves the run
      // after a kill; only a sweep running meanwhile could not tell it is
      // in use, and would merely make the same renames.
      LockSetJournal(FFd.Get());
      // A cleanup took it for a leftover before it was locked: a record
      // that is gone would not serve after a kill.
      struct stat own {}, named {};
      if (fstat(FFd.Get(), &own) != 0 ||
          fstatat(FolderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
        FFd.Close();
        continue;
      }
      FFolder = FolderFd;
      FName = name;
      return 0;
    }
    return ERROR_FILE_EXISTS;
  }

  // Writes Text and the end line, and puts them on the medium before any
  // part is renamed: a record cut short promises nothing.
  uint32_t Write(const std::string& Text) {
    const std::string all = std::string(kSetJournalHead) + "\n" + Text + kSetJournalEnd + "\n";
    int64_t written = 0;
    if (uint32_t err = FsWriteAll(FFd.Get(), all.data(), static_cast<int64_t>(all.size()), written))
      return err;
    return FsSync(FFd.Get());
  }

  // Removed: the replacement is complete, or undone.
  void Finish() {
    if (FName.empty()) return;
    unlinkat(FFolder, FName.c_str(), 0);
    FName.clear();
    FFd.Close();
  }

private:
  TFsFd FFd;
  int FFolder = -1;
  std::string FName;
};

bool ExistsAt(int FolderFd, const std::string& Name) {
  struct stat st {};
  return fstatat(FolderFd, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PlainFileAt(int FolderFd, const std::string& Name) {
  struct stat st {};
  return fstatat(FolderFd, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

uint32_t RenameAt(int FolderFd, const std::string& From, const std::string& To) {
  return renameat(FolderFd, From.c_str(), FolderFd, To.c_str()) == 0 ? 0
                                                                     : SysErrorFromErrno(errno);
}

struct TPartMove {
  std::string From, To;
};

// Puts each From under its To name, in place of the set that held the
// names Replaced: each part is one rename over the part of the former set,
// so every name holds a whole file at every moment, and a former part the
// new set does not have goes last. The former parts stay linked under
// hidden names until the new set is complete, so a failure puts the former
// set back; a kill is finished by the next run from the set's record.
uint32_t CommitSet(const std::vector<TPartMove>& Moves, const std::vector<std::string>& Replaced,
                   int MaxWait, std::string& Text) {
  const std::string folder = ExtractFileDir(Moves.back().To);
  bool elsewhere = false;
  for (const TPartMove& move : Moves)
    elsewhere |= ExtractFileDir(move.From) != folder || ExtractFileDir(move.To) != folder;
  if (elsewhere) {
    // A set from another folder first joins the target's folder under
    // hidden names, then takes the names there like any other.
    std::vector<TPartMove> staged;
    const auto Unstage = [&] {
      std::vector<std::string> stranded;
      for (size_t i = 0; i < staged.size(); ++i)
        if (LongMoveFile(staged[i].From, Moves[i].From) != 0)
          stranded.push_back(
              SafeFormat(_("\"%s\" stayed as \"%s\""), {Moves[i].From, staged[i].From}));
      AppendStranded(Text, stranded);
    };
    for (const TPartMove& move : Moves) {
      std::string leaf = ".";
      leaf += ExtractFileName(move.To);
      const std::string temp = ExtractFilePath(move.To) + TempFileName(leaf, TempUniqueValue());
      if (uint32_t err = LongMoveFile(move.From, temp)) {
        Text = RenameFailure(move.From, move.To, err);
        Unstage();
        return err;
      }
      staged.push_back({temp, move.To});
    }
    const uint32_t err = CommitSet(staged, Replaced, MaxWait, Text);
    if (err) Unstage();
    return err;
  }
  TFsFd dir;
  if (uint32_t err = FsOpen(folder.empty() ? std::string(".") : folder,
                            O_RDONLY | O_DIRECTORY, 0, dir)) {
    Text = RenameFailure(Moves.front().From, Moves.front().To, err);
    return err;
  }
  const int at = dir.Get();
  std::set<std::string> newNames;
  for (const TPartMove& move : Moves) newNames.insert(ExtractFileName(move.To));
  // Former parts the new set has no part for.
  std::vector<std::string> extra;
  for (const std::string& name : Replaced) {
    const std::string leaf = ExtractFileName(name);
    if (!newNames.count(leaf) && PlainFileAt(at, leaf)) extra.push_back(leaf);
  }
  const int64_t delay = MaxWait > 0 ? static_cast<int64_t>(MaxWait) * 1000 / 25 : 0;
  int attempts = 0;
  const auto Move = [&](const TPartMove& move) {
    const std::string from = ExtractFileName(move.From), to = ExtractFileName(move.To);
    uint32_t err = RenameAt(at, from, to);
    ++attempts;
    while (err != 0 && MaxWait > 0 && attempts < kMaxMoveAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      err = RenameAt(at, from, to);
      ++attempts;
    }
    // Two names of one file: the rename does nothing, and the hidden name
    // of the new part would stay beside it.
    if (err == 0 && IsHiddenTempName(from)) unlinkat(at, from.c_str(), 0);
    return err;
  };
  // A single file in place of a single file: one rename is the whole
  // replacement.
  if (Moves.size() == 1 && extra.empty()) {
    const uint32_t err = Move(Moves.front());
    if (err) Text = RenameFailure(Moves.front().From, Moves.front().To, err);
    return err;
  }

  // The former parts at the new set's names, linked where they can be.
  std::vector<std::string> links(Moves.size());
  for (size_t i = 0; i < Moves.size(); ++i) {
    const std::string to = ExtractFileName(Moves[i].To);
    if (PlainFileAt(at, to)) links[i] = TempFileName("." + to, TempUniqueValue());
  }
  std::string record;
  for (size_t i = 0; i < Moves.size(); ++i)
    record += SetJournalLine('M', ExtractFileName(Moves[i].From), ExtractFileName(Moves[i].To));
  for (const std::string& name : extra) record += SetJournalLine('D', name);
  for (const std::string& link : links)
    if (!link.empty()) record += SetJournalLine('L', link);
  TSetJournal journal;
  if (uint32_t err = journal.Create(at, ExtractFileName(Moves.back().To))) {
    Text = SafeFormat(_("Error creating \"%s\""), {Moves.back().To}) + ": " + SystemErrorText(err);
    return err;
  }
  // Without the whole record on the medium a kill between two renames
  // would leave a torn set that no run can finish: nothing moves.
  if (uint32_t err = journal.Write(record)) {
    Text = SafeFormat(_("Error writing to \"%s\""), {Moves.back().To}) + ": " +
           SystemErrorText(err);
    journal.Finish();
    return err;
  }
  // Each link is held until it goes, as every file of a living run is: a
  // sweep beside the run never takes a former part kept aside.
  std::vector<TFsFd> linkHolders(Moves.size());
  for (size_t i = 0; i < Moves.size(); ++i) {
    if (links[i].empty()) continue;
    if (TempLinkLockedAt(at, ExtractFileName(Moves[i].To), at, links[i], linkHolders[i]) != 0)
      links[i].clear();  // no hard links here: the former part cannot come back
  }
  for (size_t i = 0; i < Moves.size(); ++i) {
    const uint32_t err = Move(Moves[i]);
    if (err == 0) continue;
    Text = RenameFailure(Moves[i].From, Moves[i].To, err);
    std::vector<std::string> stranded;
    for (size_t j = i; j-- > 0;) {
      const std::string from = ExtractFileName(Moves[j].From), to = ExtractFileName(Moves[j].To);
      // The new part back to its own name, then the former one over its.
      if (linkat(at, to.c_str(), at, from.c_str(), 0) != 0 && RenameAt(at, to, from) != 0) {
        stranded.push_back(SafeFormat(_("\"%s\" stayed as \"%s\""), {Moves[j].From, Moves[j].To}));
        continue;
      }
      if (!links[j].empty()) {
        if (RenameAt(at, links[j], to) != 0)
          stranded.push_back(SafeFormat(_("the former \"%s\" remains as \"%s\""),
                                        {Moves[j].To, links[j]}));
        links[j].clear();
      } else if (ExistsAt(at, from)) {
        unlinkat(at, to.c_str(), 0);
      }
    }
    for (const std::string& link : links)
      if (!link.empty()) unlinkat(at, link.c_str(), 0);
    AppendStranded(Text, stranded);
    journal.Finish();
    return err;
  }
  std::vector<std::string> leftovers;
  for (const std::string& name : extra)
    if (unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT)
      leftovers.push_back(SafeFormat(_("Error deleting \"%s\""), {name}) + ": " +
                          SystemErrorText(SysErrorFromErrno(errno)));
  for (const std::string& link : links)
    if (!link.empty()) unlinkat(at, link.c_str(), 0);
  journal.Finish();
  AppendStranded(Text, leftovers);
  return 0;
}

// Removes the copies made for a set unless they were put in place.
class TTempCopies {
public:
  ~TTempCopies() {
    for (const std::string& name : FNames) FsUnlink(name);
  }
  void Add(const std::string& Name) { FNames.push_back(Name); }
  const std::vector<std::string>& Names() const { return FNames; }
  void Release() { FNames.clear(); }

private:
  std::vector<std::string> FNames;
};

void SetText(std::string* ErrorText, const std::string& Text) {
  if (ErrorText) *ErrorText = Text;
}

// Clears ErrorText, then decides whether the set Source is to be copied or
// moved to Dest: not when it is missing (Error 2, with its text) nor when
// both names lead to the same set (Error 0: nothing to do).
bool SetNeedsTransfer(const std::string& Source, const std::string& Dest, std::string* ErrorText,
                      uint32_t& Error) {
  SetText(ErrorText, "");
  Error = 0;
  if (!EntryExists(AddLongPathPrefix(Source))) {
    SetText(ErrorText, SafeFormat(_("File not found: \"%s\""), {Source}));
    Error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  return !SameEntry(AddLongPathPrefix(Source), AddLongPathPrefix(Dest));
}

}  // namespace

int64_t GetZipSetSize(const std::string& ZipName) {
  if (!EntryExists(AddLongPathPrefix(ZipName))) return 0;
  int64_t total = 0;
  for (const std::string& part : SetParts(ZipName, GetSegmentCount(ZipName)))
    total += LongGetFileSize(part);
  return total;
}

uint32_t DeleteZipSet(const std::string& ZipName, int Count, std::string* ErrorText) {
  SetText(ErrorText, "");
  if (!EntryExists(AddLongPathPrefix(ZipName))) return 0;
  // A count handed in by a caller may be the count of another set (the one
  // that is to replace this one): the set's own count wins when larger.
  const int own = Count < 0 ? GetSegmentCount(ZipName) : OwnSegmentCount(ZipName);
  for (const std::string& part : SetParts(ZipName, std::max(Count, own))) {
    if (uint32_t err = LongDeleteFileIfExists(part, false)) {
      SetText(ErrorText, SafeFormat(_("Error deleting \"%s\""), {part}) + ": " +
                             SystemErrorText(err));
      return err;
    }
  }
  return 0;
}

uint32_t DeleteNumberedParts(const std::string& ZipName) {
  for (int Index = 0;; ++Index) {
    const std::string Part = SegmentName(ZipName, Index);
    if (!EntryExists(Part)) return 0;
    if (uint32_t Err = LongDeleteFileIfExists(Part, false)) return Err;
  }
}

uint32_t DeleteSetInAnyState(const std::string& ZipName, int Count) {
  if (ZipName.empty()) return 0;
  uint32_t Err = 0;
  try {
    Err = DeleteZipSet(ZipName, std::max(Count, 0));
  } catch (const std::exception&) {
    // An unreadable end record: the parts the writer made are known.
    for (int I = 0; I < Count; ++I) LongDeleteFileIfExists(SegmentName(ZipName, I), true);
    Err = LongDeleteFileIfExists(ZipName, true);
  }
  const uint32_t PartsErr = DeleteNumberedParts(ZipName);
  return Err != 0 ? Err : PartsErr;
}

namespace {

// Makes a new file for the part From under a hidden name beside the part To
// (Temp), by copy or link; 0, or the error with ErrorText set.
using TMakePart = std::function<uint32_t(const std::string& From, const std::string& To,
                                         std::string& Temp, std::string* ErrorText)>;

// The parts of Source made anew beside Dest by Make, then put in place of
// a former set there; nothing made stays behind on failure.
uint32_t PlaceNewParts(const std::string& Source, const std::string& Dest,
                       std::string* ErrorText, const TMakePart& Make) {
  if (uint32_t err = 0; !SetNeedsTransfer(Source, Dest, ErrorText, err)) return err;
  const int count = GetSegmentCount(Source);
  const std::vector<std::string> from = SetParts(Source, count);
  const std::vector<std::string> to = SetParts(Dest, count);
  TTempCopies made;
  std::vector<TPartMove> moves;
  for (size_t i = 0; i < from.size(); ++i) {
    std::string temp;
    const uint32_t err = Make(from[i], to[i], temp, ErrorText);
    if (!temp.empty()) made.Add(temp);
    if (err) return err;
    moves.push_back({temp, to[i]});
  }
  std::string text;
  const uint32_t err = CommitSet(moves, ReplacedParts(Dest, count), 0, text);
  if (err == 0) made.Release();
  SetText(ErrorText, text);
  return err;
}

uint32_t CreationFailure(const std::string& Name, uint32_t Err, std::string* ErrorText) {
  SetText(ErrorText, SafeFormat(_("Error creating \"%s\""), {Name}) + ": " + SystemErrorText(Err));
  return Err;
}

// Links the part From to a hidden name beside the part To (Temp), held in
// Holders until the caller has put it in place or removed it.
uint32_t LinkBeside(const std::string& From, const std::string& To, std::string& Temp,
                    std::string* Text, std::vector<TFsFd>& Holders) {
  const std::string leaf = '.' + ExtractFileName(To);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = ExtractFilePath(To) + TempFileName(leaf, TempUniqueValue());
    TFsFd held;
    const uint32_t err = TempLinkLockedAt(AT_FDCWD, From, AT_FDCWD, candidate, held);
    if (err == 0) {
      Temp = candidate;
      Holders.push_back(std::move(held));
      return 0;
    }
    if (err != ERROR_FILE_EXISTS) return CreationFailure(To, err, Text);
  }
  return CreationFailure(To, ERROR_FILE_EXISTS, Text);
}

}  // namespace

uint32_t CopyZipSet(const std::string& Source, const std::string& Dest, std::string* ErrorText) {
  return PlaceNewParts(Source, Dest, ErrorText,
                       [](const std::string& From, const std::string& To, std::string& Temp,
                          std::string* Text) -> uint32_t {
                         if (uint32_t err = ReserveName(To, Temp))
                           return CreationFailure(To, err, Text);
                         try {
                           LongCopyFileWithAttributes(From, Temp, -1, 0x40000);
                         } catch (const ECopyError& e) {
                           SetText(Text, e.what());
                           return e.ErrorCode;
                         }
                         return 0;
                       });
}

uint32_t MoveZipSet(const std::string& Source, const std::string& Dest, int MaxWait,
                    std::string* ErrorText, int Count) {
  if (uint32_t err = 0; !SetNeedsTransfer(Source, Dest, ErrorText, err)) return err;
  const int count = Count >= 0 ? Count : GetSegmentCount(Source);
  const std::vector<std::string> from = SetParts(Source, count);
  const std::vector<std::string> to = SetParts(Dest, count);
  // A set under a name of its own (a numbered copy moving up) would be
  // torn by a kill between two part renames, and a record may only move
  // the program's hidden names: its parts are linked to hidden names
  // beside Dest and go in place from there, and its own names go only
  // once the whole set is at Dest, as the record's last steps.
  if (!IsHiddenTempName(ExtractFileName(Source)) && ExtractFileDir(Source) == ExtractFileDir(Dest)) {
    std::vector<std::string> replaced = ReplacedParts(Dest, count);
    replaced.insert(replaced.end(), from.begin(), from.end());
    std::vector<TFsFd> holders;
    TTempCopies made;
    std::vector<TPartMove> moves;
    uint32_t err = 0;
    for (size_t i = 0; i < from.size() && err == 0; ++i) {
      std::string temp;
      err = LinkBeside(from[i], to[i], temp, ErrorText, holders);
      if (!temp.empty()) made.Add(temp);
      moves.push_back({temp, to[i]});
    }
    if (err == 0) {
      std::string text;
      err = CommitSet(moves, replaced, MaxWait, text);
      if (err == 0) made.Release();
      SetText(ErrorText, text);
      return err;
    }
    if (!LinksUnsupported(err)) return err;
    SetText(ErrorText, "");
  }
  std::vector<TPartMove> moves;
  for (size_t i = 0; i < from.size(); ++i) moves.push_back({from[i], to[i]});
  std::string text;
  const uint32_t err = CommitSet(moves, ReplacedParts(Dest, count), MaxWait, text);
  SetText(ErrorText, text);
  return err;
}

uint32_t LinkZipSet(const std::string& Source, const std::string& Dest, std::string* ErrorText) {
  std::vector<TFsFd> holders;
  return PlaceNewParts(Source, Dest, ErrorText,
                       [&holders](const std::string& From, const std::string& To,
                                  std::string& Temp, std::string* Text) {
                         return LinkBeside(From, To, Temp, Text, holders);
                       });
}

bool LinksUnsupported(uint32_t Err) {
  return Err == SysErrorFromErrno(EPERM) || Err == SysErrorFromErrno(EOPNOTSUPP) ||
         Err == SysErrorFromErrno(EXDEV) || Err == SysErrorFromErrno(EMLINK);
}

void FinishInterruptedSetsIn(const std::string& Folder, std::vector<std::string>& Errors) {
  TDirHandle dir;
  if (DirOpen(RemovePathDelimiter(Folder), true, dir) != 0) return;
  TSetFinish done;
  FinishInterruptedSets(dir, done);
  Errors = std::move(done.Errors);
  Errors.insert(Errors.end(), done.Ignored.begin(), done.Ignored.end());
}

uint32_t SettleSetForReading(const std::string& ZipName, int WaitMs,
                             std::vector<std::string>& Errors, std::vector<std::string>* Ignored) {
  // Only a set of parts is replaced in more than one rename; whichever set
  // holds the name, old or new, a part of it lies beside its ".zip".
  if (!EntryExists(SegmentName(ZipName, 0))) return 0;
  const std::string leaf = ExtractFileName(ZipName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    TDirHandle dir;
    const std::string folder = ExtractFileDir(ZipName);
    if (DirOpen(folder.empty() ? std::string(".") : RemovePathDelimiter(folder), true, dir) != 0)
      return 0;
    TSetFinish done;
    FinishInterruptedSets(dir, done);
    Errors = std::move(done.Errors);
    if (Ignored) *Ignored = std::move(done.Ignored);
    const auto OfThisSet = [&](const std::vector<std::string>& Records) {
      return std::any_of(Records.begin(), Records.end(), [&](const std::string& name) {
        return IsSetJournalOf(name, leaf);
      });
    };
    if (OfThisSet(done.Torn)) return ERROR_FILE_INVALID;
    std::vector<std::string> living;
    std::copy_if(done.Living.begin(), done.Living.end(), std::back_inserter(living),
                 [&](const std::string& name) { return IsSetJournalOf(name, leaf); });
    if (living.empty()) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ERROR_LOCK_VIOLATION;
    // A replacement puts its parts in place within moments; the set is
    // looked at again as soon as its writer lets the record go.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    TempWaitForRelease(folder.empty() ? std::string(".") : RemovePathDelimiter(folder), living,
                       static_cast<int>(left.count()));
  }
}

bool SetReplacementUnderWay(const std::string& ZipName) {
  TDirHandle dir;
  const std::string folder = ExtractFileDir(ZipName);
  std::vector<TDirEntry> entries;
  if (DirOpen(folder.empty() ? std::string(".") : RemovePathDelimiter(folder), true, dir) != 0 ||
      DirReadEntries(dir, entries) != 0)
    return false;
  const std::string leaf = ExtractFileName(ZipName);
  return std::any_of(entries.begin(), entries.end(), [&](const TDirEntry& entry) {
    return IsSetJournalOf(entry.Name, leaf) && TempIsHeldAt(dir.Get(), entry.Name);
  });
}
