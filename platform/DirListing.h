#pragma once
// A folder's entries handed over one at a time as they are read, for
// listings kept in a form of their own: a folder of a few hundred thousand
// entries is then never held whole twice (as TDirEntry records and again in
// the caller's form).
#include <cstdint>
#include <functional>

#include "platform/Dirs.h"

// Each entry of dir but "." and "..", in the order the file system gives
// them; 0 or the error of the listing (each may have been called for some
// entries before it).
uint32_t DirForEachEntry(const TDirHandle& dir, const std::function<void(TDirEntry&&)>& each);

// Whether dir holds an entry but "." and "..": the listing is read up to
// the first one, as a folder of a million entries is asked only whether it
// is empty. 0 or the error of the listing (Has then false).
uint32_t DirHasEntry(const TDirHandle& dir, bool& has);
// The same by path (links followed).
uint32_t DirHasEntry(const std::string& path, bool& has);
