/*
 * Gives the task window template its compile-time description of restore, verify and cleanup
 * tasks. TTaskForm takes one of these structs as its Kind and reaches the task's fields and the
 * file and settings functions through it, so no object of them is needed. Verify and cleanup
 * inherit their way of keeping options from a shared base, while restore brings its own.
 */
#pragma once
// The three kinds of task the task windows edit, as ui/tasks/TaskForm.h
// takes them: each names its task's types, files and the few fields that
// are called differently.
#include <string>

#include "core/ZvSettings.h"
#include "tasks/backup/LogSettings.h"
#include "tasks/cleanup/CleanupTaskFile.h"
#include "tasks/restore/RestoreTaskFile.h"
#include "tasks/verify/VerifyTaskFile.h"
#include "ui/tasks/TaskDialogBase.h"

struct TRestoreKind {
  using TTask = TRestoreTask;
  using THistory = TRestoreHistory;
  // Only the options a task file sets give way to the interactive ones.
  using TOptions = TROptions;
  static TTaskKindTexts Texts();
  static constexpr const char* HelpTopic = "zv-restore.html";
  static constexpr TTaskLogKind Log = lkRestore;
  static constexpr TAction SecCopies = taRestore;
  // A reference into the task, not a copy: the form clears the name through it for a new task and
  // hands it on as the task file name.
  static std::string& JobName(TTask& T) { return T.RJobName; }
  static bool Ftp(const TTask& T) { return T.RsFtp; }
  static const std::string& Source(const TTask& T) { return T.Source; }
  static constexpr auto Read = &ReadRestoreTaskFile;
  static constexpr auto Write = &WriteRestoreTaskFile;
  static constexpr void (*LoadSettings)(const TUnicodeIniFile&, TTask&, THistory&) = &LoadRestoreSettings;
  // The written-out pointer type selects this signature by name. With auto the choice would be
  // ambiguous wherever the SaveRestoreSettings without parameters from ui/tasks/TaskDialogs.h is
  // declared too.
  static constexpr void (*SaveSettings)(TUnicodeIniFile&, const TTask&, const THistory&) = &SaveRestoreSettings;
  static void KeepOptions(const TTask& T, TOptions& O) { SaveOptions(T, O); }
  static void TakeBackOptions(const TOptions& O, TTask& T) { LoadOptions(O, T); }
};

// The other two keep the whole task while a task file is shown.
template <class Task>
struct TWholeOptions {
  using TOptions = Task;
  static void KeepOptions(const Task& T, TOptions& O) { O = T; }
  // Replaces the whole task, its file name and source included, so whatever must outlast this call
  // has to be set after it.
  static void TakeBackOptions(const TOptions& O, Task& T) { T = O; }
};

struct TVerifyKind : TWholeOptions<TVerifyTask> {
  using TTask = TVerifyTask;
  using THistory = TVerifyHistory;
  static TTaskKindTexts Texts();
  static constexpr const char* HelpTopic = "zv-verify.html";
  static constexpr TTaskLogKind Log = lkVerify;
  static constexpr TAction SecCopies = taVerify;
  static std::string& JobName(TTask& T) { return T.VJobName; }
  static bool Ftp(const TTask& T) { return T.VfFtp; }
  static const std::string& Source(const TTask& T) { return T.Source; }
  static constexpr auto Read = &ReadVerifyTaskFile;
  static constexpr auto Write = &WriteVerifyTaskFile;
  static constexpr void (*LoadSettings)(const TUnicodeIniFile&, TTask&, THistory&) = &LoadVerifySettings;
  static constexpr void (*SaveSettings)(TUnicodeIniFile&, const TTask&, const THistory&) = &SaveVerifySettings;
};

struct TCleanupKind : TWholeOptions<TCleanupTask> {
  using TTask = TCleanupTask;
  using THistory = TCleanupHistory;
  static TTaskKindTexts Texts();
  static constexpr const char* HelpTopic = "zv-clean.html";
  static constexpr TTaskLogKind Log = lkCleanup;
  static constexpr TAction SecCopies = taCleanup;
  static std::string& JobName(TTask& T) { return T.CJobName; }
  static bool Ftp(const TTask& T) { return T.CuFtp; }
  // The folder a cleanup works on is called Directory in its task; the form sees it as Source like
  // the others.
  static const std::string& Source(const TTask& T) { return T.Directory; }
  static constexpr auto Read = &ReadCleanupTaskFile;
  static constexpr auto Write = &WriteCleanupTaskFile;
  static constexpr void (*LoadSettings)(const TUnicodeIniFile&, TTask&, THistory&) = &LoadCleanupSettings;
  static constexpr void (*SaveSettings)(TUnicodeIniFile&, const TTask&, const THistory&) = &SaveCleanupSettings;
};
