#pragma once
// The system services the suite asks for in many places: folders and names
// of the user and the computer, version and rights tests, the event log, the
// registry values, power actions and the alternate streams of a file.
//
// Nothing here raises: a failure or a service this system lacks gives a
// neutral answer (empty text, false, 0, or a Windows-numbered error code).
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Folders and names

// The system's program folders: "/usr" and "/usr/bin".
std::string GetWindowsDir();
std::string GetSystemDir();
// $TMPDIR when it names an absolute path, else "/var/tmp" (runs stage whole
// archives in it, so never the small in-memory runtime folder); with a
// trailing "/".
std::string GetTempDir();
// Dir with a trailing "/" when it is an existing folder, else GetTempDir():
// a staging folder the user chose that has gone away falls back quietly.
std::string TempDirOrDefault(const std::string& Dir);
// The effective user's login name (what `id -un` prints).
std::string GetCurrentUserName();
// Of the name formats only the display name (3) exists here: the name of the
// password file's GECOS field; false for it when that is empty, and for
// every other format.
inline constexpr int kNameDisplay = 3;
bool GetUserNameInFormat(int Format, std::string& Name);
// The user name with its domain where one exists; here the plain user name.
std::string GetSamUserName();
// The host name (what `hostname` prints).
std::string GetLocalComputerName();
// The home folder.
std::string GetUserProfileDir();
// Shared application data of all users: "/var/lib".
std::string GetAllUsersProfileDir();
// The public folder of xdg-user-dirs; empty when there is none.
std::string GetPublicDir();

// ---------------------------------------------------------------------------
// Version and platform

// This system offers everything the later Windows versions offer, so all
// three tests are true.
bool IsNT4OrLater();
bool IsWin2000OrLater();
bool IsVistaOrLater();
// The kernel runs on a 64-bit machine.
bool IsWin64Windows();
// ... and this process is a 64-bit process.
bool IsNative64BitProcess();
bool IsRunningOnWine();
// There are no Windows libraries to load: always 0.
uintptr_t SafeLoadLibrary(const std::string& Name, unsigned ErrorMode);

// ---------------------------------------------------------------------------
// Version block of a program file

struct TFileVersionInfo {
  std::string Company, Description, Version, InternalName, Copyright, Comments,
      ProductName, ProductVersion;
};

// Program files here carry no version block: false, Info untouched.
bool ReadFileVersionInfo(const std::string& FileName, TFileVersionInfo& Info);
// Default, since no program file carries a version block.
std::string ReadVersionString(const std::string& FileName, const std::string& Default);

// ---------------------------------------------------------------------------
// Event log (the system log, under the ident "Zembra")

// Event types.
inline constexpr uint16_t EVENTLOG_ERROR_TYPE = 1;
inline constexpr uint16_t EVENTLOG_WARNING_TYPE = 2;
inline constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 4;
inline constexpr uint16_t EVENTLOG_AUDIT_SUCCESS = 8;
inline constexpr uint16_t EVENTLOG_AUDIT_FAILURE = 16;

// The text of one entry: the source unless it is "Zembra", the strings
// joined with "; ", then the event id and the category.
std::string EventLogMessage(const std::string& Source, uint16_t Category, uint32_t EventId,
                            const std::vector<std::string>& Strings);
// Writes one entry with the priority of its type. 0 on
// success, also when no log is listening (as an unregistered source).
uint32_t WriteEventLog(const std::string& Source, uint16_t EventType, uint16_t Category,
                       uint32_t EventId, const std::vector<std::string>& Strings);
// true when a system log accepts entries; Name must not be empty.
bool IsEventSourceRegistered(const std::string& Name);

// ---------------------------------------------------------------------------
// Rights

inline constexpr uint32_t DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr uint32_t DOMAIN_ALIAS_RID_USERS = 545;

// 544: root, or a member of the groups that may become root ("sudo",
// "wheel", "admin"). 545: every user. Any other group: false.
bool IsGroupMember(uint32_t Rid);
bool IsAdminGroupMember();
// The process runs as root.
bool IsProcessElevated();
// Rights need no switching on here: true, as for a right the account lacks.
bool EnablePrivilege(const std::string& Name, bool Enable);

