#include "engine/SplitSets.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/ErrorTexts.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/ZipDialect.h"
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

bool IsDirectory(const std::string& Path) {
  TFsStat st;
  return FsStat(Path, false, st) == 0 && (st.Mode & 0170000) == 0040000;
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

// The same for a part of a former set put aside: the aside form, which the
// sweep of leftovers puts back rather than removes, so a run killed before
// the new set took the names leaves the former set to come back.
uint32_t ReserveAsideName(const std::string& Target, std::string& Name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        ExtractFilePath(Target) + AsideFileName(ExtractFileName(Target), TempUniqueValue());
    TFsFd fd;
    const uint32_t err = FsOpen(candidate, O_WRONLY | O_CREAT | O_EXCL, 0600, fd);
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
    if (err == 0) Name = candidate;
    return err;
  }
  return ERROR_FILE_EXISTS;
}

std::string RenameFailure(const std::string& From, const std::string& To, uint32_t Err) {
  return SafeFormat(_("Error renaming \"%s\" to \"%s\""), {From, To}) + ": " +
         SystemErrorText(Err);
}

void AppendStranded(std::string& Text, const std::vector<std::string>& Stranded) {
  for (const std::string& line : Stranded) Text += "; " + line;
}

// The parts of a set that lived under the target names, put aside while
// the new parts take those names.
class TDisplacedSet {
public:
  // Puts aside every existing entry of Names but folders (no set part is
  // one; a folder in the way makes the rename onto its name fail). On
  // failure, what was put aside is put back.
  uint32_t Displace(const std::vector<std::string>& Names, std::string& Text) {
    for (const std::string& name : Names) {
      if (!EntryExists(name) || IsDirectory(name)) continue;
      std::string aside;
      uint32_t err = ReserveAsideName(name, aside);
      if (err == 0) {
        err = FsRename(name, aside);
        if (err) FsUnlink(aside);
      }
      if (err == 0) {
        FParts.emplace_back(name, aside);
        continue;
      }
      Text = SafeFormat(_("Error renaming \"%s\""), {name}) + ": " + SystemErrorText(err);
      std::vector<std::string> stranded;
      Restore(stranded);
      AppendStranded(Text, stranded);
      return err;
    }
    return 0;
  }

  // Puts everything back under its name; Stranded names what stayed aside.
  void Restore(std::vector<std::string>& Stranded) {
    for (auto it = FParts.rbegin(); it != FParts.rend(); ++it) {
      if (LongMoveFile(it->second, it->first) != 0)
        Stranded.push_back(SafeFormat(_("\"%s\" was kept as \"%s\""), {it->first, it->second}));
    }
    FParts.clear();
  }

  // Removes what was put aside; Stranded names what could not be removed.
  void Drop(std::vector<std::string>& Stranded) {
    for (const auto& part : FParts) {
      if (LongDeleteFile(part.second, false) != 0)
        Stranded.push_back(
            SafeFormat(_("the former \"%s\" remains as \"%s\""), {part.first, part.second}));
    }
    FParts.clear();
  }

private:
  std::vector<std::pair<std::string, std::string>> FParts;  // name, where it was put
};

struct TPartMove {
  std::string From, To;
};

// Puts each From under its To name, in place of the set that held the
// names Replaced. All or nothing: a failure moves the new parts back and
// the former set with them.
uint32_t CommitSet(const std::vector<TPartMove>& Moves, const std::vector<std::string>& Replaced,
                   int MaxWait, std::string& Text) {
  TDisplacedSet former;
  if (uint32_t err = former.Displace(Replaced, Text)) return err;
  const int64_t delay = MaxWait > 0 ? static_cast<int64_t>(MaxWait) * 1000 / 25 : 0;
  int attempts = 0;
  for (size_t i = 0; i < Moves.size(); ++i) {
    uint32_t err = LongMoveFile(Moves[i].From, Moves[i].To);
    ++attempts;
    while (err != 0 && MaxWait > 0 && attempts < kMaxMoveAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      err = LongMoveFile(Moves[i].From, Moves[i].To);
      ++attempts;
    }
    if (err == 0) continue;
    Text = RenameFailure(Moves[i].From, Moves[i].To, err);
    std::vector<std::string> stranded;
    for (size_t j = i; j-- > 0;) {
      if (LongMoveFile(Moves[j].To, Moves[j].From) != 0)
        stranded.push_back(SafeFormat(_("\"%s\" stayed as \"%s\""), {Moves[j].From, Moves[j].To}));
    }
    former.Restore(stranded);
    AppendStranded(Text, stranded);
    return err;
  }
  std::vector<std::string> leftovers;
  former.Drop(leftovers);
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

uint32_t CopyZipSet(const std::string& Source, const std::string& Dest, std::string* ErrorText) {
  if (uint32_t err = 0; !SetNeedsTransfer(Source, Dest, ErrorText, err)) return err;
  const int count = GetSegmentCount(Source);
  const std::vector<std::string> from = SetParts(Source, count);
  const std::vector<std::string> to = SetParts(Dest, count);
  TTempCopies copies;
  std::vector<TPartMove> moves;
  for (size_t i = 0; i < from.size(); ++i) {
    std::string temp;
    if (uint32_t err = ReserveName(to[i], temp)) {
      SetText(ErrorText, SafeFormat(_("Error creating \"%s\""), {to[i]}) + ": " +
                             SystemErrorText(err));
      return err;
    }
    copies.Add(temp);
    try {
      LongCopyFileWithAttributes(from[i], temp, -1, 0x40000);
    } catch (const ECopyError& e) {
      SetText(ErrorText, e.what());
      return e.ErrorCode;
    }
    moves.push_back({temp, to[i]});
  }
  std::string text;
  const uint32_t err = CommitSet(moves, ReplacedParts(Dest, count), 0, text);
  if (err == 0) copies.Release();
  SetText(ErrorText, text);
  return err;
}

uint32_t MoveZipSet(const std::string& Source, const std::string& Dest, int MaxWait,
                    std::string* ErrorText, int Count) {
  if (uint32_t err = 0; !SetNeedsTransfer(Source, Dest, ErrorText, err)) return err;
  const int count = Count >= 0 ? Count : GetSegmentCount(Source);
  const std::vector<std::string> from = SetParts(Source, count);
  const std::vector<std::string> to = SetParts(Dest, count);
  std::vector<TPartMove> moves;
  for (size_t i = 0; i < from.size(); ++i) moves.push_back({from[i], to[i]});
  std::string text;
  const uint32_t err = CommitSet(moves, ReplacedParts(Dest, count), MaxWait, text);
  SetText(ErrorText, text);
  return err;
}
