#include "engine/SetJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/TrustedFiles.h"
#include "platform/Dirs.h"
#include "platform/FileSystem.h"
#include "platform/FileTrust.h"
#include "platform/SysErrors.h"
#include "platform/TempFiles.h"

namespace {

// Far above what a set of 99 parts needs.
constexpr int64_t kMaxRecordBytes = 256 * 1024;

std::string Hex(const std::string& Text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool Unhex(const std::string& Text, std::string& Out) {
  if (!DecodeSetJournalName(Text, Out)) return false;
  // A record names entries of its own folder, nothing else.
  return Out.find('/') == std::string::npos && Out != "." && Out != "..";
}

}  // namespace

bool DecodeSetJournalName(const std::string& Text, std::string& Out) {
  if (Text.empty() || Text.size() % 2) return false;
  Out.clear();
  for (size_t i = 0; i < Text.size(); i += 2) {
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = Text[k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else return false;
    }
    Out += static_cast<char>(value);
  }
  return Out.find('\0') == std::string::npos;
}

namespace {

// "NAME.zip" or "NAME.z01" to "NAME.z99".
bool IsSetPartName(const std::string& Name) {
  if (Name.size() < 5) return false;
  const std::string ext = Name.substr(Name.size() - 4);
  return ext == ".zip" || (ext[1] == 'z' && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '0' &&
                           ext[3] <= '9' && ext[0] == '.');
}

// The name a hidden temporary was made for: "X" of ".X.<12 hex>.tmp" and
// of ".X.<12 hex>.z01"; empty for any other name.
std::string TempOrigin(const std::string& Name) {
  if (!IsHiddenTempName(Name) && !IsHiddenTempPartName(Name)) return {};
  return SplitTempName(Name)->Origin();
}

// The archive a name belongs to, without its numbered generation: "Backup"
// for "Backup.zip", "Backup.z01", "Backup.02.zip" and for the program's
// temporaries of any of them (".Backup.zip.<hex>.tmp", and those made for
// such a temporary in turn). Empty for any other name. A name the
// temporary's maker cut to the longest file name keeps only a start of
// its archive's name: Cut says so.
// Whole: the name the temporaries were made for, before the archive is
// taken from it.
std::string ArchiveOf(std::string Name, bool& Cut, std::string* Whole = nullptr) {
  Cut = false;
  for (int depth = 0; depth < 4; ++depth) {
    const std::string origin = TempOrigin(Name);
    if (origin.empty()) break;
    Cut = Cut || Name.size() >= kMaxFileNameBytes;
    Name = origin;
  }
  if (Whole) *Whole = Name;
  if (Cut) return Name;
  if (!IsSetPartName(Name)) return {};
  std::string stem = Name.substr(0, Name.size() - 4);
  // A generation moving up takes the place of the next one, and the
  // record removes its parts at their former names last.
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dot + 1) == std::string::npos)
    stem.resize(dot);
  return stem;
}

// Name belongs to the archive Archive, or may where a name was cut to the
// longest file name and only its start is known. A cut name is a start of
// a whole one, never the other way round: the record of a long "Home…"
// never takes "Home.zip".
bool BelongsTo(const std::string& Archive, bool ArchiveCut, const std::string& Name) {
  bool cut = false;
  std::string whole;
  const std::string of = ArchiveOf(Name, cut, &whole);
  if (of.empty()) return false;
  if (!cut && !ArchiveCut) return of == Archive;
  if (!cut) return whole.starts_with(Archive);
  if (ArchiveCut) return Archive.starts_with(of) || of.starts_with(Archive);
  // The archive's own names are its name, a dot and more.
  const std::string names = Archive + ".";
  return of.starts_with(names) || names.starts_with(of);
}

struct TStep {
  char Kind = 0;
  std::string A, B;
};

