#pragma once
// What kind of program a file is, for the questions "can it be started?"
// and "does it write to a terminal?".
#include <string>

enum class TExecutableKind {
  ekNone,       // not startable: no execute bit, or neither ELF nor "#!"
  ekScript,     // a text file starting with "#!"
  ekConsole,    // an ELF program that uses no display library
  ekGraphical,  // an ELF program linked with X11, Wayland, GTK, Qt or SDL
};

// Links are followed. Only regular files with an execute bit qualify.
TExecutableKind ExecutableKind(const std::string& FileName);
