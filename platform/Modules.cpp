/*
 * Loads shared objects by two routes, program modules by full path from the executable's own
 * folder and system libraries by name through the loader's search, and looks up symbols in the
 * handles of both.
 */
#include "platform/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

std::string RunningProgramFolder() {
  std::string Buffer(4096, '\0');
  const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
  // readlink cuts a long path without an error, so a result that fills all 4096 bytes may be
  // incomplete and is refused.
  if (Length <= 0 || static_cast<size_t>(Length) >= Buffer.size()) return std::string();
  Buffer.resize(static_cast<size_t>(Length));
  const size_t Slash = Buffer.rfind('/');
  return Slash == std::string::npos ? std::string() : Buffer.substr(0, Slash + 1);
}

void* LoadProgramModule(const std::vector<std::string>& Candidates, std::string& Error) {
  Error.clear();
  const std::string Folder = RunningProgramFolder();
  if (Folder.empty()) {
    Error = "the program's own folder is unknown";
    return nullptr;
  }
  for (const std::string& Candidate : Candidates) {
    const std::string Path = Folder + Candidate;
    if (access(Path.c_str(), F_OK) != 0) {
      // Noted only while Error is empty, so a missing file never hides the loader's text for an
      // earlier candidate.
      if (Error.empty()) Error = Path + ": not found";
      continue;
    }
    if (void* Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL)) return Module;
    const char* Text = dlerror();
    Error = Text ? Text : Path + ": cannot be loaded";
  }
  return nullptr;
}

void* ProgramModuleSymbol(void* Module, const char* Name) {
  // To dlsym a null handle means RTLD_DEFAULT, which would search the whole process instead of
  // failing.
  return Module ? dlsym(Module, Name) : nullptr;
}

void* LoadSystemLibrary(const char* FileName, std::string& Error) {
  if (void* Library = dlopen(FileName, RTLD_NOW | RTLD_LOCAL)) return Library;
  const char* Text = dlerror();
  Error = Text ? Text : std::string(FileName) + ": cannot be loaded";
  return nullptr;
}
