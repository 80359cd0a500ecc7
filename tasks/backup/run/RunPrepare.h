#pragma once
// Small helpers shared by the preparation files of the backup run
// (RunPreparation.cpp, RunPrepareDest.cpp, RunPrepareModes.cpp).
#include <string>

// Path made absolute against the current folder; an absolute path, a
// volume path and an empty text stay as they are.
std::string AbsoluteToCurrentDir(const std::string& Path);
