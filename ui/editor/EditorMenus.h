#pragma once
// The backup editor's menus: the main menu behind the menu button (F10),
// the navigation menu (the window's context menu, which jumps to any page
// and control) and its destination part (F12). Some of their commands
// belong to the main window, whose library lies above the editor's: it
// hands them over while it exists (SetEditorMenuLinks); without them those
// entries are disabled.
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBox.h"

class QWidget;
class TWinTaskScheduler;

struct TEditorMenuLinks {
  // The program's connection to the task scheduler; nullptr: scheduled
  // tasks cannot be used.
  TWinTaskScheduler* Scheduler = nullptr;
  std::function<void()> ShowVersionInfo;
  std::function<void()> OpenHomepage;
  // The log viewer's commands: the current log, deleting it after a
  // question at Pos, any other log file.
  std::function<void(QWidget* Parent)> ShowLog;
  std::function<void(TPoint Pos)> DeleteLog;
  std::function<void(QWidget* Parent)> ShowOtherLog;
  // The log that "Show ..." shows next.
  std::function<void(const std::string& LogFile)> SetLastLog;
};
void SetEditorMenuLinks(TEditorMenuLinks Links);
const TEditorMenuLinks& EditorMenuLinks();

// The backup task files chosen for "for several tasks ..." (full names;
// empty when cancelled). Qt's own file dialog unless a test puts another
// choice here (an empty function restores the dialog).
using TSelectTaskFiles =
    std::function<std::vector<std::string>(QWidget* Parent, const std::string& Title, const std::string& Folder)>;
void SetSelectTaskFiles(TSelectTaskFiles Select);

// A command line of this length or more goes into an option file: a desktop
// entry's Exec line is no place for a long list of tasks.
inline constexpr size_t kMaxShortcutCommand = 1024;
// The option file's lines for CommandLine (items split at blanks, quoted
// parts whole and unquoted; an item the reader would cut at ";" or "|"
// stays quoted).
std::string ShortcutOptionLines(const std::string& CommandLine);
