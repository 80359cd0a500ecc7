#pragma once
// Where the running program lies, what it is called and the texts that name
// its version in captions, logs and the about box.
#include <string>

#include "core/WinApiUtils.h"

// Folder of the running program file with a trailing "/", read from
// /proc/self/exe. Filled during static initialisation: read it from main() on,
// never from another module's static initialiser.
extern std::string ProgDir;
// The suite's own name of the running program ("Zembra", "ZvRestore",
// "ZvMailBackup", "ZvStarter", "ZvPlaner"); for any other file name the file
// name without folder and extension. Same lifetime rule as ProgDir.
extern std::string ProgName;
// Language folder when the translation set-up got a relative one; empty at start.
extern std::string LangSubDir;
// Full name of the language settings file; empty at start.
extern std::string LangCfgFile;

// The running program's version block: its build data. InternalName (the
// display name) is the suite's own program name for the five known program
// files and empty otherwise, until ReadProgramInfo fills in a default;
// Comments receives the version text.
extern TFileVersionInfo ProgVersionInfo;

// The program name for a program file: the suite's own name for the five known
// executables, else the file name without folder and extension.
std::string ProgramNameFromFile(const std::string& FileName);

// The user's application-data folder (XDG config home).
std::string GetAppDataDir();
// GetAppDataDir + "/" + SubPath, created with its parents when Create is set;
// ProgDir when the data folder is unknown or cannot be created.
std::string GetAppDataSubDir(const std::string& SubPath, bool Create);
std::string GetUserDocumentsDir();
std::string GetProgramFilesRoot();

// The translated word "Version", a blank and Version cut to its first N
// dot-separated numbers.
std::string VersionText(const std::string& Version, int N);
// VersionText of the program's version, or of Default when it has none.
std::string GetAppVersionText(int N, const std::string& Default);

// Refreshes ProgVersionInfo; an empty InternalName becomes DefName (DefVersion
// and DefNotice stand in for a missing version block, which a build always
// has). Comments becomes GetAppVersionText(N, "0.0.0.0"); Name the display
// name; VerText " (" + that version text + ")"; DateText the date of the
// program file in the locale's short date format.
void ReadProgramInfo(const std::string& DefName, const std::string& DefVersion,
                     const std::string& DefNotice, int N, std::string& Name, std::string& VerText,
                     std::string& DateText);
// ReadProgramInfo, then Title = Name + VerText.
void GetProgramTitle(const std::string& DefName, const std::string& DefVersion,
                     const std::string& DefNotice, int N, std::string& Title,
                     std::string& DateText);

// Window caption: display name, " - " + Text, " [" + name of FileName + "]".
std::string MakeWindowCaption(const std::string& Text, const std::string& FileName);
// Display name + BitnessText, and for Parts > 0 " (" + version text + ")".
std::string ProgramVersionText(int Parts);
// Nothing for a 64-bit build (the usual case here), else " - 32-bit".
std::string BitnessText();
// " - 64-bit" or " - 32-bit" in the header line of a task log's section:
// the log viewers find sections by the lines that begin "Zembra -", in new
// logs and in the logs of earlier versions alike.
std::string LogBitnessText();
// The translated "User name: " + CurrentUser.
std::string UserNameText();
// "© " + years of publication + " " + publisher.
std::string CopyrightLine();
// CopyrightLine, "\r\n" and the publisher's address line.
std::string CopyrightAddressLines();
