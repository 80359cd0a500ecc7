#pragma once
// The sweep a writer of a file makes of what earlier writers of that very
// file left: their hidden temporary names (platform/TempFiles.h) that no
// living writer holds.
#include <string>
#include <vector>

// Removes in the folder dir the leftovers of killed writers of its file
// leaf; the names removed. A writer's temporary that is held, another
// file's and anything not of the program's temporary form stay.
std::vector<std::string> TempSweepLeftoversOf(const std::string& dir, const std::string& leaf);
// The same in the folder dirFd (also one opened with O_PATH).
std::vector<std::string> TempSweepLeftoversAt(int dirFd, const std::string& leaf);
