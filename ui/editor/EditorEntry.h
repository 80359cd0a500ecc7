#pragma once
// The backup editor as the main window opens it ("Edit", "New", a double
// click on a task): one call into the dialog module, which the main window
// looks up by name like the module's other entries.
#include <string>

inline constexpr const char kEditBackupTaskEntry[] = "ZvEditBackupTask";

// Shows the editor modally on TaskFile, or on a new task when TaskFile is
// empty. Afterwards TaskFile names the editor's current task file (empty
// when none exists). True when the user saved the task at least once, so
// the caller knows to read its list of tasks again.
extern "C" bool ZvEditBackupTask(std::string& TaskFile);
using TEditBackupTask = decltype(&ZvEditBackupTask);
