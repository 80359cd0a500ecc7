#pragma once
// The editor's previews of what a backup would select: the listing comes
// from the run's own ListSelectedFiles (so the preview and the run never
// disagree), made on a worker thread that can be cancelled, and kept as a
// list that the preview window shows row by row without copying it.
//
// A listing line: "*" + folder for a folder whose files follow, "#" +
// folder for a folder the rules turned the other way, " " + name + "|" +
// time + "|" + size for a file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ZvSettings.h"
#include "tasks/backup/BackupTaskFile.h"

// How the preview window shows a listing (bits 1, 2, 4, 8 of the stored
// option word).
enum TPreviewOption : std::uint8_t {
  poExclude,   // the list holds what is left out ("#" then means kept)
  poNotEmpty,  // start with "Only not empty"
  poNoDirSel,  // no choice of folders: always "Only not empty"
  poShowCrTm,  // the time column is the creation time
};
using TPreviewOptions = TByteSet<TPreviewOption>;

// Which folders the preview shows.
enum TPreviewDirs : std::uint8_t { pdAll, pdSelected, pdNotEmpty };

// One row as the window shows it.
struct TPreviewRow {
  enum TKind : std::uint8_t { rkFile, rkDir, rkTurned } Kind = rkFile;
  std::string Name;
  std::string Time;  // files only
  std::string Size;  // files only
  int Files = 0;     // folders: their listed files
};

class TPreviewList {
public:
  TPreviewList() = default;
  explicit TPreviewList(std::vector<std::string> Lines);

  void SetShowDirs(TPreviewDirs Dirs);
  TPreviewDirs ShowDirs() const { return FDirs; }
  size_t VisibleCount() const { return FVisible.size(); }
  // Rows count among the visible entries.
  TPreviewRow Row(size_t Row) const;
  const std::string& Line(size_t Row) const { return FLines[FVisible[Row]]; }
  // The first visible row from From on whose whole line matches Text (with
  // "*" around it unless it holds "*" or "?"; letter case ignored); -1 when
  // none.
  int Find(const std::string& Text, int From) const;

private:
  std::vector<std::string> FLines;
  std::vector<int> FFiles;  // per line: the files of a folder line
  std::vector<uint32_t> FVisible;
  TPreviewDirs FDirs = pdAll;
};

// What one preview lists.
struct TPreviewRequest {
  TBackupTaskData Task;
  std::string TaskFile;         // for the archive state of the task; may be empty
  std::vector<size_t> Entries;  // indexes into Task.Dirs
  bool Excluded = false;        // list what the rules leave out
  bool ArchiveRule = false;     // the archive bit takes part
  bool FullPaths = false;       // folders with their full path (several sources)
};

struct TPreviewResult {
  std::vector<std::string> Lines;
  int64_t TotalBytes = 0;
  int FileCount = 0;
  bool Cancelled = false;
  // Sources that could not be reached, one message each.
  std::vector<std::string> Errors;
};

// The archive flag of the previews "to be backed up": the archive bit
// decides unless a single-file method runs without "Use".
bool PreviewArchiveRule(const TBackupTaskData& Task);
// The option word of a one-source preview.
TPreviewOptions EntryPreviewOptions(const TExtensionList& Entry, bool Excluded, bool Backup);
// "No files", "1 file totaling %s", "%u files totaling %s".
std::string PreviewCountText(int FileCount, int64_t TotalBytes);

// The previews of the editor: of one source entry (what its rules select
// or leave out, and what a backup would or would not take), or of the whole
// task (every ticked entry, each with its own rules).
enum TEntryPreview : std::uint8_t { epSelected, epExcluded, epToBackup, epNotToBackup };
struct TPreviewCall {
  TPreviewRequest Request;
  std::string Title;  // untranslated
  std::string Base;   // the folder line
  TPreviewOptions Options;
};
TPreviewCall EntryPreviewCall(const TBackupTaskData& Task, const std::string& TaskFile, size_t Index,
                              TEntryPreview Kind);
TPreviewCall TaskPreviewCall(const TBackupTaskData& Task, const std::string& TaskFile);

// Lists on a thread of its own. Done is called on that thread, once, with
// the result (also after Cancel, with Cancelled set). The destructor
// cancels and waits for the thread.
class TSelectionPreviewJob {
public:
  using TDone = std::function<void(TPreviewResult)>;
  TSelectionPreviewJob() = default;
  ~TSelectionPreviewJob();
  TSelectionPreviewJob(const TSelectionPreviewJob&) = delete;
  TSelectionPreviewJob& operator=(const TSelectionPreviewJob&) = delete;

  void Start(TPreviewRequest Request, TDone Done);
  void Cancel();
  // Waits for the thread (after Done has returned).
  void Wait();

private:
  struct TShared;
  std::shared_ptr<TShared> FShared;
  std::thread FThread;
};

// The listing itself, on the calling thread; Cancelled is looked at between
// files.
TPreviewResult ListPreview(const TPreviewRequest& Request, const std::atomic<bool>& Cancelled);
