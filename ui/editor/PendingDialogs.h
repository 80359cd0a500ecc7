#pragma once
// Dialogs of the task settings that the editor opens but that live in
// modules of their own, not in this library yet. Until they are linked in,
// these stand for them: each returns false, as if the user cancelled.
#include <string>

#include "core/MessageBox.h"
#include "core/TextFilter.h"
#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

// "External programs": the programs before and after the backup; Encrypt is
// 1 when the command lines are stored enciphered (-1 hides the choice).
bool EditExternalPrograms(const std::string& TaskFolder, TExternalProg& PreCmd, TExternalProg& PostCmd,
                          int& Encrypt);
// "Settings for file comparison": comparison mode, time tolerance and the
// handling of one-hour differences.
bool EditCompareMode(TPoint Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& Mode, int& Diff,
                     bool& IgnoreDst);
// "Text filter dialog" on a file-name filter.
bool EditTextFilterAt(TPoint Pos, const std::string& Title, const std::string& Desc, TTextFilter& Filter,
                      bool ShowRegular, bool ShowListBtn);
