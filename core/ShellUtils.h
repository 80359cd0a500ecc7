#pragma once
// The desktop's side of things: the user's and the system's special folders,
// links to programs (desktop entries), the trash and other file operations,
// and the kind of a program file.
//
// Nothing here raises: failures come back as result codes, false or an
// empty text.
#include <cstdint>
#include <string>
#include <vector>

// Result codes of the link and file operations: 0 or a negative code; a
// system error e comes back as HResultFromWin32(e).
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT HResultFromWin32(uint32_t Code) {
  return Code == 0 ? S_OK : static_cast<HRESULT>((Code & 0xFFFF) | 0x80070000u);
}
inline constexpr bool Succeeded(HRESULT Result) { return Result >= 0; }

// ---------------------------------------------------------------------------
// Special folders (absolute, without trailing "/"; empty where this system
// has no such folder)

enum class TKnownFolder {
  kfDesktop,
  kfDocuments,
  kfDownloads,
  kfMusic,
  kfPictures,
  kfVideos,
  kfTemplates,
  kfPublic,
  kfProfile,               // $HOME
  kfRoamingAppData,        // $XDG_CONFIG_HOME
  kfLocalAppData,          // $XDG_DATA_HOME
  kfProgramData,           // /var/lib
  kfStartup,               // $XDG_CONFIG_HOME/autostart
  kfPrograms,              // $XDG_DATA_HOME/applications (the start menu)
  kfWindows,               // /usr
  kfSystem,                // /usr/bin
  kfProgramFiles,          // /usr
  kfProgramFilesCommon,    // /usr/lib
  kfProgramFilesX86,       // none: there is no second program view
  kfProgramFilesCommonX86, // none
  kfFavorites,             // none
  kfSavedGames,            // none
  kfContacts,              // none
  kfLinks,                 // none
  kfSavedSearches,         // none
};

std::string GetKnownFolderPath(TKnownFolder FolderId);

// Folder numbers; a flag in the upper bits (such as 0x8000) is ignored.
inline constexpr int CSIDL_DESKTOP = 0x00;
inline constexpr int CSIDL_PROGRAMS = 0x02;
inline constexpr int CSIDL_PERSONAL = 0x05;
inline constexpr int CSIDL_FAVORITES = 0x06;
inline constexpr int CSIDL_STARTUP = 0x07;
inline constexpr int CSIDL_STARTMENU = 0x0B;
inline constexpr int CSIDL_MYMUSIC = 0x0D;
inline constexpr int CSIDL_MYVIDEO = 0x0E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
inline constexpr int CSIDL_TEMPLATES = 0x15;
inline constexpr int CSIDL_APPDATA = 0x1A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;
inline constexpr int CSIDL_WINDOWS = 0x24;
inline constexpr int CSIDL_SYSTEM = 0x25;
inline constexpr int CSIDL_PROGRAM_FILES = 0x26;
inline constexpr int CSIDL_MYPICTURES = 0x27;
inline constexpr int CSIDL_PROFILE = 0x28;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x2B;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x2C;

// The folder of a folder number; empty for an unknown number.
std::string GetSpecialFolderPath(int Csidl);

std::string GetDocumentsFolder();
std::string GetAppDataFolder();
std::string GetPicturesFolder();
std::string GetVideosFolder();
std::string GetMusicFolder();
std::string GetDesktopFolder();
std::string GetStartupFolder();
std::string GetFavoritesFolder();
std::string GetCommonAppDataFolder();
// The folder where the desktop mounts the network shares the user browses
// ($XDG_RUNTIME_DIR/gvfs); empty without a runtime folder.
std::string GetNetworkFolder();

// Kind (upper bit ignored): 0 and 6..127 program files, 1 common files,
// 2 and 3 their 32-bit views (none here), 4 and 5 the native views.
std::string GetProgramFilesDir(int Kind);

// ---------------------------------------------------------------------------
// Links to programs: desktop entries. A link file named "*.lnk" is written
// and read as the same name with ".desktop"; any other name without
// ".desktop" gets it appended (the desktop ignores other names).

std::string ShellLinkFileName(const std::string& LinkFile);

// Arguments is a command line: blanks separate the arguments, double quotes
// group them, and a doubled quote inside stands for one. RunAsAdmin starts
// the target through pkexec; without pkexec such a link is not made (the
// result is HResultFromWin32(50)). The link's folder is created when it is
// the desktop, the start menu or the autostart folder.
HRESULT CreateShellLink(const std::string& LinkFile, const std::string& Target,
                        const std::string& IconFile, const std::string& Arguments,
                        const std::string& WorkDir, const std::string& Description,
                        int IconIndex, bool RunAsAdmin);
