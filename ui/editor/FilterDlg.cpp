/*
 * Runs a modal dialog that shows a TTextFilter, lets the user change its mode, expression text and
 * regular switch, and writes the result back on OK. The free functions at the end build a dialog,
 * load its history and call Execute, which fills the controls through Prepare and points FFilter
 * at the caller's object while the dialog is open. The expression box is the shared state: the
 * mode, AND/OR and regular handlers all rewrite its text, so the order in which controls are set
 * matters. History goes back to the settings when the dialog is destroyed.
 */
#include "ui/editor/FilterDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/Translate.h"
#include "tasks/backup/FilterSettings.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FormUtils.h"
#include "ui/common/HListBox.h"
#include "ui/common/SelectFromListDlg.h"
#include "ui/common/UiTexts.h"
#include "ui/editor/DialogBuild.h"

using namespace editordlg;

namespace {

constexpr int kHistoryLines = 15;

// Built on first call, so setting the history location does not depend on the order in which
// globals of other units are initialised.
std::string& HistoryIniName() {
  static std::string Name;
  return Name;
}
std::string& HistorySection() {
  static std::string Section;
  return Section;
}

}  // namespace

void SetFilterHistoryIni(const std::string& IniName, const std::string& Section) {
  HistoryIniName() = IniName;
  HistorySection() = Section;
}

TFilterDialog::TFilterDialog(QWidget* Parent) : TZvDialog(Parent) {
  setObjectName(QStringLiteral("TFilterDialog"));
  gbFilter = Group(this, "gbFilter", N_("Filter"));
  rbAll = Radio(gbFilter, "rbAll", N_("&All"));
  rbMatching = Radio(gbFilter, "rbMatching", N_("All &matching"));
  rbNotMatching = Radio(gbFilter, "rbNotMatching", N_("All &not matching"));
  // The group gives the three modes one common signal. OR and AND stay out of it; as children of
  // gbOperation they exclude only each other.
  auto* Modes = new QButtonGroup(this);
  for (QRadioButton* Button : {rbAll, rbMatching, rbNotMatching}) Modes->addButton(Button);
  cbExpr = new QComboBox(gbFilter);
  cbExpr->setObjectName(QStringLiteral("cbExpr"));
  cbExpr->setEditable(true);
  cbExpr->setMaxVisibleItems(kHistoryLines);
  cbExpr->setInsertPolicy(QComboBox::NoInsert);
  cbExpr->setMinimumWidth(ScaleByMonitor(300, this));
  lblExpr = Label(gbFilter, "lblExpr", N_("&Filter expressions:"), cbExpr);
  gbOperation = Group(gbFilter, "gbOperation", N_("Evaluate multiple expressions by"));
  rbOr = Radio(gbOperation, "rbOr", N_("&OR operation"));
  rbAnd = Radio(gbOperation, "rbAnd", N_("AN&D operation"));
  auto* OpLayout = new QHBoxLayout(gbOperation);
  OpLayout->addWidget(rbOr);
  OpLayout->addWidget(rbAnd);
  OpLayout->addStretch(1);
  btEdit = Button(gbFilter, "btEdit", N_("&Edit expressions"));
  cbRegular = Check(gbFilter, "cbRegular", N_("Use &regular expressions"));
  auto* Layout = new QGridLayout(gbFilter);
  Layout->addWidget(rbAll, 0, 0);
  Layout->addWidget(rbMatching, 0, 1);
  Layout->addWidget(rbNotMatching, 0, 2);
  Layout->addWidget(lblExpr, 1, 0, 1, 3);
  Layout->addWidget(cbExpr, 2, 0, 1, 3);
  Layout->addWidget(gbOperation, 3, 0, 1, 2);
  Layout->addWidget(btEdit, 3, 2);
  Layout->addWidget(cbRegular, 4, 0, 1, 3);

  // mrNone because the click handler below decides about closing: it calls done(mrOk) only after
  // the filter has accepted the text.
  auto* OKBtn = NewDialogButton(this, "OKBtn", true, mrNone);
  OKBtn->setText(ZvTr("OK"));
  auto* CancelBtn = NewDialogButton(this, "CancelBtn", false, mrCancel);
  CancelBtn->setText(ZvTr("Cancel"));
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(gbFilter);
  Main->addStretch(1);
  Main->addLayout(NewButtonRow("layButtons", {}, {OKBtn, CancelBtn}));

  // A change of mode toggles two buttons, one off and one on; only the second one counts.
  connect(Modes, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool On) {
    if (On) ModeChanged();
  });
  connect(cbRegular, &QCheckBox::toggled, this, [this](bool On) { RegularToggled(On); });
  connect(rbAnd, &QRadioButton::toggled, this, [this](bool On) {
    cbExpr->setEditText(ToQ(WithAndMarker(FromQ(cbExpr->currentText()), On)));
  });
  // Picking a line from the history sets the operation that fits it: a leading '+' means AND. If
  // that switches rbAnd, its handler above then passes the picked text through WithAndMarker.
  connect(cbExpr, &QComboBox::activated, this, [this](int Index) {
    const bool And = cbExpr->itemText(Index).startsWith(QLatin1Char('+'));
    (And ? rbAnd : rbOr)->setChecked(true);
  });
  connect(btEdit, &QPushButton::clicked, this, [this] { EditExpressions(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    std::string Error;
    // isVisibleTo tells whether Prepare offered the check box, independent of whether the dialog
    // itself is on screen.
    if (ApplyFilterChoice(*FFilter, CheckedMode(), FromQ(cbExpr->currentText()), cbRegular->isVisibleTo(this),
                          cbRegular->isChecked(), Error)) {
      // The history gets the text as the filter returns it after taking it. With "All" nothing is
      // added, as the box then normally holds just the "*" set by ModeChanged.
      if (CheckedMode() != fmOff) AddComboHistory(cbExpr, FFilter->GetFilter());
      done(mrOk);
      return;
    }
    ErrorDialog(Error);
    cbExpr->setFocus();
  });
}

