#pragma once
// The zip archives a scan listed, kept for the run that acts on the list.
//
// The list names each entry by its place in the archive's directory. A
// backup may put a new archive (or a new split set) under the archive's
// name between the scan and the run; read again by name, the places of
// one archive would be taken in the other. So the scan's readers stay
// open, every part of a set with them, and the run reads the files the
// scan read whatever their names lead to by then. Beyond a number of open
// files the run opens the archive again and takes it only when it is the
// one listed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TZipRead;

class TListedArchives {
public:
  TListedArchives();
  ~TListedArchives();
  TListedArchives(const TListedArchives&) = delete;
  TListedArchives& operator=(const TListedArchives&) = delete;

  // Zip, whose directory the scan read and listed, under the name Archive.
  void Keep(const std::string& Archive, std::unique_ptr<TZipRead> Zip);
  // The reader of Archive as it was listed, its directory read, with the
  // run's password: the one kept, or the archive opened anew. Raises
  // EZipError as TZipRead does, and when the archive opened anew is not
  // the one listed.
  std::unique_ptr<TZipRead> Open(const std::string& Archive, const std::string& Password,
                                 int KeyMode, int BufferSize);
  void Clear();

private:
  // Open files the kept readers may hold together: far below any limit
  // of a process, and more than a split set of 99 parts needs.
  static constexpr int kMaxHeldFiles = 256;
  std::map<std::string, std::unique_ptr<TZipRead>> FKept;
  std::map<std::string, uint64_t> FListed;  // each listed archive's generation
  int FHeldFiles = 0;
};
