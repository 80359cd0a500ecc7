#pragma once
// The desktop's trash: a file or folder moved there keeps a ".trashinfo"
// record of where it came from and when, so the file manager can put it back.
//
// A file on the file system of the user's data folder goes to the home trash
// ($XDG_DATA_HOME/Trash); a file on another file system goes to the trash at
// the top of that file system (".Trash/<uid>" when the administrator made a
// shared ".Trash" with the sticky bit, else ".Trash-<uid>"). Nothing is ever
// copied across file systems or deleted instead: when no trash can take the
// file, the file stays where it is and the call fails.
#include <cstdint>
#include <ctime>
#include <string>

// Moves Path (a file, a folder with its content, or a symbolic link itself)
// into the trash. 0 or a Windows-numbered system error.
uint32_t MoveToTrash(const std::string& Path);
// The same for the entry Name of the open folder DirFd: looked at and
// renamed relative to that folder, so a folder swapped for a link since it
// was opened leads nowhere. The record names the folder's path as the
// system gives it for the descriptor.
uint32_t MoveToTrashAt(int DirFd, const std::string& Name);

// $XDG_DATA_HOME/Trash
std::string HomeTrashDir();

// The content of a ".trashinfo" file: StoredPath percent-encoded and the
// local time of DeletionTime.
std::string TrashInfoText(const std::string& StoredPath, time_t DeletionTime);
