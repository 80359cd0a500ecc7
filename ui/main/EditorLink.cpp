#include "ui/main/EditorLink.h"

#include "core/MessageBox.h"
#include "core/Translate.h"

std::string EditBackupTask(QWidget* /*Parent*/, const std::string& /*TaskFile*/, int /*Page*/,
                           const std::string& /*Folder*/) {
  InfoDialog(_("The backup editor is not available in this version."));
  return {};
}

void EditPreferences(QWidget* /*Parent*/, int /*Page*/) {
  InfoDialog(_("The preferences dialog is not available in this version."));
}
