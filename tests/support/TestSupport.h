#pragma once
// Small helpers shared by the tests: a fresh temporary folder per test,
// running an outside tool and reading what it printed, and file I/O.
#include <string>
#include <vector>

namespace zvtest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;  // -1 when the command did not end normally
  std::string out;    // standard output and standard error together
};

// Runs a shell command line (tests only: the product never uses a shell).
CommandResult Run(const std::string& commandLine);

// true when the program is on PATH
bool HaveTool(const std::string& name);

bool IsRoot();

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Single quotes for a shell command line.
std::string ShellQuote(const std::string& text);

}  // namespace zvtest