// ---------------------------------------------------------------------------
// Windows, power and processes

struct TAppWindow {
  std::string Title;
  uintptr_t Handle = 0;
};

// The logic layer sees no windows: false and an empty list; no window (0).
bool ListTopLevelWindows(std::vector<TAppWindow>& List);
uintptr_t GetFirstAppWindow();
uintptr_t GetSecondAppWindow();
// Not available: false.
bool SetShutdownBlockReason(uintptr_t Window, const std::string& Reason);
bool ClearShutdownBlockReason(uintptr_t Window);
// Suspends or hibernates through the power executor (platform/Power.h);
// true when the command succeeded. DisableWakeEvents has no counterpart.
bool SuspendSystem(bool Hibernate, bool Force, bool DisableWakeEvents);
struct TPowerCapabilities {
  bool CanSuspend = false;
  bool CanHibernate = false;
  bool CanHybridSleep = false;
};
// What the login manager allows, else what the kernel offers; false, Caps
// untouched, when neither can be asked.
bool GetPowerCapabilities(TPowerCapabilities& Caps);
// Starting a process under another account is the process starter's task:
// false here.
bool CallCreateProcessWithLogon(const std::string& User, const std::string& Domain,
                                const std::string& Password, uint32_t LogonFlags,
                                const std::string& ApplicationName,
                                const std::string& CommandLine, uint32_t CreationFlags,
                                const std::string& CurrentDirectory, uint32_t& ProcessId);

// A file time (100 ns ticks since 1601-01-01) as a date-time (days since
// 1899-12-30), without time-zone conversion; 0 when it is out of range.
double FileTimeToDateTimeOrZero(uint64_t FileTime);

// ---------------------------------------------------------------------------
// Alternate data streams (the "user." extended attributes of a file)

// One step of a stream search. The search owns its state, so a search that
// is dropped half-way needs no closing.
struct TWin32FindStream {
  uintptr_t FindHandle = UINTPTR_MAX;  // UINTPTR_MAX: no search running
  int64_t Size = 0;
  std::string Name;  // ":" name ":$DATA"; "::$DATA" for the file's own data
  // The state of the search itself.
  std::string SourceFile;
  std::vector<std::string> Pending;  // attribute names still to report, last first
};

inline constexpr uintptr_t INVALID_FIND_HANDLE = UINTPTR_MAX;

// 0 and the file's own data stream first; or the Windows error with
// FindHandle = INVALID_FIND_HANDLE (120 where the file system has no
// extended attributes).
uint32_t FindFirstStream(const std::string& FileName, TWin32FindStream& Stream);
// 0 and the next stream, or 38 when there are no more.
uint32_t FindNextStream(TWin32FindStream& Stream);

// ---------------------------------------------------------------------------
// Registry values

// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/Zembra6/registry.ini (one
// section per key path, e.g. "Software\Zembra6"); key and value names compare
// without regard to case. HKEY_LOCAL_MACHINE is read-only and knows one
// value: "Program" of "Software\Zembra6", the main program file. An empty
// value name stands for the key's default value.
enum class THKey { hkCurrentUser, hkLocalMachine };

// The key exists: it holds a value, or a sub-key does.
bool RegKeyExists(THKey Root, const std::string& Key);
// false when the key or the value is missing (Value then unchanged).
bool RegReadString(THKey Root, const std::string& Key, const std::string& Name,
                   std::string& Value);
// Creates the key as needed. false for HKEY_LOCAL_MACHINE, for a value with a
// line break and when the file cannot be written.
bool RegWriteString(THKey Root, const std::string& Key, const std::string& Name,
                    const std::string& Value);
bool RegDeleteValue(THKey Root, const std::string& Key, const std::string& Name);
// Removes the key with all its sub-keys.
bool RegDeleteKey(THKey Root, const std::string& Key);
