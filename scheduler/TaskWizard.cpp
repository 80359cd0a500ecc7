/*
 * Creates, edits, runs and deletes scheduled tasks for the wizard, working on the folder that
 * TWinTaskScheduler holds. Execute is the core: it finds or builds a task definition, loads it
 * into Pages, has the ShowPages callback present them, writes them back and registers the task.
 * The page contents live in the object, so a caller can repeat Execute with Retry after a logon
 * error without losing them. The other methods look up, run or delete tasks; an AIndex counts from
 * 1, while the folder's own list counts from 0.
 */
#include "scheduler/TaskWizard.h"

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/MessageBox.h"
#include "core/PathUtils.h"
#include "core/Prompts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "scheduler/WinTaskScheduler.h"

namespace {

// ZvActionInfo uses the action's value as the index, so the rows must stay in the order of
// TZvAction. The first text also goes into a task's UserData, where GetUserTask looks for it:
// changing it would leave tasks already stored under the old mark unfound.
const TZvActionInfo kActions[] = {
    {"Backup", ".buj", N_("Backup"), N_("Tasks (%s):"), "Backup-", true},
    {"Restore", ".rsj", N_("Restore"), N_("Tasks (%s):"), "Restore-", true},
    {"Cleanup", ".cuj", N_("Cleanup"), N_("Tasks (%s):"), "Cleanup-", true},
    {"Schedule", "", N_("Alternating schedule"), N_("Name of alternating schedule:"), "Schedule-", true},
    {"Verify", ".vfj", N_("Verify"), N_("Tasks (%s):"), "Verify-", true},
    {"Starter", "", N_("Start backups"), "", "Starter-", false},
    {"ZvMail-Backup", ".buj", N_("Thunderbird mail backup"), N_("Thunderbird mail profile:"),
     "ZvMail Backup-", false},
};

constexpr const char* kInvalidChars = "* ? < > : \" / \\ |";

// A file name of the task field as the stored arguments hold it: relative
// to the task folder when it lies below it, quoted when needed.
std::string RelativeQuoted(const std::string& Folder, const std::string& File) {
  std::string Name = File;
  if (!Folder.empty()) {
    const std::string Relative = MakeRelativePath(Folder, File);
    if (!Relative.empty()) Name = Relative;
  }
  return QuoteIfNeeded(Name, " ,");
}

std::string BaseName(const std::string& File) { return RemoveFileExt(ExtractFileName(File)); }

// The message box reads a text before its first "|" as the caption; names
// and system texts may hold one, so every text here starts with an empty
// caption.
void ShowError(const std::string& Text) { ErrorDialog("|" + Text); }
bool Ask(const std::string& Text) { return ConfirmDialog("|" + Text); }

}  // namespace

// A value outside the table gets the first row, Backup, instead of reading past the end.
const TZvActionInfo& ZvActionInfo(TZvAction Action) {
  const int I = static_cast<int>(Action);
  return kActions[I >= 0 && I <= paZvMailBackup ? I : 0];
}

std::string ZvActionText(TZvAction Action) { return _(ZvActionInfo(Action).ActionText); }

std::string ZvTaskLabel(TZvAction Action) {
  const char* Label = ZvActionInfo(Action).TaskLabel;
  if (*Label == 0) return {};
  return SafeFormat(_(Label), {ZvActionText(Action)});
}

std::string ZvWizardCaption(TZvAction Action) {
  return std::string(_("Scheduled Task Wizard")) + " (" + ZvActionText(Action) + ")";
}

// The result has the form "text|mask", for example "Backup tasks|*.buj"; an action without an
// extension gets the mask "*".
std::string ZvTaskFilter(TZvAction Action) {
  const char* Text = N_("Backup tasks");
  if (Action == paRestore) Text = N_("Restore tasks");
  if (Action == paCleanup) Text = N_("Cleanup tasks");
  if (Action == paVerify) Text = N_("Verify tasks");
  return std::string(_(Text)) + "|*" + ZvActionInfo(Action).Extension;
}

// The mark that GetUserTask finds a task by: "Schedule-Weekly" for an alternating schedule named
// Weekly, but plain "Backup" for a backup, whose name is left out.
std::string ZvTaskUserData(TZvAction Action, const std::string& Name) {
  std::string Data = ZvActionInfo(Action).KindName;
  if (Action == paSchedule || Action == paStarter || Action == paZvMailBackup) Data += "-" + Name;
  return Data;
}

