#pragma once
// "Take security copies into account on restore": which security copies of
// a backup a restore, verify or cleanup recognises, by the folder prefix and
// the file suffix the backup used.
#include <string>

#include "core/ZvSettings.h"
#include "ui/common/ZvDialog.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

class TRestBakDialog : public TZvDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TRestBakDialog)
public:
  explicit TRestBakDialog(QWidget* Parent = nullptr);

  // TaskFile: the backup task the copies belong to (the import starts
  // there); may be empty.
  void Prepare(TAction Action, const std::string& Title, const TSecSettings& Bak,
               const std::string& TaskFile, const TSecSettings& Sync);
  // Prepare, then modal; both records change only on OK.
  bool Execute(TAction Action, const std::string& Title, TSecSettings& Bak,
               const std::string& TaskFile, TSecSettings& Sync);

private:
  struct TSide {
    QWidget* DirChoice;
    QRadioButton* DirsInclude;
    QRadioButton* DirsIgnore;
    QWidget* FileChoice;
    QRadioButton* FilesInclude;
    QRadioButton* FilesIgnore;
    QLineEdit* Prefix;
    QLineEdit* Suffix;
  };
  void ShowSide(TSide& Side, const TSecSettings& Settings);
  void TakeSide(const TSide& Side, TSecSettings& Settings) const;
  void ImportFromTask();

  TSide FBak{};
  TSide FSync{};
  QLabel* lblHint;
  std::string FTaskFile;
};

// True on OK; Bak and Sync take the choices.
bool EditRestoreSecCopies(TAction Action, const std::string& Title, TSecSettings& Bak,
                          const std::string& TaskFile, TSecSettings& Sync, QWidget* Parent = nullptr);
