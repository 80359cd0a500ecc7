#pragma once
// The summary of a restore run with errors: an icon, one line of text, and
// the error lines behind a "Details" button.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum TInfoIcon { iiInfo, iiError };

class TDetailInfoDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TDetailInfoDialog)
 public:
  explicit TDetailInfoDialog(QWidget* Parent = nullptr);

  // Sets the box up without showing it; the details start hidden. An empty
  // Title keeps the caption "Information".
  void Prepare(const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
               const std::vector<std::string>& Details);
  void Execute(TPoint APos, const std::string& Title, const std::string& Info, TInfoIcon InfoIcon,
               const std::vector<std::string>& Details);
  bool DetailsShown() const { return ShowDetails; }
  void ToggleDetails();

 private:
  QWidget* pnTop;
  QLabel* imIcon;
  QLabel* laInfo;
  QPushButton* btDetails;
  QPushButton* OKBtn;
  QListWidget* lbDetails;
  bool ShowDetails = false;
};

// Shows the box modally in a dialog of its own (made for the call).
void ShowDetailInfo(TPoint APos, const std::string& Title, const std::string& Text,
                    const std::vector<std::string>& Details, TInfoIcon InfoIcon, QWidget* Parent = nullptr);
