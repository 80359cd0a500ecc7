#pragma once
// "Files to be backed up": single files of one folder, taken as the only
// files of an entry or as the files it leaves out.
#include <string>

#include "core/MessageBox.h"
#include "core/TextFilter.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QListWidget;
class QRadioButton;

class TSelectFilesDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TSelectFilesDialog)
public:
  explicit TSelectFilesDialog(QWidget* Parent = nullptr);

  void Prepare(const std::string& Dir, const TTextFilter& Filter);
  // Prepare, then modal at APos; Filter changes only on OK.
  bool Execute(TPoint APos, const std::string& Dir, TTextFilter& Filter);

private:
  void AddSelected();
  void RemoveSelected();

  QLabel* lblDirName;
  QListWidget* lbSelected;
  QListWidget* lbExisting;
  QRadioButton* rbInclude;
  QRadioButton* rbExclude;
};

bool SelectFiles(const std::string& Dir, TTextFilter& Filter, QWidget* Parent = nullptr);
bool SelectFilesAt(TPoint APos, const std::string& Dir, TTextFilter& Filter, QWidget* Parent = nullptr);
