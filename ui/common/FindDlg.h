#pragma once
// The find dialog of the text viewer: the text to find, whole words, match
// case and the direction; "Find Next" asks its owner to search, and it
// stays open beside the text.
#include <memory>
#include <QString>

#include "ui/common/ZvDialog.h"

namespace Ui {
class TFindDialog;
}

class TFindDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TFindDialog(QWidget* Parent = nullptr);
  ~TFindDialog() override;

  QString FindText() const;
  void SetFindText(const QString& Text);
  bool Down() const;
  void SetDown(bool Value);
  bool MatchCase() const;
  bool WholeWord() const;

signals:
  void FindNext();

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TFindDialog> ui;
};
