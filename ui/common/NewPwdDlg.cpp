/*
 * Prompts for a new password, rates it while it is typed and draws the rating as a coloured bar. A
 * change in the first field leads through UpdateQuality to ShowQuality, which stores the value and
 * repaints the bar. Closing goes through done, where a confirmed password is checked and a refused
 * one keeps the dialog open. FMinLen serves both the meter and that check, and Prepare sets it
 * afresh for each use.
 */
#include "ui/common/NewPwdDlg.h"

#include <QLineEdit>
#include <QToolButton>
#include <QPainter>
#include <QPixmap>

#include "core/PasswordStrength.h"
#include "core/StringUtils.h"
#include "ui/common/ToolGlyphs.h"
#include "ui/common/UiTexts.h"
#include "ui_NewPwdDlg.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves each channel linearly: Step 0 gives From, Step equal to Steps gives To, and Steps must not
// be 0. From red to yellow, step 25 of 50 takes green from 0 to 127.5, rounded to 128.
QColor Blend(const QColor& From, const QColor& To, int Step, int Steps) {
  const auto Channel = [&](int A, int B) { return A + static_cast<int>(std::lround((B - A) * double(Step) / Steps)); };
  return QColor(Channel(From.red(), To.red()), Channel(From.green(), To.green()), Channel(From.blue(), To.blue()));
}

}  // namespace

QPixmap QualityBarImage(QSize Size, int Value, const QColor& Background, qreal Ratio) {
  // The pixmap has Size times Ratio device pixels; with the ratio set on it, the painting below
  // stays in logical units.
  QPixmap Image(Size * Ratio);
  Image.setDevicePixelRatio(Ratio);
  QPainter Paint(&Image);
  const int W = Size.width();
  const int H = W / 2;
  // Paints the full gradient first, whatever the value. At width 100, column 0 is red, column 50
  // yellow and column 99 nearly green. The lower bound of 1 avoids a division by zero at width 1.
  for (int X = 0; X < W; ++X) {
    const QColor Column = X <= H ? Blend(Qt::red, Qt::yellow, X, std::max(H, 1))
                                 : Blend(Qt::yellow, Qt::green, X - H, std::max(W - H, 1));
    Paint.fillRect(X, 0, 1, Size.height(), Column);
  }
  // Covers the part beyond the value, so a column keeps its colour at every rating. Width 120 and
  // value 40 leave 48 columns visible.
  const int Filled = W * Value / 100;
  Paint.fillRect(Filled, 0, W - Filled, Size.height(), Background);
  Paint.setPen(Qt::black);
  Paint.drawRect(0, 0, W - 1, Size.height() - 1);
  Paint.drawText(QRect(0, 0, 2 * H, Size.height()), Qt::AlignCenter, QString::number(Value) + QLatin1Char('%'));
  return Image;
}

TNewPwdDialog::TNewPwdDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TNewPwdDialog>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  BindShowButton(ui->btnShow, ui->edtPwd, ui->edtRepPwd);
  connect(ui->edtPwd, &QLineEdit::textChanged, this, [this] { UpdateQuality(); });
  connect(ui->edtPwd, &QLineEdit::editingFinished, this, [this] { UpdateQuality(); });
}

TNewPwdDialog::~TNewPwdDialog() = default;

void TNewPwdDialog::ShowQuality(int Value) {
  FQuality = Value;
  ui->imgBar->setPixmap(QualityBarImage(ui->imgBar->minimumSize(), Value, palette().color(QPalette::Window),
                                        devicePixelRatioF()));
  ui->imgBar->setAccessibleDescription(QString::number(Value) + QLatin1Char('%'));
}

void TNewPwdDialog::UpdateQuality() {
  const std::string Pwd = FromQ(ui->edtPwd->text());
  // A password below the minimum shows 0 however varied it is; with a minimum of 8, seven
  // characters are not rated at all.
  ShowQuality(static_cast<int>(Utf8Length(Pwd)) < FMinLen ? 0 : GetPasswordStrength(Pwd));
}

