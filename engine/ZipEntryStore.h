#pragma once
// The directory records of a zip writer's earlier entries, in archive
// order: each entry's central record as it will be written, its listed name
// and the header values reading the entry back needs. Up to a small amount
// they stay in memory; beyond it they go to a nameless file in the writer's
// temporary folder, so that the writer's memory does not grow with the
// number of entries. A file that cannot be made (or written) leaves them in
// memory: the archive comes out all the same.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Streams.h"
#include "engine/ZipRead.h"

class TZipEntryStore {
public:
  // Folder: where the scratch file goes; MemoryLimit: the bytes kept in
  // memory before they are written out.
  explicit TZipEntryStore(std::string Folder, int64_t MemoryLimit = int64_t(1) << 20);
  ~TZipEntryStore();

  // Appends one entry.
  void Add(std::string_view Record, std::string_view Name, const TPkHeader& Header);
  int64_t Count() const { return FCount; }
  // Bytes held in memory (the records not yet written out).
  int64_t MemoryBytes() const { return static_cast<int64_t>(FBuffer.capacity()); }
  // Visits the entries in the order they were added until Visit returns
  // false; false then. The header carries no name: the record has it.
  // Raises EStreamError when the scratch file cannot be read.
  using TVisit = std::function<bool(std::string_view Record, const std::string& Name,
                                    const TPkHeader& Header)>;
  bool ForEach(const TVisit& Visit);

private:
  void WriteOut();

  std::string FFolder;
  int64_t FMemoryLimit;
  std::string FBuffer;             // entries not yet in the file
  std::unique_ptr<TStream> FFile;  // the scratch file, once one was needed
  int64_t FFileSize = 0;           // bytes of whole entries in the file
  bool FFileFailed = false;        // no file could be made or written: memory only
  int64_t FCount = 0;
};
