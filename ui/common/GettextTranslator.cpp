#include "ui/common/GettextTranslator.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstring>
#include <string>

#include "core/Languages.h"
#include "core/Translate.h"

TGettextTranslator::TGettextTranslator(QObject* Parent) : QTranslator(Parent) {}

QString TGettextTranslator::translate(const char* /*Context*/, const char* SourceText,
                                      const char* Disambiguation, int /*N*/) const {
  if (!SourceText || !*SourceText) return QString();
  if (Disambiguation && *Disambiguation) {
    // gettext keeps a context and its text as "context\4text".
    const std::string Key = std::string(Disambiguation) + '\4' + SourceText;
    const char* Text = _(Key.c_str());
    if (Text != Key.c_str() && std::strcmp(Text, Key.c_str()) != 0) return QString::fromUtf8(Text);
    return QString();
  }
  const char* Text = _(SourceText);
  if (Text == SourceText || std::strcmp(Text, SourceText) == 0) return QString();
  return QString::fromUtf8(Text);
}

void InstallGettextTranslator() {
  QCoreApplication* App = QCoreApplication::instance();
  if (!App || App->findChild<TGettextTranslator*>(QString(), Qt::FindDirectChildrenOnly)) return;
  QCoreApplication::installTranslator(new TGettextTranslator(App));
  SetRetranslateHook([] {
    // Qt hands the event on to every top-level window and from there to
    // every widget; each retranslates in its changeEvent.
    if (QCoreApplication* Current = QCoreApplication::instance())
      QCoreApplication::postEvent(Current, new QEvent(QEvent::LanguageChange));
  });
}
