#pragma once
// The scanned-file list: everything a restore or cleanup scan found (roots,
// zip archives, folders, files, archive entries, headings and error lines)
// in the order the scan met them. Scans fill it, the confirmation shows it
// and changes the selection, and the runs act on the selected entries.
//
// Every read with an invalid index gives the list's sentinel entry (kind
// ftNone), so callers may look one entry ahead or behind without checks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileTimes.h"
#include "core/PagedArray.h"

enum TFileType : uint8_t {
  ftRoot,     // root of a scan: source = root folder
  ftZipName,  // a zip archive: source = archive file; its entries follow
  ftDir,      // a folder: the file entries up to the next folder are its files
  ftFile,     // a file (or an archive entry, with FromZip)
  ftZipFile,  // only as constructor argument: stored as ftFile with FromZip
  ftDirUp,    // a folder's contents end (scans of a server)
  ftEmpty,    // a folder after which nothing was added
  ftTarget,   // heading of a destination
  ftLink,     // a link; counts as a file
  ftSubRoot,  // heading of a scan below the root
  ftError,    // an error line: the display string is the message
  ftNone,     // the sentinel, and every invalid index
};

bool IsFileType(TFileType Kind);
bool IsDirType(TFileType Kind, bool WithEmpty);

struct TFileTransferInfo {
  // Kind ftZipFile is stored as ftFile with FromZip set.
  TFileTransferInfo(TFileType AType, const std::string& ASource, const std::string& ADest,
                    TDateTime ATmSt, int32_t AAttr, int32_t AIndex, int64_t AUSize, int64_t AFSize,
                    bool AComp, bool AZip, bool AEnc, bool ASel);

  TFileType FType = ftNone;
  bool IsSelected = false;
  bool Compressed = false;     // gzip copy, or a compressed archive entry
  bool ZipCompressed = false;  // a one-entry zip copy
  bool Encrypted = false;
  bool FromZip = false;      // entry of the archive of the nearest ftZipName before it
  std::string FName;         // file name part of FDest
  std::string FSource;       // where the entry is read from (or the archive-internal name)
  std::string FDest;         // where it goes; may be empty
  TDateTime FTimeStamp = 0;  // local
  int32_t DirIndex = 0;      // index in the archive's directory
  int32_t FAttr = 0;
  int64_t USize = 0;  // uncompressed size
  int64_t FSize = 0;  // stored size
};

class TFileTransferList {
 public:
  // MemoryLimit: bytes of records kept in memory before older ones go to
  // the program's private temporary folder (core/RecordStore.h); the
  // entries' words may take as much again (a million entries) and the
  // destination index as much again, beyond which their pages go there
  // too (core/PagedArray.h).
  explicit TFileTransferList(int64_t MemoryLimit = int64_t(8) << 20);
  ~TFileTransferList();
  TFileTransferList(const TFileTransferList&) = delete;
  TFileTransferList& operator=(const TFileTransferList&) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  void Clear();

  // Each add returns the index of the new (last) line.
  int AddItem(const std::string& AName, TFileType AType, const std::string& ASource,
              const std::string& ADest, TDateTime ATmSt, int32_t AAttr, int32_t AIndex,
              int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc, bool ASel);
  int AddItem(const std::string& AName, TFileType AType, const std::string& ASource,
              const std::string& ADest, TDateTime ATmSt, int32_t AAttr);
  // An unselected entry without destination.
  int AddItemNoDest(const std::string& AName, TFileType AType, const std::string& ASource,
                    TDateTime ATmSt, int64_t AFSize, int32_t AAttr);
  int AddError(const std::string& AMsg);
  int AddAndSelectItem(const std::string& AName, TFileType AType, const std::string& ASource,
                       const std::string& ADest, TDateTime ATmSt, int32_t AAttr,
                       bool AComp = false);

