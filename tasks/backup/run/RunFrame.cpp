/*
 * Records the icon, sleep and marker holds in flags that each release checks and clears, so a
 * release the run already made turns the destructor's call into a no-op.
 */
#include "tasks/backup/run/RunFrame.h"

#include "core/SettingsLocations.h"
#include "tasks/backup/run/RunHost.h"

// The task file and its lock go after this body, by member destruction.
TRunFrame::~TRunFrame() {
  StopIcon();
  AllowSleep();
  ReleaseMarker();
}

void TRunFrame::AnimateIcon(int IconSet) {
  system_.StartIconAnimate(IconSet);
  icon_ = true;
}

void TRunFrame::StopIcon() {
  if (!icon_) return;
  system_.StopIconAnimate();
  icon_ = false;
}

bool TRunFrame::KeepAwake(bool AllowDisplayOff) {
  awake_ = system_.KeepAwake(AllowDisplayOff);
  return awake_;
}

void TRunFrame::AllowSleep() {
  if (!awake_) return;
  system_.AllowSleep();
  awake_ = false;
}

void TRunFrame::CreateMarker(const std::string& Dir, const std::string& Text) {
  marker_ = CreateLockFile(Dir, Text);
}

// ReleaseLockFile takes no path, so only marker_ ties the call to a marker this frame created.
void TRunFrame::ReleaseMarker() {
  if (!marker_) return;
  ReleaseLockFile();
  marker_ = false;
}

void TRunFrame::ReleaseTask() {
  lock_.Release();
  taskFile_ = TTrustedFile();
  taskBytes_.clear();
}
