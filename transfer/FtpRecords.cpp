#include "transfer/FtpRecords.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/CopyErrors.h"
#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "engine/SetJournal.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "transfer/FtpOwnFiles.h"
#include "transfer/FtpUtils.h"

namespace {

constexpr uint32_t kFtpRenameError = errError | ekRename;  // 291
constexpr uint32_t kFtpDeleteError = errError | ekDelete;
// Far above what a set of 99 parts or a history of 99 copies needs.
constexpr int64_t kMaxRecordBytes = 256 * 1024;
constexpr int kPollMs = 200;
// A replacement takes moments; a record of another machine this old, by the
// server's clock, belongs to a run that is gone (or hangs).
constexpr int64_t kStaleRecordSeconds = 600;

std::string FileText(const std::string& Path) {
  std::string Text;
  TFsFd Fd;
  if (FsOpen(Path, O_RDONLY, 0, Fd) != 0) return Text;
  char Buffer[512];
  int64_t Got = 0;
  if (FsReadAllAt(Fd.Get(), Buffer, sizeof Buffer, 0, Got) == 0) Text.assign(Buffer, Got);
  return Text;
}

// The start of process Pid in clock ticks since boot, "" when it is gone.
std::string ProcessStart(const std::string& Pid) {
  const std::string Stat = FileText("/proc/" + Pid + "/stat");
  const size_t Close = Stat.rfind(')');
  if (Close == std::string::npos) return {};
  std::istringstream Fields(Stat.substr(Close + 1));
  std::string Field;
  // The state is field 3; the start time field 22.
  for (int Index = 3; Index <= 22 && Fields >> Field; ++Index)
    if (Index == 22) return Field;
  return {};
}

std::string BootId() { return Trim(FileText("/proc/sys/kernel/random/boot_id")); }

std::string WriterLine() {
  const std::string Pid = std::to_string(getpid());
  return "W " + BootId() + " " + Pid + " " + ProcessStart(Pid) + "\n";
}

enum class TWriter { Gone, Living, Unknown };

// A writer of this boot is alive when its process started when it did; one
// of another machine (or boot, as far as this machine can tell) is unknown.
TWriter WriterState(const std::string& Line) {
  std::istringstream Fields(Line);
  std::string Tag, Boot, Pid, Start;
  if (!(Fields >> Tag >> Boot >> Pid >> Start) || Tag != "W") return TWriter::Unknown;
  if (Boot.empty() || Boot != BootId() ||
      Pid.find_first_not_of("0123456789") != std::string::npos)
    return TWriter::Unknown;
  return ProcessStart(Pid) == Start ? TWriter::Living : TWriter::Gone;
}

// "X" of "X.ext" and "X.ext.gz": the name up to its first dot (one that
// starts it aside); the whole name without one.
std::string Stem(const std::string& Name) {
  const size_t Dot = Name.find('.', 1);
  return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

std::string Leaf(const std::string& Name) {
  const size_t Slash = Name.rfind('/');
  return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

// The name a record or upload temporary of this client was made for: "X"
// of ".X.<12 hex digits>.set" or ".tmp", in any letter case the mapping
// gave it; empty for any other name.
std::string OwnOrigin(const TExtFtp& Ftp, const std::string& Listed, const char* Ext) {
  if (Listed.size() < 4) return {};
  const std::string Tail = Listed.substr(Listed.size() - 4);
  if (!SameText(Tail, Ext)) return {};
  std::string AsTemp = Listed.substr(0, Listed.size() - 4);
  AsTemp += ChangeTextCase(".tmp", Ftp.CaseMode());
  if (!IsFtpUploadTempName(Ftp, AsTemp)) return {};
  // A name this client wrote has its digits in the case the mapping gave.
  return SplitTempName(AsTemp, true)->Origin();
}

// What a record may touch: the name it puts in place and the names of its
// kind (the parts of its set, its numbered or dated copies, beside it or
// one folder below), and this client's temporaries of those.
bool StepsFit(const TExtFtp& Ftp, const std::string& Origin, const std::vector<TFtpStep>& Steps) {
  const auto Fits = [&](const std::string& Name) {
    const size_t Slash = Name.find('/');
    if (Name.empty() || Slash != Name.rfind('/')) return false;
    // ".." only as a whole part leads elsewhere: "a..b.txt" is a name.
    const std::string First = Slash == std::string::npos ? Name : Name.substr(0, Slash);
    const std::string Last = Leaf(Name);
    for (const std::string& Part : {First, Last})
      if (Part.empty() || Part == "." || Part == "..") return false;
    const std::string Own = Leaf(Name);
    const std::string Of = OwnOrigin(Ftp, Own, ".tmp");
    const std::string Named = Of.empty() ? Own : Of;
    const std::string Kin = Stem(Origin) + ".";
    return SameText(Named, Origin) || SameText(Named.substr(0, Kin.size()), Kin);
  };
  for (const TFtpStep& Step : Steps)
    if (!Fits(Step.From) || (!Step.To.empty() && !Fits(Step.To))) return false;
  return true;
}

std::string RecordText(const std::vector<TFtpStep>& Steps) {
  std::string Text = std::string(kFtpRecordHead) + "\n" + WriterLine();
  for (const TFtpStep& Step : Steps)
    Text += Step.To.empty() ? SetJournalLine('D', Step.From) : SetJournalLine('M', Step.From, Step.To);
  return Text + kSetJournalEnd + "\n";
}

bool ParseRecord(const std::string& Text, std::string& Writer, std::vector<TFtpStep>& Steps) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  if (Text.empty() || Text.back() != '\n' || Lines.size() < 3 || Lines.front() != kFtpRecordHead ||
      Lines.back() != kSetJournalEnd)
    return false;
  Writer = Lines[1];
  for (size_t I = 2; I + 1 < Lines.size(); ++I) {
    std::istringstream Fields(Lines[I]);
    std::string Kind, A, B;
    Fields >> Kind >> A >> B;
    TFtpStep Step;
    if (!DecodeSetJournalName(A, Step.From)) return false;
    if (Kind == "M") {
      if (!DecodeSetJournalName(B, Step.To)) return false;
    } else if (Kind != "D" || !B.empty()) {
      return false;
    }
    Steps.push_back(std::move(Step));
  }
  return true;
}

// The names listed in the folders of a record's steps (the current one and
// a folder of copies below it), read once and again after each change.
class TListedFolders {
public:
  explicit TListedFolders(TExtFtp& Ftp) : FFtp(Ftp) {}

  // Name (a remote form, maybe one folder below) is listed; false also
  // when its folder cannot be listed.
  bool Has(const std::string& Name) {
    const size_t Slash = Name.rfind('/');
    const std::string Folder = Slash == std::string::npos ? std::string() : Name.substr(0, Slash);
    auto Found = FNames.find(Folder);
    if (Found == FNames.end()) Found = FNames.emplace(Folder, List(Folder)).first;
    return Found->second.count(Leaf(Name)) > 0;
  }
  void Forget() { FNames.clear(); }

private:
  std::set<std::string> List(const std::string& Folder) {
    std::set<std::string> Names;
    if (!Folder.empty() && !FFtp.ChangeToDir(FFtp.RetrieveName(Folder))) {
      FFtp.IndyError();
      return Names;
    }
    FFtp.SetValidDirectoryListing(false);
    TFileList Files;
    if (FFtp.GetFileList(Files))
      for (int I = 0; I < Files.Count(); ++I) Names.insert(Files.Objects(I).FFileName);
    if (!Folder.empty()) {
      if (!FFtp.ChangeOneDirUp()) FFtp.IndyError();
      // The client's own cached listing is the folder's it stands in.
      FFtp.SetValidDirectoryListing(false);
    }
    return Names;
  }

  TExtFtp& FFtp;
  std::map<std::string, std::set<std::string>> FNames;
};

// The first step still to make: the one after the last rename whose source
// is gone (see the header), else the first.
size_t FirstToMake(TListedFolders& Folders, const std::vector<TFtpStep>& Steps) {
  for (size_t I = Steps.size(); I-- > 0;)
    if (!Steps[I].To.empty() && !Folders.Has(Steps[I].From)) return I + 1;
  return 0;
}

// Makes Steps from Start on, names as listed; 0 or the error of the first
// step that failed, with Text naming it.
// Changed: some name on the server changed (a step's deletion, a former
// file deleted to make room for a rename).
// MakingRoom: asked before a former file is deleted to make room; false
// leaves it (and the step fails).
uint32_t MakeSteps(TExtFtp& Ftp, TListedFolders& Folders, const std::vector<TFtpStep>& Steps,
                   size_t Start, std::string& Text, bool* Changed = nullptr,
                   const std::function<bool()>& MakingRoom = {}) {
  for (size_t I = Start; I < Steps.size(); ++I) {
    const TFtpStep& Step = Steps[I];
    const std::string From = Ftp.RetrieveName(Step.From);
    if (Step.To.empty()) {
      if (Changed) *Changed = true;
      if (Folders.Has(Step.From) && !Ftp.DeleteFile(From, true)) {
        const std::string Why = Ftp.IndyError();
        Folders.Forget();
        // Gone all the same: another reader took it meanwhile.
        if (Folders.Has(Step.From)) {
          Text = SafeFormat(_("Error deleting file: \"%s\""), {From}) + " - " + Why;
          return kFtpDeleteError;
        }
      }
      Folders.Forget();
      continue;
    }
    const std::string To = Ftp.RetrieveName(Step.To);
    bool Moved = Ftp.RenameFile(From, To, true);
    Folders.Forget();
    // Another reader finished this step meanwhile; or a server that
    // renames only onto a free name: the former file goes first.
    if (!Moved && !Folders.Has(Step.From) && Folders.Has(Step.To)) Moved = true;
    if (!Moved && Folders.Has(Step.To) && (!MakingRoom || MakingRoom()) && Ftp.DeleteFile(To, true)) {
      // The former file is gone: whatever follows, the record must stay.
      if (Changed) *Changed = true;
      Moved = Ftp.RenameFile(From, To, true);
      Folders.Forget();
    }
    if (!Moved) {
      Text = SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), From, To}) + " - " +
             Ftp.IndyError();
      return kFtpRenameError;
    }
    if (Changed) *Changed = true;
    Ftp.IndyError();  // a refused first try is no error of the caller's
  }
  return 0;
}

