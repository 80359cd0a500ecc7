/*
 * Catches exceptions that leave an event handler, writes them to stderr and shows at most one
 * error box at a time.
 */
#include "ui/common/GuardedApplication.h"

#include <cstdio>
#include <exception>
#include <string>

#include "core/MessageBox.h"
#include "core/Translate.h"

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    Report(E.what());
  } catch (...) {
    Report(std::string());
  }
  // The handler did not finish, so the event counts as not handled.
  return false;
}

void TGuardedApplication::Report(const std::string& What) {
  std::string Text = _("The command could not be carried out.");
  if (!What.empty()) Text += "\r\n" + What;
  std::fprintf(stderr, "%s\n", Text.c_str());
  if (reporting_) return;
  reporting_ = true;
  ErrorDialog(Text);
  reporting_ = false;
}
