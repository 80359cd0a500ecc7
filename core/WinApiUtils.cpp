/*
 * Answers Windows-style system queries on a Linux host, partly with fixed values and partly by
 * asking the platform layer and turning its results into Windows terms. Two parts keep state. The
 * stream search lives in the caller's TWin32FindStream, which FindFirstStream has to fill before
 * FindNextStream can walk it. The registry lives in one ini file: every call trims its key with
 * NormalKey, user reads go through OpenForRead, and user writes and deletes go through
 * ChangeRegistry.
 */
#include "core/WinApiUtils.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "core/ErrorTexts.h"
#include "core/FileTimes.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/XlFileUtils.h"
#include "platform/DesktopInfo.h"
#include "platform/EventLog.h"
#include "platform/FileSystem.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/SysErrors.h"
#include "platform/UserHost.h"
#include "platform/XdgDirs.h"

// ---------------------------------------------------------------------------
// Folders and names

std::string GetWindowsDir() { return "/usr"; }

std::string GetSystemDir() { return "/usr/bin"; }

std::string GetTempDir() {
  const char* value = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR falls to the default; for an empty one value[0] is the
  // terminating zero. So dir has at least one character and back() below is valid.
  std::string dir = value && value[0] == '/' ? std::string(value) : std::string("/var/tmp");
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string TempDirOrDefault(const std::string& Dir) {
  if (!Dir.empty() && LongDirectoryExists(Dir, true)) return AddPathDelimiter(Dir);
  return GetTempDir();
}

std::string GetCurrentUserName() { return EffectiveUserName(); }

bool GetUserNameInFormat(int Format, std::string& Name) {
  if (Format != kNameDisplay) return false;
  // Name is assigned only once a display name was found, so the caller's text survives a false
  // return.
  std::string Display = UserDisplayName();
  if (Display.empty()) return false;
  Name = Display;
  return true;
}

std::string GetSamUserName() {
  std::string name;
  // Format 2 is not kNameDisplay, so this call declines and the login name is returned.
  if (GetUserNameInFormat(2, name)) return name;
  return GetCurrentUserName();
}

std::string GetLocalComputerName() { return HostName(); }

std::string GetUserProfileDir() { return HomeDir(); }

std::string GetAllUsersProfileDir() { return "/var/lib"; }

std::string GetPublicDir() { return XdgUserDir(TXdgUserDir::udPublicShare); }

// ---------------------------------------------------------------------------
// Version and platform

bool IsNT4OrLater() { return true; }
bool IsWin2000OrLater() { return true; }
bool IsVistaOrLater() { return true; }

bool IsWin64Windows() { return IsMachine64Bit(); }

// Both tests count: a 32-bit process on a 64-bit kernel has 4-byte pointers and gets false.
bool IsNative64BitProcess() { return sizeof(void*) == 8 && IsMachine64Bit(); }

bool IsRunningOnWine() { return false; }

uintptr_t SafeLoadLibrary(const std::string&, unsigned) { return 0; }

bool ReadFileVersionInfo(const std::string&, TFileVersionInfo&) { return false; }

std::string ReadVersionString(const std::string& FileName, const std::string& Default) {
  TFileVersionInfo info;
  if (!ReadFileVersionInfo(FileName, info)) return Default;
  size_t dot = info.Version.rfind('.');
  return dot == std::string::npos ? info.Version : info.Version.substr(0, dot);
}

// ---------------------------------------------------------------------------
// Event log

namespace {

// A failed audit ranks with errors, while a type not listed, EVENTLOG_INFORMATION_TYPE among them,
// becomes lpInfo.
TLogPriority PriorityOfEventType(uint16_t EventType) {
  switch (EventType) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE: return TLogPriority::lpError;
    case EVENTLOG_WARNING_TYPE: return TLogPriority::lpWarning;
    case EVENTLOG_AUDIT_SUCCESS: return TLogPriority::lpNotice;
    default: return TLogPriority::lpInfo;
  }
}

}  // namespace

// Source "Tray", strings "a" and "b", event 16 and category 2 give "Tray: a; b (event 0x00000010,
// category 2)".
std::string EventLogMessage(const std::string& Source, uint16_t Category, uint32_t EventId,
                            const std::vector<std::string>& Strings) {
  std::string message;
  // Every entry carries the ident "Zembra"; a satellite names itself.
  if (!Source.empty() && Source != "Zembra") message = Source + ": ";
  for (size_t i = 0; i < Strings.size(); ++i) {
    if (i > 0) message += "; ";
    message += Strings[i];
  }
  message += SafeFormat(" (event 0x%.8x, category %u)", {EventId, Category});
  return message;
}

