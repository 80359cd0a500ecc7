#pragma once
// What the core and the shared dialogs ask of the backup task editor and of
// the main window. Those install their parts at start-up; until they do (and
// in runs without a display) the core gets neutral answers: no placeholder
// chosen, sounds allowed, first instance.
//
// The program-wide names the main window fills at start-up (SettingsFileName,
// ProgDirIniName, WorkTempDir, CurTaskDir, IniDir, UserDocDir, ProgTempDir),
// SetDefaultSettings and the default task folder live with the settings
// vocabulary (core/ZvSettings.h).
#include <cstdint>
#include <functional>
#include <string>

#include "core/MessageBox.h"

// --- Backup task editor -----------------------------------------------------------
// The pages of the placeholder dialog, by the field being edited.
enum TPhType : uint8_t {
  ptTime,      // date and time (and, through "Other", time and counters)
  ptPath,      // folders of the user and the system
  ptMail,      // mail subject
  ptPreEx,     // external program before a backup
  ptPostEx,    // external program after a backup
  ptBuLog,     // log file of a backup
  ptOtherLog,  // other log files
  ptPortable,  // portable devices
};

// Runs the placeholder dialog at APos (centred when a coordinate is negative)
// and returns the chosen placeholder, empty when the user cancelled. Action
// is shown in the group caption of the mail-subject page.
using TSelectPlaceholderHandler =
    std::function<std::string(TPoint APos, TPhType Kind, const std::string& Action)>;
// Installed by the task editor; empty restores the default, which chooses
// nothing.
void SetSelectPlaceholderHandler(TSelectPlaceholderHandler Handler);
std::string SelectPlaceholder(TPoint APos, TPhType Kind, const std::string& Action);
// A placeholder dialog is installed (a button that offers one is useless
// without it).
bool HasSelectPlaceholderHandler();

// --- Main window --------------------------------------------------------------------
// Progress on the taskbar button: this desktop shows none, so this stays
// false and the two calls below change nothing.
extern bool CanUseTaskbarButton;
// Sounds allowed (the switch "nosound" clears it).
extern bool SoundOn;
// A backup runs because the session is ending.
extern bool IdleBackup;
// 0 in the first program instance, n + 1 in the n-th child instance started
// for parallel tasks.
extern int ZvInstance;

// State 0 none, 1 indeterminate, 2 normal, 8 paused.
void SetTaskBarState(int State);
void UpdateTaskBar(uint32_t Position, uint32_t MaxValue);
