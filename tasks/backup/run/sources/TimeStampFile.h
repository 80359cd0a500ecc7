#pragma once
// The time-stamp file of a destination folder: the start of the run that
// last wrote there (a TDateTime, 8 bytes little-endian), which the next run
// takes as the time of the previous one. The local destination's; the FTP
// destination keeps its own on the server (TFtpDestination).
//
// Threads: any; each call works on its own file handles.
#include <string>

#include "core/FileTimes.h"

// Name of the time-stamp file at a destination.
inline constexpr const char* kTimeStampFileName = "$TimeStamp.zvu";

// Writes Time as the stamp of Dir, replacing the previous one as a whole;
// a simulation (DoBackup false) writes nothing.
void WriteTimeStampFile(const std::string& Dir, TDateTime Time, bool DoBackup);
// The stamp of Dir; 0 when there is none or it cannot be read.
TDateTime ReadTimeStampFile(const std::string& Dir);
// Dir holds nothing but its stamp (an unreadable folder counts as such).
bool HoldsOnlyTimeStampFile(const std::string& Dir);