std::string ZvProgramName(TZvAction Action) {
  switch (Action) {
    case paSchedule: return "ZvPlaner";
    case paZvMailBackup: return "ZvMailBackup";
    case paStarter: return "ZvStarter";
    default: return "Zembra";
  }
}

// The lower 16 bits hold the system error in a wrapped code too: 0x8007052E gives 0x052E, which is
// 1326, a failed logon. 87, an invalid parameter, also counts, so Execute then returns for a new
// account instead of going back to the pages.
bool IsLogonErrorCode(uint32_t Code) {
  const uint32_t Low = Code & 0xFFFF;
  return Low == 87 || (Low >= 1326 && Low <= 1332);
}

TTaskWizard::TTaskWizard(TWinTaskScheduler* Scheduler, std::string ProgramFile)
    : Now(NowDateTime), FScheduler(Scheduler), FProgramFile(std::move(ProgramFile)) {}

// The first call loads the list. The pointer can be null even after that, and Execute fetches it
// anew after steps that may have refreshed the scheduler.
TWinTaskFolder* TTaskWizard::Folder() {
  if (!FScheduler) return nullptr;
  if (!FScheduler->TaskFolder()) FScheduler->Refresh();
  return FScheduler->TaskFolder();
}

std::string TTaskWizard::FixedOptions() const {
  std::string Text = GetScheduleOptions(Pages.Options, false);
  const size_t First = Text.find_first_not_of(' ');
  return First == std::string::npos ? std::string() : Text.substr(First);
}

// Keeps the account of a logon trigger equal to the task's own; with LoggedUser set, whatever
// stood in User is replaced by the current user.
void TTaskWizard::UpdateAccount() {
  if (Pages.LoggedUser) Pages.User = GetSamUserName();
  Pages.Schedule.LogonUser = Pages.User;
}

// Returns the message to show, or an empty text when the page is in order. The items are read from
// a copy of the field, and a relative name is completed with FPath and the action's extension
// before the file is looked for. Schedules and mail backups skip this check, as their field holds
// a name or a profile rather than files.
std::string TTaskWizard::CheckProgramPage() const {
  if (Trim(Pages.Options.Tasks).empty()) return _("No tasks specified!");
  if (ZvAction == paSchedule || ZvAction == paZvMailBackup) return {};
  std::string Rest = Pages.Options.Tasks;
  while (!Rest.empty()) {
    std::string Item = Trim(ReadNextQuotedItem(Rest, U',', U'"'));
    if (Item.empty()) continue;
    if (!IsAbsolutePath(Item)) Item = CompleteFileName(FPath, Item, ZvActionInfo(ZvAction).Extension);
    if (!FileExists(Item, true)) return std::string(_("File not found:")) + "\r\n" + Item;
  }
  return {};
}

// Builds the command line stored in the task's action. Starter and mail tasks keep the text given,
// and an alternating schedule gives its name and the options. The others give each file with its
// full path, so the task does not depend on its working directory: A.buj and B.buj below /data/t/
// become "/data/t/A.buj /data/t/B.buj " with the options after them.
std::string TTaskWizard::RegisteredArguments(const std::string& ATask,
                                             const std::string& ArgumentText) const {
  (void)ATask;
  if (ZvAction == paStarter || ZvAction == paZvMailBackup) return ArgumentText;
  std::string Args;
  std::string Rest = Pages.Options.Tasks;
  if (ZvAction == paSchedule) {
    Args = ReadNextItem(Rest, U',');
  } else {
    while (!Rest.empty()) {
      const std::string Item = Trim(ReadNextQuotedItem(Rest, U',', U'"'));
      if (Item.empty()) continue;
      Args += QuoteIfNeeded(MakeAbsolutePath(FPath, Item), " ,") + " ";
    }
  }
  TScheduleOptions Options = Pages.Options;
  Options.Action = ZvAction;
  Args += GetScheduleOptions(Options, true);
  if (!Trim(Pages.Options.UserOptions).empty()) Args += " " + Trim(Pages.Options.UserOptions);
  return Args;
}

