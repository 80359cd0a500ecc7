#pragma once
// Desktop entries (".desktop" files): the links to programs that the desktop
// folder, the start menu (~/.local/share/applications) and the session's
// autostart folder (~/.config/autostart) hold.
#include <cstdint>
#include <string>
#include <vector>

struct TDesktopLink {
  std::string Name;                  // the name shown for the link
  std::string Comment;               // its description; may be empty
  std::vector<std::string> Command;  // the program, then its arguments
  std::string WorkDir;               // may be empty
  std::string Icon;                  // icon file or icon name; may be empty
  // A field code ("%f", "%U", ...) after the command, for the file the
  // desktop opens with the program; empty for none.
  std::string FieldCode;
  std::vector<std::string> MimeTypes;  // the types the program opens; may be empty
};

// The text of an "Application" entry for Link: values escaped, the command
// quoted so that every argument reaches the program unchanged. Optional keys
// are left out when empty.
std::string DesktopEntryText(const TDesktopLink& Link);

// Reads the "[Desktop Entry]" group of Text; false when there is none or it
// is not an "Application" entry with a command. Field codes (%f, %u, ...) in
// the command are dropped, as a launcher without files would.
bool ParseDesktopEntry(const std::string& Text, TDesktopLink& Link);

// Writes FileName as a whole (through a temporary file in the same folder)
// with mode 0755, which file managers ask of a launcher on the desktop. A
// working folder that is no existing folder is left out (a launcher would
// refuse to start in it).
// 0 or a Windows-numbered system error; a failure leaves an existing file
// as it was.
uint32_t WriteDesktopFile(const std::string& FileName, const TDesktopLink& Link);
// 0 and Link filled; 2 when the file does not exist; 13 (invalid data) when
// it is no application entry; else the error of reading it.
uint32_t ReadDesktopFile(const std::string& FileName, TDesktopLink& Link);

// The full path of a program found on $PATH; empty when it is not installed.
std::string FindProgramOnPath(const std::string& Name);
