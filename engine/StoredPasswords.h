#pragma once
// A password entered for a run, stored in its task file the way the editor
// stores it, so that the next run nobody answers has it.
#include <string>
#include <utility>
#include <vector>

// Writes Clear enciphered (the stored-password cipher, at most 64
// characters) as Key of Section in FileName, with the further values Also
// (section, key, value); every other line of the file stays as it was, in
// the file's own encoding. The file is replaced through a new one beside it;
// group and others lose their access to it, as it now holds a password.
// false with Message set when the password cannot be stored or the file
// cannot be written (the old file is then untouched).
struct TIniValue {
  std::string Section;
  std::string Key;
  std::string Value;
};
bool StorePasswordInFile(const std::string& FileName, const std::string& Section,
                         const std::string& Key, const std::string& Clear,
                         const std::vector<TIniValue>& Also, std::string& Message);

// Why Key of Section, which holds a text, gave no password: stored
// passwords are enciphered; one written in clear text is not used.
std::string UnreadPasswordNote(const std::string& Section, const std::string& Key);
