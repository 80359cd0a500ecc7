#pragma once
// The start screen: the program's logo on a plain borderless window in the
// middle of the primary screen while the main window is being built, with
// the version, the legal notice and a hint ("Starting Zembra") that appear
// shortly after the logo. The start-up shows it and closes it once the
// main window (or its first question) is there; it adds no wait of its own.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

class TStartScreen : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TStartScreen)
public:
  explicit TStartScreen(QWidget* Parent = nullptr);

  // Sets the three texts and shows the screen painted at once.
  void ShowMsg(const std::string& Version, const std::string& Legal, const std::string& Hint);

protected:
  void showEvent(QShowEvent* Event) override;

private:
  QLabel* imgLogo;
  QLabel* laVersion;
  QLabel* laLegal;
  QLabel* laHint;
  QTimer labelTimer_;
};
