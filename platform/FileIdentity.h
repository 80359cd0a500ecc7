#pragma once
// Whether two names lead to one file: the test that tells a link a killed
// run made from a copy of its own.
#include <string>

// Both names are one file (links of one inode); a link at either name is
// the link itself, never what it leads to.
bool FsSameEntry(const std::string& A, const std::string& B);
