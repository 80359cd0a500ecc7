#pragma once
// Whether Thunderbird holds a profile. Thunderbird marks a profile in use
// with the symbolic link "lock" (its target "address:+pid") and an fcntl
// lock on ".parentlock"; that is what it checks itself before it opens a
// profile, so it is the test here too. Process names are asked only when
// neither mark can be read.
#include <string>
#include <vector>

// The marks a running Thunderbird leaves in its profile ("parent.lock" is
// the name of older versions). They describe the process, not the profile:
// no backup, restore or move carries them along.
inline constexpr const char* kProfileLockMarks[] = {"lock", ".parentlock", "parent.lock"};

enum class TProfileUse {
  puFree,
  puLocked,        // the lock of .parentlock is held
  puLinkAlive,     // "lock" names a process that still runs
  puProcessFound,  // the marks could not be read, and a Thunderbird process runs
};

TProfileUse ProfileInUse(const std::string& ProfileDir);
inline bool ProfileIsInUse(const std::string& ProfileDir) {
  return ProfileInUse(ProfileDir) != TProfileUse::puFree;
}

// The process id a "lock" link names ("127.0.1.1:+4242"); 0 when the text
// is not of that form.
int LockLinkPid(const std::string& Target);

// True when a process of the user named "thunderbird" (or its Flatpak and
// Snap forms) runs.
bool ThunderbirdProcessRuns();
