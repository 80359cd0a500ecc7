#pragma once
// The files the program appends its protocols to (the FTP and mail
// protocols, the snapshot log). A symbolic link under such a name is never
// followed: a run as root with its logs in a folder others can write to
// would otherwise append to any file a link leads to.
#include <string>

#include "platform/FileSystem.h"

// Opens Name for appending, creating it with mode 0600 when it is missing.
// 0, or the error of opening; a failure is reported on stderr and in the
// system log, once per name in the life of the process, and the caller goes
// on without the log.
uint32_t OpenLogForAppend(const std::string& Name, TFsFd& Fd);