void TNewPwdDialog::Prepare(const std::string& Title, const std::string& Pwd, bool Confirm, bool Show, int MinLen) {
  setWindowTitle(ToQ(Title));
  // The incoming password is rated before the minimum applies.
  FMinLen = 0;
  const QString Start = Show ? ToQ(Pwd) : QString();
  ui->edtPwd->setText(Start);
  ui->edtRepPwd->setText(Start);
  // Rates Pwd itself, as the fields stay empty without Show. It has to follow the setText calls,
  // whose change signals would otherwise overwrite the result.
  ShowQuality(GetPasswordStrength(Pwd));
  FConf = Confirm;
  FMinLen = MinLen;
  // If the button was left down by an earlier use, this fires toggled and hides the text again.
  ui->btnShow->setChecked(false);
  ui->btnShow->setVisible(Show);
  ui->paConfirm->setVisible(Confirm);
  adjustSize();
  ui->edtPwd->setFocus();
}

bool TNewPwdDialog::Execute(TPoint APos, const std::string& Title, std::string& Pwd, bool Confirm, bool Show,
                            int MinLen) {
  Prepare(Title, Pwd, Confirm, Show, MinLen);
  SetPosition(APos);
  const bool Ok = TZvDialog::Execute() == mrOk;
  // The copy must come before the fields are emptied; on any other result Pwd keeps its old value.
  if (Ok) Pwd = FromQ(ui->edtPwd->text());
  ui->edtPwd->clear();
  ui->edtRepPwd->clear();
  return Ok;
}

void BindShowButton(QToolButton* Button, QLineEdit* Pwd, QLineEdit* Repeated) {
  Button->setIcon(ToolIcon(Button, "view-visible", QStringLiteral("\u25C9")));
  // Pwd is the context object, so the connection ends with it. Repeated is captured as a plain
  // pointer and must live as long as Pwd.
  QObject::connect(Button, &QToolButton::toggled, Pwd, [Pwd, Repeated](bool Down) {
    const QLineEdit::EchoMode Mode = Down ? QLineEdit::Normal : QLineEdit::Password;
    Pwd->setEchoMode(Mode);
    Repeated->setEchoMode(Mode);
  });
}

bool PasswordEntryAccepted(TPwdEntryKind Kind, QLineEdit* Pwd, QLineEdit* Repeated, int MinLen) {
  const TPwdEntryCheck Check = CheckPasswordEntry(Kind, FromQ(Pwd->text()), FromQ(Repeated->text()), MinLen);
  if (Check == TPwdEntryCheck::Ok) return true;
  ErrorDialog(PasswordEntryCheckText(Check, MinLen));
  (Check == TPwdEntryCheck::TooShort ? Pwd : Repeated)->setFocus();
  return false;
}

// Returning without the base call keeps the dialog open. The check runs only for OK with
// confirmation: Cancel always passes, and without FConf the minimum length affects the meter
// alone.
void TNewPwdDialog::done(int Result) {
  if (Result == mrOk && FConf &&
      !PasswordEntryAccepted(TPwdEntryKind::NewPassword, ui->edtPwd, ui->edtRepPwd, FMinLen))
    return;
  TZvDialog::done(Result);
}

void TNewPwdDialog::Retranslate() {
  // The caller's title is restored because retranslateUi can replace it with the form's.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}

bool InputNewPasswordAt(TPoint APos, const std::string& Title, std::string& Pwd, bool Confirm, bool Show,
                        int MinLen) {
  TNewPwdDialog Dialog;
  return Dialog.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool InputNewPassword(const std::string& Title, std::string& Pwd, bool Confirm, bool Show, int MinLen) {
  return InputNewPasswordAt(kDefaultDialogPos, Title, Pwd, Confirm, Show, MinLen);
}

bool InputNewPasswordMinAt(TPoint APos, const std::string& Title, std::string& Pwd) {
  return InputNewPasswordAt(APos, Title, Pwd, false, false, 8);
}
