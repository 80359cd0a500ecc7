#pragma once
// Asks for the user name and password of a network connection, with an
// optional Skip button. The user names can come from a history kept in an
// INI section.
#include <memory>
#include <string>

#include "core/HistoryList.h"
#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TLogonDialog;
}

class TLogonDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TLogonDialog(QWidget* Parent = nullptr);
  // Writes the name history back when one was loaded.
  ~TLogonDialog() override;

  // Binds the name history: the section's "History<n>" names (as many as
  // the list shows at once) fill the name list; they are written back,
  // the section emptied first, when the dialog goes.
  void LoadFromIni(const std::string& IniName, const std::string& IniSection);

  // Sets the dialog up without showing it.
  void Prepare(const std::string& Titel, const std::string& Hinweis, bool ShowSkip, const std::string& User);
  // Prepare, then shows it: mrOk (User and Pwd set, the name put on top
  // of the history), mrIgnore for Skip (also Escape while Skip is shown),
  // mrCancel.
  TModalResult Execute(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                       std::string& User, std::string& Pwd);

protected:
  void Retranslate() override;
  void showEvent(QShowEvent* Event) override;

private:
  void FillNames();

  std::unique_ptr<Ui::TLogonDialog> ui;
  std::string FIniName;
  std::string FSection;
  THistoryList FNames;
};

// Creates the dialog, runs Execute and frees it.
TModalResult ShowLogonDialogUi(const std::string& Titel, const std::string& Hinweis, bool ShowSkip,
                               std::string& User, std::string& Pwd);
