#pragma once
// Facts about the machine and the desktop that other programs keep: the
// sleep states the login manager allows, the desktop's screen-reader
// setting and the user's display name from the password file.
#include <functional>
#include <string>
#include <vector>

// Runs Args (the program first, searched on PATH) and gives what it wrote to
// standard output. false when it could not start, ran longer than TimeoutMs
// (it is then killed) or ended with a status other than 0.
using TCommandRunner =
    std::function<bool(const std::vector<std::string>& Args, std::string& Output)>;
bool RunForOutput(const std::vector<std::string>& Args, int TimeoutMs, std::string& Output);

struct TSleepStates {
  bool Suspend = false;
  bool Hibernate = false;
  bool HybridSleep = false;
};

// logind's answer to CanSuspend and the like: "yes" and "challenge" (allowed
// after authentication) count as possible; "no" and "na" do not.
bool LogindAllows(const std::string& Answer);
// The string of a busctl reply ("s \"yes\""); false for anything else.
bool ParseBusctlString(const std::string& Reply, std::string& Value);
// The kernel's sleep states ("freeze mem disk"): "mem" suspends, "disk"
// hibernates; hybrid sleep needs both.
TSleepStates SleepStatesFromKernel(const std::string& PowerStateText);

// Asks logind through busctl; where that gives no answer, reads
// SysPowerState. false when neither answered.
bool QuerySleepStates(TSleepStates& States, const TCommandRunner& Run,
                      const std::string& SysPowerState = "/sys/power/state");
bool QuerySleepStates(TSleepStates& States);

// The desktop's setting org.gnome.desktop.a11y.applications
// screen-reader-enabled through gsettings; false when it cannot be read.
bool ScreenReaderEnabled(const TCommandRunner& Run);
bool ScreenReaderEnabled();

// The desktop's choice of dark applications: the colour scheme of
// org.gnome.desktop.interface ('prefer-dark'), or where that says nothing,
// a GTK theme whose name ends in "-dark". false when neither can be read.
bool DesktopPrefersDark(const TCommandRunner& Run);
bool DesktopPrefersDark();
// Asks DesktopPrefersDark() on a thread of its own: a program about to make
// its first window starts it early, so the answer (gsettings, twice: 100 ms
// and more) is there when the window's style is chosen. The next call of
// DesktopPrefersDark() takes that answer, waiting for it when it is still
// coming; later calls ask the desktop again. A second call while an answer
// is pending does nothing.
void PrefetchDesktopPrefersDark();

// The display name of a GECOS field: its first comma-separated part, with
// "&" standing for the login name with a capital first letter.
std::string GecosDisplayName(const std::string& Gecos, const std::string& Login);
// The effective user's display name; empty when the password file has none.
std::string UserDisplayName();
