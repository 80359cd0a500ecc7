#pragma once
// The texts and icon names of the notification-area icon: the balloon of a
// command-line run, the progress part of the tip while a task runs, the
// resting icon, and what a click on the icon of a batch run tells.
#include <string>

// The balloon of a command-line run: the program name and version, Action
// ("Backup task", ...) and the tasks of TaskList (CmdTasks), one a line
// after "- ". "#n" names automatic backup n, "#" all of them. File names go
// in while the text stays within 244 characters before each; the rest is
// cut with " ff.", so the text never exceeds 252 characters.
std::string BuildRunBalloonText(const std::string& Action, const std::string& TaskList);

// The progress part of the tip: " - " + Action, a line break and Name,
// " - " + Percent + "%"; a part without value (empty text, Percent below
// 0) is left out.
std::string ProgressInfoText(const std::string& Action, const std::string& Name, int Percent);

// The resting icon: the error icon "BICA" while runs with errors are
// counted, else by the chosen style (0 "BIC", 1 "BICC", 2 "BICB").
std::string TrayIconName(int OldIcon, int ErrorCount);

// What a click on the icon of a batch run shows: "Startoptions: " and the
// start flags as 4 hexadecimal digits.
std::string StartOptionsText(int StartFlags);
