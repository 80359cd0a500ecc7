#pragma once
// The small status window of a longer operation outside the task runs
// (connecting to a server, scanning, checking a destination, sending a test
// mail): a title, a status line, an information line, a bar that is either
// a running marquee or a normal bar, and an optional Cancel button whose
// press the operation polls through Stopped.
//
// The operation runs on a worker thread: every call below may come from
// any thread; it is carried out on the GUI thread, and the caller never
// waits for the screen.
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>

#include "core/MessageBox.h"

class QLabel;
class QPushButton;
class TNewProgressBar;

class TStatusWindow : public QWidget {
  Q_OBJECT
public:
  explicit TStatusWindow(QWidget* Parent = nullptr);

  // Shows the window at APos, or updates it when shown: the title (an
  // empty one keeps the caption of a shown window), the status line Stat,
  // an empty information line, Cancel only with AllowBreak. The bar is set
  // up only when the window opens: AInterval >= 1 runs a marquee moving
  // every AInterval milliseconds, AInterval < 0 is a normal bar at 0, and 0
  // hides it.
  void ShowStatus(TPoint APos, const std::string& Titel, const std::string& Stat, bool AllowBreak,
                  int AInterval);
  // The status line, the information line, each shortened (as a path) to
  // the width of the bar.
  void SetStatus(const std::string& Text);
  void SetInfo(const std::string& Text);
  // The bar's position, clamped to its range.
  void SetProgress(int Value);
  // Cancel was pressed since the last ShowStatus.
  bool Stopped() const { return FStopped.load(); }

protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void Post(std::function<void()> Fn);
  void SetShortened(QLabel* Label, const QString& Text);

  QLabel* StatusLabel;
  QLabel* ProgLabel;
  TNewProgressBar* pbStatus;
  QPushButton* btnCancel;
  TPoint FPos = kDefaultDialogPos;
  std::atomic<bool> FStopped{false};
};