// The record's text, read whole and within its bound; false when it cannot
// be read (or is gone).
bool ReadRecord(TExtFtp& Ftp, const TFileList& Files, int Index, std::string& Text) {
  TMemoryStream Stream;
  if (FtpFillBounded(Ftp, Files, Index, Stream, kMaxRecordBytes) != 0) return false;
  Text = Stream.ToString();
  return true;
}

std::string PutInPlace(const std::vector<TFtpStep>& Steps, const std::string& Origin) {
  for (size_t I = Steps.size(); I-- > 0;)
    if (!Steps[I].To.empty()) return Steps[I].To;
  return Origin;
}

// The age of records on the server's own clock, judged against a probe
// the settling writes in the folder once it meets a record whose writer it
// cannot see: a server's clock may be minutes off this machine's, so only
// two times the server gave each other can be compared.
class TServerClock {
public:
  explicit TServerClock(TExtFtp& Ftp) : FFtp(Ftp) {}

  // Seconds since the listed Record (entry Index of Files) was written;
  // -1 when the server's times cannot tell (none given, or no probe may be
  // written here).
  int64_t Age(const TFileList& Files, int Index) {
    if (!FProbed) Probe();
    const std::string& Record = Files.Objects(Index).FFileName;
    TDateTime Then = FByListing ? Files.Objects(Index).FModifiedDateGMT : 0;
    if (!FByListing) Then = FFtp.GetModTime(FFtp.MakeQuotedPath(Record), true);
    FFtp.IndyError();
    if (FNow < 1.0 || Then < 1.0) return -1;
    return DateTimeToUnix(FNow) - DateTimeToUnix(Then);
  }

private:
  void Probe() {
    FProbed = true;
    const std::string Name = FtpUploadTempName("clock");
    TMemoryStream Empty;
    if (FFtp.Flush(Empty, Name, false) != 0) {
      FFtp.IndyError();
      RemoveFtpUploadTemp(FFtp, Name);
      return;
    }
    // The listing's time where it gives one (records are judged by theirs
    // then, in whatever zone it shows them), else the MDTM answer.
    FFtp.SetValidDirectoryListing(false);
    TFileList Files;
    if (FFtp.GetFileList(Files))
      if (const TFtpFileInfo* Listed = Files.FindRemote(FFtp.ModifyName(Name)))
        FNow = Listed->FModifiedDateGMT;
    FByListing = FNow >= 1.0;
    if (!FByListing) FNow = FFtp.GetModTime(FFtp.MakeQuotedPath(FFtp.ModifyName(Name)), true);
    FFtp.IndyError();
    RemoveFtpUploadTemp(FFtp, Name);
    FFtp.SetValidDirectoryListing(false);
  }