uint32_t WriteEventLog(const std::string& Source, uint16_t EventType, uint16_t Category,
                       uint32_t EventId, const std::vector<std::string>& Strings) {
  WriteSystemLog(PriorityOfEventType(EventType),
                 EventLogMessage(Source, Category, EventId, Strings));
  return 0;
}

// No list of sources is kept: every non-empty name gets the same answer, namely whether the system
// log is available.
bool IsEventSourceRegistered(const std::string& Name) {
  return !Name.empty() && SystemLogAvailable();
}

// ---------------------------------------------------------------------------
// Rights

bool IsGroupMember(uint32_t Rid) {
  if (Rid == DOMAIN_ALIAS_RID_USERS) return true;
  if (Rid != DOMAIN_ALIAS_RID_ADMINS) return false;
  // Root passes without a group lookup, since the test stops at the first true.
  return IsRootUser() || IsInAnyGroup({"sudo", "wheel", "admin"});
}

bool IsAdminGroupMember() { return IsGroupMember(DOMAIN_ALIAS_RID_ADMINS); }

// Differs from IsAdminGroupMember: a member of "sudo" in an ordinary process is an administrator
// there but not elevated here.
bool IsProcessElevated() { return IsRootUser(); }

bool EnablePrivilege(const std::string&, bool) { return true; }

// ---------------------------------------------------------------------------
// Windows, power and processes

bool ListTopLevelWindows(std::vector<TAppWindow>& List) {
  List.clear();
  return false;
}

uintptr_t GetFirstAppWindow() { return 0; }
uintptr_t GetSecondAppWindow() { return 0; }

bool SetShutdownBlockReason(uintptr_t, const std::string&) { return false; }
bool ClearShutdownBlockReason(uintptr_t) { return false; }

bool SuspendSystem(bool Hibernate, bool Force, bool) {
  // Only ERROR_SUCCESS counts as true; the error code itself does not reach the caller.
  return RunPowerAction(Hibernate ? TPowerAction::paHibernate : TPowerAction::paSuspend, Force) ==
         ERROR_SUCCESS;
}

bool GetPowerCapabilities(TPowerCapabilities& Caps) {
  // The query fills a local first, so a failure cannot leave Caps half written.
  TSleepStates States;
  if (!QuerySleepStates(States)) return false;
  Caps.CanSuspend = States.Suspend;
  Caps.CanHibernate = States.Hibernate;
  Caps.CanHybridSleep = States.HybridSleep;
  return true;
}

bool CallCreateProcessWithLogon(const std::string&, const std::string&, const std::string&,
                                uint32_t, const std::string&, const std::string&, uint32_t,
                                const std::string&, uint32_t&) {
  return false;
}

double FileTimeToDateTimeOrZero(uint64_t FileTime) {
  TDateTime result = 0;
  // The explicit 0 makes the answer independent of what a failed conversion left in result.
  if (!FileTimeToDateTime(FileTime, result)) return 0;
  return result;
}

// ---------------------------------------------------------------------------
// Alternate data streams

namespace {

// Linux groups extended attributes by prefix; names from other groups, such as "security.selinux",
// are not reported as streams.
const std::string kStreamPrefix = "user.";

// Ends the search and passes Code through, so callers can fail in one statement. A later
// FindNextStream on the same Stream then returns ERROR_INVALID_HANDLE.
uint32_t StreamFailed(TWin32FindStream& Stream, uint32_t Code) {
  Stream.FindHandle = INVALID_FIND_HANDLE;
  Stream.Pending.clear();
  return Code;
}

}  // namespace

