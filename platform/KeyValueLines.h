#pragma once
// The line format shared by the desktop's small configuration files
// (".desktop" entries, "user-dirs.dirs"): "Key=Value" lines, "#" comments,
// blanks around keys and values without meaning.
#include <string>

// Text without the spaces, tabs and carriage returns at both ends.
std::string TrimBlanks(const std::string& Text);

// Splits a "Key=Value" line at its first "=", both parts trimmed. false for
// a blank line, a comment and a line without "=".
bool SplitKeyValueLine(const std::string& Line, std::string& Key, std::string& Value);
