#pragma once
// The selection model behind the confirmation of a restore or cleanup: the
// folders of a scanned-file list as a tree, the files of each folder, and
// the rules by which ticking a file or a branch changes the selection. The
// list's IsSelected flags are the selection; a window only shows this model.
#include <cstdint>
#include <string>
#include <unordered_map>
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
    std::string Name;  // the folder's name (a top node: the root's text)
    int Parent = -1;   // -1: a top node (the root, or another target of the run)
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
  // The top nodes in list order (the first is node 0).
  std::vector<int> TopNodes() const;
  // The node whose files follow list entry ListIndex (the folder entry
  // before it); 0 when none.
  int NodeOfListIndex(int ListIndex) const;
  // Above kMaxCountedDirs folders: no counts, branches only at the leaves.
  bool ShowCounts() const { return FShowCounts; }
  // "name (n+m)" or "name (n)" as the tree shows it; the name alone above
  // kMaxCountedDirs folders.
  std::string NodeText(int Node) const;
  // The row as a screen reader says it: its counts in words, and a target
  // of the run ("=> /data") as "Restore to /data".
  std::string NodeSpokenText(int Node) const;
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
  int NodeOf(int Top, const std::string& RelPath);
  void UpdateNodeFromFiles(int Node);
  void UpdateParents(int Node);
  void RecomputeAll();
  int FilesState(int Node) const;
  int NewTop(const std::string& Name);

  TFileTransferList& List;
  bool EmptyDirs;
  bool CleanMode;
  bool FShowCounts = true;
  std::vector<TNode> FNodes;
  // Children by parent and name, so that wide folders cost no scans.
  std::unordered_map<std::string, int> FChildOf;
  // (folder entry, node) in list order, for NodeOfListIndex.
  std::vector<std::pair<int, int>> FDirNodes;
  // The size each file entry counts with (stored or uncompressed).
  std::vector<int64_t> FSizes;
};

// A search text as a file mask: "*" + text + "*" without "*" or "?".
std::string SearchMask(const std::string& Text);
