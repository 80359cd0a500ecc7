/*
 * Supplies the captions, file patterns and action code that a task window shows for its kind of
 * task, one function for restore, verify and cleanup.
 */
#include "ui/tasks/TaskKinds.h"

#include "core/Translate.h"

// The values are matched by position, so their order must stay that of TTaskKindTexts; the texts
// pass through _() again at each call.
TTaskKindTexts TRestoreKind::Texts() {
  return {"rsj",        _("Restore tasks|*.%s"),       _("Load restore task"), _("Save restore task"),
          _("Save restore task"), _("Restore files from backup"), _("Restore task"), paRestore,
          _("Start restore as scheduled task"), _("Restore files")};
}

TTaskKindTexts TVerifyKind::Texts() {
  return {"vfj",       _("Verify tasks|*.%s"),      _("Load verify task"), _("Save verify task"),
          _("Save verify task"), _("Verify backed-up files"), _("Verify task"), paVerify,
          _("Start verify as scheduled task"), _("Verify files")};
}

TTaskKindTexts TCleanupKind::Texts() {
  return {"cuj",        _("Cleanup tasks|*.%s"),       _("Load cleanup task"), _("Save cleanup task"),
          _("Save cleanup task"), _("Clean up backup directory"), _("Cleanup task"), paCleanup,
          _("Start cleanup as scheduled task"), _("Delete files")};
}
