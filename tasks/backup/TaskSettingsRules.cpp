/*
 * Derives which options a backup task may offer and brings the task's own fields into line with
 * them. OptionStates only reads: it computes the states from the task and the destination's file
 * system. ApplyOptionStates then writes their consequences into the task, so it needs states
 * computed from the task as it stands. ApplyBackupMode and ApplyMethodChange alter fields those
 * states depend on, so states computed before such a call are stale.
 */
#include "tasks/backup/TaskSettingsRules.h"

#include <strings.h>

#include "core/NumberUtils.h"
#include "core/Translate.h"

namespace {

// Smallest zip part a split archive can be made of.
constexpr int64_t kMinZipSize = 65536;
constexpr int64_t kMiB = 1024 * 1024;

bool IsLocalSingleFile(const TBackupTaskData& Task) {
  return !Task.BuFtp && !IsZipMethod(Task.DestMode);
}

// File systems that keep owner, mode and ACLs, and those that keep
// extended attributes.
bool KeepsPermissions(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsLtfs || Fs == fsRemote || Fs == fsReFS || Fs == fsBTRFS ||
         Fs == fsExt4;
}
bool KeepsStreams(TFileSystem Fs) { return Fs == fsNtfs || Fs == fsBTRFS || Fs == fsExt4; }
// The trash of a local file system.
bool HasTrash(TFileSystem Fs) {
  return Fs == fsNtfs || Fs == fsReFS || Fs == fsBTRFS || Fs == fsExt4;
}

}  // namespace

void ApplyBackupMode(TBackupTaskData& Task, int Index) {
  // An index outside 0 to 3 leaves the task untouched.
  if (Index < bmUpdate || Index > bmIncremental) return;
  // Index 2 sets UseArch alone, 1 ArchBit alone, 3 both and 0 neither; BackupModeOf adds the same
  // bits up again.
  Task.UseArch = (Index & 2) != 0;
  Task.ArchBit = (Index & 1) != 0;
  Task.ClearDest = Index != bmUpdate;
  if (Task.ClearDest) Task.SyncMode = 0;
}

int BackupModeOf(const TBackupTaskData& Task) {
  if (IsZipMethod(Task.DestMode)) return bmFull;
  if (!Task.ClearDest) return bmUpdate;
  return (Task.ArchBit ? 1 : 0) + (Task.UseArch ? 2 : 0);
}

bool CanSynchronize(const TBackupTaskData& Task) {
  if (Task.ClearDest) return false;
  switch (Task.DestMode) {
    case 0:
    case 1:
    case 3:
      return true;
    case 2:
      return Task.Dirs.size() <= 1;
    default:
      return false;
  }
}

TOptionStates OptionStates(const TBackupTaskData& Task, const TOptionContext& Context) {
  TOptionStates S;
  const bool Zip = IsZipMethod(Task.DestMode);
  const bool Local = !Task.BuFtp;
  const bool LocalSingle = IsLocalSingleFile(Task);
  const bool FixedMode = Zip || (Task.DestMode == 2 && Task.Dirs.size() > 1);

  S.ModeEnabled = !FixedMode;
  S.ArchiveEnabled = Zip || !Task.ClearDest;
  S.ResetVisible = Task.ClearDest || Task.UseArch || Zip;
  S.OnlyArchVisible = !Zip && !Task.ClearDest;

  S.SyncGroup = CanSynchronize(Task);
  S.SyncTiming = S.SyncGroup && Task.SyncMode != 0;
  S.KeepBak = S.SyncGroup || (Task.DestMode == 4 && Task.MaxZipSize == 0 && Local);
  S.KeepSync = S.SyncGroup && Task.SyncMode != 0;
  // KeepSync and the trash exclude each other: with KeepSync set this option is off, and
  // ApplyOptionStates clears UseRecycler.
  S.UseRecycler = S.SyncGroup && Local && Task.SyncMode != 0 && !Task.KeepSync &&
                  HasTrash(Context.TargetType);

  S.Miscellaneous = Local;
  S.DriveIdVisible = Task.DestMode == 0 || Task.DestMode == 6;
  S.CopySummary = false;
  S.AltStreams = LocalSingle && !Task.Compress && KeepsStreams(Context.TargetType);
  S.CopyPermissions = LocalSingle && KeepsPermissions(Context.TargetType);
  S.CreationTime = LocalSingle;
  S.NoAttributesVisible = LocalSingle;
  S.DeleteSource = !Task.UseVss;

  // An encrypted zip has its compression tick locked, and ApplyOptionStates sets it; a single-file
  // task locked by ZipCompress and Encrypt keeps the value it has.
  if (Zip)
    S.Compress = !Task.Encrypt;
  else
    S.Compress = !(Task.ZipCompress && Task.Encrypt);
  S.AsZipVisible = !Zip && Task.Compress;
  S.ZipPanel = Zip;
  S.ZipNameEnabled = Zip && Task.DestMode != 5;
  return S;
}

