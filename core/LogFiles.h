#pragma once
// The files the program appends its protocols to (the FTP and mail
// protocols, the snapshot log). A symbolic link under such a name is never
// followed: a run as root with its logs in a folder others can write to
// would otherwise append to any file a link leads to. Nor is a file that
// another account put there: it would read every line, and could write its
// own among them.
#include <string>

#include "platform/FileSystem.h"

// Whether the open file Fd is one this account made and no other account
// may write to: the only kind of file a log's lines are appended to.
bool IsOwnLogFile(int Fd);
// Removes a file at Name that is not this account's own (IsOwnLogFile), so
// that a fresh file takes its place; Dropped tells whether one was. 0 also
// where nothing is at the name or a link is (never followed, never judged
// here); else the error that kept it in place.
uint32_t DropForeignLog(const std::string& Name, bool& Dropped);

// The line that says a log's name had another account's file.
std::string ForeignLogText(const std::string& Name);

// Opens Name for appending, creating it with mode 0600 when it is missing;
// a file of another account's at the name gives way to a fresh one.
// 0, or the error of opening; a failure is reported on stderr and in the
// system log, once per name in the life of the process, and the caller goes
// on without the log.
uint32_t OpenLogForAppend(const std::string& Name, TFsFd& Fd);
