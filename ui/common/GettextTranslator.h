#pragma once
// Qt asks its translators for every text of a Designer form (the code uic
// writes calls QCoreApplication::translate) and for tr() texts. This one
// answers from the gettext catalogs, so the forms need no catalogs of Qt's
// own and one .po file per language serves forms and code alike.
#include <QTranslator>

class TGettextTranslator : public QTranslator {
  Q_OBJECT
public:
  explicit TGettextTranslator(QObject* Parent = nullptr);

  // The text as _() translates it; a disambiguation is the gettext context
  // (msgctxt). A null string when the catalogs have no translation, so Qt
  // shows the source text (and asks the next translator first).
  QString translate(const char* Context, const char* SourceText, const char* Disambiguation = nullptr,
                    int N = -1) const override;
  bool isEmpty() const override { return false; }
};

// Installs one TGettextTranslator on the application (once), and makes a
// change of the user's language (SetUserLanguage) retranslate every open
// window through Qt's LanguageChange event.
void InstallGettextTranslator();
