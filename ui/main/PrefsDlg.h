#pragma once
// The program preferences ("Program preferences"): nine pages, chosen in
// the list at the left, that edit a copy of the settings record; only OK
// gives the copy back. The folder entry of the file manager and the chosen
// settings folder change only after OK as well.
//
// ShowPrefsDialog is what the main window's menu calls: on OK the record of
// the running program takes the values, the settings file is written under
// its lock, and the folders, lists and windows follow at once (the host the
// window registers with SetPrefsHost).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/Preferences.h"
#include "app/logic/SettingsPlace.h"
#include "ui/common/ZvDialog.h"

class TRangeEdit;
class TFloatEdit;

class TPrefsDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPrefsDialog)
public:
  explicit TPrefsDialog(QWidget* Parent = nullptr);
  ~TPrefsDialog() override;

  // The folders shown for "Default" and where the pickers start; the
  // defaults are the program's. Tests set their own before Prepare.
  struct TPlaces {
    std::string DefTaskDir;      // the default task folder
    std::string SettingsFolder;  // where the settings file lies
    std::string TempDir;         // the program's temporary folder
    std::string DocDir;          // the user's documents
    std::string Program;         // what the file manager's entry starts
    TFolderVerbPlaces Verb;
  };
  TPlaces& Places() { return places_; }

  // Fills the pages from Settings and selects Page, without showing.
  void Prepare(int Page, const TZvSettings& Settings);
  // true on OK; only then has Settings changed.
  bool Execute(int Page, TZvSettings& Settings);
  // The settings folder chosen on the page "Directories".
  const TIniDirChange& IniChange() const { return iniChange_; }

