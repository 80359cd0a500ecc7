#pragma once
// The confirmation a restore or cleanup asks before it writes or deletes:
// what it shows (the kind of run, the texts around the list, the password
// of encrypted copies) and who answers. A run with a window gets the
// confirmation dialog through its host; a run without one gets nobody, and
// the run turns that into its error (a question that cannot be asked is no
// yes). The answer is Yes or No; the selection is left in the list's
// IsSelected flags.
#include <functional>
#include <memory>
#include <string>

#include "tasks/restore/FileTransferList.h"

class IRunHost;

// What the confirmation lists and asks.
enum TConfMode : uint8_t {
  cmRestore,       // files of a backup folder to restore
  cmRestoreZip,    // entries of one zip archive to restore
  cmCleanupFiles,  // files to delete
  cmCleanUpDirs,   // folders to delete (a flat list, no tree)
};

// The context menu of the file list: none, "Show file", or "Show file" and
// "Compare file".
enum TContextMode : uint8_t { cmNone, cmView, cmAll };

class TListedArchives;

struct TConfirmRequest {
  TConfMode CMode = cmRestore;
  TContextMode ContextMode = cmNone;
  std::string Taskname;  // appended to the caption
  std::string Source;    // the base path shown
  std::string sDest;     // the destination text
  // The three lines of the hint (mode, age and filter texts).
  std::string sAlter, sTypen, sFilter;
  // Opens encrypted copies and entries for "Show file"; kept for this
  // confirmation only.
  std::string CryptPwd;
  int KeyMode = 0;
  // The archives the scan listed (none: each is opened by its name).
  TListedArchives* Listed = nullptr;
  bool ShowEmpty = false;  // empty folders count as folders
  int Anzahl = 0;          // matching entries the caller found; 0 shows nothing
};

class IFileConfirmer {
 public:
  virtual ~IFileConfirmer() = default;
  // Somebody can answer now (a display that answers).
  virtual bool CanConfirm() const = 0;
  // Shows the list and waits for the answer: true for Yes. May change the
  // selection of List.
  virtual bool ConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List) = 0;
};

// Nobody to ask: never blocks, answers No.
class THeadlessFileConfirmer : public IFileConfirmer {
 public:
  bool CanConfirm() const override { return false; }
  bool ConfirmFiles(const TConfirmRequest&, TFileTransferList&) override { return false; }
};

// Answers through a function (tests, and callers that decide in code).
class TCallbackConfirmer : public IFileConfirmer {
 public:
  using TAnswer = std::function<bool(const TConfirmRequest&, TFileTransferList&)>;
  explicit TCallbackConfirmer(TAnswer Answer) : answer_(std::move(Answer)) {}
  bool CanConfirm() const override { return static_cast<bool>(answer_); }
  bool ConfirmFiles(const TConfirmRequest& Request, TFileTransferList& List) override {
    return answer_ && answer_(Request, List);
  }

 private:
  TAnswer answer_;
};

// The confirmation of the windowed program: the dialog module installs it
// when it is loaded (nullptr takes it away). Until then, and in a program
// without the module, there is none.
void SetFileConfirmHandler(std::shared_ptr<IFileConfirmer> Handler);
IFileConfirmer* FileConfirmHandler();

// How a run's question ended.
enum class TConfirmAnswer : uint8_t { Yes, No, NobodyToAsk };

// Asks through the host's confirmation (IRunHost::FileConfirmer), with the
// run's display locked while the question is open.
TConfirmAnswer AskFileConfirmation(IRunHost& Host, const TConfirmRequest& Request,
                                   TFileTransferList& List);
