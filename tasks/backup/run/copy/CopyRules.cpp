#include "tasks/backup/run/copy/CopyRules.h"

#include <cstdlib>
#include <exception>

#include "core/PathUtils.h"
#include "core/XlFileUtils.h"
#include "engine/GzFormats.h"
#include "engine/ZipDialect.h"

namespace {

const char* const kFormExtensions[] = {".zip", ".gz", ".gze", ".enc"};

}  // namespace

std::string StoredFormName(const std::string& DName, const TStoredForm& Form) {
  if (Form.AsZip) return DName + ".zip";
  if (Form.Compress) return DName + (Form.Encrypt ? ".gze" : ".gz");
  if (Form.Encrypt) return DName + ".enc";
  return DName;
}

std::vector<std::string> OtherStoredForms(const std::string& DName, const std::string& EName) {
  std::vector<std::string> Names;
  if (DName != EName) Names.push_back(DName);
  for (const char* Ext : kFormExtensions) {
    std::string Name = DName + Ext;
    if (Name != EName) Names.push_back(Name);
  }
  return Names;
}

std::string ReplacementName(const std::string& DName, const std::string& EName) {
  const std::string FormExt =
      EName.compare(0, DName.size(), DName) == 0 ? EName.substr(DName.size()) : std::string();
  const std::string Dir = ExtractFilePath(DName);
  const std::string Name = ExtractFileName(DName);
  // A name whose only dot makes it hidden has no extension to keep.
  if (Name.rfind('.') == 0) return Dir + Name + "-dup" + FormExt;
  return Dir + AddNameSuffix(Name, "-dup") + FormExt;
}

TCompareResult CompareWithCopy(const TCompareInput& In) {
  // The times as they are: a difference cut to whole seconds let a copy
  // 2.6 s older than its file pass a tolerance of two.
  const int64_t Ticks = static_cast<int64_t>(In.SourceTime) - static_cast<int64_t>(In.DestTime);
  const int64_t Second = static_cast<int64_t>(kFileTimeTicksPerSecond);
  const int64_t Tolerance = static_cast<int64_t>(In.DeltaTime) * Second;
  const int64_t Hour = 3600 * Second;
  // A copy dated after the run began got its time from a wrong clock: it
  // says nothing about which version is newer, so only a difference counts.
  const bool CopyInFuture = In.RunStart != 0 && In.DestTime > In.RunStart;
  bool TimeDiffers;
  if (In.CompareMode == 0 && !CopyInFuture)
    TimeDiffers = Ticks > Tolerance && (!In.IgnoreDst || std::llabs(Ticks - Hour) > Tolerance);
  else
    TimeDiffers = std::llabs(Ticks) > Tolerance &&
                  (!In.IgnoreDst || std::llabs(std::llabs(Ticks) - Hour) > Tolerance);
  // A header that cannot be read, or a copy left empty, must not pass for a
  // complete copy; an empty source, though, never replaces one.
  const bool SizeDiffers =
      In.SourceSize > 0 && (!In.DestSizeKnown || In.DestSize != In.SourceSize);

  if (In.CompareMode == 0 || In.CompareMode == 1) {
    if (TimeDiffers) return {true, crTimestamp};
    // The tolerance is for coarse clocks of file systems; a size is exact.
    if (In.CopySizeListed && SizeDiffers) return {true, crSize};
    return {false, crTimestamp};
  }
  if (In.CompareMode == 2 && TimeDiffers) return {true, crTimestamp};
  return {SizeDiffers, crSize};
}

bool IgnoresDstDifference(int DstIgnore, bool SourceFat, bool TargetFat, bool SameKind) {
  if (DstIgnore & 1) return true;
  return (DstIgnore & 6) != 0 && !SameKind && (SourceFat || TargetFat);
}

std::string CopyOptionLetters(const TCopyLetters& O) {
  std::string Letters = O.Compressed ? "C" : "N";
  if (O.Encrypted) Letters += 'E';
  if (O.Verify) Letters += 'V';
  if (O.Summary) Letters += 'S';
  if (O.AltStreams) Letters += 'A';
  if (O.Permissions) Letters += 'P';
  if (O.CreationTime) Letters += 'T';
  if (O.NoAttributes) Letters += 'X';
  return Letters;
}

std::string CopiedFlagsText(bool ArchiveCleared, bool Updated, int Ratio, bool Packed) {
  std::string Flags;
  if (ArchiveCleared) Flags = "(A";
  if (Updated) Flags += Flags.empty() ? "(U" : ",U";
  if (Ratio >= 0 && Packed) {
    Flags += Flags.empty() ? "(" : " - ";
    Flags += std::to_string(Ratio / 10) + "." + std::to_string(Ratio % 10) + "%)";
  } else if (!Flags.empty()) {
    Flags += ")";
  }
  return Flags;
}

bool StoredDataSize(const std::string& EName, const TStoredForm& Form, int64_t& Size) {
  Size = 0;
  try {
    TGzFileInfo Info;
    if (Form.AsZip) {
      if (GetZipFileInfo(EName, Info) != 0) return false;
      Size = Info.USize;
      return true;
    }
    if (Form.Compress) {
      if (!GetGzFileInfo(EName, Info)) return false;
      Size = Info.USize;
      return true;
    }
    if (Form.Encrypt) {
      if (!GetEncFileInfo(EName, Info)) return false;
      Size = Info.USize;
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  TFileInfo Plain;
  if (!LongGetFileInfo(EName, Plain)) return false;
  Size = Plain.Size;
  return true;
}
