#pragma once
// The copy record of one file as the three file sinks and the booking pass
// it on, and the outcome codes of a file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ArchiveState.h"
#include "core/FileUtils.h"

// The copy record of one file, reused for each file of a walk call.
struct TCopyProps {
  std::string SName;  // full source path as walked
  std::string RName;  // path actually read (drive mapping applied)
  std::string DName;  // destination path with the name as changed
  std::string EName;  // final name (".zip", ".gze", ".gz", ".enc" added)
  std::string TName;  // name written to: EName, or a hidden unique name beside it
  std::string DDir;   // destination folder
  std::string ErrMsg;
  // The destination's own answer (a Windows-numbered system error) behind a
  // failed copy, where it is known: whether the medium as a whole failed.
  uint32_t DestError = 0;
  // The copy is made again only because the medium never confirmed the one
  // there: that one is no older version to keep as a security copy.
  bool Reproof = false;
  bool CopiedAgain = false;  // made once more after kFileNoSpace
  std::string SRoot;  // source root (relative names of the log)
  TFileInfo SInfo;
  TFileTimestamps Timestamps;
  bool DExist = false;
  bool Valid = false;
  FILETIME LwTime = 0;
  int CRatio = -1;
  TArchiveEntry SeenEntry;  // the source as read when its copy started
  size_t WalkIndex = 0;     // the file's position in its folder's listing
};

// Outcome codes of one file.
inline constexpr int kFileNotCopied = 1;
inline constexpr int kFileCopied = 2;
inline constexpr int kFileVolumeFull = 3;
// The source file was gone when its copy came to open it.
inline constexpr int kFileVanished = 4;
// The disk refused the copy for want of space: whether the volume is full
// is judged at its booking (TLocalCopier::CopyAgainIfRoom).
inline constexpr int kFileNoSpace = -2;

// Results of FinishFileCopy.
inline constexpr int kFinishGoOn = 0;
inline constexpr int kFinishStop = 1;
inline constexpr int kFinishNewMedium = 2;
