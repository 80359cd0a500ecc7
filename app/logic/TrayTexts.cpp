/*
 * Builds the notification icon's texts and picks its icon name from the values passed in, keeping
 * no state.
 */
#include "app/logic/TrayTexts.h"

#include <algorithm>

#include "core/ErrorTexts.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

namespace {

// Compared before the four characters of the line break and "- " are added, so a list can reach
// 248 and " ff." makes it 252.
constexpr size_t kBalloonLimit = 244;

}  // namespace

std::string BuildRunBalloonText(const std::string& Action, const std::string& TaskList) {
  std::string Text = ProgramVersionText(3) + "\r\n" + Action + ": ";
  if (!TaskList.empty() && TaskList[0] == '#') {
    // Takes two characters at most after "#"; 0 or less means all backups.
    std::string Number = TaskList.substr(1, 2);
    const int64_t Nr = ReadNextInt(Number, U',', 0);
    if (Nr > 0) return Text + "\r\n- " + SafeFormat(_("Automatic backup %u: "), {Nr});
    return Text + "\r\n- " + _("all") + " " + _("Automatic backups");
  }
  std::string Rest = TaskList;
  while (!Rest.empty()) {
    const std::string Item = ReadNextQuotedItem(Rest, U',', U'"');
    if (Utf8Length(Text) + Utf8Length(Item) > kBalloonLimit) return Text + " ff.";
    Text += "\r\n- " + Item;
  }
  return Text;
}

std::string ProgressInfoText(const std::string& Action, const std::string& Name, int Percent) {
  std::string Text;
  if (!Action.empty()) Text += " - " + Action;
  if (!Name.empty()) Text += "\r\n" + Name;
  // 0 is shown, values above 100 are capped: 120 gives " - 100%".
  if (Percent >= 0) Text += " - " + std::to_string(std::min(Percent, 100)) + "%";
  return Text;
}

std::string TrayIconName(int OldIcon, int ErrorCount) {
  if (ErrorCount > 0) return "BICA";
  if (OldIcon == 1) return "BICC";
  if (OldIcon == 2) return "BICB";
  return "BIC";
}

std::string StartOptionsText(int StartFlags) {
  // Pads to four digits: 42 gives "002a".
  return _("Startoptions: ") + SafeFormat("%.4x", {StartFlags});
}
