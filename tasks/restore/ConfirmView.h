#pragma once
// What the confirmation dialog shows, without the window: its texts by the
// kind of run, the rows of the folder chosen in the tree (or of every folder
// for a cleanup of folders), their order, the counts of the selection and
// the search. The dialog holds one per question and only draws what it says.
//
// Costs: rows are the list indexes of one folder with their name, time and
// size read once; sorting and searching work on those copies, so a folder
// of 100,000 files is listed, sorted and searched in well under a second.
#include <memory>
#include <string>
#include <vector>

#include "tasks/restore/ConfirmSelection.h"
#include "tasks/restore/FileConfirm.h"

// Columns of the file list.
inline constexpr int kColName = 0;
inline constexpr int kColDate = 1;
inline constexpr int kColSize = 2;

struct TConfirmRow {
  int ListIndex = -1;
  TFileType Kind = ftNone;
  bool Compressed = false;
  bool Encrypted = false;
  std::string Name;
  TDateTime Time = 0;
  int64_t Size = 0;  // stored size in a cleanup, else the uncompressed one
};

class TConfirmView {
 public:
  TConfirmView(TFileTransferList& AList, const TConfirmRequest& ARequest);

  const TConfirmRequest& Request() const { return FRequest; }
  TFileTransferList& List() { return FList; }
  bool DirMode() const { return FRequest.CMode == cmCleanUpDirs; }
  bool CleanMode() const {
    return FRequest.CMode == cmCleanupFiles || FRequest.CMode == cmCleanUpDirs;
  }
  // The tree's model; nullptr in the flat list of folders.
  TConfirmSelection* Selection() { return FSelection.get(); }

  // ---- Texts (translated) ----
  std::string Caption() const;      // "Restore files [task ]", "Delete files", ...
  std::string DirLabel() const;     // "From directory:", "Root directory:", ...
  std::string DestText() const;     // the destination line
  std::string BaseText() const;     // the source without a trailing "/"
  std::string ConfirmText() const;  // "Should all selected files be restored?"
  std::string HintText() const;     // the mode, age and filter lines
  std::string SizeColumnTitle() const;
  // "No matching files found!" / "No matching directories found!": the
  // answer to a question with nothing in it.
  std::string NothingText() const;

  // ---- Rows ----
  // Rows of the tree node Node (its files in list order, or the error line
  // that stands for them); in the flat list every folder. Resets the
  // direction to ascending; the sort column stays as it was.
  void ShowNode(int Node);
  int ShownNode() const { return FNode; }
  const std::vector<TConfirmRow>& Rows() const { return FRows; }
  int RowOfListIndex(int ListIndex) const;
  // A click on a column's header: the current column turns its direction,
  // another one sorts ascending.
  void SortBy(int Column);
  void SortRows(int Column, bool Reverse);
  int SortColumn() const { return FColumn; }
  // The column a new question starts with (the dialog keeps the last one).
  void SetSortColumn(int Column) { FColumn = Column; }
  bool Reverse() const { return FReverse; }
  // A click on a row: ticks or unticks its entry (never an error line) and
  // updates the folders.
  void ToggleRow(int Row);
  bool RowSelected(int Row) const;
  // The picture of a row: by kind and storage, plus one when ticked (see
  // kRowImage... in ConfirmView.cpp).
  int RowImage(int Row) const;
  std::string RowTimeText(int Row) const;
  std::string RowSizeText(int Row) const;
  // "Restore to: <target>" over a file row of a restore; empty elsewhere.
  std::string RowHint(int Row) const;

  void SelectAll(bool Selected);

  // ---- Counts ----
  int SelectCount() const;
  std::string CountText() const;  // "" / "1 file selected" / "12 files selected"
  std::string SizeText() const;   // "Total: 1.2 MB" (empty for folders)
  // Why Yes may not close: "No files selected!"; empty when it may.
  std::string RefusedYesText() const;

  // ---- Search ----
  // Sets the search back to the start (a new text, the other kind).
  void ResetFind() { FFindIndex = 0; }
  // The next file (from where the last hit left off, wrapping to the start
  // once the end was reached) whose name matches Text; shows its folder.
  // -1 when none, else the row of the hit.
  int FindNextFile(const std::string& Text);
  // The next tree node (in node order) whose text matches; -1 when none.
  int FindNextDir(const std::string& Text);
  std::string NoFileFoundText() const;
  std::string NoDirFoundText() const;

 private:
  void FillRow(int ListIndex, TConfirmRow& Row) const;

  TFileTransferList& FList;
  TConfirmRequest FRequest;
  std::unique_ptr<TConfirmSelection> FSelection;
  std::vector<TConfirmRow> FRows;
  int FNode = -1;
  int FColumn = kColName;
  bool FReverse = false;
  int FFindIndex = 0;
};

// Row pictures (unselected; the selected one is the next number).
inline constexpr int kRowImagePlain = 0;
inline constexpr int kRowImageLink = 2;
inline constexpr int kRowImageCompressed = 4;
inline constexpr int kRowImageEncrypted = 6;
inline constexpr int kRowImageBoth = 8;
inline constexpr int kRowImageDir = 10;
inline constexpr int kRowImageError = 12;
