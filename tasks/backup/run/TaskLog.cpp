#include "tasks/backup/run/TaskLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/DisplayTexts.h"
#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/LogFiles.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/SettingsLocations.h"
#include "core/StringUtils.h"
#include "core/SystemInfo.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/Dirs.h"
#include "platform/MediumPresence.h"
#include "platform/Process.h"
#include "platform/SysErrors.h"
#include "platform/TempSweep.h"
#include "tasks/backup/run/end/RunResult.h"

namespace {

std::mutex& DigestHandlerLock() {
  static std::mutex Lock;
  return Lock;
}

std::function<void(const TRunLogDigest&)>& DigestHandler() {
  static std::function<void(const TRunLogDigest&)> Handler;
  return Handler;
}

constexpr uint32_t kEventLogNotOpened = 0xC000000D;
constexpr uint32_t kLockViolation = 33;
constexpr size_t kSummaryMax = 100;
constexpr uint32_t kErrorLogRetryMs = 2000;
// The byte a run locks in the temporary copy of its log while it writes it.
constexpr int64_t kTempCopyLockStart = 0;
constexpr int64_t kTempCopyLockLength = 1;

// Whether something stands under Name: a link counts as itself, so a link
// to nowhere is not taken for a free name.
bool FileExists(const std::string& Name) {
  TFsStat St;
  return FsStat(Name, false, St) == 0;
}

bool IsLink(const std::string& Name) {
  TFsStat St;
  return FsStat(Name, false, St) == 0 && S_ISLNK(St.Mode);
}

bool SameFile(const TFsStat& A, const TFsStat& B) { return A.Dev == B.Dev && A.Ino == B.Ino; }

// Name still leads to the file open as Fd (and not to another file someone
// put in its place).
bool NameLeadsTo(const std::string& Name, int Fd) {
  TFsStat ByName, ByFd;
  return FsStat(Name, false, ByName) == 0 && FsStatFd(Fd, ByFd) == 0 && SameFile(ByName, ByFd);
}

// Name without its extension + "-" + N + ".log": the name a locked log
// gives way to.
std::string NumberedLogName(const std::string& Name, int N) {
  return RemoveFileExt(Name) + "-" + std::to_string(N) + ".log";
}

// The temporary copy goes out by mail: it is created new (never a file or
// link someone put under its name), readable by the user alone, and a
// second run in the same second takes the next numbered name instead of
// sharing it. Name receives the name taken. The copy stays locked while it
// is open, so a later run can tell the copy of a killed run from a living
// one. A name that a cleaning run locked (or removed) before our lock is
// given up for the next one.
uint32_t CreateTempCopy(const std::string& Base, std::string& Name, TFsFd& Fd) {
  static const char kBom[3] = {'\xEF', '\xBB', '\xBF'};
  for (int N = 0;; ++N) {
    Name = N == 0 ? Base + ".log" : NumberedLogName(Base + ".log", N);
    uint32_t Err =
        FsOpen(Name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0600, Fd);
    if (Err == ERROR_FILE_EXISTS && N < 1000) continue;
    if (Err != 0) return Err;
    if (TryLockBytes(Fd.Get(), kTempCopyLockStart, kTempCopyLockLength, true) != 0 ||
        !NameLeadsTo(Name, Fd.Get())) {
      Fd.Close();
      if (N < 1000) continue;
      return ERROR_LOCK_VIOLATION;
    }
    int64_t Written = 0;
    Err = FsWriteAll(Fd.Get(), kBom, 3, Written);
    if (Err == 0) return 0;
    Fd.Close();
    FsUnlink(Name);
    return Err;
  }
}

// "<Prefix> yy-mm-dd hh-nn-ss.log", or with "-N" before ".log": the names
// CreateTempCopy gives.
bool IsTempCopyName(const std::string& Name, const std::string& Prefix) {
  static const std::string kStamp = " dd-dd-dd dd-dd-dd";
  static const std::string kExt = ".log";
  if (Name.size() < Prefix.size() + kStamp.size() + kExt.size()) return false;
  if (Name.compare(0, Prefix.size(), Prefix) != 0) return false;
  size_t Pos = Prefix.size();
  for (char Want : kStamp) {
    const char C = Name[Pos++];
    if (Want == 'd' ? (C < '0' || C > '9') : C != Want) return false;
  }
  if (Name.compare(Name.size() - kExt.size(), kExt.size(), kExt) != 0) return false;
  const std::string Number = Name.substr(Pos, Name.size() - kExt.size() - Pos);
  if (Number.empty()) return true;
  if (Number.size() < 2 || Number[0] != '-') return false;
  return Number.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Removes the temporary copies a killed run left in Dir: ours, not locked by
// a living run. The copy is removed while we hold its lock and only when
// its name still leads to the file we locked.
void RemoveLeftTempCopies(const std::string& Dir, const std::string& Prefix) {
  TDirHandle Folder;
  if (DirOpen(Dir, true, Folder) != 0) return;
  std::vector<TDirEntry> Entries;
  if (DirReadEntries(Folder, Entries) != 0) return;
  for (const TDirEntry& Entry : Entries) {
    if (Entry.Kind != TDirEntryKind::File || !IsTempCopyName(Entry.Name, Prefix)) continue;
    const std::string Name = AddPathDelimiter(Dir) + Entry.Name;
    TFsFd Fd;
    if (FsOpen(Name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0, Fd) != 0) continue;
    TFsStat St;
    if (FsStatFd(Fd.Get(), St) != 0 || !S_ISREG(St.Mode) || St.Uid != CurrentUserId()) continue;
    if (TryLockBytes(Fd.Get(), kTempCopyLockStart, kTempCopyLockLength, true) != 0) continue;
    if (NameLeadsTo(Name, Fd.Get())) DirUnlinkAt(Folder, Entry.Name);
  }
}

}  // namespace

bool LogLineAdmitted(int Level, int LineMode) {
  if ((Level & kLogModeLevel) >= (LineMode & kLogModeLevel)) return true;
  return (Level & kLogModeExtra) && (Level & kLogModeLevel) == 1 && (LineMode & kLogModeExtra);
}

TTaskLog::TTaskLog() {
  DefaultLogFile = ProgLogFile;
  LogDir = GetSettingsDir();
  TempDir = UseDirectoryOrDefault(WorkTempDir, ProgTempDir.empty() ? GetProgramTempDir()
                                                                   : ProgTempDir);
  LogSize = ZvSettings.LogSettings.LogSize;
  DecimalSizes = ZvSettings.LogSettings.DecimalSizes;
  if (!ZvSettings.LogSettings.MailLogPrefix.empty())
    MailLogPrefix = ZvSettings.LogSettings.MailLogPrefix;
}

TTaskLog::~TTaskLog() = default;

TDateTime TTaskLog::Now() const {
  if (Hooks.Now) return Hooks.Now();
  return FileTimeToLocalDateTimeDef(CurrentFileTime());
}

uint32_t TTaskLog::OpenLocked(const std::string& Name, TFsFd& Fd) {
  TFsFd Opened;
  // A link under the log's name is never followed: a run as root would
  // append its log to whatever file the link leads to.
  uint32_t Err = FsOpen(Name, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, Opened);
  if (Err != 0) return Err;
  // Another account's file at the name since it was judged: no log rather
  // than lines it reads.
  if (!IsOwnLogFile(Opened.Get())) return ERROR_ACCESS_DENIED;
  // The lock says "this log is being written"; another writer of the same
  // name moves to a numbered name instead of interleaving its lines.
  int Rc;
  while ((Rc = flock(Opened.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (Rc != 0) return errno == EWOULDBLOCK ? kLockViolation : SysErrorFromErrno(errno);
  Fd = std::move(Opened);
  return 0;
}

uint32_t TTaskLog::OpenShared(const std::string& Name, TFsFd& Fd) {
  TFsFd Opened;
  uint32_t Err = FsOpen(Name, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, Opened);
  if (Err != 0) return Err;
  if (!IsOwnLogFile(Opened.Get())) return ERROR_ACCESS_DENIED;
  Fd = std::move(Opened);
  return 0;
}

void TTaskLog::WriteLine(TFsFd& Fd, const std::string& Line, bool /*Flush*/) {
  if (!Fd.IsOpen()) return;
  // Each line goes to the system at once, so the log is complete on disk
  // whenever the program ends; write errors are ignored line by line. What
  // a line holds of names and server replies stays on that line and is
  // valid UTF-8, as the log file declares.
  std::string Text = EscapeLogText(Line) + "\r\n";
  int64_t Written = 0;
  FsWriteAll(Fd.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
}

std::string RunStatusText(int Status, TRunKind Kind) {
  const bool Ended = Status == kExitErrors || Status == kExitCancelled;
  const char* Text = nullptr;
  switch (Kind) {
    case TRunKind::Backup: break;
    case TRunKind::Restore:
      Text = Status == kExitErrors ? _("Errors during restore")
                                   : _("The restore was aborted by the user or due to an error");
      break;
    case TRunKind::Verify:
      Text = Status == kExitErrors ? _("Errors during verify")
                                   : _("The verify was aborted by the user or due to an error");
      break;
    case TRunKind::Cleanup:
      Text = Status == kExitErrors ? _("Errors during cleanup")
                                   : _("The cleanup was aborted by the user or due to an error");
      break;
  }
  if (!Ended || Text == nullptr) return BackupStatusText(Status);
  return std::string(Text) + "!";
}

void SetRunLogDigestHandler(std::function<void(const TRunLogDigest&)> Handler) {
  std::lock_guard<std::mutex> Lock(DigestHandlerLock());
  DigestHandler() = std::move(Handler);
}

int TTaskLog::OpenLogFile(int APm, const std::string& ALogName, bool MailLog) {
  fDigest = TRunLogDigest();
  fDigest.Kind = RunKind;
  fDigest.Start = Now();
  fDigestOpen = true;
  fStatusHead = std::string("  ") + _("Status: ");
  fExitCodeAtOpen = GetExitCode().Code;
  fLogLost = false;
  fProt.Close();
  fMail.Close();
  int M = APm;
  bool Anew = (APm & kLogModeAnew) != 0;
  if (CmdProtMode >= 0) {
    M = CmdProtMode % 10;
    Anew = CmdProtMode > 10;
  }
  ActMode = M & 7;
  ErrorSummary = (M & kLogModeSummary) != 0;
  printAfter_ = (M & kLogModePrint) != 0;
  TempMode = 0;
  bool WantTemp = MailLog || printAfter_;
  if (WantTemp) TempMode = ActMode > 0 ? ActMode : 1;

  uint32_t Result = 0;
  if (ActMode > 0) {
    std::string Name;
    if (ALogName.empty())
      Name = DefaultLogFile;
    else if (IsAbsolutePath(ALogName))
      Name = ALogName;
    else
      Name = AddPathDelimiter(LogDir) + ALogName;
    // A log on a disk that is not there goes to the program's log, as one
    // below a destination that is not there does: its folder would be made
    // on the disk below.
    if (!AbsentMediumFolder(Name).empty()) Name = DefaultLogFile;
    LongForceDirectories(ParentDirectory(Name));
    // What a run killed while it made the log left beside it.
    TempSweepLeftoversOf(ParentDirectory(Name), ExtractFileName(Name));

    // A file at the name that another account made, or may write to, gives
    // way to a fresh one; where it cannot be removed, the next free name is
    // taken.
    std::string Chosen;
    bool Foreign = false;
    bool Free = false;
    for (int N = 0; N < 1000 && !Free; ++N) {
      Chosen = N == 0 ? Name : NumberedLogName(Name, N);
      bool Dropped = false;
      if (!IsLink(Chosen) && DropForeignLog(Chosen, Dropped) != 0) {
        Foreign = true;
        continue;
      }
      Foreign = Foreign || Dropped;
      TFsFd Probe;
      Free = !FileExists(Chosen) || OpenLocked(Chosen, Probe) != kLockViolation;
    }
    LastLogFile = Chosen;
    // Every name taken (another account's files at all of them): no log,
    // and none of them rotated, replaced or written.
    if (!Free) {
      Result = ERROR_FILE_EXISTS;
    } else if (IsLink(LastLogFile)) {
      // Neither rotated, replaced nor written through.
      Result = SysErrorFromErrno(ELOOP);
    }

    bool MovedAway = false;
    std::string Dated;
    int64_t Limit = static_cast<int64_t>(LogSize) * (DecimalSizes ? 1000 : 1024);
    // A limit of 0 means no limit; taken literally it would start a new
    // file on every run.
    if (Result == 0 && Limit > 0 && LongGetFileSize(LastLogFile) > Limit) {
      Dated = AddNameSuffix(LastLogFile, ' ' + FormatDateTime("yyyy-mm-dd", Now()));
      MovedAway = LongMoveFile(LastLogFile, Dated) == 0;
    }
    if (Result == 0 && Anew) LongDeleteFileIfExists(LastLogFile, true);

    if (Result == 0 && !FileExists(LastLogFile)) {
      try {
        Result = CreateUtf8File(LastLogFile);
      } catch (const EStreamError& E) {
        Result = E.ErrorCode != 0 ? E.ErrorCode : 29;
      }
    }
    if (Result == 0) {
      Result = OpenLocked(LastLogFile, fProt);
      // Lost the race for the name to another writer: we share the file
      // rather than lose our lines.
      if (Result == kLockViolation) Result = OpenShared(LastLogFile, fProt);
    }
    if (Result == 0 && Foreign) WriteToLog(kLineShort, ForeignLogText(Name));
    if (Result == 0 && MovedAway) {
      // The text ends in a line break of its own, which a log line cannot
      // hold: it becomes the empty line after it.
      std::string Line = SafeFormat(_("Continuation of \"%s\"\r\n"), {Dated});
      if (Line.size() >= 2 && Line.compare(Line.size() - 2, 2, "\r\n") == 0)
        Line.resize(Line.size() - 2);
      WriteToLog(kLineShort, Line);
      WriteToLog(kLineShort, std::string());
    }
    fLogLost = Result != 0;
    if (Result != 0) ActMode = 0;
  }

  TempProt = false;
  TempLogName.clear();
  LogHeader.clear();
  if (Result == 0 && WantTemp) {
    RemoveLeftTempCopies(TempDir, MailLogPrefix);
    Result = CreateTempCopy(AddPathDelimiter(TempDir) + MailLogPrefix +
                                FormatDateTime(" yy-mm-dd hh-nn-ss", Now()),
                            TempLogName, fMail);
    // A name we did not create is no one's to delete at close.
    if (Result != 0) TempLogName.clear();
    TempProt = Result == 0;
  }
  LogErrorList = std::make_unique<std::vector<std::string>>();
  return static_cast<int>(Result);
}

void TTaskLog::ReportLogError(uint32_t ErrorCode, const std::string& Name) {
  // The run goes on without this file: whoever reads the terminal or the
  // system log learns why its lines are missing.
  const std::string Text = std::string(_("Error opening log file!")) + " " +
                           SystemErrorText(ErrorCode) + ": " + EscapeLogText(Name);
  std::fprintf(stderr, "%s\n", Text.c_str());
  std::fflush(stderr);
  if (EventLogAvailable && Hooks.EventLog) Hooks.EventLog(kEventLogNotOpened, {Text});
}

void TTaskLog::CheckLogError(int ErrorCode, bool Prompt) {
  if (ErrorCode <= 0) return;
  ReportLogError(static_cast<uint32_t>(ErrorCode), LastLogFile);
  if (Prompt && Hooks.ErrorBox)
    Hooks.ErrorBox(std::string(_("Error opening log file!")) + "\r\n" +
                   SystemErrorText(static_cast<uint32_t>(ErrorCode)) + "\r\n" + LastLogFile);
}

void TTaskLog::InitLog(const std::string& Action) {
  LogTime = false;
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%02X", ActMode & 0xFF);
  std::string Name = ProgName.empty() ? std::string("Zembra") : ProgName;
  LogHeader = Name + LogBitnessText() + " (" + GetAppVersionText(4, "0.0.0.0") + ") [" + Mode +
              "] - " + Action;
  WriteToLog(kLineShort, LogHeader);
  WriteToLog(kLineLong, std::string("  ") + _("Operating system: ") + GetWindowsVersionText());
  LogInfo.clear();
}

void TTaskLog::BeginLog(TDateTime dt, const std::string& Desc) {
  LogBegin = std::string(kLogStart) + _("Start: ") +
             FormatDateTime(DateFormat + " " + TimeFormatSec, dt) + " - " + Desc;
  WriteToLog(kLineShort, LogBegin);
}

void TTaskLog::WriteToLog(int Mode, const std::string& AMsg) {
  // A line no file admits has no effect, held or not.
  if (!Admits(Mode)) {
    NoteForDigest(Mode, AMsg);
    return;
  }
  if (Held([this, Mode, AMsg] { WriteToLogNow(Mode, AMsg); })) return;
  WriteToLogNow(Mode, AMsg);
}

void TTaskLog::NoteForDigest(int Mode, const std::string& AMsg) {
  // Taken whatever the log's level: the terminal hears of errors and the
  // end status even from a run whose log is off.
  if (Mode > kLineLong) return;
  if (AMsg.compare(0, kLogError.size(), kLogError) == 0) {
    if (fDigest.Errors.size() < kRunDigestErrors) {
      fDigest.Errors.push_back(EscapeLogText(Trim(AMsg.substr(kLogError.size()))));
    }
    ++fDigest.ErrorCount;
  } else if (!fStatusHead.empty() && AMsg.compare(0, fStatusHead.size(), fStatusHead) == 0) {
    fDigest.Status = EscapeLogText(Trim(AMsg.substr(fStatusHead.size())));
  }
}

void TTaskLog::WriteToLogNow(int Mode, const std::string& AMsg) {
  NoteForDigest(Mode, AMsg);
  std::string Line = AMsg;
  if (CurrentLogMode() == 3 && LogTime && !AMsg.empty()) {
    size_t Blanks = 0;
    while (Blanks < 4 && Blanks < AMsg.size() && AMsg[Blanks] == ' ') ++Blanks;
    Line = FormatDateTime("  hh:nn:ss.zzz:", Now()) + " " + AMsg.substr(Blanks);
  }
  bool Verbose = CurrentLogMode() == 3;
  if (ActMode > 0 && LogLineAdmitted(ActMode, Mode)) WriteLine(fProt, Line, Verbose);
  if (TempProt && LogLineAdmitted(TempMode, Mode)) WriteLine(fMail, Line, Verbose);
}

void TTaskLog::WriteErrorToLog(int Mode, const std::string& GMsg, const std::string& AMsg,
                               const std::string& EMsg1, const std::string& EMsg2) {
  if (Held([this, Mode, GMsg, AMsg, EMsg1, EMsg2] {
        WriteErrorToLogNow(Mode, GMsg, AMsg, EMsg1, EMsg2);
      }))
    return;
  WriteErrorToLogNow(Mode, GMsg, AMsg, EMsg1, EMsg2);
}

void TTaskLog::WriteErrorToLogNow(int Mode, const std::string& GMsg, const std::string& AMsg,
                                  const std::string& EMsg1, const std::string& EMsg2) {
  int Level = CurrentLogMode();
  std::string Line;
  if ((Level == 2 || Level == 3) && Mode <= Level && ErrorSummary && LogErrorList) {
    LogErrorList->emplace_back();
    size_t N = LogErrorList->size();
    std::string Number = '(' + std::to_string(N) + ")";
    if (ShowErrors) {
      if (N == 1 && Hooks.OpenErrorView) Hooks.OpenErrorView(ErrorViewTitle, _("Summary of errors:"));
      if (Hooks.AddErrorViewItem) Hooks.AddErrorViewItem(Number + " " + AMsg);
    }
    std::string Entry = Number;
    if (!GMsg.empty()) Entry += " " + GMsg;
    Entry += ": " + AMsg;
    LogErrorList->back() = Entry;
    Line = kLogError + Entry;
  } else {
    Line = kLogError + AMsg;
  }
  WriteToLogNow(Mode, Line);
  if (Level == 2 || Level == 3 || (ActMode & kLogModeExtra)) {
    if (!EMsg1.empty()) WriteToLogNow(Mode, kLogDetail + EMsg1);
    if (!EMsg2.empty()) WriteToLogNow(Mode, kLogDetail + EMsg2);
  }
}

// ---- Held lines ----

std::deque<TTaskLog::THeldLines>::iterator TTaskLog::FindHeld(int Id) {
  return std::find_if(fHeld.begin(), fHeld.end(), [Id](const THeldLines& H) { return H.Id == Id; });
}

bool TTaskLog::Held(std::function<void()> Line) {
  if (fHeld.empty()) return false;
  if (!fFills.empty()) {
    const auto Target = FindHeld(fFills.back().Target);
    // Written already, or first in line: everything before it is written.
    if (Target == fHeld.end() || Target == fHeld.begin()) return false;
    Target->Lines.push_back(std::move(Line));
    return true;
  }
  if (fHeld.back().Place) {
    THeldLines After;
    After.Id = fNextPlace++;
    fHeld.push_back(std::move(After));
  }
  fHeld.back().Lines.push_back(std::move(Line));
  return true;
}

int TTaskLog::OpenPlace() {
  THeldLines Place;
  Place.Id = fNextPlace++;
  Place.Place = true;
  const int Id = Place.Id;
  if (fFills.empty()) {
    fHeld.push_back(std::move(Place));
    return Id;
  }
  // Inside the place being filled: the fill's further lines come after it.
  TFill& Fill = fFills.back();
  THeldLines Rest;
  Rest.Id = fNextPlace++;
  Rest.Owner = Fill.Place;
  Place.Owner = Fill.Place;
  auto Target = FindHeld(Fill.Target);
  auto At = Target == fHeld.end() ? fHeld.begin() : std::next(Target);
  At = fHeld.insert(At, std::move(Rest));
  fHeld.insert(At, std::move(Place));
  Fill.Target = fNextPlace - 1;
  return Id;
}

int TTaskLog::OpenPlace(int Joined) { return Join(Joined) ? Joined : OpenPlace(); }

bool TTaskLog::Join(int Place) {
  const auto At = FindHeld(Place);
  if (At == fHeld.end() || !At->Place || At->Filled) return false;
  // A new place would go right after the target of the fill under way (its
  // lines so far come before it), or last.
  auto End = fHeld.end();
  if (!fFills.empty()) {
    End = std::find_if(std::next(At), fHeld.end(),
                       [&](const THeldLines& H) { return H.Id == fFills.back().Target; });
    if (End == fHeld.end() || !End->Lines.empty()) return false;
  }
  const auto Active = [&](int Id) {
    return std::any_of(fFills.begin(), fFills.end(),
                       [Id](const TFill& F) { return F.Place == Id || F.Target == Id; });
  };
  for (auto It = std::next(At); It != End; ++It)
    if (!It->Lines.empty() || (It->Place && !It->Filled) || Active(It->Id)) return false;
  fHeld.erase(std::next(At), End);
  return true;
}

void TTaskLog::BeginFill(int Place) { fFills.push_back({Place, Place}); }

void TTaskLog::EndFill(int Place) {
  const auto Fill = std::find_if(fFills.rbegin(), fFills.rend(),
                                 [Place](const TFill& F) { return F.Place == Place; });
  if (Fill != fFills.rend()) fFills.erase(std::next(Fill).base());
  const auto Held = FindHeld(Place);
  if (Held != fHeld.end()) Held->Filled = true;
  WriteWaitingLines();
}

void TTaskLog::WriteWaitingLines() {
  while (!fHeld.empty() && (!fHeld.front().Place || fHeld.front().Filled)) {
    // A fill's target that goes first takes its lines straight to the file.
    THeldLines Front = std::move(fHeld.front());
    fHeld.pop_front();
    for (const std::function<void()>& Line : Front.Lines) Line();
  }
}

void TTaskLog::DropAfter(int Place, bool WithPlace) {
  auto From = FindHeld(Place);
  if (From == fHeld.end()) return;
  if (!WithPlace) {
    // What was opened inside the place stays with it.
    std::vector<int> Family{Place};
    ++From;
    while (From != fHeld.end() &&
           std::find(Family.begin(), Family.end(), From->Owner) != Family.end()) {
      if (From->Place) Family.push_back(From->Id);
      ++From;
    }
  }
  fHeld.erase(From, fHeld.end());
  WriteWaitingLines();
}

void TTaskLog::ReleaseHeld() {
  fFills.clear();
  std::deque<THeldLines> Held = std::move(fHeld);
  fHeld.clear();
  for (const THeldLines& Part : Held)
    for (const std::function<void()>& Line : Part.Lines) Line();
}

void TTaskLog::WriteErrorToLog(int Mode, const std::string& GMsg, const std::string& AMsg,
                               uint32_t ErrCode) {
  std::string Detail;
  if (ErrCode != 0) Detail = SafeFormat(_("System error: %s"), {SystemErrorText(ErrCode)});
  WriteErrorToLog(Mode, GMsg, AMsg, Detail, std::string());
}

void TTaskLog::WriteErrorSummary() {
  LogTime = false;
  if (!LogErrorList || !ErrorSummary || LogErrorList->empty()) return;
  WriteToLog(kLineLong, kLogError + _("Summary of errors:"));
  size_t Count = LogErrorList->size();
  for (size_t I = 0; I < Count && I < kSummaryMax; ++I)
    WriteToLog(kLineLong, kLogSummaryEntry + (*LogErrorList)[I]);
  if (Count > kSummaryMax)
    WriteToLog(kLineLong, kLogSummaryEntry + SafeFormat(_("%u more errors"), {Count - kSummaryMax}));
}

std::string TTaskLog::ErrorLogName() const { return AddPathDelimiter(LogDir) + kErrorLogName; }

void TTaskLog::CloseLogFile(bool ErrorLog) {
  int Code = Hooks.ExitCode ? Hooks.ExitCode() : GetExitCode().Code;
  if (fDigestOpen) {
    fDigestOpen = false;
    fDigest.LogFile = ActMode > 0 && fProt.IsOpen() ? LastLogFile : std::string();
    fDigest.End = Now();
    // The program's code also holds the failures of earlier runs.
    fDigest.ExitCode = Hooks.ExitCode || Code != fExitCodeAtOpen ? Code : kExitOK;
    std::lock_guard<std::mutex> Lock(DigestHandlerLock());
    if (DigestHandler()) DigestHandler()(fDigest);
  }
  if (ErrorLog && Code != kExitOK && !Portable) {
    if (Code != kExitCancelled) ++ErrorCount;
    std::string Name = ErrorLogName();
    bool Dropped = false;
    uint32_t Err = DropForeignLog(Name, Dropped);
    TempSweepLeftoversOf(ParentDirectory(Name), ExtractFileName(Name));
    if (Err == 0 && !FileExists(Name)) {
      try {
        Err = CreateUtf8File(Name);
      } catch (const EStreamError&) {
        Err = 29;
      }
    }
    TFsFd Fd;
    if (Err == 0) {
      Err = OpenLocked(Name, Fd);
      if (Err != 0) {
        if (Hooks.Sleep)
          Hooks.Sleep(kErrorLogRetryMs);
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(kErrorLogRetryMs));
        Err = OpenLocked(Name, Fd);
      }
    }
    if (Err != 0) ReportLogError(Err, Name);
    if (Err == 0) {
      WriteLine(Fd, LogHeader, false);
      WriteLine(Fd, LogBegin, false);
      if (Dropped) WriteLine(Fd, ForeignLogText(Name), false);
      if (!LogInfo.empty()) WriteLine(Fd, LogInfo, false);
      WriteLine(Fd, kLogError + BackupStatusText(Code), false);
      WriteLine(Fd, std::string(), false);
    }
  }
  if (ActMode > 0 && fProt.IsOpen()) {
    WriteLine(fProt, std::string(), false);
    fProt.Close();
  }
  ActMode = 0;
  TempMode = 0;
  if (fMail.IsOpen()) fMail.Close();
  TempProt = false;
  if (printAfter_ && !TempLogName.empty() && Hooks.PrintFile) Hooks.PrintFile(TempLogName);
  if (!TempLogName.empty()) LongDeleteFileIfExists(TempLogName, true);
  LogErrorList.reset();
  if (ShowErrors && Hooks.CloseErrorView) Hooks.CloseErrorView();
}

void TTaskLog::FlushLogFile(int /*Mode*/) {
  // Lines are handed to the system as they are written: nothing is held
  // back that a flush would have to push out.
}

void TTaskLog::ReleaseLogFile(int Mode) {
  if (CurrentLogMode() < Mode || !fProt.IsOpen()) return;
  fProt.Close();
}

void TTaskLog::ReopenLogFile(int Mode) {
  if (CurrentLogMode() < Mode || fProt.IsOpen() || LastLogFile.empty()) return;
  uint32_t Err = OpenLocked(LastLogFile, fProt);
  if (Err == kLockViolation) Err = OpenShared(LastLogFile, fProt);
  // An external program may have put a link in its place meanwhile.
  if (Err != 0) ReportLogError(Err, LastLogFile);
}
