#pragma once
// One or two text fields side by side and an optional switch below them.
#include <memory>
#include <string>

#include "core/MessageBox.h"
#include "core/Prompts.h"
#include "ui/common/ZvDialog.h"

namespace Ui {
class TTextEingabe;
}

class TTextEingabe : public TZvDialog {
  Q_OBJECT
public:
  explicit TTextEingabe(QWidget* Parent = nullptr);
  ~TTextEingabe() override;

  // Sets the dialog up without showing it: two fields when Desc2 is not
  // empty, else one wide field; the switch hidden for tsNotVis, else shown
  // with SwDesc and ticked for tsOn.
  void Prepare(const std::string& Titel, const std::string& Desc1, const std::string& Desc2,
               const std::string& SwDesc, const std::string& AText, const std::string& BText,
               TSwitchMode TSw);
  // Prepare, then shows it at APos. On OK AText takes the first field, BText
  // the second (only when shown), TSw the switch (unless tsNotVis).
  bool Execute(TPoint APos, const std::string& Titel, const std::string& Desc1,
               const std::string& Desc2, const std::string& SwDesc, std::string& AText,
               std::string& BText, TSwitchMode& TSw);

protected:
  void Retranslate() override;

private:
  std::unique_ptr<Ui::TTextEingabe> ui;
};

// Creates the dialog, runs Execute and frees it.
bool InputTwoTextsUi(TPoint APos, const std::string& Titel, const std::string& Desc1,
                     const std::string& Desc2, const std::string& SwDesc, std::string& AText,
                     std::string& BText, TSwitchMode& TSw);