// What a record may do is what a replacement of its own set writes: it
// moves the program's temporaries of its archive (the set, its numbered
// generations and their temporaries) onto names of that archive, and
// removes names of that archive only. The archive is the one the record's
// name is made from (".s.zip.<hex>.set" is of "s").
bool StepsStayInSet(const std::string& JournalName, const std::vector<TStep>& Steps) {
  std::string leaf = JournalName;
  leaf.replace(leaf.size() - 4, 4, ".tmp");
  // Read as the temporary it is made like, so that a record of a long
  // name, cut to the longest file name, is known as cut.
  bool cut = false;
  const std::string archive = ArchiveOf(leaf, cut);
  if (archive.empty()) return false;
  for (const TStep& step : Steps) {
    if (!BelongsTo(archive, cut, step.A) || (step.Kind == 'M' && !BelongsTo(archive, cut, step.B)))
      return false;
  }
  return true;
}

bool ParseRecord(const std::string& Text, std::vector<TStep>& Steps) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find('\n', start);
    if (end == std::string::npos) return false;  // cut short
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.front() != kSetJournalHead || lines.back() != kSetJournalEnd)
    return false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() < 3 || line[1] != ' ') return false;
    TStep step;
    step.Kind = line[0];
    const std::string rest = line.substr(2);
    const size_t space = rest.find(' ');
    if (step.Kind == 'M') {
      if (space == std::string::npos || !Unhex(rest.substr(0, space), step.A) ||
          !Unhex(rest.substr(space + 1), step.B))
        return false;
    } else if (step.Kind == 'D' || step.Kind == 'L') {
      if (space != std::string::npos || !Unhex(rest, step.A)) return false;
    } else {
      return false;
    }
    // What a record may move or remove: the program's own hidden names,
    // and parts of a split set.
    const bool hidden = IsHiddenTempName(step.A) || IsHiddenTempPartName(step.A);
    if ((step.Kind != 'D' && !hidden) || (step.Kind == 'D' && !IsSetPartName(step.A)))
      return false;
    Steps.push_back(std::move(step));
  }
  return true;
}

