#pragma once
// The words backup and cleanup runs log for the mount-point record.
#include <string>

#include "platform/MountRecord.h"

// The warning for a damaged copy of the record a run went on without.
std::string HealedMountRecordText(const THealedMountRecord& Healed);