// Runs after Cancel too, so the line Prepare added is also written then. The combo box is still
// alive here, since QWidget deletes its children only after this body.
TFilterDialog::~TFilterDialog() {
  if (!FIniName.empty() && !FIniSection.empty())
    SaveComboHistory(FIniName, FIniSection, true, cbExpr, kHistoryLines, false);
}

void TFilterDialog::LoadFromIni(const std::string& IniName, const std::string& IniSection) {
  FIniName = IniName;
  FIniSection = IniSection;
  if (!IniName.empty() && !IniSection.empty())
    LoadComboHistory(IniName, IniSection, cbExpr, kHistoryLines, false);
}

// No button checked counts as "All".
TFilterMode TFilterDialog::CheckedMode() const {
  if (rbMatching->isChecked()) return fmInclude;
  if (rbNotMatching->isChecked()) return fmExclude;
  return fmOff;
}

void TFilterDialog::ModeChanged() {
  const bool Active = CheckedMode() != fmOff;
  cbRegular->setEnabled(Active);
  // Must come before the "*" below: unchecking runs RegularToggled, which rewrites the text. The
  // two enable calls further down also rely on the box being cleared already.
  if (!Active) cbRegular->setChecked(false);
  cbExpr->setEnabled(Active);
  lblExpr->setEnabled(Active);
  if (!Active) cbExpr->setEditText(QStringLiteral("*"));
  btEdit->setEnabled(Active && !cbRegular->isChecked());
  gbOperation->setEnabled(Active && !cbRegular->isChecked());
  // Before the dialog is shown the focus is left to Prepare.
  if (Active && isVisible()) cbExpr->setFocus();
}

void TFilterDialog::RegularToggled(bool On) {
  btEdit->setEnabled(!On && CheckedMode() != fmOff);
  gbOperation->setEnabled(!On && CheckedMode() != fmOff);
  lblExpr->setText(On ? ZvTr("Regular e&xpression:") : ZvTr("&Filter expressions:"));
  cbExpr->setEditText(ToQ(SwitchMatchAll(FromQ(cbExpr->currentText()), On)));
}

