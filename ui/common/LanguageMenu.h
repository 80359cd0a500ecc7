#pragma once
// The language menu of a main window: one radio item per language of the
// language list, behind the items the menu had before (after a separator
// line). Choosing one makes it the language in effect, stores it in the
// language settings file (SetUserLanguage) and retranslates every open
// window; the menu itself follows, with the names of the languages in the
// new language.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

#include "core/Languages.h"

class QAction;
class QActionGroup;

class TLanguageMenu : public QObject {
  Q_OBJECT
public:
  // The main program's list: kLanguageListName in LanguageListDir().
  explicit TLanguageMenu(QObject* Parent = nullptr);
  TLanguageMenu(const std::string& Dir, const std::string& FileName, QObject* Parent = nullptr);
  ~TLanguageMenu() override;

  TLanguageList& List() { return FList; }
  QMenu* Menu() const { return FMenu; }
  // Binds Menu: the items added to the menu bound before go, Menu's own
  // items stay in front. nullptr unbinds.
  void SetMenu(QMenu* Menu);

signals:
  // The user chose a language; Code is the one now in effect (the
  // environment's for "System default").
  void LanguageChosen(const QString& Code);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // The list in the language in effect, with that language checked.
  void Reload();
  void BuildLanguageMenu();
  void RemoveItems();
  void LangItemClick(QAction* Item);

  TLanguageList FList;
  QPointer<QMenu> FMenu;
  QActionGroup* FGroup = nullptr;
  QAction* FSeparator = nullptr;
};
