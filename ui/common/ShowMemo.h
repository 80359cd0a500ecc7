#pragma once
// The text viewer: shows text files, above all the task logs, read only,
// with buttons to open another file, reload, choose the font and the code
// page, print, delete the selection or the file, search, and jump between
// sections and error lines (the caller names the texts that open a section
// and an error line). It runs modally or as a window beside the program;
// the program has one viewer at a time (TextViewer()).
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "core/CodePages.h"
#include "core/MessageBox.h"
#include "core/ZvSettings.h"
#include "ui/common/ZvDialog.h"

class QPrinter;
class TFindDialog;
class TListSelectDialog;

namespace Ui {
class TShowTextDialog;
}

// The tool buttons a call asks for; bit n is the value with ordinal n.
enum TShowDlgBtn : std::uint8_t { sbOpen, sbErase, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage };
using TShowDlgButtons = TByteSet<TShowDlgBtn>;
enum TShowDlgType { stShow, stModal };

// What a call shows: the title, the file, the hints and search texts of the
// section and error buttons, the open dialog's filter ("text|mask|..."),
// the line to go to (1-based; 0 or -1: the end) and the code page (0:
// automatic).
struct TShowTextCall {
  std::string Title;
  std::string FileName;
  std::string PrevCap1, NextCap1, SrchText1;  // sections
  std::string PrevCap2, NextCap2, SrchText2;  // error lines
  std::string Filter;
  TPoint Pos = kDefaultDialogPos;
  int Line = -1;
  TShowDlgType DlgType = stModal;
  TShowDlgButtons Buttons;
  int CodePage = 0;
};

class TShowTextDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TShowTextDialog(QWidget* Parent = nullptr);
  // Writes the window's place, size and font back to the settings file they
  // were read from.
  ~TShowTextDialog() override;

  // Shows the call's file: an open window only takes the new file's text.
  // A missing file is reported in an error box. The modal result for
  // stModal, else mrNone.
  TModalResult Execute(const TShowTextCall& Call);
  // Sets the viewer up for a call without showing it.
  void Prepare(const TShowTextCall& Call);
  // Reads the file again while the window is shown (a running task's log).
  void ReloadText();
  // The section "View" of an existing settings file: place, size and font.
  void LoadViewSettings(const std::string& IniName);

  void SetPrinterSettings(const TPrinterSettings& Settings) { FPrinterSettings = Settings; }
  const TPrinterSettings& PrinterSettings() const { return FPrinterSettings; }
  int CodePage() const { return FCodePage; }
  const std::string& TextName() const { return FTextName; }

protected:
  void Retranslate() override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  void LoadText();
  void ShowLinePos();
  int LineCount() const;
  bool Search(const QString& Text, bool Down);
  void FindNext(bool Reverse);
  void GoTo(bool Section, bool Next);
  void OpenFindDialog();
  void ChooseCodePage();
  void ChooseFont();
  void OpenFile();
  void Delete(bool FromKey);
  void Print();
  void SetCaption();

  std::unique_ptr<Ui::TShowTextDialog> ui;
  TFindDialog* FindDialog;
  TListSelectDialog* ListSelectDialog;
  std::vector<TCodePageItem> CodePageList;
  TPrinterSettings FPrinterSettings;
  std::string FIniName;
  std::string FTitle;
  std::string FFilter;
  std::string FTextName;
  QString SectText;
  QString ErrText;
  int LPos = -1;
  int LWidth = 0;
  int FCodePage = 0;
  bool FCodePageSet = false;
  bool PosFromIni = false;
  TShowDlgType FDlgType = stModal;
};

// The program's viewer; null when none is open.
TShowTextDialog* TextViewer();

// Shows FileName in the program's viewer, made when none exists (it reads
// its View settings from the remembered settings file unless Call.Pos is
// kNoStoredPos). A modal viewer goes after the call and hands back the
// printer settings it ended with.
void ShowTextFile(const TShowTextCall& Call, TPrinterSettings& PrtSettings);
// The call that shows a log of the suite: sections begin at lines that
// start with SectionStart (a run's header line), error lines hold "  *** ",
// the open dialog offers log files.
TShowTextCall LogFileCall(const std::string& Title, const std::string& FileName, const std::string& SectionStart);
// Without section, error and filter texts; at the end or at line 1.
void ShowTextFileAt(const std::string& Title, const std::string& FileName, TPoint APos, TShowDlgType DlgType,
                    TShowDlgButtons Buttons, TPrinterSettings& PrtSettings, bool AtEnd, int CodePage);
// Prints FileName on the settings' printer without showing it; nothing
// when the file or the printer is missing. Closes an open viewer.
void PrintTextFile(const std::string& FileName, const TPrinterSettings& PrtSettings, int CodePage);
// Prints Lines as the viewer does (header, pages, broken lines); the
// number of pages, 0 when the printer could not start.
int PrintTextLines(QPrinter& Printer, const TPrinterSettings& Settings, const std::string& Title,
                   const std::string& FileName, const std::vector<std::string>& Lines);

// The printer record in Section of IniName; both remember IniName as the
// viewer's settings file. Nothing is read or written when a name is empty;
// false when writing failed.
void LoadPrinterSettings(const std::string& IniName, const std::string& Section, TPrinterSettings& Settings);
bool SavePrinterSettings(const std::string& IniName, const std::string& Section, const TPrinterSettings& Settings);