bool IsPlainFileAt(int FolderFd, const std::string& Name) {
  struct stat st {};
  return fstatat(FolderFd, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Both names lead to one file: a rename of the one over the other moved
// nothing, and the name B already holds what A holds.
bool SameFileAt(int FolderFd, const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return fstatat(FolderFd, A.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(FolderFd, B.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

std::string SetJournalName(const std::string& SetLeaf, uint64_t Unique) {
  std::string name = TempFileName("." + SetLeaf, Unique);
  return name.replace(name.size() - 4, 4, ".set");
}

std::string SetJournalLine(char Kind, const std::string& A, const std::string& B) {
  std::string line(1, Kind);
  line += ' ' + Hex(A);
  if (!B.empty()) line += ' ' + Hex(B);
  return line + "\n";
}

bool IsSetJournalOf(const std::string& Name, const std::string& SetLeaf) {
  if (!IsSetJournalName(Name)) return false;
  if (Name.rfind("." + SetLeaf + ".", 0) == 0) return true;
  // The record of a long name holds only a start of it.
  std::string temp = Name;
  temp.replace(temp.size() - 4, 4, ".tmp");
  const std::string origin = TempOrigin(temp);
  return temp.size() >= kMaxFileNameBytes && !origin.empty() && SetLeaf.starts_with(origin);
}

bool SetPartIsLivingAt(const TDirHandle& Folder, const std::string& Name) {
  bool cut = false;
  if (ArchiveOf(Name, cut).empty()) return false;
  std::vector<TDirEntry> entries;
  if (DirReadEntries(Folder, entries) != 0) return false;
  for (const TDirEntry& entry : entries) {
    if (!IsSetJournalName(entry.Name)) continue;
    std::string leaf = entry.Name;
    leaf.replace(leaf.size() - 4, 4, ".tmp");
    bool recordCut = false;
    const std::string archive = ArchiveOf(leaf, recordCut);
    if (!archive.empty() && BelongsTo(archive, recordCut, Name) &&
        TempIsHeldAt(Folder.Get(), entry.Name))
      return true;
  }
  return false;
}

uint32_t LockSetJournal(int Fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(Fd, F_OFD_SETLK, &lock) == 0 ? 0 : SysErrorFromErrno(errno);
}

void FinishInterruptedSets(const TDirHandle& Folder, TSetFinish& Result) {
  const int FolderFd = Folder.Get();
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder, Entries) != 0) return;
  for (const TDirEntry& Entry : Entries) {
    if (Entry.Kind != TDirEntryKind::File || !IsSetJournalName(Entry.Name)) continue;
    const int Got = openat(FolderFd, Entry.Name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Got < 0) continue;
    TFsFd Fd(Got);
    struct stat St {};
    if (fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size > kMaxRecordBytes)
      continue;
    // A record another account wrote, or may change, is never obeyed: in a
    // shared folder it could name any file of this account's.
    if (TFileTrust Trust; CheckOpenFileTrust(Fd.Get(), Trust) != 0 ||
                          Trust.Fault != TTrustFault::None) {
      Result.Ignored.push_back(IgnoredRecordText(Entry.Name));
      continue;
    }
    // A read lock conflicts with the writer's: a living replacement stays.
    struct flock Lock {};
    Lock.l_type = F_RDLCK;
    Lock.l_whence = SEEK_SET;
    if (fcntl(Fd.Get(), F_OFD_SETLK, &Lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
      Result.Living.push_back(Entry.Name);
      continue;
    }
    std::string Text(static_cast<size_t>(St.st_size), '\0');
    int64_t Read = 0;
    if (FsReadAllAt(Fd.Get(), Text.data(), St.st_size, 0, Read) != 0 || Read != St.st_size)
      continue;
    std::vector<TStep> Steps;
    if (!ParseRecord(Text, Steps)) {
      // Ours only when its first line says so, or when it is empty or cut
      // inside that line: a run killed between making its record and
      // writing it (its name carries the proof). One cut short promised
      // nothing and moved nothing.
      const std::string Head = std::string(kSetJournalHead) + "\n";
      if (Text.starts_with(Head) || Head.starts_with(Text))
        unlinkat(FolderFd, Entry.Name.c_str(), 0);
      continue;
    }
    if (!StepsStayInSet(Entry.Name, Steps)) {
      Result.Ignored.push_back(SafeFormat(
          _("The record \"%s\" names files of another set: it is ignored"), {Entry.Name}));
      continue;
    }
    bool Whole = true;
    // Names that hold their new part, and names still holding a former one.
    int NewParts = 0, FormerParts = 0;
    std::string SetName;
    for (const TStep& Step : Steps) {
      if (Step.Kind != 'M') continue;
      SetName = Step.B;
      if (!IsPlainFileAt(FolderFd, Step.A)) {  // already in place
        ++NewParts;
        continue;
      }
      const bool Moved = SameFileAt(FolderFd, Step.A, Step.B);
      if (renameat(FolderFd, Step.A.c_str(), FolderFd, Step.B.c_str()) == 0) {
        // Already one file under both names: the rename left the hidden one.
        unlinkat(FolderFd, Step.A.c_str(), 0);
        ++NewParts;
      } else {
        Result.Errors.push_back(
            SafeFormat(_("Error renaming \"%s\" to \"%s\""), {Step.A, Step.B}) + ": " +
            SystemErrorText(SysErrorFromErrno(errno)));
        Whole = false;
        ++(Moved ? NewParts : FormerParts);
      }
    }
    if (!Whole) {  // the record stays for the next run
      Result.Unfinished.push_back(Entry.Name);
      if (NewParts > 0 && FormerParts > 0) Result.Torn.push_back(Entry.Name);
      continue;
    }
    for (const TStep& Step : Steps)
      if (Step.Kind != 'M' && IsPlainFileAt(FolderFd, Step.A))
        unlinkat(FolderFd, Step.A.c_str(), 0);
    unlinkat(FolderFd, Entry.Name.c_str(), 0);
    if (!SetName.empty()) Result.Finished.push_back(SetName);
  }
}