  TExtFtp& FFtp;
  bool FProbed = false, FByListing = false;
  TDateTime FNow = 0;
};

void Busy(const std::vector<TFtpStep>& Steps, TFtpSettled& Result) {
  for (const TFtpStep& Step : Steps) {
    Result.Busy.push_back(Step.From);
    if (!Step.To.empty()) Result.Busy.push_back(Step.To);
  }
}

}  // namespace

uint32_t ReplaceOnFtp(TExtFtp& Ftp, const std::string& Name, const std::vector<TFtpStep>& Steps,
                      std::string& ErrorText, bool* Recorded) {
  ErrorText.clear();
  if (Recorded) *Recorded = false;
  std::vector<TFtpStep> Held;
  for (const TFtpStep& Step : Steps)
    Held.push_back({Ftp.ModifyName(Step.From), Step.To.empty() ? std::string() : Ftp.ModifyName(Step.To)});
  std::string Record;
  const auto WriteRecord = [&]() -> uint32_t {
    const std::string Journal = SetJournalName(Name, TempUniqueValue());
    TMemoryStream Text(RecordText(Held));
    if (const uint32_t Err = FtpFlushInPlace(Ftp, Text, Journal)) {
      ErrorText = SafeFormat(_("Error writing to \"%s\""), {Journal}) + " - " + Ftp.IndyError();
      return Err;
    }
    Record = Ftp.ModifyName(Journal);
    return 0;
  };
  // Nothing moves before the whole record is on the server.
  if (Held.size() > 1)
    if (const uint32_t Err = WriteRecord()) return Err;
  const TListedNames AsListed(Ftp);
  TListedFolders Folders(Ftp);
  bool Changed = false;
  // A single rename needs no record, until a server that renames only onto
  // a free name has the former file deleted first: from then on the new
  // version exists only under its hidden name, which the next run must put
  // in place, not sweep.
  uint32_t RecordError = 0;
  std::string RecordErrorText;
  const auto MakingRoom = [&]() {
    if (Record.empty() && (RecordError = WriteRecord()) != 0) RecordErrorText = ErrorText;
    Folders.Forget();
    return RecordError == 0;
  };
  if (const uint32_t Err = MakeSteps(Ftp, Folders, Held, 0, ErrorText, &Changed, MakingRoom)) {
    if (RecordError != 0) {
      ErrorText = RecordErrorText;
      return RecordError;
    }
    // Nothing changed yet: nothing is left to finish.
    if (!Changed && !Record.empty() && !Ftp.DeleteFile(Ftp.RetrieveName(Record), true))
      Ftp.IndyError();
    if (Recorded) *Recorded = Changed && !Record.empty();
    return Err;
  }
  if (!Record.empty() && !Ftp.DeleteFile(Ftp.RetrieveName(Record), true)) Ftp.IndyError();
  return 0;
}

