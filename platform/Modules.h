#pragma once
// Parts of the program loaded while it runs (dlopen), found in the
// program's own folders only: never through the library search path, and
// never in the current folder, where a planted file could be loaded.
#include <string>
#include <vector>

// The folder of the running program file, with a trailing "/"; empty when
// it cannot be read.
std::string RunningProgramFolder();

// The first of Candidates (paths relative to the folder of the running
// program file) that loads; it stays loaded until the process ends. null
// when none does, Error then tells why (the loader's text of the last try).
void* LoadProgramModule(const std::vector<std::string>& Candidates, std::string& Error);

// The address of Name in Module; null when it has none.
void* ProgramModuleSymbol(void* Module, const char* Name);
