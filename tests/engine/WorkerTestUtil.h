#pragma once
// Helpers shared by the tests of the packing, backup and restore workers:
// test data, running a worker to its end, the folder a worker wrote into,
// and the independent reader of the encrypted forms (aes_reference.py).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/CopyThread.h"
#include "support/TestSupport.h"

namespace zvtest {

inline const char kPython[] = "/usr/bin/python3";
inline const char kPassword[] = "Kennwort \xC3\xA4\xE2\x82\xAC";  // UTF-8 bytes enter the key

// Bytes that do not compress (Seed picks the sequence).
inline std::string RandomBytes(size_t Length, unsigned Seed = 1) {
  std::string s(Length, '\0');
  uint32_t x = Seed * 2654435761u + 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Text that compresses well.
inline std::string TextBytes(size_t Length) {
  static const std::string line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
  std::string s;
  while (s.size() < Length) s += line;
  s.resize(Length);
  return s;
}

inline std::string Hex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : Bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Starts a worker created suspended and waits for its end.
inline void RunWorker(TCopyThread& Worker) {
  Worker.Start();
  Worker.WaitFor(-1);
}

// Every entry of a folder (hidden ones too), sorted.
inline std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(Folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline int64_t MTimeOf(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

inline void SetMTime(const std::string& Path, int64_t UnixTime) {
  Run("touch -m -d @" + std::to_string(UnixTime) + " " + ShellQuote(Path));
}

inline bool HavePythonReference() { return HaveTool(kPython); }

// Beside this file in the source tree (the data folder's sibling).
inline std::string AesReferencePath() {
  const std::string data = ZV_TEST_DATA_DIR;
  return data.substr(0, data.rfind('/')) + "/engine/aes_reference.py";
}

// Runs aes_reference.py with Args (already quoted where needed).
inline CommandResult AesReference(const std::string& Args) {
  return Run(std::string(kPython) + " " + ShellQuote(AesReferencePath()) + " " + Args);
}

// Flips one byte of a file in place (same file, so a reader that has it
// open sees the change).
inline void FlipByte(const std::string& Path, int64_t Offset) {
  std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
  char c = 0;
  file.seekg(Offset);
  file.get(c);
  file.seekp(Offset);
  file.put(static_cast<char>(c ^ 0x5A));
}

}  // namespace zvtest