bool IsFtpRecordName(const TExtFtp& Ftp, const std::string& Listed) {
  return !OwnOrigin(Ftp, Listed, ".set").empty();
}

bool SettleFtpFolder(TExtFtp& Ftp, const TFileList& Files, int WaitMs, TFtpSettled& Result) {
  std::vector<int> Records;
  for (int I = 0; I < Files.Count(); ++I)
    if (IsFtpRecordName(Ftp, Files.Objects(I).FFileName)) Records.push_back(I);
  if (Records.empty()) return false;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  TServerClock Clock(Ftp);
  bool Changed = false;
  for (const int Index : Records) {
    const std::string Record = Files.Objects(Index).FFileName;
    const std::string Origin = OwnOrigin(Ftp, Record, ".set");
    std::string Text, Writer;
    std::vector<TFtpStep> Steps;
    TListedFolders Folders(Ftp);
    if (!ReadRecord(Ftp, Files, Index, Text)) {
      Ftp.IndyError();
      if (Folders.Has(Record))
        Result.Errors.push_back(SafeFormat(_("Error reading from \"%s\""), {Record}));
      continue;
    }
    if (!ParseRecord(Text, Writer, Steps) || !StepsFit(Ftp, Origin, Steps)) {
      Result.Errors.push_back(
          SafeFormat(_("The record \"%s\" names files of another set: it is ignored"), {Record}));
      // Not obeyed, and not judged either: what it names is no leftover.
      Busy(Steps, Result);
      continue;
    }
    // A living run puts its names in place within moments. Two runs making
    // one history's renames at once could move a copy twice, so a record of
    // another machine is finished only once the server's clock shows it too
    // old to be a living run's; until then, and for good where the server
    // tells no times, it counts as one.
    TWriter State = WriterState(Writer);
    if (State == TWriter::Unknown) {
      const int64_t Age = Clock.Age(Files, Index);
      if (Age < kStaleRecordSeconds) State = TWriter::Living;
    }
    const TListedNames AsListed(Ftp);
    bool Gone = false;
    while (State != TWriter::Gone && std::chrono::steady_clock::now() < Deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      Folders.Forget();
      if ((Gone = !Folders.Has(Record))) break;
    }
    if (Gone) {
      Changed = true;
      continue;
    }
    if (State == TWriter::Living) {
      Result.Living.push_back(Record);
      Busy(Steps, Result);
      continue;
    }
    std::string Failed;
    Changed = true;
    if (MakeSteps(Ftp, Folders, Steps, FirstToMake(Folders, Steps), Failed) != 0) {
      // The record stays, and with it what it still needs.
      Result.Errors.push_back(Failed);
      Busy(Steps, Result);
      continue;
    }
    if (!Ftp.DeleteFile(Ftp.RetrieveName(Record), true)) Ftp.IndyError();
    Result.Finished.push_back(PutInPlace(Steps, Origin));
  }
  return Changed;
}
