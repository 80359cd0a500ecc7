#pragma once
// The log a run's end state offers with "Log": the windowed program
// installs its log viewer; a run without a display has none and shows
// nothing.
#include <functional>
#include <string>

// Viewer gets the log file (empty: the run wrote none) and returns once it
// is closed. Empty removes it.
void SetRunLogViewer(std::function<void(const std::string& LogFile)> Viewer);
void ShowRunLog(const std::string& LogFile);
