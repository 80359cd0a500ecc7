/*
 * Keeps scheduled tasks as XML files in a store and mirrors them into units of the systemd user
 * manager. InitWinTaskScheduler checks that the manager answers, hands the stored tasks to it
 * again and opens one folder. A folder object works on its last listing, and its changing
 * operations write the store, update the units and then list anew, which destroys the task objects
 * handed out before. Folder operations report through ErrorCode and ErrorMessage, while a
 * registered task throws ETaskSchedulerError.
 */
#include "scheduler/WinTaskScheduler.h"

#include <filesystem>

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"
#include "platform/UserHost.h"
#include "scheduler/TaskStore.h"
#include "scheduler/UnitRender.h"

namespace fs = std::filesystem;

namespace {

// Windows-numbered system errors the platform layer has no name for.
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kInvalidName = 123;

// Adds the separator only where Folder does not end in one: "\" and "Jobs" give "\Jobs", "\Jobs"
// and "Daily" give "\Jobs\Daily". An empty Folder counts as the root.
std::string JoinPath(const std::string& Folder, const std::string& Name) {
  return (Folder.empty() || Folder.back() != '\\' ? Folder + "\\" : Folder) + Name;
}

// Renders and hands a task to the manager; 0 or the error with Message.
uint32_t InstallTask(const std::string& Folder, const std::string& Name, const TWinTask& Task,
                     std::vector<std::string>& Notes, std::string& Message,
                     bool OnlyWhenChanged = false) {
  TRenderedTask units;
  // A task that cannot be rendered stops here with RenderTask's message, before the manager is
  // touched.
  if (!RenderTask(Folder, Name, Task, NowDateTime(), units, Message)) return 87;
  Notes = units.Notes;
  TSystemdDriver driver;
  // The pass over the whole store (OnlyWhenChanged) does not ask for lingering. Where it is asked
  // for, a refusal becomes a note and not an error, since the task can still run during a logon.
  if (units.NeedsLinger && !OnlyWhenChanged) {
    std::string lingerMessage;
    if (driver.EnableLinger(lingerMessage) != 0) {
      Notes.push_back(SafeFormat(_("The task runs only while you are logged on: %s"), {lingerMessage}));
    }
  }
  return driver.Install(units, Task.Settings.Enabled, Message, OnlyWhenChanged);
}

// The name of the stored task that Name means, ignoring case; Name itself
// when there is none.
std::string StoredTaskName(const std::string& Dir, const std::string& Name) {
  // With the error code a folder that cannot be opened gives an empty range instead of an
  // exception, so Name comes back unchanged.
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(Dir, ec)) {
    const std::string file = entry.path().filename().string();
    // The size test leaves out a file called just ".xml". With "Backup.xml" in the store, "BACKUP"
    // yields "Backup", the spelling that file and unit names must be built from.
    if (file.size() > 4 && file.ends_with(".xml") &&
        AnsiLowerCase(file.substr(0, file.size() - 4)) == AnsiLowerCase(Name)) {
      return file.substr(0, file.size() - 4);
    }
  }
  return Name;
}

// Walks the store depth first. A folder that cannot be listed is skipped with all below it, and
// the result of a single install is ignored so that one failing task does not hold up the others.
void InstallTree(const std::string& Folder) {
  TStoreListing listing;
  if (ListTaskFolder(TaskStoreFolder(Folder), listing) != 0) return;
  for (const TStoredTask& stored : listing.Tasks) {
    std::vector<std::string> notes;
    std::string message;
    InstallTask(Folder, stored.Name, stored.Task, notes, message, true);
  }
  for (const std::string& sub : listing.Folders) InstallTree(JoinPath(Folder, sub));
}

}  // namespace

std::string TaskStatusText(TWinTaskStatus Status) {
  // Indexed by the enum value, so the order must follow TWinTaskStatus. N_ only marks the texts;
  // the translation is looked up at each call.
  static const char* const kTexts[] = {N_("Unknown"), N_("Ready"), N_("Queued"), N_("Running"),
                                       N_("Disabled")};
  return _(kTexts[Status]);
}

// ---- Registered tasks ----

TWinRegisteredTask::TWinRegisteredTask(const std::string& FolderPath, const std::string& Name,
                                       TWinTask Task)
    : TaskName(Name), Definition(std::move(Task)), folder_(FolderPath) {}

std::string TWinRegisteredTask::Path() const { return JoinPath(folder_, TaskName); }

// The key under which the manager knows the task. Run, Stop and Refresh use it, and DeleteTask
// builds the same one from folder and name, so both must match what was installed.
std::string TWinRegisteredTask::UnitBase() const { return TaskUnitBase(folder_, TaskName); }

