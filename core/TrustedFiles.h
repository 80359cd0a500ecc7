#pragma once
// The one judgement of task, settings and group files before anything of
// them runs (platform/FileTrust.h has the rule), and the message that tells
// the user what to put right.
#include <string>

// Whether File may steer a run of this account. When not, Message is one
// line naming the file, what is wrong and how to mend it. A file that is
// not there passes: its reader reports that as it always has.
bool IsTrustedFile(const std::string& File, std::string& Message);
