#pragma once
// Questions on the terminal a run was started from, for runs without a
// display: the line is read from standard input in raw mode, so a password
// is never echoed and Ctrl+C ends the question instead of leaving it
// waiting for a line.
#include <string>

// Standard input is a terminal (not a pipe, a file or /dev/null).
bool StdinIsTerminal();

// Writes Prompt to the terminal and reads one line from standard input;
// with Echo false the typed characters are not shown. Backspace and Ctrl+U
// edit the line. false when the user pressed Ctrl+C or Ctrl+D, input
// ended, or CancelFd (when not -1) became readable (a stop signal came);
// Line is then empty. The terminal's mode is restored in every case.
bool ReadTerminalLine(const std::string& Prompt, bool Echo, std::string& Line,
                      int CancelFd = -1);

// Writes Text to the terminal (the controlling terminal, else standard
// error), as the questions do.
void WriteTerminal(const std::string& Text);
