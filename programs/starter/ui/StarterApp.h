#pragma once
// The starter's runs that need the window system: its main window, and an
// unattended run that asks a question first (the prompt before the run, a
// password that is not stored).
#include <string>

#include "programs/starter/StarterCommandLine.h"
#include "programs/starter/StarterGroups.h"

int RunStarterWindow(int argc, char** argv, const TStarterCommandLine& Options,
                     TStarterSettings& Settings, const TStarterPlaces& Places,
                     const std::string& ZvPath);
int RunStarterUnattendedWithDisplay(int argc, char** argv, TStarterCommandLine& Options,
                                    TStarterSettings& Settings, const TStarterPlaces& Places,
                                    const std::string& ZvPath);