  // A later find of the same file: only a strictly later ATmSt replaces
  // source, time, attributes, index, sizes and the three storage flags.
  void UpdateItem(int FIndex, const std::string& ASource, TDateTime ATmSt, int32_t AAttr,
                  int32_t AIndex, int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc);
  void SetError(int FIndex, const std::string& AMsg);
  void UpdateIndex(int FIndex, int32_t AIndex);
  // By the name's bytes, as Linux tells files apart: "A.txt" and "a.txt",
  // or two names that differ in a byte that is no UTF-8, are two files.
  // -1 when none. MaxCount negative: the whole list.
  int IndexOfDestFile(const std::string& FileName) const;
  int IndexOfSourceFile(const std::string& FileName, int MaxCount) const;
  void SortByDate();  // oldest first
  void SortBySize();  // largest stored size first
  void RemoveEntry(int Index);

  // Entries are kept packed: these give a copy, and changes go through
  // the setters (SetFileTransferInfo stores every field of Info anew).
  std::string Name(int Index) const;
  void SetName(int Index, const std::string& AName);
  TFileTransferInfo GetFileTransferInfo(int Index) const;
  void SetFileTransferInfo(int Index, const TFileTransferInfo& Info);
  TFileType GetFileType(int Index) const;
  void SetFileType(int Index, TFileType Kind);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Selected);

  // Bytes of memory the list holds now (pages of entries, of records and of
  // the destination index in memory, names of folders), for tests and
  // measurements.
  int64_t MemoryBytes() const;

 private:
  // Each entry is one word: its kind and selection beside the position of
  // its record. The record holds the rest packed (sizes and numbers as
  // varints, each path as a folder of the folder table and the name in it,
  // the display name only when it is not the destination's name).
  static constexpr int kTypeBits = 4;
  static constexpr uint64_t kTypeMask = (uint64_t(1) << kTypeBits) - 1;
  static constexpr uint64_t kSelectedBit = uint64_t(1) << kTypeBits;
  static constexpr int kPositionShift = kTypeBits + 1;

  struct TFolder {
    uint32_t Parent;  // 0: none
    uint32_t Start;   // of its last part (ending in "/") in FolderBytes
    uint32_t Length;
  };

  bool Valid(int Index) const { return Index >= 0 && Index < Count(); }
  int Append(const std::string& AName, const TFileTransferInfo& Info);
  uint64_t Pack(const std::string& AName, const TFileTransferInfo& Info);
  void Unpack(int Index, std::string* AName, TFileTransferInfo* Info) const;
  // The folder id of Prefix, a path up to and including a "/" (0 for the
  // empty one).
  uint32_t InternFolder(std::string_view Prefix);
  // Path packed as its folder's id and the rest.
  void AppendPath(std::string& Out, std::string_view Path);
  std::string FolderPath(uint32_t Id) const;
  static size_t DestHash(const std::string& Dest);

  using TDestTable = TPagedArray<uint64_t>;
  void DropDestIndex() const {
    FDestIndex.reset();
    FDestUsed = 0;
    FDestIndexed = 0;
  }
  std::unique_ptr<TDestTable> NewDestTable(size_t Slots) const;
  // Indexes the entries added since the last lookup.
  void CatchUpDestIndex() const;
  void GrowDestIndex() const;

  int64_t FMemoryLimit;
  // The entries' words, in pages (most lists fit the memory they may use:
  // then a word costs what a vector's does).
  TPagedArray<uint64_t> Items;
  std::unique_ptr<class TRecordStore> FRecords;
  std::vector<TFolder> FFolders;
  std::string FFolderBytes;
  // Recently interned folder prefixes, by their hash: a scan adds the files
  // of one folder after another, so nearly every lookup is found here.
  struct TRecentFolder {
    std::string Prefix;
    uint32_t Id = 0;
  };
  std::vector<TRecentFolder> FRecentFolders;
  // Open addressing over the destinations, for the entries below
  // FDestIndexed, kept up to date while entries are only appended, so that
  // a scan looking up every file it adds takes linear time. A slot holds
  // the low 32 bits of the destination's hash above index + 1 of its entry
  // (0: free): a lookup compares hashes in the slots it passes without
  // reading the entries, which matters once both lie partly in the scratch
  // file. The hash in the slot also lets the table double by reading the
  // old one in order, never the entries again.
  mutable std::unique_ptr<TDestTable> FDestIndex;
  mutable size_t FDestUsed = 0;
  mutable int FDestIndexed = 0;
  TFileTransferInfo NoItem;
};
