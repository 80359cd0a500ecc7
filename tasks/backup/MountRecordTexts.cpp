/*
 * Builds one warning sentence about a damaged mount point record, starting with whether the record
 * was written again.
 */
#include "tasks/backup/MountRecordTexts.h"

#include "core/ErrorTexts.h"
#include "core/StringUtils.h"
#include "core/Translate.h"

std::string HealedMountRecordText(const THealedMountRecord& Healed) {
  std::string Text = SafeFormat(
      Healed.Rewritten
          ? _("The mount point record \"%s\" was damaged: its other copy was used, and it was "
              "written again")
          : _("The mount point record \"%s\" is damaged: its other copy was used"),
      {Healed.File});
  // Each tail is added only when its field is filled, so a record with neither Aside nor Error
  // gives the first clause alone.
  if (!Healed.Aside.empty())
    Text += SafeFormat(_("; the damaged text is kept in \"%s\""), {Healed.Aside});
  if (Healed.Error != 0)
    Text += SafeFormat(_("; it could not be written again (%s)"), {SystemErrorText(Healed.Error)});
  return Text;
}
