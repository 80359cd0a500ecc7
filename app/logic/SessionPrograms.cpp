/*
 * Turns the reason why windows cannot be listed into a translated sentence, either for the
 * caller's own TSessionWindows or for one made on the spot. An empty string means no fault, so a
 * caller can test the text itself.
 */
#include "app/logic/SessionPrograms.h"

#include "core/ErrorTexts.h"
#include "core/Translate.h"

std::string WindowListFaultText(const TSessionWindows& Windows) {
  switch (Windows.Fault()) {
    case TWindowListFault::wfWayland:
      return _("A Wayland session lets no program list or close the windows of other programs.");
    case TWindowListFault::wfNoDisplay: return _("No X11 display is named (DISPLAY is not set).");
    case TWindowListFault::wfNoLibrary:
      return SafeFormat(_("The X11 client library cannot be loaded: %s"), {Windows.Detail()});
    case TWindowListFault::wfNoConnection:
      return SafeFormat(_("The X11 display \"%s\" cannot be reached."), {Windows.Detail()});
    case TWindowListFault::wfNoManager: return _("The window manager of this session does not list its windows.");
    case TWindowListFault::wfNone: break;
  }
  // Reached for wfNone and for a fault value that has no case above.
  return {};
}

std::string TerminateUnavailableText() {
  const TSessionWindows Windows;
  return WindowListFaultText(Windows);
}
