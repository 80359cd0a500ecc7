#pragma once
// Code loaded while the program runs (dlopen). Parts of the program are
// found in its own folders only: never through the library search path,
// and never in the current folder, where a planted file could be loaded.
// Libraries of the system are found where the loader finds them.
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

// A library of the system (libcurl, OpenSSL), by its file name through the
// loader's search path, loaded by the first call that needs it rather than
// with the program; its symbols stay its own. null when it cannot be
// loaded, Error then holds the loader's text.
void* LoadSystemLibrary(const char* FileName, std::string& Error);

// Fn set to the function Name of Library; false when it has none.
template <typename TFn>
bool ResolveFunction(void* Library, const char* Name, TFn& Fn) {
  Fn = reinterpret_cast<TFn>(ProgramModuleSymbol(Library, Name));
  return Fn != nullptr;
}
