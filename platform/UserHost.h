#pragma once
// Who runs the process and on what machine.
#include <initializer_list>
#include <string>

// The login name of the effective user; empty when the password file has no
// entry for it.
std::string EffectiveUserName();
// The kernel's host name.
std::string HostName();
bool IsRootUser();
// true when the effective user belongs to one of the named groups (as its
// primary group or a supplementary one); unknown group names count as no.
bool IsInAnyGroup(std::initializer_list<const char*> Groups);
// The kernel runs on a 64-bit machine (uname's machine name).
bool IsMachine64Bit();
