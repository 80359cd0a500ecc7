/*
 * Runs a modal dialog from its opening position to its result. The opening place is chosen in
 * showEvent, so KeepPlace and SetPosition take effect there only if called before Execute. Button
 * clicks and reject both end in done, which stores the place and then closes.
 */
#include "ui/common/ZvDialog.h"

#include <QAbstractButton>
#include <QEvent>

#include "core/ZvSettings.h"
#include "ui/common/FormUtils.h"
#include "ui/common/ZvUtils.h"

TZvDialog::TZvDialog(QWidget* Parent, bool HintKey) : QDialog(Parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  if (HintKey) InstallHintKey(this);
}

TZvDialog::~TZvDialog() = default;

void TZvDialog::KeepPlace(const std::string& Section) { place_ = std::make_unique<TFormPlace>(Section); }

void TZvDialog::SetPosition(TPoint Pos, bool Above) {
  pos_ = Pos;
  above_ = Above;
}

TModalResult TZvDialog::Execute() { return exec(); }

void TZvDialog::SetButtonResult(QAbstractButton* Button, TModalResult Result) {
  connect(Button, &QAbstractButton::clicked, this, [this, Result] { done(Result); });
}

// cancelResult_ is read at the moment of closing, so SetCancelResult still counts while the dialog
// is open.
void TZvDialog::reject() { done(cancelResult_); }

void TZvDialog::done(int Result) {
  // While still shown: a hidden window has no place to keep.
  if (place_) place_->Store(this);
  // The result of Store is ignored: a place that could not be written does not keep the dialog
  // open.
  QDialog::done(Result);
}

void TZvDialog::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(Event);
}

void TZvDialog::showEvent(QShowEvent* Event) {
  // Before the window appears, so it never shows at the wrong place.
  if (ScreenReaderActive) SetStaticTabStops(this, true);
  if (!place_ || !place_->Restore(this)) SetFormPosition(this, pos_, above_);
  FitFormToWorkArea(this);
  QDialog::showEvent(Event);
}