uint32_t FindFirstStream(const std::string& FileName, TWin32FindStream& Stream) {
  Stream.Size = 0;
  Stream.Name.clear();
  Stream.Pending.clear();
  TFsStat st;
  // Asked before the attributes, so a file that cannot be examined reports that error. The mode
  // and size read here also decide what the first stream is.
  uint32_t rc = FsStat(FileName, true, st);
  if (rc != 0) return StreamFailed(Stream, rc);
  std::vector<std::string> names;
  rc = FsListXattrs(FileName, true, names);
  // Gets a code of its own so that callers can tell a file system without attributes from a failed
  // listing.
  if (rc == FsNotSupportedError()) return StreamFailed(Stream, ERROR_CALL_NOT_IMPLEMENTED);
  if (rc != 0) return StreamFailed(Stream, rc);

  // Reported in reverse, so the first attribute is taken from the back.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // The size must be strictly greater: a bare "user." would turn into "::$DATA", the name of the
    // file's own data.
    if (it->size() > kStreamPrefix.size() && it->compare(0, kStreamPrefix.size(), kStreamPrefix) == 0) {
      Stream.Pending.push_back(*it);
    }
  }
  // Handle and source have to be set before the folder case calls FindNextStream, which rejects an
  // invalid handle and reads attributes from SourceFile.
  Stream.FindHandle = 1;
  Stream.SourceFile = FileName;
  // A folder has no data of its own; its first stream is its first attribute.
  if (S_ISDIR(st.Mode)) {
    // A folder without "user." attributes gets ERROR_HANDLE_EOF here, and the search is closed at
    // once.
    rc = FindNextStream(Stream);
    if (rc != 0) return StreamFailed(Stream, rc);
    return 0;
  }
  Stream.Name = "::$DATA";
  Stream.Size = st.Size;
  return 0;
}

// Each call takes names off the back of Pending until one can be read. With "user.a" and "user.b"
// listed in that order, Pending holds b then a, so a is reported first.
uint32_t FindNextStream(TWin32FindStream& Stream) {
  if (Stream.FindHandle == INVALID_FIND_HANDLE) return ERROR_INVALID_HANDLE;
  while (!Stream.Pending.empty()) {
    std::string name = std::move(Stream.Pending.back());
    Stream.Pending.pop_back();
    std::string value;
    // An attribute removed since the listing is passed over.
    if (FsGetXattr(Stream.SourceFile, name, true, value) != 0) continue;
    // "user.note" becomes ":note:$DATA". The value was read only for its length.
    Stream.Name = ':' + name.substr(kStreamPrefix.size()) + ":$DATA";
    Stream.Size = static_cast<int64_t>(value.size());
    return 0;
  }
  // The handle stays valid at the end, so further calls repeat this code instead of
  // ERROR_INVALID_HANDLE.
  return ERROR_HANDLE_EOF;
}

// ---------------------------------------------------------------------------
// Registry values