// A link with the target's own icon (the icon named after the program).
HRESULT CreateProgramLink(const std::string& LinkFile, const std::string& Target,
                          const std::string& Arguments, const std::string& WorkDir,
                          const std::string& Description, bool RunAsAdmin);
// Clears the outputs; 2 when the link file does not exist; else S_OK or a
// failure code.
HRESULT ReadShellLink(const std::string& LinkFile, std::string& Target, std::string& Arguments,
                      std::string& WorkDir, std::string& Description, bool& RunAsAdmin);
// true only when the link was read (a missing link file is no success).
bool GetShellLinkInfo(const std::string& LinkFile, std::string& Target, std::string& Arguments,
                      std::string& WorkDir, std::string& Description);

// ---------------------------------------------------------------------------
// Taskbar and shell notifications: nothing of the kind is visible to the
// logic layer.

struct TTaskbarPos {
  int Edge = -1;  // 0 left, 1 top, 2 right, 3 bottom, -1 no taskbar
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// Edge -1.
void GetTaskbarPosition(TTaskbarPos& Pos);
// File managers watch their folders themselves: nothing to do.
void NotifyShellChanged();

// ---------------------------------------------------------------------------
// File operations. No dialog is ever shown: every operation runs as if
// silent. Deleting with "allow undo" moves to the trash and fails, leaving
// everything in place, when the trash cannot take the item.

inline constexpr unsigned FO_MOVE = 1;
inline constexpr unsigned FO_COPY = 2;
inline constexpr unsigned FO_DELETE = 3;

inline constexpr uint32_t FOF_MULTIDESTFILES = 0x0001;
inline constexpr uint32_t FOF_SILENT = 0x0004;
inline constexpr uint32_t FOF_NOCONFIRMATION = 0x0010;
inline constexpr uint32_t FOF_ALLOWUNDO = 0x0040;
inline constexpr uint32_t FOF_FILESONLY = 0x0080;
inline constexpr uint32_t FOF_SIMPLEPROGRESS = 0x0100;
inline constexpr uint32_t FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr uint32_t FOF_NOERRORUI = 0x0400;
inline constexpr uint32_t FOF_NO_CONNECTED_ELEMENTS = 0x2000;
inline constexpr uint32_t FOFX_EARLYFAILURE = 0x00100000;

// Op 3 deletes Source (to the trash with FOF_ALLOWUNDO); Op 2 copies it to
// DestFile; any other Op moves it there. A folder is handled with all its
// content. S_OK or the failure.
HRESULT ShellFileOperation(uintptr_t Wnd, const std::string& Source, const std::string& DestFile,
                           unsigned Op, uint32_t Flags);
HRESULT ShellCopyItem(uintptr_t Wnd, const std::string& Source, const std::string& DestFile,
                      bool Silent);
HRESULT ShellDeleteFile(uintptr_t Wnd, const std::string& Path, bool Recycle, bool Silent);
HRESULT ShellDeleteDir(uintptr_t Wnd, const std::string& Dir, bool Recycle, bool Silent);

// The list forms: 0 or the system error of the first item that failed (the
// items after it are left alone). Title has no use without a progress dialog.
uint32_t ShellCopyFiles(uintptr_t Wnd, const std::vector<std::string>& Source,
                        const std::vector<std::string>& Dest, const std::string& Title,
                        bool Silent);
uint32_t ShellDeleteFiles(uintptr_t Wnd, const std::vector<std::string>& Files,
                          const std::string& Title, bool Recycle, bool Silent);
uint32_t ShellDeleteTree(uintptr_t Wnd, const std::string& Dir, const std::string& Title,
                         bool Recycle, bool Silent);

// ---------------------------------------------------------------------------
// Program files

// 0 not a program, 1 a link (desktop entry), 4 a program that opens windows,
// 5 a program for the terminal (scripts with "#!" count as such). Kinds 2
// and 3 (MS-DOS, 16-bit) do not occur here.
int GetExeType(const std::string& FileName);
bool IsConsoleProgram(const std::string& FileName);

// There are no libraries of folders on this desktop: false, List unchanged.
bool GetLibraryFolders(const std::string& Name, std::vector<std::string>& List);
