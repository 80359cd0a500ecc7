#pragma once
// Small helpers shared by the preparation files of the backup run
// (RunPreparation.cpp, PrepareDestination.cpp, PrepareModes.cpp) and the
// resolution of its sources (SourceResolve.cpp).
#include <string>

class IRunHost;

// Path made absolute against the current folder; an absolute path, a
// volume path and an empty text stay as they are.
std::string AbsoluteToCurrentDir(const std::string& Path);

// A volume label as the messages quote it.
std::string QuotedVolumeLabel(const std::string& Label);
// Asks whether to try again (a missing medium, a source not there), the
// progress display's buttons locked meanwhile; true for "Retry".
bool AskRetry(IRunHost& Host, const std::string& Text);
