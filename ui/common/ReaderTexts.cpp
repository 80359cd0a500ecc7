#include "ui/common/ReaderTexts.h"

#include <QLabel>
#include <QRegularExpression>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include "ui/common/Accessibility.h"

namespace {

// The name and the description given here, as opposed to those the
// program set: only these are taken back or renewed when the text they
// stand for changes.
constexpr const char* kOwnName = "zvOneLineName";
constexpr const char* kOwnDescription = "zvOneLineDescription";
// The label text the name was last fitted to.
constexpr const char* kFittedText = "zvFittedText";

bool NeedsJoining(const QString& Text) { return !Text.isEmpty() && OneLineText(Text) != Text; }

// A rich text reaches a reader as the text it shows.
QString ShownText(const QString& Text, Qt::TextFormat Format) {
  if (Format == Qt::RichText || (Format == Qt::AutoText && Qt::mightBeRichText(Text))) {
    QTextDocument Document;
    Document.setHtml(Text);
    return Document.toPlainText();
  }
  return Text;
}

void FitName(QWidget* Control) {
  const bool Own = Control->property(kOwnName).toBool();
  const QString Given = Control->accessibleName();
  if (!Given.isEmpty() && !Own) {
    if (NeedsJoining(Given)) Control->setAccessibleName(OneLineText(Given));
    return;
  }
  const auto* Label = qobject_cast<QLabel*>(Control);
  if (Label == nullptr) return;
  // Once per text: a label paints the same one many times.
  const QString Text = Label->text();
  if (Control->property(kFittedText).toString() == Text) return;
  Control->setProperty(kFittedText, Text);
  // What Qt reads of a label without a name: its text, without the mark of
  // its mnemonic where it has one (a label with a field to go to).
  QString Read = ShownText(Text, Label->textFormat());
  if (Label->buddy() != nullptr) Read = WithoutMnemonic(Read);
  if (NeedsJoining(Read)) {
    const QString Line = OneLineText(Read);
    Control->setProperty(kOwnName, true);
    if (Line != Given) Control->setAccessibleName(Line);
    return;
  }
  if (!Own) return;
  Control->setProperty(kOwnName, false);
  Control->setAccessibleName(QString());
}

void FitDescription(QWidget* Control) {
  const bool Own = Control->property(kOwnDescription).toBool();
  const QString Given = Control->accessibleDescription();
  if (!Given.isEmpty() && !Own) {
    if (NeedsJoining(Given)) Control->setAccessibleDescription(OneLineText(Given));
    return;
  }
  // Without a description Qt passes the tooltip on as it is.
  const QString Tip = ShownText(Control->toolTip(), Qt::AutoText);
  if (NeedsJoining(Tip)) {
    const QString Line = OneLineText(Tip);
    Control->setProperty(kOwnDescription, true);
    if (Line != Given) Control->setAccessibleDescription(Line);
    return;
  }
  if (!Own) return;
  Control->setProperty(kOwnDescription, false);
  Control->setAccessibleDescription(QString());
}

}  // namespace

QString OneLineText(const QString& Text) {
  static const QRegularExpression Breaks(QStringLiteral("[\r\n\u2028\u2029]+"));
  QStringList Lines = Text.split(Breaks, Qt::SkipEmptyParts);
  QStringList Kept;
  for (const QString& Line : Lines) {
    const QString Trimmed = Line.trimmed();
    if (!Trimmed.isEmpty()) Kept << Trimmed;
  }
  return Kept.join(QLatin1Char(' '));
}

void FitReaderTexts(QWidget* Control) {
  FitName(Control);
  FitDescription(Control);
}

void FitReaderTextsOfWindow(QWidget* Window) {
  FitReaderTexts(Window);
  for (QWidget* Control : Window->findChildren<QWidget*>()) FitReaderTexts(Control);
}
