/*
 * Decides how "Start backup" proceeds and starts child processes for the selected tasks. Decide
 * picks the way; after the question, StartTasks drops missing files and passes the rest to
 * StartSequence, which gives one child the whole list, or to StartParallel, which queues them on
 * FRunner. FRunner outlives the call, so later starts can add to it while it is busy.
 */
#include "app/logic/BackupTaskStart.h"

#include <utility>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/Translate.h"

std::string NotFoundText(const std::string& FileName) {
  return SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {FileName});
}

std::string StartChoiceText(int Count) {
  return SafeFormat(_("%u backup tasks selected\r\nChoose how to run the backups:"), {Count});
}

TBackupTaskStarter::TBackupTaskStarter(std::string ProgramFile, std::string IniFile)
    : FProgramFile(std::move(ProgramFile)), FIniFile(std::move(IniFile)) {
  Starter = StartChildProcess;
  OnStartError = [](const std::string& Message) { ErrorDialog(Message); };
}

TBackupTaskStarter::~TBackupTaskStarter() = default;

bool TBackupTaskStarter::RunnerBusy() {
  // Lets go of a runner that has ended, so a null FRunner means that a new one may be made.
  if (FRunner && FRunner->Terminated()) FRunner.reset();
  return FRunner != nullptr;
}

TStartDecision TBackupTaskStarter::Decide(const std::string& CurrentTask, int SelectedCount) {
  if (CurrentTask.empty()) return TStartDecision::sdNew;
  // A busy runner leads to the question even for a single task, because that task can join it.
  if (RunnerBusy() || SelectedCount > 1) return TStartDecision::sdChoose;
  return FileExists(CurrentTask, true) ? TStartDecision::sdDirect : TStartDecision::sdNotFound;
}

std::vector<std::string> TBackupTaskStarter::ChildTemplate(bool CloseAutomatically) const {
  TChildOptions Options;
  Options.ProgramFile = FProgramFile;
  Options.IniFile = FIniFile;
  Options.Interaction = CloseAutomatically ? iaDelay : iaPrompt;
  return BuildChildTemplate(Options);
}

int TBackupTaskStarter::StartTasks(const std::vector<std::string>& Files, int Answer) {
  if (Answer < 0) return 0;
  std::vector<std::string> Existing;
  for (const std::string& File : Files) {
    if (FileExists(File, true)) Existing.push_back(File);
  }
  if (Existing.empty()) return 0;
  const bool CloseAutomatically = (Answer & kStartCloseAutomatically) != 0;
  // The low byte holds the button and bit 256 the check box: answer 257 means parallel with
  // automatic closing.
  if ((Answer & 0xFF) == kStartInParallel) return StartParallel(Existing, CloseAutomatically);
  return StartSequence(Existing, CloseAutomatically);
}

int TBackupTaskStarter::StartSequence(const std::vector<std::string>& Files,
                                      bool CloseAutomatically) {
  // One child runs the task files one after the other.
  std::vector<std::string> Args = ChildTemplate(CloseAutomatically);
  Args.insert(Args.end(), Files.begin(), Files.end());
  TChildProcess Child;
  std::string Message;
  if (Starter(Args, Child, Message) != 0 || !Child.IsValid()) {
    if (OnStartError) OnStartError(Message);
    return 0;
  }
  // Not waited for: the child is reaped once it has ended.
  Child.Reset();
  return static_cast<int>(Files.size());
}

int TBackupTaskStarter::StartParallel(const std::vector<std::string>& Files,
                                      bool CloseAutomatically) {
  if (RunnerBusy()) {
    // A runner that ends while the tasks are handed over takes no more; the
    // rest go to a new one.
    size_t Taken = 0;
    while (Taken < Files.size() && FRunner->AddTask(Files[Taken])) ++Taken;
    if (Taken == Files.size()) return static_cast<int>(Taken);
    // The runner refused a task, so it is ending. Once it is gone, the call below finds no runner
    // and makes a new one: with 5 files and 2 taken, it returns 2 plus the 3 that the new runner
    // gets.
    FRunner->WaitFor(-1);
    FRunner.reset();
    return static_cast<int>(Taken) +
           StartParallel({Files.begin() + static_cast<long>(Taken), Files.end()},
                         CloseAutomatically);
  }
  FRunner = std::make_unique<TRunTasks>(ChildTemplate(CloseAutomatically), Starter);
  FRunner->OnStartError = OnStartError;
  for (const std::string& File : Files) FRunner->AddTask(File);
  // Comes last, so that OnStartError and the whole queue are in place before the runner is let go.
  FRunner->SetPaused(false);
  return static_cast<int>(Files.size());
}
