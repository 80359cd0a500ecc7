#pragma once
// While a window waits for work it started (the editor's checks before a
// run, a run of the main program the mail window waits for), the keys and
// clicks meant for it are dropped, as a disabled window drops them.
// Disabling it instead would tell a screen reader of every control going
// off and on again (a thousand changes for the editor), and Qt would move
// the focus away from the button that started the work. A button pressed
// through the accessibility interface (a screen reader's "press") is
// refused as well. The mouse shows the wait meanwhile.
#include <QObject>

class QWidget;

class TInputHold : public QObject {
public:
  explicit TInputHold(QWidget* Window);
  ~TInputHold() override;
  Q_DISABLE_COPY_MOVE(TInputHold)

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QWidget* Window_;
};
