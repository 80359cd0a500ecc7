#pragma once
// A new cleanup task derived from a backup task file: the folder or FTP
// location that task writes to (cut before its first placeholder element,
// since the run cleans what all runs of the task wrote), its per-drive
// folder template, its security-copy names and its account. The editor
// shows the result; nothing is saved here.
#include <string>

#include "tasks/cleanup/CleanupTaskFile.h"

// Fills Task for the backup task file BuTask, subject "files". A file that
// does not exist or cannot be read gives the new-task defaults with the
// user's documents folder as location and returns false.
bool NewCleanupTask(const std::string& BuTask, TCleanupTask& Task);
