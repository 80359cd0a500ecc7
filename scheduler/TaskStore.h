#pragma once
// Where scheduled tasks are kept: one task XML file per task below
// $XDG_DATA_HOME/Zembra6/tasks, a folder of the scheduler being a sub-folder
// there ("\" is the base folder itself, "\Zembra\Daily" two levels down).
// The store works without a running service manager, so tasks can be edited
// at any time and are handed to the manager when it is there.
#include <cstdint>
#include <string>
#include <vector>

#include "scheduler/WinTask.h"

// The base folder of the store.
std::string TaskStoreRoot();
// The file system folder of a scheduler folder path; empty for a path that
// leaves the store (".." or an empty part).
std::string TaskStoreFolder(const std::string& FolderPath);
// False for names that cannot be a file name ("", ".", "..", "/" inside).
bool IsValidTaskName(const std::string& Name);

struct TStoredTask {
  std::string Name;
  std::string FileName;
  TWinTask Task;
};

struct TStoreListing {
  std::vector<TStoredTask> Tasks;         // sorted by name
  std::vector<std::string> Folders;       // sorted
  std::vector<std::string> Damaged;       // "file: reason" of each unreadable file
};

// 0 or a Windows-numbered system error (a missing folder lists empty).
uint32_t ListTaskFolder(const std::string& Folder, TStoreListing& Listing);
// Writes the task's XML as the whole file, through a temporary file.
uint32_t WriteTaskFile(const std::string& FileName, const TWinTask& Task);
// 0; 13 with Error when the file is no readable task; else the read error.
uint32_t ReadTaskFile(const std::string& FileName, TWinTask& Task, std::string& Error);
