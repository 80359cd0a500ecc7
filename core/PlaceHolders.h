#pragma once
// The placeholders of the suite: words between two "%" that names, paths,
// command lines and mail subjects may hold, matched without regard to case.
// This module owns the tables the placeholder dialog offers and expands the
// date, time, counter, user, computer and folder placeholders; callers that
// know a task (its name, destination, volume, mode) expand their own.
#include <array>
#include <string>

#include "core/ZvSettings.h"

// The tables are read by position: the dialog lists them in this order and
// the expanders switch on the index.

// Date placeholders; %user% and %computer% close the page.
inline constexpr std::array<const char*, 14> DatePlaceholders = {
    "%date%", "%yaw%",   "%dow%",    "%ldow%",  "%dnw%", "%day%",  "%week%",
    "%dom%",  "%wom%",   "%month%",  "%lmonth%", "%year%", "%user%", "%computer%"};

// Time, counter and other placeholders. In the counters "?" stands for the
// cycle length the user types; %volume% and %mode% are expanded by callers.
inline constexpr std::array<const char*, 12> TimePlaceholders = {
    "%time%", "%hour%", "%minute%", "%d#?%",     "%w#?%",          "%m#?%",
    "%y#?%",  "%v#?%",  "%username%", "%computername%", "%volume%", "%mode%"};

// Folders of the user and the program, and the names.
inline constexpr std::array<const char*, 11> PathPlaceholders = {
    "%perspath%", "%apppath%", "%profile%",  "%desktop%",      "%favorites%", "%progfiles%",
    "%progpath%", "%username%", "%computername%", "%user%",    "%computer%"};

// System folders under the names of the environment variables users know.
inline constexpr std::array<const char*, 10> SysPathPlaceholders = {
    "%appdata%",       "%localappdata%",           "%allusersprofile%",
    "%public%",        "%programfiles%",           "%commonprogramfiles%",
    "%programfiles(x86)%", "%commonprogramfiles(x86)%", "%programdata%",
    "%userprofile%"};

// Expanded by the report mail.
inline constexpr std::array<const char*, 8> MailPlaceholders = {
    "%taskname%", "%username%", "%computername%", "%start%",
    "%end%",      "%duration%", "%status%",       "%computer%"};

// Offered for device destinations; %device% is the caller's.
inline constexpr std::array<const char*, 13> DevicePlaceholders = {
    "%device%", "%date%",  "%yaw%",   "%dow%",   "%ldow%",   "%dnw%", "%day%",
    "%week%",   "%dom%",   "%wom%",   "%month%", "%lmonth%", "%year%"};

// Expands the date and time placeholders (with the names of FormatSettings),
// the user and computer names and, when Counter is above 0, the cyclic
// counters (%d#n%, %w#n%, %m#n%, %y#n%, %v#n%; %v# counts Counter). A
// counter whose length is no number, or 0, gives an empty text; with Counter
// 0 the counters stay as written. %volume%, %mode% and the bare "?" counter
// forms are removed. The date and time are those of the call.
std::string ExpandDateTimePlaceholders(const std::string& Text,
                                       const TFormatSettings& FormatSettings, int Counter);
// The same for the local date-time Time.
std::string ExpandDateTimePlaceholders(const std::string& Text,
                                       const TFormatSettings& FormatSettings, int Counter,
                                       TDateTime Time);

// ExpandDateTimePlaceholders with the locale's format settings.
std::string ExpandDatePlaceholders(const std::string& Text, int Counter);
std::string ExpandDatePlaceholders(const std::string& Text, int Counter, TDateTime Time);

// Expands the folder, user and computer placeholders. Folders come without a
// trailing "/"; one this system does not have gives an empty text.
std::string ExpandPathPlaceholders(const std::string& Text);

// The leading folders of Path before the first one holding a "%", each with
// its "/": the place that exists before the placeholders are known. Path
// itself when it holds no "%".
std::string PathBeforePlaceholder(const std::string& Path);

// Whether Text holds a placeholder whose value changes from run to run or
// between users and machines: date, time, counter, user, computer, volume or
// mode.
bool HasTimePlaceholders(const std::string& Text);
