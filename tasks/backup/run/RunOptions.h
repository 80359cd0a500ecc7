#pragma once
// What the caller asks of a backup run: the command line's or the
// automatic slot's settings, copied into the run once at its start.
#include <optional>
#include <string>

#include "core/AutoTasks.h"
#include "core/ThreadPriority.h"
#include "core/TimePeriod.h"
#include "core/ZvSettings.h"
#include "tasks/backup/FileSelection.h"

struct TRunOptions {
  // Automatic slot number (1-16); -1 a start whose end state offers an end
  // action; 0 any other start.
  int Nr = 0;
  TInteraction Interaction = iaQuiet;
  TThreadPriority Priority = tpNormal;
  // Backup mode forced by the command line: 0 none, 1 full, 2 differential,
  // 3 incremental.
  int SpecMode = 0;
  // Time slot of the command line; tmOff when none, tmError when invalid,
  // tmPrompt to ask for one.
  TTimePeriod CmdTmPeriod = TSelectionContext::OffPeriod();
  // Backup subfolder (absolute, or a name below the destination).
  std::string BuDir;
  // Zip name of the command line, empty when none.
  std::string CmdZip;
  // Source-drive replacement ("root=new root") and source-folder
  // replacement of the command line.
  std::string ReplSourceDrv;
  std::string ReplSourceDir;
  // Preselected end action: 0 none, 1 shut down, 2 log off, 3 standby,
  // 4 hibernate.
  int BuAction = 0;
  // Log mode of the command line; negative when none.
  int CmdProtMode = -1;
  // Account of the command line for a network destination.
  bool CmdAccount = false;
  std::string CmdUser;
  std::string CmdPassword;
  // False with the switch "retain": a failed copy's partial file stays.
  bool DelTemp = true;
  // The slot that started the run (Nr > 0), and whether it is the last slot
  // that starts at logon (its end state then offers an end action).
  std::optional<TAutoTask> Slot;
  bool LastLogonSlot = false;
  // Started by a slot or a timer: a run of the same task that is under way
  // is waited for. Otherwise the run ends at once with exit code 4.
  bool WaitForTask = false;
  // False: a simulated run (the editor's "Simulate backup"), which walks,
  // selects, decides and logs, but writes nothing at the destination or the
  // sources.
  bool DoBackup = true;
};