// AIndex chooses the source: above 0 it is a listed task counted from 1, 0 lets SelectTask choose,
// -2 imports the file ATask, and other negative values create a task. ATrgIndex counts from 0,
// with -1 for a new schedule. With Retry the pages of a listed task keep what was entered;
// otherwise they are filled from the definition. On success ATaskNr and ATrgNr receive the
// positions of the task and its trigger, counted from 0, so ATaskNr needs 1 added before it can
// serve as AIndex.
int TTaskWizard::Execute(int AIndex, int ATrgIndex, TZvAction AZvAction, const std::string& APath,
                         const std::string& ATask, const std::string& AOptions, int& ATaskNr,
                         int& ATrgNr, bool Retry) {
  ATaskNr = 0;
  if (!IsAvailable()) {
    ShowError(_("Scheduled tasks are not available on this computer!"));
    return kWizCancelled;
  }
  FPath = APath.empty() ? std::string() : AddPathDelimiter(APath);
  ZvAction = AZvAction;
  ShowProgPage = ZvActionInfo(AZvAction).ProgramPage;
  Notes.clear();
  std::string ArgumentText;

  TWinTaskFolder* F = Folder();
  if (!F) {
    ShowError(TaskSchedulerErrorText(kSchedServiceNotRunning));
    return kWizCancelled;
  }
  int TaskIndex = -1;
  std::string TaskName;
  TWinTask* Definition = nullptr;
  std::unique_ptr<TWinTask> NewDefinition;
  int TrgIndex = -1;
  bool IsNew = false;

  if (AIndex < 0) {
    IsNew = true;
  } else if (AIndex > 0) {
    if (AIndex > F->TaskCount()) return kWizCancelled;
    TaskIndex = AIndex - 1;
    TaskName = F->Tasks(TaskIndex).TaskName;
    Definition = &F->Tasks(TaskIndex).Definition;
    TrgIndex = Definition->TriggerCount() > 0 ? ATrgIndex : -1;
  } else {
    int Chosen = -1;
    int Trigger = ATrgIndex;
    const std::string Filter = ExtractFileName(FProgramFile);
    // The answers are 1 for a chosen task, 7 for none found and 6 for a changed list; others
    // cancel, as does a 1 with a position outside the list. A missing callback counts as 7. The
    // folder is fetched again afterwards, because the selection may have refreshed it.
    const int Answer = SelectTask ? SelectTask(ZvActionText(ZvAction), Filter, Chosen, Trigger) : 7;
    F = Folder();
    if (Answer == 1 && F && Chosen >= 0 && Chosen < F->TaskCount()) {
      TaskIndex = Chosen;
      TaskName = F->Tasks(TaskIndex).TaskName;
      Definition = &F->Tasks(TaskIndex).Definition;
      TrgIndex = Definition->TriggerCount() > 0 ? std::max(Trigger, 0) : -1;
      ATrgIndex = TrgIndex;
      // The starter's name and command line are edited here, before the pages. The new command
      // line goes into the definition in memory, from where it is loaded as ArgumentText and
      // registered below.
      if (ZvAction == paStarter && EditStarter) {
        const int Exec = Definition->IndexOfNextExecAction(0);
        if (Exec >= 0) {
          std::string Name = TaskName;
          std::string CmdLine = Definition->Actions(Exec).GetArguments();
          if (!EditStarter(AOptions, Name, CmdLine)) {
            ATaskNr = TaskIndex;
            ATrgNr = 0;
            return kWizCancelled;
          }
          Definition->Actions(Exec).SetArguments(CmdLine);
          TaskName = Name;
        }
      }
    } else if (Answer == 7) {
      if (ZvAction == paStarter) {
        ShowError(SafeFormat(_("No scheduled tasks using %s found!"), {"ZvStarter"}));
        return kWizNoTasks;
      }
      if (!Ask(SafeFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"),
                                    {ZvProgramName(ZvAction)}))) {
        return kWizCancelled;
      }
      IsNew = true;
    } else if (Answer == 6) {
      return kWizListChanged;
    } else {
      ATaskNr = Chosen;
      ATrgNr = 0;
      return kWizCancelled;
    }
  }

  if (IsNew) {
    Retry = false;
    std::string Proposed;
    const TZvActionInfo& Info = ZvActionInfo(ZvAction);
    switch (ZvAction) {
      case paSchedule:
        Proposed = Info.NamePrefix + ATask;
        ArgumentText = QuoteIfNeeded(ATask, " ,") + " " + AOptions;
        break;
      case paStarter:
      case paZvMailBackup:
        Proposed = Info.NamePrefix + ATask;
        ArgumentText = AOptions;
        break;
      // The field may hold several files: "A.buj,B.buj" proposes the name "Backup-A" and gives the
      // arguments "A.buj B.buj" with the options after them. Without a file the name is the bare
      // prefix.
      case paBackup: {
        std::string Rest = ATask;
        bool First = true;
        while (!Rest.empty()) {
          const std::string Item = Trim(ReadNextQuotedItem(Rest, U',', U'"'));
          if (Item.empty()) continue;
          if (First) Proposed = Info.NamePrefix + BaseName(Item);
          First = false;
          if (!ArgumentText.empty()) ArgumentText += " ";
          ArgumentText += RelativeQuoted(FPath, Item);
        }
        if (First) Proposed = Info.NamePrefix;
        ArgumentText += " " + AOptions;
        break;
      }
      default:
        Proposed = Info.NamePrefix + BaseName(ATask);
        ArgumentText = RelativeQuoted(FPath, ATask) + " " + AOptions;
        break;
    }
    if (AIndex == -2) Proposed = Info.NamePrefix + BaseName(ATask);
    FScheduler->Refresh();
    F = Folder();
    if (!F) return kWizCancelled;
    const int Existing = F->IndexOfTask(Proposed);
    if (Existing >= 0) {
      if (!Ask(SafeFormat(_("Task \"%s\" already exists - edit?"), {Proposed}))) {
        return kWizCancelled;
      }
      // From here on this is an edit: the stored definition is loaded, the file of an import is
      // not read, and the arguments built above are used just where there is no program page.
      IsNew = false;
      TaskIndex = Existing;
      TaskName = F->Tasks(Existing).TaskName;
      Definition = &F->Tasks(Existing).Definition;
      TrgIndex = Definition->TriggerCount() > 0 ? 0 : -1;
      ATrgIndex = TrgIndex;
    } else {
      TaskName = Proposed;
      if (ZvAction != paStarter && ZvAction != paSchedule) {
        // Asks until the name can be a file name, which it must be because the task is stored
        // under it.
        for (;;) {
          const bool Named = AskName ? AskName(ZvActionText(ZvAction), _("Name of new scheduled task:"), TaskName)
                                     : InputText(kDefaultDialogPos, ZvActionText(ZvAction),
                                                 _("Name of new scheduled task:"), false, TaskName);
          if (!Named) {
            return kWizCancelled;
          }
          TaskName = Trim(TaskName);
          if (IsValidFileName(TaskName) && !TaskName.empty()) break;
          ShowError(std::string(_("systemd timers")) + "\r\n" +
                      SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {TaskName, kInvalidChars}));
        }
      }
      NewDefinition = FScheduler->NewTask();
      if (!NewDefinition) {
        ShowError(std::string(_("Error creating new scheduled task!")) + "\r\n- ");
        return kWizCancelled;
      }
      Definition = NewDefinition.get();
      TrgIndex = -1;
      if (AIndex == -2) {
        if (!F->ImportTask(ATask, *Definition)) {
          ShowError(F->ErrorMessage);
          return kWizCancelled;
        }
        // A file without any schedule gets a new one.
        TrgIndex = Definition->TriggerCount() > 0 ? 0 : -1;
        ATrgIndex = TrgIndex;
      } else {
        Definition->Registration.Description = _("This task was created by Zembra");
        Definition->Registration.Author = GetCurrentUserName();
        Definition->Principal.UserId = GetSamUserName();
        Definition->SetDate(Now());
        TWinTaskAction& Action = Definition->NewAction(taExec);
        Action.SetPath(FProgramFile);
        Action.SetWorkingDirectory("");
        Action.SetArguments(ArgumentText);
      }
    }
  }

  // The action the task runs: its first program action, or a new one.
  int Exec = Definition->IndexOfNextExecAction(0);
  // An imported definition may hold no program action, but the pages and the registration below
  // need one to work on.
  if (Exec < 0) {
    Definition->NewAction(taExec);
    Exec = Definition->ActionCount() - 1;
  }
  const TWinTaskAction& Loaded = Definition->Actions(Exec);
  // The type the stored trigger had; after the pages it decides whether that trigger is rewritten
  // or replaced.
  TWinTaskTriggerType LoadedKind = ttDaily;

  // The order of filling matters: defaults first, then the task's conditions, and LoadTrigger
  // last, because it may overwrite the advanced settings, five of which are then put back.
  if (!Retry) {
    Pages.Options = TScheduleOptions{};
    Pages.Options.Action = ZvAction;
    Pages.Options.Hide = true;
    Pages.Options.Prompt = 1;
    Pages.Options.Wait = 3;
    SetScheduleDefaults(Pages.Schedule, Now());
    Pages.JobName = TaskName;
    Pages.Description = Definition->Registration.Description;
    Pages.LoggedUser = Definition->LogonType() == ltToken;
    Pages.RunLevel = Definition->Principal.HighestRunLevel;
    Pages.Password.clear();
    Pages.WorkDir = DequotePath(Loaded.GetWorkingDirectory());
    if (ShowProgPage) {
      // The stored arguments can name another action than the caller did; the task's own one wins.
      SetScheduleOptions(Loaded.GetArguments(), FPath, Pages.Options);
      ZvAction = Pages.Options.Action;
    } else if (ArgumentText.empty()) {
      ArgumentText = Loaded.GetArguments();
    }
    Pages.User = Definition->Principal.UserId;
    UpdateAccount();
    LoadTaskConditions(*Definition, Pages.Schedule.AdvSet);
    if (Definition->Compatibility() == tcAT || Definition->Compatibility() == tcXP) {
      Definition->SetCompatibility(CurrentCompatibility());
    }
    if (TrgIndex < 0 || TrgIndex >= Definition->TriggerCount()) {
      TrgIndex = -1;
      Pages.Schedule.Title = _("New schedule");
      Pages.Schedule.Cycle = skDaily;
    } else {
      std::string Kind;
      // The task's conditions are loaded above; the trigger adds its own.
      const TAdvancedSettings Conditions = Pages.Schedule.AdvSet;
      if (!LoadTrigger(*Definition, TrgIndex, Now(), Pages.Schedule, Kind)) {
        ShowError(SafeFormat(_("The trigger mode \"%s\" is not supported by Zembra.\r\nPlease edit the "
                                 "task's timer with systemctl --user edit!"),
                               {Kind}));
        return kWizCancelled;
      }
      TAdvancedSettings& Adv = Pages.Schedule.AdvSet;
      Adv.ReRun = Conditions.ReRun;
      Adv.PowerOnly = Conditions.PowerOnly;
      Adv.StopBattery = Conditions.StopBattery;
      Adv.WakeUp = Conditions.WakeUp;
      Adv.NetworkOnly = Conditions.NetworkOnly;
      LoadedKind = Definition->Triggers(TrgIndex).TriggerType();
    }
  } else {
    // On a repeat the pages stay, but these local values do not outlive a call and must come from
    // the definition again.
    if (!ShowProgPage && ArgumentText.empty()) ArgumentText = Loaded.GetArguments();
    if (TrgIndex >= Definition->TriggerCount()) TrgIndex = -1;
    if (TrgIndex >= 0) LoadedKind = Definition->Triggers(TrgIndex).TriggerType();
  }
  // Set before the pages, so that a cancelled call still tells which task was open; -1 stands for
  // a new one.
  ATaskNr = TaskIndex;
  ATrgNr = ATrgIndex;

  // What the pages are shown with: a refused registration starts again
  // from it, with what was entered still on the pages.
  const TWinTask Shown = *Definition;
  for (;;) {
    if (!ShowPages || !ShowPages(*this)) {
      // Changes made to a listed task in memory are dropped.
      if (!IsNew) F->Refresh();
      return kWizCancelled;
    }
    *Definition = Shown;
    TWinTaskAction& Action = Definition->Actions(Exec);

    // ---- Registration ----
    Definition->Registration.Description = Pages.Description;
    Definition->UserData = ZvTaskUserData(ZvAction, ATask);
    Definition->SetLogonType(Pages.LoggedUser ? ltToken : ltPassword);
    Definition->Principal.HighestRunLevel = Pages.RunLevel;
    StoreTaskConditions(Pages.Schedule.AdvSet, *Definition);
    // A task always starts the program of the installation that edited it
    // last, under the file name it had.
    const std::string OldPath = DequotePath(Action.GetPath());
    // With the program at /opt/zembra/Zembra, a stored /old/ZvStarter becomes
    // /opt/zembra/ZvStarter. An empty path takes the program itself, and a path already in that
    // folder just loses its quotes.
    if (OldPath.empty()) {
      Action.SetPath(FProgramFile);
    } else if (!DirsEqual(ExtractFileDir(OldPath), ExtractFileDir(FProgramFile))) {
      Action.SetPath(CombinePath(ExtractFileDir(FProgramFile), ExtractFileName(OldPath)));
    } else if (OldPath != Action.GetPath()) {
      Action.SetPath(OldPath);
    }
    Action.SetWorkingDirectory(Pages.WorkDir);
    Action.SetArguments(RegisteredArguments(ATask, ArgumentText));

    const TWinTaskTriggerType Chosen = ChosenTriggerType(Pages.Schedule);
    TWinTaskTrigger* Trigger = nullptr;
    int Written = -1;
    // A new schedule is appended, one of the same type is rewritten in place, and one of another
    // type is deleted and appended anew. That moves it: of three triggers, replacing the one at 0
    // leaves the new one at 2, which Written passes on to ATrgNr. If the deletion is refused, the
    // old trigger is written to instead.
    if (TrgIndex < 0) {
      Trigger = &Definition->NewTrigger(Chosen);
      Written = Definition->TriggerCount() - 1;
    } else if (Chosen == LoadedKind) {
      Trigger = &Definition->Triggers(TrgIndex);
      Written = TrgIndex;
    } else if (Definition->DeleteTrigger(TrgIndex)) {
      Trigger = &Definition->NewTrigger(Chosen);
      Written = Definition->TriggerCount() - 1;
    } else {
      ShowError(SafeFormat(_("Could not delete trigger (%u)\r\nTask: "), {static_cast<uint32_t>(TrgIndex)}) +
                  TaskName);
      Trigger = &Definition->Triggers(TrgIndex);
      Written = TrgIndex;
    }
    if (Chosen == ttLogon) Pages.Schedule.LogonUser = Pages.User;
    WriteTrigger(Pages.Schedule, *Trigger);
    ATrgNr = Written;
    // All schedules start the one service, whose run-time limit is the task's:
    // a schedule's own limit must reach it, or a run would go on past it.
    const uint32_t Limit = Trigger->ExecutionTimeLimit();
    const uint32_t TaskLimit = IsoDurationToSeconds(Definition->Settings.ExecutionTimeLimit);
    // The shorter limit wins, and 0 means none: with 7200 seconds for the task and 3600 for the
    // trigger the task gets 3600; the other way round it stays at 3600.
    if (Limit > 0 && (TaskLimit == 0 || Limit < TaskLimit)) {
      Definition->Settings.ExecutionTimeLimit = SecondsToIsoDuration(Limit);
    }

    const int Registered = F->RegisterTask(TaskName, *Definition, Pages.User, Pages.Password);
    if (Registered >= 0) {
      Notes = F->Notes;
      // What the system cannot serve is said, not hidden.
      if (!Notes.empty()) {
        std::string Text;
        for (const std::string& Note : Notes) Text += (Text.empty() ? "" : "\r\n") + Note;
        InfoDialog("|" + Text);
      }
      ATaskNr = Registered;
      return kWizRegistered;
    }
    const uint32_t Code = F->ErrorCode;
    const std::string Message = F->ErrorMessage;
    ShowError(std::string(_("Could not create or modify scheduled task!")) + "\r\n" + SystemErrorText(Code) +
              " - " + Message);
    if (IsLogonErrorCode(Code)) {
      // The caller asks again for the account.
      if (!IsNew) F->Refresh();
      return kWizLogonError;
    }
    // Back to the pages, which keep what was entered.
  }
}

