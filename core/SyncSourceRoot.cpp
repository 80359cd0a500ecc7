/*
 * Answers from one folder listing or from mount facts passed in, and keeps no state between calls.
 */
#include "core/SyncSourceRoot.h"

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/VolumePaths.h"
#include "core/XlFileUtils.h"
#include "platform/MountRecord.h"

bool FolderHoldsBackup(const std::string& Dir) {
  const std::string Root = AddPathDelimiter(Dir);
  TSearchRec Rec;
  // A search that does not start answers false, the same as a folder holding only control files.
  if (LongFindFirst(Root + "*", faAnyFile, Rec) != 0) return false;
  bool Holds = false;
  do {
    if (!IsNotDotDir(Rec.Name) || IsControlFileName(true, Rec.Name)) continue;
    if (Rec.Name == "lost+found" && IsDriveRoot(Root)) continue;
    // The first entry that counts ends the loop before another FindNext, while FindClose still
    // runs.
    Holds = true;
  } while (!Holds && FindNext(Rec) == 0);
  FindClose(Rec);
  return Holds;
}

std::string EmptySourceText(const std::string& SourceRoot) {
  return SafeFormat(_("Source directory \"%s\" is empty while its backup is not: nothing "
                      "was deleted"),
                    {SourceRoot});
}

bool IsUnmountedMediumFolder(const std::string& Path, bool MountedNow, bool Recorded) {
  return Recorded && !MountedNow && IsLeftMountFolder(RemovePathDelimiter(Path));
}
