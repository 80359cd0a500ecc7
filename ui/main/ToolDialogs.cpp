/*
 * Supplies the default actions behind the restore, verify and cleanup tasks of the tools page. New
 * and Edit show a notice and return an empty name, so the caller changes nothing. Start builds the
 * command line for a child of the program, gives it to the window's run and passes the exit code
 * on.
 */
#include "ui/main/ToolDialogs.h"

#include <QObject>
#include <utility>

#include "core/MessageBox.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "ui/main/WindowRun.h"

namespace {

const char* RunSwitch(TToolKind Kind) {
  switch (Kind) {
    case tkRestore:
      return "-restore";
    case tkVerify:
      return "-verify";
    case tkCleanup:
      return "-clean";
  }
  return "-restore";
}

void TellNotAvailable(TToolKind Kind) {
  // Kind is the index, so the texts must stand in the order of the TToolKind values.
  const char* Texts[] = {N_("The restore dialog is not available in this version."),
                         N_("The verify dialog is not available in this version."),
                         N_("The cleanup dialog is not available in this version.")};
  InfoDialog(_(Texts[Kind]));
}

}  // namespace

std::vector<std::string> ToolRunCommand(TToolKind Kind, const std::string& ProgramFile,
                                        const std::string& IniFile, const std::string& TaskFile) {
  // "-force" runs the file at once, whatever a later start without it may ask.
  // The window's icon shows the run: "-notray".
  std::vector<std::string> Args = {ProgramFile, RunSwitch(Kind), "-force", "-prompt:wait", "-notray"};
  // Without a settings file the switch is left out and not passed with an empty name.
  if (!IniFile.empty()) Args.push_back("-ini:" + IniFile);
  Args.push_back(TaskFile);
  return Args;
}

TToolDialogs DefaultToolDialogs(TWindowRun& Run, std::function<std::string()> ProgramFile, std::string IniFile) {
  TToolDialogs Dialogs;
  Dialogs.NewTask = [](TToolKind Kind, const std::string&, QWidget*) {
    TellNotAvailable(Kind);
    return std::string();
  };
  Dialogs.EditTask = [](TToolKind Kind, const std::string&, QWidget*) {
    TellNotAvailable(Kind);
    return std::string();
  };
  // Run is captured by reference and must outlive the returned entries.
  Dialogs.StartTask = [&Run, ProgramFile = std::move(ProgramFile), IniFile = std::move(IniFile)](
                          TToolKind Kind, const std::string& TaskFile, std::function<void(int)> Done,
                          std::string& Message) {
    if (Run.Running()) {
      Message = _("A task is running already.");
      return false;
    }
    if (!Run.Start(ToolRunCommand(Kind, ProgramFile(), IniFile, TaskFile), Message)) return false;
    // Connected only after a successful start, so a failed one leaves no handler behind for the
    // next run. The connection ends after one signal, or later runs would call this Done again.
    QObject::connect(&Run, &TWindowRun::finished, &Run, [Done = std::move(Done)](int Code) { if (Done) Done(Code); },
                     Qt::SingleShotConnection);
    return true;
  };
  return Dialogs;
}
