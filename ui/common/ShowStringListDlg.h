#pragma once
// The list window: a list of texts shown modally with a status line, or
// without modality while a run adds entries one by one (then it has no
// buttons and closes only when the run closes it).
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum TStatusListPos { spCenter, spTopLeft, spTopRight, spBottomLeft, spBottomRight };

class TShowStringListDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TShowStringListDialog(QWidget* Parent = nullptr);

  // Sets the modal form up without showing it.
  void Prepare(const std::string& Titel, const std::string& Desc, const std::string& Status,
               const std::vector<std::string>& StrList);
  // Prepare, then shows the list at APos until "Close" (or Escape).
  void Execute(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Status,
               const std::vector<std::string>& StrList);
  void Execute(TPoint APos, const std::string& Titel, const std::string& Desc,
               const std::vector<std::string>& StrList) {
    Execute(APos, Titel, Desc, {}, StrList);
  }
  // Shows an empty list without buttons and without modality, 5 pixels from
  // the corner APos names (or centred) within the work area.
  void ShowList(TStatusListPos APos, const std::string& Titel, const std::string& Desc);
  void AddListItem(const std::string& S);
  void CloseList();

  void reject() override;

protected:
  void Retranslate() override;

private:
  void SetUp(const std::string& Titel, const std::string& Desc);

  QLabel* laDesc;
  QListWidget* lbStrings;
  QWidget* paBottom;
  QLabel* laStatus;
  QPushButton* CancelBtn;
};

// The list window shared by these calls: made by the first, kept for the
// later ones. Any thread may call them; the window lives on the GUI thread,
// and AddStringListItem and CloseStringListView never wait for it.
void ViewStringList(TPoint APos, const std::string& Titel, const std::string& Desc, const std::string& Status,
                    const std::vector<std::string>& StrList);
void OpenStringListView(TStatusListPos APos, const std::string& Titel, const std::string& Desc);
// Nothing when there is no list window.
void AddStringListItem(const std::string& Text);
void CloseStringListView();