// Takes the trigger out of the definition in memory and registers the task again, which makes the
// change last. AIndex counts from 1 and ATrgIndex from 0, though the message shows the trigger
// counted from 1. When the registration fails, the refresh drops the change from memory.
int TTaskWizard::DeleteTrigger(int AIndex, int ATrgIndex) {
  TWinTaskFolder* F = Folder();
  if (!F || AIndex < 1 || AIndex > F->TaskCount()) return kWizCancelled;
  TWinRegisteredTask& Task = F->Tasks(AIndex - 1);
  if (ATrgIndex < 0 || ATrgIndex >= Task.Definition.TriggerCount() ||
      !Task.Definition.DeleteTrigger(ATrgIndex)) {
    ShowError(SafeFormat(_("Error deleting schedule %u"), {static_cast<uint32_t>(ATrgIndex + 1)}));
    return kWizCancelled;
  }
  // The timers of this user never need a password.
  const std::string Name = Task.TaskName;
  // Name and definition are copies, so the registration does not read from a list entry that it
  // may replace.
  const TWinTask Definition = Task.Definition;
  if (F->RegisterTask(Name, Definition, Definition.Principal.UserId, "") >= 0) {
    Notes = F->Notes;
    return kWizRegistered;
  }
  // Both are read before the refresh, which may reset them.
  const uint32_t Code = F->ErrorCode;
  const std::string Message = F->ErrorMessage;
  F->Refresh();
  // Unlike IsLogonErrorCode this leaves out 87, which is reported as an ordinary failure.
  if ((Code & 0xFFFF) >= 1326 && (Code & 0xFFFF) <= 1332) {
    ShowError(SystemErrorText(Code) + "\r\n" + _("Could not create or modify scheduled task!"));
    return kWizLogonError;
  }
  ShowError(SystemErrorText(Code) + " - \"" + Message + "\"");
  return kWizCancelled;
}