namespace {

// Compared with keys that went through NormalKey, so it must have no backslash at either end.
const char kMachineKey[] = "Software\\Zembra6";
const char kMachineProgram[] = "Program";

// The key's default value has no name; the file keeps it under "@", the
// name registry exports give it.
std::string ValueName(const std::string& Name) { return Name.empty() ? std::string("@") : Name; }

// "\Software\Zembra6\" and "Software\Zembra6" name the same key.
std::string NormalKey(const std::string& Key) {
  // A key that is empty or only backslashes yields empty text, which the registry functions
  // refuse.
  size_t first = Key.find_first_not_of('\\');
  if (first == std::string::npos) return std::string();
  size_t last = Key.find_last_not_of('\\');
  // For "\Software\Zembra6\" first is 1 and last is 16, which keeps 16 characters. Backslashes
  // inside the key stay as they are.
  return Key.substr(first, last - first + 1);
}

// The key itself, or one of its sub-keys.
bool IsKeyOrSubKey(const std::string& Section, const std::string& Key) {
  if (SameText(Section, Key)) return true;
  // The separator test keeps "Software\Zembra60" from passing as a sub-key of "Software\Zembra6";
  // the size test before it keeps the index in range.
  return Section.size() > Key.size() && Section[Key.size()] == '\\' &&
         SameText(std::string_view(Section).substr(0, Key.size()), Key);
}

// Opens the registry file for reading; nullptr when it cannot be read.
std::unique_ptr<TUnicodeIniFile> OpenForRead() {
  try {
    return TUnicodeIniFile::CreateForRead(RegistryFileName());
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Runs Change on the registry file under the writers' lock and saves it.
// Change is tried on a reader first: when it finds nothing to do, the file
// is left untouched (a writer would rewrite it on release in any case).
template <typename TChange>
bool ChangeRegistry(TChange Change) {
  // Declared first and therefore destroyed last: the trial read, the save and the writer's release
  // all happen while the lock is held.
  TRegistryLock lock(true);
  if (!lock.Locked()) return false;
  std::unique_ptr<TUnicodeIniFile> current = OpenForRead();
  // Change runs here and again on the writer below, so it must be repeatable and give the same
  // answer for the same content.
  if (!current || !Change(*current)) return false;
  std::unique_ptr<TUnicodeIniFile> ini;
  try {
    ini = TUnicodeIniFile::CreateForWrite(RegistryFileName(), false);
  } catch (const std::exception&) {
    return false;
  }
  Change(*ini);
  return ini->UpdateFile();
}

}  // namespace

bool RegKeyExists(THKey Root, const std::string& Key) {
  std::string key = NormalKey(Key);
  if (Root == THKey::hkLocalMachine) {
    // Matches RegReadString: the key counts as present just when its one value can be read.
    return SameText(key, kMachineKey) && !MainProgramFile().empty();
  }
  if (key.empty()) return false;
  TRegistryLock lock(false);
  std::unique_ptr<TUnicodeIniFile> ini = OpenForRead();
  if (!ini) return false;
  std::vector<std::string> sections;
  ini->ReadSections(sections);
  for (const std::string& section : sections) {
    // One match is enough, so "Software\Zembra6\Tray" proves "Software\Zembra6" even if the parent
    // has no section of its own.
    if (IsKeyOrSubKey(section, key) && ini->SectionExists(section)) return true;
  }
  return false;
}

bool RegReadString(THKey Root, const std::string& Key, const std::string& Name,
                   std::string& Value) {
  std::string key = NormalKey(Key);
  if (Root == THKey::hkLocalMachine) {
    if (!SameText(key, kMachineKey) || !SameText(Name, kMachineProgram)) return false;
    std::string program = MainProgramFile();
    if (program.empty()) return false;
    Value = program;
    return true;
  }
  if (key.empty()) return false;
  TRegistryLock lock(false);
  std::unique_ptr<TUnicodeIniFile> ini = OpenForRead();
  // Asked first because ReadString would return its empty default for a missing value, which looks
  // like a stored empty text.
  if (!ini || !ini->ValueExists(key, ValueName(Name))) return false;
  Value = ini->ReadString(key, ValueName(Name), std::string());
  return true;
}

bool RegWriteString(THKey Root, const std::string& Key, const std::string& Name,
                    const std::string& Value) {
  std::string key = NormalKey(Key);
  if (Root != THKey::hkCurrentUser || key.empty()) return false;
  // A line break would split the entry in the file; refuse it rather than
  // store something else than was asked for.
  if (Value.find_first_of("\r\n") != std::string::npos) return false;
  // In an ini line "=" ends the name and brackets mark a section header, so such a name could not
  // be read back as written.
  if (Name.find_first_of("\r\n=[]") != std::string::npos) return false;
  // The key becomes a section header, where "=" does no harm and is therefore allowed, unlike in
  // value names.
  if (key.find_first_of("\r\n[]") != std::string::npos) return false;
  // The change reports true in every case, so writing a value equal to the stored one still saves
  // the file.
  return ChangeRegistry([&](TUnicodeIniFile& ini) {
    ini.WriteString(key, ValueName(Name), Value);
    return true;
  });
}

bool RegDeleteValue(THKey Root, const std::string& Key, const std::string& Name) {
  std::string key = NormalKey(Key);
  if (Root != THKey::hkCurrentUser || key.empty()) return false;
  return ChangeRegistry([&](TUnicodeIniFile& ini) {
    // A missing value makes the trial run return false, so the caller gets false and nothing is
    // saved.
    if (!ini.ValueExists(key, ValueName(Name))) return false;
    ini.DeleteKey(key, ValueName(Name));
    return true;
  });
}

bool RegDeleteKey(THKey Root, const std::string& Key) {
  std::string key = NormalKey(Key);
  if (Root != THKey::hkCurrentUser || key.empty()) return false;
  return ChangeRegistry([&](TUnicodeIniFile& ini) {
    // The names are collected before anything is erased, so the loop does not walk a list that
    // changes under it.
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    bool found = false;
    for (const std::string& section : sections) {
      if (!IsKeyOrSubKey(section, key)) continue;
      ini.EraseSection(section);
      found = true;
    }
    // Stays false when no section matched; ChangeRegistry then skips the save and RegDeleteKey
    // returns false.
    return found;
  });
}
