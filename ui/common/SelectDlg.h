#pragma once
// The question with more answers than yes and no (cancel only this task or
// all tasks, delete for good or to the trash, the choices of the runners):
// a message with an icon, answer buttons built from a list of captions in
// rows of three, a cancel button whose caption the caller may choose, and
// an optional check box.
//
// Result: the index of the pressed answer button, plus 256 when the check
// box is ticked; -1 for the cancel button, Escape or the window's close
// button. With no answer captions the one button is the cancel button and
// gives 0 (plus 256 when ticked), for Escape too; the close button still
// gives -1.
#include <QString>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/ZvSettings.h"
#include "ui/common/ZvDialog.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

// The captions of the answer buttons, in result order.
using TButtonArray = std::vector<std::string>;

// The icon and the standard caption of the question.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The check box's bit in the result and in PreSelection.
inline constexpr int kSelectOptionBit = 256;

class TSelectDialog : public TZvDialog {
  Q_OBJECT
public:
  explicit TSelectDialog(QWidget* Parent = nullptr);

  // Sets the dialog up for one question without showing it.
  //   ATitle: empty gives the type's caption ("Warning", "Error",
  //     "Information", "Confirm"; none for mtCustom).
  //   ACaption: the message, lines broken by "\r\n" or "\n", in the font
  //     style ACaptionFormat.
  //   DlgType: the icon; mtCustom has none.
  //   AOption: the check box's text; empty hides it.
  //   ButtonWidth: of every button at 96 dpi; 0 gives 105.
  //   PreSelection: the low 8 bits are the index of the button that has the
  //     focus (the number of captions, a larger or a negative value: the
  //     cancel button); when above 0, the bit 256 ticks the check box.
  //   DefaultButton: the cancel button's caption; empty gives "Cancel".
  void Prepare(const std::string& ATitle, const std::string& ACaption, TMsgDlgType DlgType,
               TFontStyles ACaptionFormat, const TButtonArray& AButtons, const std::string& AOption,
               int ButtonWidth, int PreSelection, const std::string& DefaultButton);
  // Prepare, then shows the dialog modally at APos; the result above.
  int Execute(TPoint APos, const std::string& ATitle, const std::string& ACaption, TMsgDlgType DlgType,
              TFontStyles ACaptionFormat, const TButtonArray& AButtons, const std::string& AOption,
              int ButtonWidth, int PreSelection, const std::string& DefaultButton);

protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void Retranslate() override;

private:
  void ClearButtons();
  void LayoutButtons(int Count, int ButtonWidth);
  void SetCaptionWidth(int ButtonWidth);
  QPushButton* AddButton(const QString& Caption, int Tag);
  void SetTabOrder();

  QLabel* imgIcon;
  QLabel* stCaption;
  QCheckBox* cbOption;
  QGridLayout* layButtons;
  // The buttons of this call; the cancel button is the last one.
  std::vector<QPushButton*> Buttons;
  int Selection = -1;
  int FPreSel = 0;
  QString FCaption;
  QString FDefault;
  bool FDefaultGiven = false;
  TMsgDlgType FDlgType = mtConfirmation;
  bool FTitleGiven = false;
};

// Creates the dialog, runs it at APos (kDefaultDialogPos centres it on the
// main window, kScreenCentrePos on the screen) and frees it. May be called
// from any thread: the dialog lives on the GUI thread and the caller waits.
// Without a display the question goes to standard error and the answer is
// -1, as for the cancel button.
int ButtonSelectDialogAt(TPoint APos, const std::string& ATitle, const std::string& ACaption,
                         TMsgDlgType DlgType, TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                         const std::string& AOption, int ButtonWidth, int PreSelection,
                         const std::string& DefaultButton);
// ButtonSelectDialogAt at the default position.
int ButtonSelectDialog(const std::string& ATitle, const std::string& ACaption, TMsgDlgType DlgType,
                       TFontStyles ACaptionFormat, const TButtonArray& AButtons, const std::string& AOption,
                       int ButtonWidth, int PreSelection, const std::string& DefaultButton);
