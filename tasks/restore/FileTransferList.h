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
#include <unordered_map>
#include <vector>

#include "core/FileTimes.h"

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
  TFileTransferList();
  TFileTransferList(const TFileTransferList&) = delete;
  TFileTransferList& operator=(const TFileTransferList&) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  void Clear() {
    Items.clear();
    DropDestIndex();
  }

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

  const std::string& Name(int Index) const;
  void SetName(int Index, const std::string& AName);
  TFileTransferInfo& GetFileTransferInfo(int Index);
  const TFileTransferInfo& GetFileTransferInfo(int Index) const;
  TFileType GetFileType(int Index) const;
  void SetFileType(int Index, TFileType Kind);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Selected);

 private:
  struct TItem {
    std::string Name;
    std::unique_ptr<TFileTransferInfo> Info;
  };
  bool Valid(int Index) const { return Index >= 0 && Index < Count() && Items[Index].Info; }
  int Append(const std::string& AName, std::unique_ptr<TFileTransferInfo> Info);

  void DropDestIndex() const {
    FDestIndex.clear();
    FDestIndexed = 0;
  }

  std::vector<TItem> Items;
  // The hash of each case-folded destination (not the text: the list stays
  // its own size) to the indices that have it, for the entries below
  // FDestIndexed: kept up to date while entries are only appended, so that a
  // scan looking up every file it adds takes linear time.
  mutable std::unordered_multimap<size_t, int> FDestIndex;
  mutable int FDestIndexed = 0;
  TFileTransferInfo NoItem;
  std::string NoName;
};
