/*
 * Asks for a password in a modal dialog. Run fills the dialog through Prepare, shows it, and
 * copies the text out only when the result is mrOk. Each button is tied to a result code in the
 * constructor, with mrYes standing for Skip.
 */
#include "ui/common/PwdDlg.h"

#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "ui/common/UiTexts.h"
#include "ui_PwdDlg.h"

namespace {

// The desktop's paste icon; where its theme has none, a clipboard drawn in
// the text colour.
QIcon PasteIcon(const QWidget* Button) {
  const QIcon Themed = QIcon::fromTheme(QStringLiteral("edit-paste"));
  if (!Themed.isNull()) return Themed;
  const qreal Ratio = Button->devicePixelRatioF();
  // The pixmap is sized in device pixels, 32 by 32 at a ratio of 2; with the ratio set on it, the
  // drawing below keeps to 16 by 16 coordinates.
  QPixmap Image(QSize(16, 16) * Ratio);
  Image.setDevicePixelRatio(Ratio);
  Image.fill(Qt::transparent);
  QPainter Paint(&Image);
  Paint.setRenderHint(QPainter::Antialiasing);
  const QColor Ink = Button->palette().color(QPalette::ButtonText);
  Paint.setPen(QPen(Ink, 1.2));
  Paint.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
  Paint.setBrush(Ink);
  Paint.drawRoundedRect(QRectF(5.5, 1, 5, 3), 1, 1);
  for (qreal Y : {7.5, 10.0, 12.5}) Paint.drawLine(QPointF(5, Y), QPointF(11, Y));
  return QIcon(Image);
}

}  // namespace

TPasswordDialog::TPasswordDialog(QWidget* Parent) : TZvDialog(Parent), ui(std::make_unique<Ui::TPasswordDialog>()) {
  ui->setupUi(this);
  // CustomizeWindowHint turns off the default title bar buttons, so the dialog has a title but no
  // close button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  ui->bbPaste->setIcon(PasteIcon(ui->bbPaste));
  SetButtonResult(ui->btnSkip, mrYes);
  SetButtonResult(ui->OKBtn, mrOk);
  SetButtonResult(ui->CancelBtn, mrCancel);
  connect(ui->bbPaste, &QToolButton::clicked, this, [this] {
    // Clearing first makes the clipboard replace what was typed instead of being inserted into it.
    ui->edtPwd->clear();
    ui->edtPwd->paste();
    ui->edtPwd->setFocus();
  });
}

TPasswordDialog::~TPasswordDialog() = default;

void TPasswordDialog::Prepare(const std::string& Title, const std::string& Prompt, bool WithSkip) {
  setWindowTitle(ToQ(Title));
  ui->lblPrompt->setText(ToQ(Prompt).remove('\r'));
  ui->lblPrompt->setVisible(!Prompt.empty());
  ui->edtPwd->clear();
  ui->btnSkip->setVisible(WithSkip);
  ui->edtPwd->setFocus();
}

TModalResult TPasswordDialog::Run(TPoint APos, const std::string& Title, const std::string& Prompt,
                                  bool WithSkip, std::string& Password) {
  Prepare(Title, Prompt, WithSkip);
  SetPosition(APos);
  const TModalResult Result = Execute();
  if (Result == mrOk) Password = FromQ(ui->edtPwd->text());
  // The field is emptied after the text was read and whatever the result, so the dialog does not
  // keep the password once Run returns.
  ui->edtPwd->clear();
  return Result;
}

void TPasswordDialog::Retranslate() {
  // The title and the prompt are the caller's texts, translated by it.
  const QString Title = windowTitle();
  ui->retranslateUi(this);
  setWindowTitle(Title);
}