// Judges by the state of the last Refresh, not by a new query. The disabled flag is tested first
// and wins over any unit state. An empty ActiveState means nothing was read; what remains, such as
// "inactive" or "failed", counts as ready.
TWinTaskStatus TWinRegisteredTask::Status() const {
  if (!Enabled()) return tsDisabled;
  if (state_.ActiveState == "activating" || state_.ActiveState == "active" ||
      state_.ActiveState == "deactivating") {
    return tsRunning;
  }
  if (state_.ActiveState.empty()) return tsUnknown;
  return tsReady;
}

// Writes the store file before installing, so a failed write throws before the units are changed.
// The unit state is not read again: Status follows a disabled flag at once, but the run times stay
// as they were until Refresh.
void TWinRegisteredTask::SetEnabled(bool Value) {
  Definition.Settings.Enabled = Value;
  const uint32_t written =
      WriteTaskFile(TaskStoreFolder(folder_) + "/" + TaskName + ".xml", Definition);
  if (written != 0) throw ETaskSchedulerError(written, SysErrorMessage(written));
  std::vector<std::string> notes;
  std::string message;
  const uint32_t result = InstallTask(folder_, TaskName, Definition, notes, message);
  if (result != 0) throw ETaskSchedulerError(result, message);
}

// Only asks for the start; Status keeps showing the earlier state until Refresh is called.
void TWinRegisteredTask::Run() {
  std::string message;
  const uint32_t result = TSystemdDriver().Start(UnitBase(), message);
  if (result != 0) throw ETaskSchedulerError(result, message);
}

void TWinRegisteredTask::Stop() {
  std::string message;
  const uint32_t result = TSystemdDriver().Stop(UnitBase(), message);
  if (result != 0) throw ETaskSchedulerError(result, message);
}

void TWinRegisteredTask::Refresh() {
  // A failed query blanks the state, so that an enabled task shows as unknown and not with
  // outdated times.
  if (!TSystemdDriver().Query(UnitBase(), state_)) state_ = TUnitState{};
}

// ---- Folders ----

void TWinTaskFolder::SetError(uint32_t Code, const std::string& Message) {
  ErrorCode = Code;
  ErrorMessage = Message;
}

