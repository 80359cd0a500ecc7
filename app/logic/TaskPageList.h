#pragma once
// The task lists of the main window's pages while the window shows them:
// "My backup tasks" with its comment lines, and the lists of restore,
// verify and cleanup tasks of the tools page. A list holds its entries
// (task files relative to the task folder when they lie below it, and
// comment lines), which of them are selected and which has the focus, and
// carries out the list commands on them. The list box only mirrors it; the
// entries are what the settings file stores (ProgramSettings).
#include <string>
#include <vector>

#include "app/logic/ProgramSettings.h"

class THistoryList;

class TTaskPageList {
public:
  // Ext: the extension of the page's task files ("buj", "rsj", "vfj", "cuj").
  explicit TTaskPageList(std::string Ext);

  const std::string& Ext() const { return FExt; }

  // ---- Entries ----
  const TTaskList& Items() const { return FItems; }
  // Takes the entries as stored; nothing is selected afterwards.
  void Assign(const TTaskList& Items);
  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsComment(int Index) const;
  // The full task file name of an entry (folder placeholders expanded, made
  // absolute against the task folder, the page's extension added unless the
  // name has it); empty for a comment line or an index outside the list.
  std::string FullName(int Index) const;
  // The task entry that names File (compared as full task file names); -1
  // when none does.
  int IndexOfTask(const std::string& File) const;

  // ---- Selection ----
  // Selected entries in list order.
  std::vector<int> Selection() const;
  int SelectedCount() const;
  bool IsSelected(int Index) const;
  // Selects exactly the given entries (indexes outside the list are
  // ignored); Focus is the focused entry, -1 for none.
  void Select(const std::vector<int>& Indexes, int Focus);
  // Only Index selected and focused; -1 clears both.
  void SelectOnly(int Index);
  int Focus() const { return FFocus; }

  // ---- Commands ----
  // The entry to show when the page opens: the entry of Current, else the
  // first task entry; -1 when the list has none. It becomes the only
  // selected and the focused entry (without one, nothing is selected).
  int SelectCurrent(const std::string& Current);

  // Puts File into the list relative to the task folder. Not listed yet: it
  // is inserted at Pos (at the top for a negative Pos). Listed further down
  // and Pos negative: it moves to the top. Otherwise nothing changes. Returns
  // its index.
  int InsertPath(const std::string& File, int Pos);

  // The files an open dialog returned, in the dialog's order. One file
  // takes the focused place (or stays where it is listed); several end at
  // the top in the dialog's order, and every file after the first is also
  // put at the top of Recent (the editor's recent tasks) when given. The
  // first file is the one to show; empty when Files is empty.
  std::string OpenFiles(const std::vector<std::string>& Files, THistoryList* Recent);

  // A comment line before the focused entry (at the end without one); line
  // breaks of Text become blanks. Returns its index.
  int InsertComment(const std::string& Text);
  // The text of the comment line Index; false when it is no comment line.
  bool EditComment(int Index, const std::string& Text);

  // Sorts the entries between two comment lines (and before the first and
  // after the last) alphabetically without regard to case; comment lines
  // keep their places. The entry that had the focus is the only one
  // selected afterwards; without one nothing is.
  void SortBlocks();

  // Every selected entry moves one place up (Step -1) or down (Step 1). An
  // entry that has reached the end, or whose next place holds an entry that
  // stayed, stays; the entries behind it close up. The selection follows
  // the entries, and the focus goes to the first (up) or last (down) of them.
  void MoveSelected(int Step);

  // Deletes the selected entries. The entry now at the place of the first
  // deleted one (or the last entry) is the next to show: its full name,
  // empty when the list is empty or that entry is a comment line.
  std::string RemoveSelected();
  void Clear();

  // ---- What commands take from the selection ----
  // The full names of the selected task entries, in list order (comment
  // lines left out).
  std::vector<std::string> SelectedTaskFiles() const;
  // The task list a new scheduled task starts with: with more than one
  // entry selected their full names, otherwise Current, each in double
  // quotes when it holds a blank or a comma, joined by ",".
  std::string SchedulerTaskList(const std::string& Current) const;

  // A desktop shortcut for several selected tasks: named "Zv-Bu-" and the
  // shown task's name, described "Backup: " and the selected tasks' names,
  // starting the selected task files (each in double quotes, joined by
  // blanks; comment lines left out).
  struct TMultiShortcut {
    std::string Name;
    std::string Description;
    std::string TaskList;
  };
  TMultiShortcut MultiShortcut(const std::string& Current) const;

  // The tools page keeps a history list of each panel's entries: the list
  // goes into History (its first entry ending on top), and the entries
  // become what History holds (at most its length).
  void MirrorHistory(THistoryList& History);

private:
  void Clamp();

  std::string FExt;
  TTaskList FItems;
  std::vector<bool> FSelected;
  int FFocus = -1;
};

// The answer of the question before "Remove all" (its check box adds 256 to
// the button's number): only "Yes", the one button, with the box ticked
// clears the list.
bool RemoveAllConfirmed(int Answer);
