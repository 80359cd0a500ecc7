#pragma once
// The selection model behind the confirmation of a restore or cleanup: the
// folders of a scanned-file list as a tree, the files of each folder, and
// the rules by which ticking a file or a branch changes the selection. The
// list's IsSelected flags are the selection; a window only shows this model.
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/restore/FileTransferList.h"

// Node states as the tree shows them.
inline constexpr int kNodeNone = 0;
inline constexpr int kNodeAll = 1;
inline constexpr int kNodePart = 2;

// Above this many folders the tree shows no counts and only leaf folders
// can be ticked as a whole.
inline constexpr int kMaxCountedDirs = 5000;

class TConfirmSelection {
 public:
  struct TNode {
    std::string Name;  // the folder's name (the root: the root's text)
    int Parent = -1;
    std::vector<int> Children;
    int DirIndex = -1;   // list index of the folder entry; -1 for a node no entry maps to
    int Files = 0;       // file entries directly in it
    int FilesBelow = 0;  // in all its subfolders
    int State = kNodeAll;
  };

  // CleanMode: sizes are stored sizes (else uncompressed); EmptyDirs: empty
  // folders count as folders.
  TConfirmSelection(TFileTransferList& AList, bool AEmptyDirs, bool ACleanMode = false);

  const std::vector<TNode>& Nodes() const { return FNodes; }
  // "name (n+m)" or "name (n)" as the tree shows it; the name alone above
  // kMaxCountedDirs folders.
  std::string NodeText(int Node) const;
  // List indexes of the node's rows: its file entries in list order, or the
  // single error line that follows its folder entry.
  std::vector<int> Rows(int Node) const;

  // A click on a file row; error lines do not change.
  void ToggleFile(int ListIndex);
  // Ticks or unticks a whole branch; false (nothing changed) above
  // kMaxCountedDirs folders for a node with subfolders.
  bool SetBranch(int Node, bool Selected);
  void SelectAll(bool Selected);
  // Ticks or unticks the files whose name matches Pattern ("*" + text + "*"
  // when it holds no wildcard). The number of files changed.
  int SelectByMask(const std::string& Pattern, bool Selected);
  // Of several versions of a name in one folder only the newest stays ticked.
  void SelectNewestOnly();

  int SelectedCount() const;
  int64_t SelectedSize() const;
  // The next file entry from Start on whose name matches Pattern; -1 when none.
  int FindFile(const std::string& Pattern, int Start) const;

 private:
  void Build();
  int NodeOf(const std::string& RelPath);
  void UpdateNodeFromFiles(int Node);
  void UpdateParents(int Node);
  void RecomputeAll();
  int FilesState(int Node) const;
  int NodeOfListIndex(int ListIndex) const;

  TFileTransferList& List;
  bool EmptyDirs;
  bool CleanMode;
  bool ShowCounts = true;
  std::string RootDir;
  std::vector<TNode> FNodes;
};

// A search text as a file mask: "*" + text + "*" without "*" or "?".
std::string SearchMask(const std::string& Text);