// "\Jobs\Daily" gives "Daily"; the root "\" gives an empty name.
std::string TWinTaskFolder::FolderName() const {
  const size_t slash = path_.find_last_of('\\');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// The lists are emptied first, so a failed refresh leaves an empty folder and not the old listing.
// References to listed tasks end here.
uint32_t TWinTaskFolder::Refresh() {
  tasks_.clear();
  folders_.clear();
  Damaged.clear();
  const std::string dir = TaskStoreFolder(path_);
  if (dir.empty()) {
    SetError(ERROR_PATH_NOT_FOUND, SysErrorMessage(ERROR_PATH_NOT_FOUND));
    return ErrorCode;
  }
  TStoreListing listing;
  const uint32_t result = ListTaskFolder(dir, listing);
  if (result != 0) {
    SetError(result, SysErrorMessage(result));
    return result;
  }
  // Asked once for the whole listing. Without a manager the tasks are still listed, but with a
  // blank state.
  const bool reachable = TSystemdDriver::ManagerReachable();
  for (TStoredTask& stored : listing.Tasks) {
    auto task = std::make_unique<TWinRegisteredTask>(path_, stored.Name, std::move(stored.Task));
    if (reachable) task->Refresh();
    // The count before the push is the index the task is about to get.
    task->TaskIndex = TaskCount();
    tasks_.push_back(std::move(task));
  }
  for (const std::string& name : listing.Folders) folders_.push_back({name, JoinPath(path_, name)});
  Damaged = listing.Damaged;
  // Unreadable files do not fail the refresh: the return value is 0, while ErrorCode and
  // ErrorMessage still tell of them. Callers must choose which of the two they test.
  if (!Damaged.empty()) {
    std::string text = _("These task files cannot be read:");
    for (const std::string& line : Damaged) text += "\n" + line;
    SetError(kInvalidData, text);
    return 0;
  }
  ErrorCode = 0;
  return 0;
}

int TWinTaskFolder::IndexOfTask(const std::string& TaskName) const {
  for (int i = 0; i < TaskCount(); ++i) {
    if (AnsiLowerCase(tasks_[i]->TaskName) == AnsiLowerCase(TaskName)) return i;
  }
  return -1;
}

int TWinTaskFolder::IndexOfFolder(const std::string& FolderName) const {
  for (int i = 0; i < FolderCount(); ++i) {
    if (AnsiLowerCase(folders_[i].Name) == AnsiLowerCase(FolderName)) return i;
  }
  return -1;
}

// Checks name, account and rendering before anything is stored, then writes the file, installs the
// units and lists anew. Each failed step ends the call with -1 and its own error.
int TWinTaskFolder::RegisterTask(const std::string& TaskName, const TWinTask& Task,
                                 const std::string& Username, const std::string& Password) {
  SetError(0, "");
  Notes.clear();
  (void)Password;  // never needed: the timers run in this user's own manager
  if (!IsValidTaskName(TaskName)) {
    SetError(kInvalidName, SysErrorMessage(kInvalidName));
    return -1;
  }
  // The user part of "domain\user" or "user@domain" names this account too.
  std::string user = Task.LogonType() == ltToken ? "" : Username;
  // Both cuts are made in turn: "PC\anna" and "anna@home" each become "anna". An empty result, as
  // for a token logon, passes the account test below.
  if (const size_t slash = user.find_last_of('\\'); slash != std::string::npos) user.erase(0, slash + 1);
  if (const size_t at = user.find('@'); at != std::string::npos) user.erase(at);
  if (!user.empty() && user != EffectiveUserName()) {
    SetError(ERROR_ACCESS_DENIED, _("Tasks of other accounts are not available for timers of the user."));
    return -1;
  }
  // A name that differs only in case replaces that task, listed or not.
  const std::string name = StoredTaskName(TaskStoreFolder(path_), TaskName);
  // A trial rendering whose units are thrown away. It keeps a task that cannot be rendered from
  // overwriting a stored one; InstallTask renders again.
  TRenderedTask check;
  std::string message;
  if (!RenderTask(path_, name, Task, NowDateTime(), check, message)) {
    SetError(ERROR_NOT_SUPPORTED, message);
    return -1;
  }
  const uint32_t written = WriteTaskFile(TaskStoreFolder(path_) + "/" + name + ".xml", Task);
  if (written != 0) {
    SetError(written, SysErrorMessage(written));
    return -1;
  }
  const uint32_t installed = InstallTask(path_, name, Task, Notes, message);
  if (installed != 0) {
    SetError(installed, message);
    return -1;
  }
  // Task may be the Definition of a listed task, which this call destroys, so it must not be used
  // from here on.
  Refresh();
  return IndexOfTask(name);
}

bool TWinTaskFolder::DeleteTask(const std::string& TaskName) {
  SetError(0, "");
  const std::string name = StoredTaskName(TaskStoreFolder(path_), TaskName);
  std::error_code ec;
  const std::string file = TaskStoreFolder(path_) + "/" + name + ".xml";
  // The name is checked before anything is removed, as it becomes part of a file path.
  if (!IsValidTaskName(name) || !fs::exists(file, ec)) {
    SetError(ERROR_FILE_NOT_FOUND, SysErrorMessage(ERROR_FILE_NOT_FOUND));
    return false;
  }
  std::string message;
  // The units go before the file. If the manager refuses, the file is still there and the task
  // stays listed, so the call can be repeated.
  const uint32_t removed = TSystemdDriver().Remove(TaskUnitBase(path_, name), message);
  if (removed != 0) {
    SetError(removed, message);
    return false;
  }
  if (!fs::remove(file, ec)) {
    SetError(SysErrorFromErrno(ec.value()), ec.message());
    return false;
  }
  return Refresh() == 0;
}

int TWinTaskFolder::CreateFolder(const std::string& Name) {
  SetError(0, "");
  std::error_code ec;
  if (!IsValidTaskName(Name)) {
    SetError(kInvalidName, SysErrorMessage(kInvalidName));
    return -1;
  }
  const std::string dir = TaskStoreFolder(path_) + "/" + Name;
  if (fs::exists(dir, ec)) {
    SetError(ERROR_ALREADY_EXISTS, SysErrorMessage(ERROR_ALREADY_EXISTS));
    return -1;
  }
  // Also makes missing parents, so the first sub-folder can be created before the store folder
  // itself exists.
  if (!fs::create_directories(dir, ec)) {
    SetError(SysErrorFromErrno(ec.value()), ec.message());
    return -1;
  }
  if (Refresh() != 0) return -1;
  return IndexOfFolder(Name);
}

// fs::remove takes only an empty directory, so a folder that still holds tasks or sub-folders
// stays and the call fails.
bool TWinTaskFolder::DeleteFolder(const std::string& Name) {
  SetError(0, "");
  std::error_code ec;
  const std::string dir = TaskStoreFolder(path_) + "/" + Name;
  if (!IsValidTaskName(Name) || !fs::is_directory(dir, ec)) {
    SetError(ERROR_PATH_NOT_FOUND, SysErrorMessage(ERROR_PATH_NOT_FOUND));
    return false;
  }
  // As the tasks' folder it must be empty first.
  if (!fs::remove(dir, ec)) {
    SetError(ec ? SysErrorFromErrno(ec.value()) : ERROR_DIR_NOT_EMPTY,
             ec ? ec.message() : SysErrorMessage(ERROR_DIR_NOT_EMPTY));
    return false;
  }
  return Refresh() == 0;
}

// Only fills the caller's Task; nothing is stored or installed until RegisterTask is called with
// it.
bool TWinTaskFolder::ImportTask(const std::string& FileName, TWinTask& Task) {
  SetError(0, "");
  std::string message;
  const uint32_t result = ReadTaskFile(FileName, Task, message);
  if (result == 0) return true;
  SetError(result, FileName + ": " + message);
  return false;
}

// Writes the Definition held in the listing, not a copy of the store file, so changes made to the
// store since the last refresh are not in it.
bool TWinTaskFolder::ExportTask(const std::string& TaskName, const std::string& FileName) {
  SetError(0, "");
  const int index = IndexOfTask(TaskName);
  if (index < 0) {
    SetError(ERROR_FILE_NOT_FOUND, SysErrorMessage(ERROR_FILE_NOT_FOUND));
    return false;
  }
  const uint32_t result = WriteTaskFile(FileName, tasks_[index]->Definition);
  if (result != 0) SetError(result, SysErrorMessage(result));
  return result == 0;
}

// ---- Connection ----

bool TWinTaskScheduler::IsRunning() { return TSystemdDriver::ManagerReachable(); }

// Always starts at the root, whatever folder is open. Installing comes first so that the refresh
// reads the state of the renewed units.
int32_t TWinTaskScheduler::Init() {
  InstallTree("\\");
  return Refresh();
}

// The result of the refresh is not passed on; a folder that could not be opened shows as a null
// TaskFolder().
void TWinTaskScheduler::SetPath(const std::string& Value) {
  path_ = Value;
  Refresh();
}

int32_t TWinTaskScheduler::Refresh() {
  // Released before the new listing, so pointers from TaskFolder() end here and a failure leaves
  // none open.
  folder_.reset();
  auto folder = std::make_unique<TWinTaskFolder>(path_);
  const uint32_t result = folder->Refresh();
  // Packs the system error into a negative HRESULT: 3 becomes 0x80070003. SchedulingOffText relies
  // on failures being negative.
  if (result != 0) return static_cast<int32_t>(0x80070000u | (result & 0xFFFF));
  folder_ = std::move(folder);
  return 0;
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() const {
  auto task = std::make_unique<TWinTask>();
  task->SetCompatibility(CurrentCompatibility());
  return task;
}

// Scheduler is set before Init runs, so after a failed Init it exists but has no open folder.
int32_t InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler) {
  if (!TWinTaskScheduler::IsRunning()) return kSchedServiceNotRunning;
  Scheduler = std::make_unique<TWinTaskScheduler>();
  return Scheduler->Init();
}

std::string TaskSchedulerErrorText(int32_t Status) {
  if (Status == kSchedNotOnXp) return _("Scheduled tasks are not available on this system");
  const uint32_t code = static_cast<uint32_t>(Status);
  // The service code has no system text here; say what it means.
  const std::string reason = Status == kSchedServiceNotRunning
                                 ? std::string(_("The systemd user manager is not running."))
                                 : SystemErrorText(code);
  return SafeFormat(_("Error on connecting to the systemd user manager:\r\n%s"), {reason});
}

std::string UserManagerOffHint() {
  return std::string(_("The systemd user manager is not running.")) + " " +
         _("Without a desktop session it runs only with lingering: \"loginctl enable-linger "
           "<user>\" as root, then log in again. Or schedule with cron: zembra -force "
           "-prompt:quiet <task file> (see zembra(1)).");
}

// Any status from 0 up counts as usable and gives an empty text. Only the missing service gets a
// wording of its own here.
std::string SchedulingOffText(int32_t Status) {
  if (Status >= 0) return {};
  if (Status != kSchedServiceNotRunning) return TaskSchedulerErrorText(Status);
  return _("The systemd user manager of this session does not answer (systemctl --user), so no "
           "timer can start a backup now.");
}