void TFilterDialog::EditExpressions() {
  const bool And = rbAnd->isChecked();
  // The text is split into a list, edited there and joined again with the operation read at the
  // start. Cancelling the list returns early and leaves the text as it was.
  std::vector<std::string> List = FilterExpressions(FromQ(cbExpr->currentText()));
  std::string Choice;
  if (!SelectFromList(ToTPoint(CornerPos(this, TCorner::TopRight)), FromQ(windowTitle()) + ":",
                      _("Filter expressions:"), std::string(), {soEdit, soOrder}, 0, tcNone, std::string(), List,
                      Choice))
    return;
  cbExpr->setEditText(ToQ(JoinFilterExpressions(List, And)));
}

void TFilterDialog::Prepare(const std::string& Titel, const std::string& Desc, bool ShowRegular, bool ShowListBtn,
                            const TTextFilter& Filter) {
  setWindowTitle(ToQ(Titel));
  gbFilter->setTitle(ToQ(Desc));
  cbRegular->setVisible(ShowRegular);
  btEdit->setVisible(ShowListBtn);
  // rfind with position 0 tests the first character only: "+a" selects AND, "a+b" selects OR. The
  // button is set before the text goes in, because its handler rewrites the edit text.
  const std::string Text = Filter.GetFilter();
  (Text.rfind('+', 0) == 0 ? rbAnd : rbOr)->setChecked(true);
  AddComboHistory(cbExpr, Text);
  cbExpr->setEditText(ToQ(Text));
  {
    // Without the block RegularToggled would send the stored expression through SwitchMatchAll.
    // The label it would have changed is set by hand below.
    const QSignalBlocker Block(cbRegular);
    cbRegular->setChecked(Filter.Regular());
  }
  lblExpr->setText(Filter.Regular() ? ZvTr("Regular e&xpression:") : ZvTr("&Filter expressions:"));
  (Filter.Mode() == fmInclude ? rbMatching : Filter.Mode() == fmExclude ? rbNotMatching : rbAll)->setChecked(true);
  // Called directly because a button that is already checked sends no signal, and the enabled
  // states must fit in that case too.
  ModeChanged();
  // The text stays as the filter has it, also for "All".
  cbExpr->setEditText(ToQ(Text));
  cbExpr->setFocus();
}

bool TFilterDialog::Execute(TPoint APos, const std::string& Titel, const std::string& Desc, bool ShowRegular,
                            bool ShowListBtn, TTextFilter& Filter) {
  Prepare(Titel, Desc, ShowRegular, ShowListBtn, Filter);
  SetPosition(APos);
  // The OK handler dereferences FFilter, so it has to be set before the modal loop starts; Filter
  // must live until this call returns.
  FFilter = &Filter;
  const bool Ok = TZvDialog::Execute() == mrOk;
  FFilter = nullptr;
  return Ok;
}

bool EditTextFilterAt(TPoint APos, const std::string& Titel, const std::string& Desc, TTextFilter& Filter,
                      bool ShowRegular, bool ShowListBtn, QWidget* Parent) {
  TFilterDialog Dialog(Parent);
  // Loading comes before Execute so that Prepare adds the current filter to the loaded lines.
  // While no location has been set, both names are empty and history is neither read nor written.
  Dialog.LoadFromIni(HistoryIniName(), HistorySection());
  return Dialog.Execute(APos, Titel, Desc, ShowRegular, ShowListBtn, Filter);
}

// Here ShowRegular stands before Filter, in EditTextFilterAt after it; mind the order when
// changing a call from one to the other.
bool EditTextFilter(const std::string& Titel, const std::string& Desc, bool ShowRegular, TTextFilter& Filter,
                    bool ShowListBtn, QWidget* Parent) {
  return EditTextFilterAt(kDefaultDialogPos, Titel, Desc, Filter, ShowRegular, ShowListBtn, Parent);
}