void ApplyOptionStates(TBackupTaskData& Task, const TOptionStates& S) {
  // SyncMode and KeepSync must be reset before the UseRecycler line below, which reads both.
  if (!S.SyncGroup) Task.SyncMode = 0;
  if (!S.KeepBak) Task.KeepBak = false;
  if (!S.KeepSync) Task.KeepSync = false;
  // The trash is given up only where the file system is known not to have one.
  if (!S.UseRecycler && (!S.SyncGroup || Task.SyncMode == 0 || Task.KeepSync)) Task.UseRecycler = false;
  if (!S.CopySummary) Task.CopySummary = false;
  if (!S.AltStreams) Task.CopyAltStreams = false;
  if (!S.CopyPermissions) Task.CopyPermissions = false;
  if (!S.CreationTime) Task.CopyCreationTime = false;
  if (!S.NoAttributesVisible) Task.CopyNoAttributes = false;
  if (!S.DeleteSource) Task.DeleteSource = false;
  if (!S.Compress && S.ZipPanel) Task.Compress = true;
  if (!S.AsZipVisible) Task.ZipCompress = false;
  if (!S.ZipPanel) Task.EncryptFilenames = false;
}

void ApplyMethodChange(TBackupTaskData& Task, int DestMode) {
  Task.DestMode = DestMode;
  if (IsZipMethod(DestMode) || (DestMode == 2 && Task.Dirs.size() > 1)) Task.SyncMode = 0;
  if (!((DestMode == 0 || DestMode == 6) && !Task.BuFtp)) Task.FollowJunctions = false;
  // Method 4 is left out because OptionStates can still offer KeepBak there, for a local zip
  // without a size limit.
  if (DestMode >= 5) Task.KeepBak = false;
  if (IsZipMethod(DestMode)) Task.KeepSync = false;
  if (IsZipMethod(DestMode)) Task.CopySummary = false;
}

bool ParseZipSize(const std::string& Text, int64_t& Size) {
  // Size 0 stands for both unlimited and a rejected text, so callers must look at the return
  // value.
  Size = 0;
  if (strcasecmp(Text.c_str(), "unlimited") == 0 || Text == _("unlimited")) return true;
  int64_t Value = 0;
  if (!ParseSizeText(Text, Value, U'.') || Value < kMinZipSize) return false;
  Size = Value;
  return true;
}

std::string ZipSizeText(int64_t Size) {
  if (Size <= 0) return _("unlimited");
  // The larger unit is tested first, since every GiB multiple is a MiB multiple too: 2147483648
  // gives "2 GiB", 1610612736 gives "1536 MiB".
  if (Size % (1024 * kMiB) == 0) return std::to_string(Size / (1024 * kMiB)) + " GiB";
  if (Size % kMiB == 0) return std::to_string(Size / kMiB) + " MiB";
  return std::to_string(Size);
}
