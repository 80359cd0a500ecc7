/*
 * Compares device and inode numbers; a failed lookup of either name gives false.
 */
#include "platform/FileIdentity.h"

#include "platform/FileSystem.h"

bool FsSameEntry(const std::string& A, const std::string& B) {
  TFsStat a, b;
  return FsStat(A, false, a) == 0 && FsStat(B, false, b) == 0 && a.Dev == b.Dev && a.Ino == b.Ino;
}
