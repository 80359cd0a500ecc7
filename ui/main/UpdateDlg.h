#pragma once
// The windows of the update check: the question when a newer version is
// there (TUpdateDialog, "Zembra update"), the download window with its
// progress (TDownload), and the check the user asks for from the menu.
//
// The check and the download run on threads of their own; the windows take
// their results and progress through queued calls and wait in their own
// event loops.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <string>

#include "app/logic/AutoUpdateCheck.h"
#include "app/logic/UpdateInstall.h"
#include "ui/common/ZvDialog.h"

class TUpdateDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TUpdateDialog)
public:
  explicit TUpdateDialog(QWidget* Parent = nullptr);

  // ShowNeg: "No" is offered (the automatic check); AutoClose: "Later" by
  // itself after 10 seconds.
  void Prepare(const std::string& AVersion, bool ShowNeg, bool AutoClose, bool CleanDownload,
               int CheckHash);
  // kUpdateYes, kUpdateLater or kUpdateNo; CleanDownload and CheckHash
  // take the dialog's values only on "Yes".
  int Execute(const std::string& AVersion, bool ShowNeg, bool AutoClose, bool& CleanDownload,
              int& CheckHash);

protected:
  void Retranslate() override;

private:
  QLabel* laVersion;
  QLabel* laQuestion;
  QCheckBox* cbCleanUp;
  QLabel* laVerify;
  QRadioButton* rbHashNone;
  QRadioButton* rbHashMd5;
  QRadioButton* rbHashSha256;
  QButtonGroup* hashGroup_;
  QPushButton* btYes;
  QPushButton* btLater;
  QPushButton* btNo;
  QTimer closeTimer_;
  std::string version_;
};

class TDownload : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TDownload)
public:
  explicit TDownload(QWidget* Parent = nullptr);

  void Prepare(const std::string& ATitle, const std::string& AUrl, const std::string& AFilename);
  // Downloads AUrl to AFilename with the digest check CheckHash, showing
  // the progress; true only for a complete (and, when asked, verified)
  // file. ErrorMsg tells why not.
  bool Execute(const std::string& ATitle, const std::string& AUrl, const std::string& AFilename,
               const THttpOptions& Http, int CheckHash, std::string& ErrorMsg);
  // The bar: Received of Total bytes (Total 0: unknown).
  void SetProgress(long long Received, long long Total);

protected:
  void Retranslate() override;
  void reject() override;

private:
  QLabel* laUrl;
  QLineEdit* edUrl;
  QLabel* laFile;
  QLineEdit* edFile;
  QProgressBar* pbDownload;
  bool running_ = false;
};

// The update dialog and the download window as the question after a check
// uses them (the seams of TUpdateInstall), with Parent as their owner.
void UseUpdateWindows(TUpdateInstall& Install, QWidget* Parent);

// The check the user asks for with Check: the status window "Searching for
// program update" (its Cancel stops the check) until the result is there,
// then the result and what follows it. Check's seams stay as the caller set
// them; its update dialog and download window become these windows.
void RunUpdateCheck(QWidget* Parent, TAutoUpdateCheck& Check);

// "Check for update ..." of the main menu and the tray menu.
void ShowUpdateDialog(QWidget* Parent);
