#pragma once
// "Show file" and "Compare file" of the confirmation: the external viewer
// and compare program (section "Utilities" of the program settings file),
// the argument vectors they are started with (never through a shell), and
// the copy of a backed-up file that can be shown: the file itself for a
// plain copy, else an extract in the program's private temporary folder
// (gzip, encrypted and one-entry zip copies, archive entries), deleted when
// the confirmation ends.
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/restore/FileConfirm.h"

class TMemIniFile;

struct TViewerSettings {
  std::string Viewer;          // empty: the desktop's program for the file (xdg-open)
  std::string CompareProg;
  std::string CompareOptions;  // split into arguments after the two files
};

// The program settings' section "Utilities", which the utilities list of the
// main window shares (its keys are "Count" and "App00" ...).
inline constexpr char kViewerSection[] = "Utilities";
void ReadViewerSettings(const TMemIniFile& Ini, TViewerSettings& Settings);
void WriteViewerSettings(TMemIniFile& Ini, const TViewerSettings& Settings);

// The options a newly chosen compare program starts with.
std::string CompareOptionsFor(const std::string& Program);
// "Show file": with no viewer, or one that exists.
bool ShowFileEnabled(const TViewerSettings& Settings);
// "Compare file": a compare program that exists, and a list that allows it.
bool CompareFileEnabled(const TViewerSettings& Settings, TContextMode Mode);
std::vector<std::string> ViewCommand(const TViewerSettings& Settings, const std::string& File);
// The program, the current file, the shown file, then the options.
std::vector<std::string> CompareCommand(const TViewerSettings& Settings, const std::string& Current,
                                        const std::string& Shown);

// The copy of list entries to show, for one confirmation.
class TViewExtractor {
 public:
  TViewExtractor(std::string APassword, int AKeyMode)
      : Password(std::move(APassword)), KeyMode(AKeyMode) {}
  ~TViewExtractor() { RemoveTemporaries(); }
  TViewExtractor(const TViewExtractor&) = delete;
  TViewExtractor& operator=(const TViewExtractor&) = delete;

  // The entry needs a password that is not known yet.
  bool NeedsPassword(const TFileTransferList& List, int Index) const;
  // Makes the file to show of entry Index: Shown (the copy or its extract)
  // and Current (where it is restored to). 0, or the copy error code
  // (ErrorKind 11: the password is wrong, and it is forgotten) with Error
  // the text to show. A plain copy is shown as it is.
  uint32_t Extract(const TFileTransferList& List, int Index, std::string& Shown,
                   std::string& Current, std::string& Error);
  // Deletes every extract made (at the end of the confirmation).
  void RemoveTemporaries();
  const std::vector<std::string>& Temporaries() const { return FTemporaries; }

  std::string Password;
  int KeyMode = 0;
  // Where extracts go (the program's private temporary folder unless set).
  std::string TempDir;
  // The archives the scan listed: an entry is read from the archive the
  // list was made of, whatever a backup put under its name since.
  TListedArchives* Listed = nullptr;

 private:
  std::string TempName(const std::string& Name);
  std::vector<std::string> FTemporaries;
};