// The number beside each name is the position counted from 0; it needs 1 added to serve as AIndex.
// Without a folder or a match the list is empty.
std::vector<std::pair<std::string, int>> TTaskWizard::GetActiveTasks(const std::string& AFilter) {
  std::vector<std::pair<std::string, int>> List;
  TWinTaskFolder* F = Folder();
  if (!F) return List;
  for (int i = 0; i < F->TaskCount(); ++i) {
    if (F->Tasks(i).IndexOfApp(AFilter) >= 0) List.emplace_back(F->Tasks(i).TaskName, i);
  }
  return List;
}

// Looks for the mark that ZvTaskUserData writes, such as "Schedule-Weekly" for paSchedule and
// "Weekly". The result counts from 1, so 0 can mean none; handed on to Execute, that 0 would open
// the selection.
int TTaskWizard::GetUserTask(TZvAction Action, const std::string& UserId) {
  TWinTaskFolder* F = Folder();
  if (!F) return 0;
  const std::string Wanted = std::string(ZvActionInfo(Action).KindName) + "-" + UserId;
  for (int i = 0; i < F->TaskCount(); ++i) {
    if (SameText(F->Tasks(i).Definition.UserData, Wanted)) return i + 1;
  }
  return 0;
}

std::string TTaskWizard::GetStatus(int AIndex) {
  TWinTaskFolder* F = Folder();
  if (!F || AIndex < 1 || AIndex > F->TaskCount()) return {};
  TWinRegisteredTask& Task = F->Tasks(AIndex - 1);
  return std::string(_("Status")) + ": " + Task.StatusAsString() + "\r\n" + _("Last run time") + ": " +
         Task.LastRunTimeAsString() + "\r\n" + _("Next run time") + ": " + Task.NextRunTimeAsString();
}

void TTaskWizard::RunTask(int AIndex) {
  TWinTaskFolder* F = Folder();
  if (!F || AIndex < 1 || AIndex > F->TaskCount()) return;
  // Run reports a failure by an exception, which becomes a message here instead of reaching the
  // caller.
  try {
    F->Tasks(AIndex - 1).Run();
  } catch (const ETaskSchedulerError& E) {
    ShowError(E.what());
  }
}

// The task is found by position but deleted by name; an index outside the list is ignored without
// a message.
void TTaskWizard::DeleteTask(int AIndex) {
  TWinTaskFolder* F = Folder();
  if (!F || AIndex < 1 || AIndex > F->TaskCount()) return;
  if (!F->DeleteTask(F->Tasks(AIndex - 1).TaskName)) ShowError(F->ErrorMessage);
}
