#pragma once
// A list that drops down at a screen point, reports the number of the
// entry clicked and closes; it also closes when it loses the focus (the
// text viewer's code-page choice, lists of the main window).
#include <QColor>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/MessageBox.h"

class QListWidget;

class TListSelectDialog : public QWidget {
  Q_OBJECT
public:
  // Entries and their numbers.
  using TItems = std::vector<std::pair<std::string, int>>;

  explicit TListSelectDialog(QWidget* Parent = nullptr);

  void Clear();
  // The entries become Items; AIndex >= 0 selects that entry.
  void Assign(const TItems& Items, int AIndex);
  // An entry whose number is its position.
  void Add(const std::string& AItem);
  void AddItem(const std::string& AItem, int AIndex);
  // Prefix and each text, numbered by position.
  void AddList(const std::vector<std::string>& AItems, const std::string& Prefix);
  std::string GetItem(int Index) const;
  int Count() const;

  // The least width of the list (design pixels); 0 for none.
  void SetMinWidth(int Value) { FWidth = Value; }
  void SetBakColor(const QColor& Color);
  void SetSorted(bool Value);

  // Shows the list with its top-left corner at APos, 17 pixels per entry,
  // at most AHeight high (0: all entries); nothing for an empty list.
  void ShowList(TPoint APos, int AHeight);
  // Sizes the list as ShowList does, without showing it.
  void Prepare(int AHeight);

  // Called with the chosen entry's number.
  std::function<void(int Number)> OnSelect;

private:
  QListWidget* lbSelect;
  int FWidth = 0;
  bool FSorted = false;
};