protected:
  void Retranslate() override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  struct TDirRow {
    QRadioButton* rbDefault = nullptr;
    QRadioButton* rbSelected = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* browse = nullptr;
    QLabel* hint = nullptr;
    std::string defaultValue;  // shown for "Default"
    std::string title;         // the picker's title
    std::string startFolder;   // where the picker starts with nothing remembered
    std::string pickerDefault;
    std::string last;          // the last folder chosen
    bool fromBrowse = false;
  };

  QWidget* BuildView();
  QWidget* BuildStart();
  QWidget* BuildShutdown();
  QWidget* BuildCopy();
  QWidget* BuildSecCopies();
  QWidget* BuildLog();
  QWidget* BuildPrinter();
  QWidget* BuildDirectories();
  QWidget* BuildOther();
  void AddDirRow(class QGridLayout* Grid, int Row, TDirRow& Dir, const char* Prefix,
                 const QString& Caption);
  void PageChanged(int Page);
  void LogLevelChanged(int Level);
  void LogFileChanged();
  void UpdateSizeUnit();
  void UpdateDelHint();
  void PaintPreview();
  void PickColor(bool Background);
  void ShowPassword();
  void ShowFont();
  void SelectFont();
  void AddFileType();
  void ChangeFileType();
  void RemoveFileTypes();
  void DefaultFileTypes();
  void FillFileTypes(const std::string& CommaText, int Select);
  void DirDefaultToggled(TDirRow& Dir, bool Checked);
  void DirSelectedToggled(TDirRow& Dir, bool Checked);
  void BrowseDir(TDirRow& Dir);
  void SelectDefaultTask();
  void ContextMenuToggled(bool Checked);
  void FillDirRow(TDirRow& Dir, bool Use, const std::string& Stored);
  void StoreTo(TZvSettings& Settings);
  bool CheckFields();
  // The page of Control shown and Control focused.
  void ShowPageOf(QWidget* Control);

  TPlaces places_;
  TZvSettings start_;  // the record as given, for what OK leaves alone
  TIniDirChange iniChange_;
  std::string oldIniDir_;
  int comBg_ = 0;
  int comFg_ = 0;
  std::vector<std::string> customCols_;
  std::string proxyPwd_;
  std::string fontName_;
  int fontSize_ = 10;
  TFontStyles fontStyle_;
  bool filling_ = false;
  std::vector<TRangeEdit*> ranges_;
  std::vector<TFloatEdit*> floats_;

  QListWidget* lbPages;
  QLabel* laPageCaption;
  QStackedWidget* pcPages;
  QLabel* laVersion;
  QPushButton* btOk;
  QPushButton* btCancel;
  // View
  QCheckBox* cbToolTips;
  QCheckBox* cbNotifications;
  QCheckBox* cbDarkMode;
  QRadioButton* rbFileCount;
  QRadioButton* rbFileSize;
  QCheckBox* cbOnTop;
  QCheckBox* cbSound;
  TRangeEdit* edWaitTime;
  QLabel* pbComment;
  QPushButton* btBgColor;
  QPushButton* btFgColor;
  // Program start
  QCheckBox* cbNoSplash;
  QCheckBox* cbScanDirs;
  QCheckBox* cbFailNotify;
  TRangeEdit* edStartDelay;
  QLabel* laEventLog;
  QCheckBox* cbCheckUpdates;
  QLineEdit* edUpdateSource;
  QCheckBox* cbUseProxy;
  QLineEdit* edProxyServer;
  TRangeEdit* edProxyPort;
  QLineEdit* edProxyUser;
  QLineEdit* edProxyPwd;
  QPushButton* btProxyPwd;
  // Shutdown
  QRadioButton* rbPowerOff;
  QRadioButton* rbRestart;
  QRadioButton* rbHybrid;
  TRangeEdit* edShutdownDelay;
  QCheckBox* cbLockComputer;
  // Copy
  QListWidget* lbNoCompress;
  QPushButton* btAddType;
  QPushButton* btRemoveType;
  QPushButton* btChangeType;
  QPushButton* btDefaultTypes;
  TRangeEdit* edBuffer;
  TRangeEdit* edFtpBuffer;
  QRadioButton* rbNoComp;
  QRadioButton* rbZipComp;
  QRadioButton* rbGzComp;
  // Security copies
  QLineEdit* edBakPrefix;
  QLineEdit* edBakSuffix;
  QLineEdit* edSyncPrefix;
  QLineEdit* edSyncSuffix;
  // Log
  QComboBox* cbLogMode;
  QRadioButton* rbDefaultLog;
  QRadioButton* rbTaskLog;
  QCheckBox* cbLogOptions;
  QCheckBox* cbLogPrint;
  QCheckBox* cbDeletePrevious;
  QCheckBox* cbLogRestore;
  QCheckBox* cbLogCleanup;
  QCheckBox* cbLogVerify;
  QRadioButton* rbBinary;
  QRadioButton* rbDecimal;
  TRangeEdit* edLogSize;
  QLabel* laSizeUnit;
  QLineEdit* edMailPrefix;
  TRangeEdit* edDelCount;
  QComboBox* cbDelUnit;
  QRadioButton* rbDelOnDemand;
  QRadioButton* rbDelAuto;
  // Printer
  QComboBox* cbPrinter;
  QRadioButton* rbPortrait;
  QRadioButton* rbLandscape;
  TFloatEdit* edLeft;
  TFloatEdit* edRight;
  TFloatEdit* edTop;
  TFloatEdit* edBottom;
  QLineEdit* edFont;
  QPushButton* btFont;
  // Directories
  TDirRow taskDir_;
  TDirRow tempDir_;
  TDirRow logDir_;
  TDirRow iniDir_;
  QLabel* laIniNote;
  // Other
  QLineEdit* edDefaultTask;
  QPushButton* btDefaultTask;
  QCheckBox* cbContextMenu;
  QCheckBox* cbUseWizard;
  QCheckBox* cbSmtpLog;
  QCheckBox* cbVssLog;
  TRangeEdit* edMinPwd;
  QLineEdit* edDriveId;
  TRangeEdit* edRetryTime;
};

// The program's preferences on the page "View" (ShowPrefsDialogOn with
// ppView); true on OK.
bool ShowPrefsDialog(QWidget* Parent);
// The same on Page (TPrefsPage).
bool ShowPrefsDialogOn(QWidget* Parent, int Page);

// What the running program lends the preferences: its settings (to be
// written after OK; without them only the record changes), what the window
// puts into them before (its lists) and what it does after (show the lists
// again, follow the new values).
struct TPrefsHost {
  TProgramSettings* Settings = nullptr;
  std::function<void()> Collect;
  std::function<void()> Applied;
  // For the update check: a portable copy is only offered the download
  // page; EndProgram ends the program once the installer has the package.
  bool Portable = false;
  std::function<void()> EndProgram;
};
// "Show tooltips": while off, no window of the program shows a tooltip
// (F11 still tells the focused control's hint).
void ApplyToolTips(bool Show);

// The host now lent.
const TPrefsHost& PrefsHost();
void SetPrefsHost(TPrefsHost Host);
// The settings the host lent; nullptr without a host.
TProgramSettings* PrefsHostSettings();
