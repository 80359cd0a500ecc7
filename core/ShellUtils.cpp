/*
 * Offers Windows-style shell calls on a Linux desktop: folder ids become XDG or fixed system
 * paths, links become .desktop files, and file operations become file system calls or moves to the
 * trash. Copies and deletes go through RunOperation, which hands them to CopyItem, MoveItem or
 * DeleteItem. Those helpers report Win32 error codes with 0 for success; the public functions
 * returning HRESULT convert them, while those returning uint32_t pass them on unchanged. The link
 * functions share ShellLinkFileName, so a link can be written and read back under the same given
 * name.
 */
#include "core/ShellUtils.h"

#include <sys/stat.h>

#include <exception>

#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/WinExecute.h"
#include "platform/DesktopFiles.h"
#include "platform/ExeFiles.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/Trash.h"
#include "platform/XdgDirs.h"

// ---------------------------------------------------------------------------
// Special folders

std::string GetKnownFolderPath(TKnownFolder FolderId) {
  switch (FolderId) {
    case TKnownFolder::kfDesktop: return XdgUserDir(TXdgUserDir::udDesktop);
    case TKnownFolder::kfDocuments: return XdgUserDir(TXdgUserDir::udDocuments);
    case TKnownFolder::kfDownloads: return XdgUserDir(TXdgUserDir::udDownload);
    case TKnownFolder::kfMusic: return XdgUserDir(TXdgUserDir::udMusic);
    case TKnownFolder::kfPictures: return XdgUserDir(TXdgUserDir::udPictures);
    case TKnownFolder::kfVideos: return XdgUserDir(TXdgUserDir::udVideos);
    case TKnownFolder::kfTemplates: return XdgUserDir(TXdgUserDir::udTemplates);
    case TKnownFolder::kfPublic: return XdgUserDir(TXdgUserDir::udPublicShare);
    case TKnownFolder::kfProfile: return HomeDir();
    case TKnownFolder::kfRoamingAppData: return XdgConfigHome();
    case TKnownFolder::kfLocalAppData: return XdgDataHome();
    case TKnownFolder::kfProgramData: return "/var/lib";
    case TKnownFolder::kfStartup: return XdgConfigHome() + "/autostart";
    case TKnownFolder::kfPrograms: return XdgDataHome() + "/applications";
    case TKnownFolder::kfWindows: return "/usr";
    case TKnownFolder::kfSystem: return "/usr/bin";
    case TKnownFolder::kfProgramFiles: return "/usr";
    case TKnownFolder::kfProgramFilesCommon: return "/usr/lib";
    // These ids have no counterpart here and give an empty string, so a caller must test for empty
    // before it appends a file name; otherwise the path would start at the root.
    case TKnownFolder::kfProgramFilesX86:
    case TKnownFolder::kfProgramFilesCommonX86:
    case TKnownFolder::kfFavorites:
    case TKnownFolder::kfSavedGames:
    case TKnownFolder::kfContacts:
    case TKnownFolder::kfLinks:
    case TKnownFolder::kfSavedSearches: break;
  }
  return std::string();
}

std::string GetSpecialFolderPath(int Csidl) {
  struct TCsidlFolder {
    int Csidl;
    TKnownFolder Folder;
  };
  static const TCsidlFolder kFolders[] = {
      {CSIDL_DESKTOP, TKnownFolder::kfDesktop},
      {CSIDL_DESKTOPDIRECTORY, TKnownFolder::kfDesktop},
      {CSIDL_PROGRAMS, TKnownFolder::kfPrograms},
      {CSIDL_STARTMENU, TKnownFolder::kfPrograms},
      {CSIDL_PERSONAL, TKnownFolder::kfDocuments},
      {CSIDL_FAVORITES, TKnownFolder::kfFavorites},
      {CSIDL_STARTUP, TKnownFolder::kfStartup},
      {CSIDL_MYMUSIC, TKnownFolder::kfMusic},
      {CSIDL_MYVIDEO, TKnownFolder::kfVideos},
      {CSIDL_MYPICTURES, TKnownFolder::kfPictures},
      {CSIDL_TEMPLATES, TKnownFolder::kfTemplates},
      {CSIDL_APPDATA, TKnownFolder::kfRoamingAppData},
      {CSIDL_LOCAL_APPDATA, TKnownFolder::kfLocalAppData},
      {CSIDL_COMMON_APPDATA, TKnownFolder::kfProgramData},
      {CSIDL_WINDOWS, TKnownFolder::kfWindows},
      {CSIDL_SYSTEM, TKnownFolder::kfSystem},
      {CSIDL_PROGRAM_FILES, TKnownFolder::kfProgramFiles},
      {CSIDL_PROGRAM_FILES_COMMON, TKnownFolder::kfProgramFilesCommon},
      {CSIDL_PROGRAM_FILESX86, TKnownFolder::kfProgramFilesX86},
      {CSIDL_PROGRAM_FILES_COMMONX86, TKnownFolder::kfProgramFilesCommonX86},
      {CSIDL_PROFILE, TKnownFolder::kfProfile},
  };
  // The folder number is in the low byte; flags above it are dropped. CSIDL_APPDATA with the
  // create flag, 0x801A, is looked up as 0x1A. Nothing is created for such a flag, and a number
  // not in the table gives an empty string.
  int number = Csidl & 0xFF;
  for (const TCsidlFolder& entry : kFolders) {
    if (entry.Csidl == number) return GetKnownFolderPath(entry.Folder);
  }
  return std::string();
}

std::string GetDocumentsFolder() { return GetKnownFolderPath(TKnownFolder::kfDocuments); }
// Application data means the XDG configuration folder here, not the XDG data folder, which belongs
// to kfLocalAppData.
std::string GetAppDataFolder() { return GetKnownFolderPath(TKnownFolder::kfRoamingAppData); }
std::string GetPicturesFolder() { return GetKnownFolderPath(TKnownFolder::kfPictures); }
std::string GetVideosFolder() { return GetKnownFolderPath(TKnownFolder::kfVideos); }
std::string GetMusicFolder() { return GetKnownFolderPath(TKnownFolder::kfMusic); }
std::string GetDesktopFolder() { return GetKnownFolderPath(TKnownFolder::kfDesktop); }
std::string GetStartupFolder() { return GetKnownFolderPath(TKnownFolder::kfStartup); }
// Gives an empty string, as GetKnownFolderPath has no folder for this id.
std::string GetFavoritesFolder() { return GetKnownFolderPath(TKnownFolder::kfFavorites); }
std::string GetCommonAppDataFolder() { return GetKnownFolderPath(TKnownFolder::kfProgramData); }

std::string GetNetworkFolder() {
  const std::string Runtime = XdgRuntimeDir();
  // An unknown runtime folder must stay empty: appending to it would give "/gvfs", a path at the
  // root.
  return Runtime.empty() ? std::string() : Runtime + "/gvfs";
}

std::string GetProgramFilesDir(int Kind) {
  // Bit 7 is masked off, so 0x82 counts as 2. Kinds 2 and 3 end in the x86 ids and therefore give
  // an empty string, while an unlisted kind gives the plain program files folder.
  switch (Kind & 0x7F) {
    case 1:
    case 5: return GetKnownFolderPath(TKnownFolder::kfProgramFilesCommon);
    case 2: return GetKnownFolderPath(TKnownFolder::kfProgramFilesX86);
    case 3: return GetKnownFolderPath(TKnownFolder::kfProgramFilesCommonX86);
    default: return GetKnownFolderPath(TKnownFolder::kfProgramFiles);
  }
}

// ---------------------------------------------------------------------------
// Links

namespace {

const char kDesktopExt[] = ".desktop";
const char kPkexec[] = "pkexec";

bool EndsWithText(const std::string& Text, const std::string& Tail) {
  // The length test has to come first: for a Text shorter than Tail the subtraction would wrap
  // around and substr would throw.
  return Text.size() >= Tail.size() &&
         SameText(std::string_view(Text).substr(Text.size() - Tail.size()), Tail);
}

std::string JoinArguments(const std::vector<std::string>& Args, size_t First) {
  std::string text;
  for (size_t i = First; i < Args.size(); ++i) {
    if (!text.empty()) text += ' ';
    // An empty argument is written as two quotes, or it would vanish when the line is split again:
    // x, an empty one and y become x "" y. This also keeps the separator test right, since the
    // text is no longer empty after such an argument.
    text += Args[i].empty() ? std::string("\"\"") : QuoteIfNeeded(Args[i], " \t\"");
  }
  return text;
}

// The folders in which desktops look for links; they may not exist yet on a
// fresh account.
bool IsLinkFolder(const std::string& Folder) {
  for (TKnownFolder known :
       {TKnownFolder::kfDesktop, TKnownFolder::kfStartup, TKnownFolder::kfPrograms}) {
    // The comparison is for the exact path, so a subfolder of the desktop does not count as a link
    // folder.
    std::string path = GetKnownFolderPath(known);
    if (!path.empty() && path == Folder) return true;
  }
  return false;
}

}  // namespace

std::string ShellLinkFileName(const std::string& LinkFile) {
  if (EndsWithText(LinkFile, kDesktopExt)) return LinkFile;
  // "Backup.lnk" becomes "Backup.desktop", the 4 being the length of ".lnk". A name with neither
  // extension just gets the new one appended, so "Backup" ends up the same.
  if (EndsWithText(LinkFile, ".lnk")) return LinkFile.substr(0, LinkFile.size() - 4) + kDesktopExt;
  return LinkFile + kDesktopExt;
}

// Collects the parts in a TDesktopLink and writes that as a .desktop file. The unnamed int has no
// effect. The order in link.Command matters: the optional pkexec, then the target, then the
// arguments, which is how ReadShellLink takes it apart.
HRESULT CreateShellLink(const std::string& LinkFile, const std::string& Target,
                        const std::string& IconFile, const std::string& Arguments,
                        const std::string& WorkDir, const std::string& Description, int,
                        bool RunAsAdmin) {
  if (Target.empty() || LinkFile.empty()) return E_INVALIDARG;
  TDesktopLink link;
  std::string fileName = ShellLinkFileName(LinkFile);
  std::string shownName = ExtractFileName(fileName);
  // sizeof counts the terminating zero, hence the minus 1: 8 characters go, and "Backup.desktop"
  // is shown as "Backup". ShellLinkFileName has made sure of the extension, so the subtraction
  // cannot wrap.
  link.Name = shownName.substr(0, shownName.size() - (sizeof kDesktopExt - 1));
  link.Comment = Description;
  link.WorkDir = WorkDir;
  link.Icon = IconFile;
  if (RunAsAdmin) {
    std::string pkexec = FindProgramOnPath(kPkexec);
    // Without pkexec no link is written at all, rather than one that would start the program
    // without the requested rights.
    if (pkexec.empty()) return HResultFromWin32(ERROR_NOT_SUPPORTED);
    link.Command.push_back(pkexec);
  }
  link.Command.push_back(Target);
  for (std::string& arg : SplitCommandLine(Arguments)) link.Command.push_back(std::move(arg));

  std::string folder = ExtractFileDir(fileName);
  // Only the standard link folders are created on demand; for another folder nothing is made here.
  if (IsLinkFolder(folder)) {
    try {
      ForceDirectories(folder);
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }
  return HResultFromWin32(WriteDesktopFile(fileName, link));
}

HRESULT CreateProgramLink(const std::string& LinkFile, const std::string& Target,
                          const std::string& Arguments, const std::string& WorkDir,
                          const std::string& Description, bool RunAsAdmin) {
  // Icon themes name a program's icon after the program file.
  std::string icon = ExtractFileName(Target);
  return CreateShellLink(LinkFile, Target, icon, Arguments, WorkDir, Description, 0, RunAsAdmin);
}

HRESULT ReadShellLink(const std::string& LinkFile, std::string& Target, std::string& Arguments,
                      std::string& WorkDir, std::string& Description, bool& RunAsAdmin) {
  // Clearing first means that a failed read leaves no values of an earlier link in the caller's
  // strings.
  Target.clear();
  Arguments.clear();
  WorkDir.clear();
  Description.clear();
  RunAsAdmin = false;
  std::string fileName = ShellLinkFileName(LinkFile);
  TFsStat st;
  uint32_t missing = FsStat(fileName, true, st);
  // A missing file and a missing folder give the same plain code, not passed through
  // HResultFromWin32 as the other errors are. Callers must compare with S_OK instead of testing
  // the sign.
  if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  TDesktopLink link;
  uint32_t rc = ReadDesktopFile(fileName, link);
  if (rc != 0) return HResultFromWin32(rc);
  size_t first = 0;
  // Undoes the prefix that CreateShellLink adds. The size test guarantees an element after pkexec;
  // a link whose command is pkexec alone keeps it as the target and is not reported as run as
  // administrator.
  if (link.Command.size() > 1 && ExtractFileName(link.Command[0]) == kPkexec) {
    RunAsAdmin = true;
    first = 1;
  }
  Target = link.Command[first];
  Arguments = JoinArguments(link.Command, first + 1);
  WorkDir = link.WorkDir;
  Description = link.Comment;
  return S_OK;
}

bool GetShellLinkInfo(const std::string& LinkFile, std::string& Target, std::string& Arguments,
                      std::string& WorkDir, std::string& Description) {
  bool runAsAdmin;
  // ReadShellLink answers 2, a success code by its sign, for a missing file.
  return ReadShellLink(LinkFile, Target, Arguments, WorkDir, Description, runAsAdmin) == S_OK;
}

// No taskbar is queried: Pos is reset to its default values, whatever it held before.
void GetTaskbarPosition(TTaskbarPos& Pos) { Pos = TTaskbarPos(); }

void NotifyShellChanged() {}

// ---------------------------------------------------------------------------
// File operations

namespace {

uint32_t DeleteItem(const std::string& Path, bool Recycle) {
  if (Recycle) return MoveToTrash(Path);
  TFsStat st;
  // The link itself is examined, not what it points to. A link to a folder is thus unlinked below
  // and the folder's content stays; following it would delete the whole tree behind it.
  if (uint32_t rc = FsStat(Path, false, st)) return rc;
  // DeleteDirectoryTree is used here as a yes or no answer, so a failure is reported as access
  // denied whatever its cause.
  if (S_ISDIR(st.Mode)) return DeleteDirectoryTree(Path, true) ? 0 : ERROR_ACCESS_DENIED;
  return FsUnlink(Path);
}

// Copies a file, or a folder with its content. Inside the folder a link to
// a folder is copied as a link: following it could copy the same tree twice
// or loop for ever.
uint32_t CopyItem(const std::string& Source, const std::string& Dest, bool TopLevel) {
  TFsStat st;
  // At the top level a link is followed, so copying a link to a folder yields a real folder with
  // the content. The recursive calls pass false and see the link itself. Links to files pass the
  // next test and go on to the file copy.
  if (uint32_t rc = FsStat(Source, TopLevel, st)) return rc;
  if (S_ISLNK(st.Mode) && DirectoryExists(Source, true)) {
    std::string target;
    if (!GetLinkTarget(Source, faReparsePoint | faDirectory, target)) return ERROR_PATH_NOT_FOUND;
    return CreateJunction(Dest, target);
  }
  try {
    if (!S_ISDIR(st.Mode)) {
      CopyFileWithAttributes(Source, Dest);
      return 0;
    }
    if (!ForceDirectories(Dest)) return ERROR_PATH_NOT_FOUND;
  } catch (const EStreamError& e) {
    // An exception without a code must not return 0, which callers would take for a finished copy.
    return e.ErrorCode ? e.ErrorCode : ERROR_ACCESS_DENIED;
  }
  TSearchRec rec;
  uint32_t rc = FindFirst(Source + "/*", faAnyFile, rec);
  if (rc == ERROR_FILE_NOT_FOUND) return 0;  // an empty folder
  if (rc != 0) return rc;
  uint32_t result = 0;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNext still advances past these
    // two entries. Copying them would recurse into the same folder or its parent.
    if (rec.Name == "." || rec.Name == "..") continue;
    result = CopyItem(Source + "/" + rec.Name, Dest + "/" + rec.Name, false);
  } while (result == 0 && FindNext(rec) == 0);
  // Reached after a failed item too, so the search is closed either way. The first error ends the
  // loop, and items copied before it stay in Dest.
  FindClose(rec);
  return result;
}

uint32_t MoveItem(const std::string& Source, const std::string& Dest) {
  uint32_t rc = FsRename(Source, Dest);
  // Success and every error except the one for different file systems end here, so a rename
  // refused for lack of rights is not retried as a copy.
  if (rc != ERROR_NOT_SAME_DEVICE) return rc;
  // Across file systems: the source goes only once the copy is complete.
  rc = CopyItem(Source, Dest, true);
  if (rc != 0) return rc;
  // Deletes for good instead of using the trash, since the content now exists at Dest. If this
  // fails, its error is returned although the copy is complete.
  return DeleteItem(Source, false);
}

uint32_t RunOperation(const std::string& Source, const std::string& Dest, unsigned Op,
                      uint32_t Flags) {
  if (Source.empty()) return ERROR_INVALID_PARAMETER;
  // Deleting is handled before the test of Dest because it has none. FOF_ALLOWUNDO is the only
  // flag looked at, and only here; the silent and confirmation flags change nothing. Past this
  // point, an Op other than FO_COPY is carried out as a move.
  if (Op == FO_DELETE) return DeleteItem(Source, (Flags & FOF_ALLOWUNDO) != 0);
  if (Dest.empty()) return ERROR_INVALID_PARAMETER;
  if (Op == FO_COPY) return CopyItem(Source, Dest, true);
  return MoveItem(Source, Dest);
}

constexpr uint32_t kItemFlags = FOF_FILESONLY | FOF_NO_CONNECTED_ELEMENTS;
constexpr uint32_t kSilentItemFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR |
                                      FOF_NOERRORUI | FOFX_EARLYFAILURE;

// Of the bits combined here, RunOperation acts on FOF_ALLOWUNDO alone, which selects the trash.
uint32_t DeleteFlags(bool Recycle, bool Silent, uint32_t Base) {
  uint32_t flags = Base;
  if (Recycle) flags |= FOF_ALLOWUNDO;
  if (Silent) flags |= kSilentItemFlags;
  return flags;
}

}  // namespace

HRESULT ShellFileOperation(uintptr_t, const std::string& Source, const std::string& DestFile,
                           unsigned Op, uint32_t Flags) {
  return HResultFromWin32(RunOperation(Source, DestFile, Op, Flags));
}

HRESULT ShellCopyItem(uintptr_t Wnd, const std::string& Source, const std::string& DestFile,
                      bool Silent) {
  return ShellFileOperation(Wnd, Source, DestFile, FO_COPY,
                            kItemFlags | (Silent ? kSilentItemFlags : 0));
}

HRESULT ShellDeleteFile(uintptr_t Wnd, const std::string& Path, bool Recycle, bool Silent) {
  return ShellFileOperation(Wnd, Path, std::string(), FO_DELETE,
                            DeleteFlags(Recycle, Silent, kItemFlags));
}

HRESULT ShellDeleteDir(uintptr_t Wnd, const std::string& Dir, bool Recycle, bool Silent) {
  // "/data/old//" becomes "/data/old", while "/" keeps its one character. A trailing slash makes
  // the system resolve a link to a folder, so DeleteItem could otherwise take the target for the
  // item to delete.
  std::string dir = Dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return ShellFileOperation(Wnd, dir, std::string(), FO_DELETE,
                            DeleteFlags(Recycle, Silent, FOF_NO_CONNECTED_ELEMENTS));
}

uint32_t ShellCopyFiles(uintptr_t, const std::vector<std::string>& Source,
                        const std::vector<std::string>& Dest, const std::string&, bool) {
  // The lists are paired by index, so unequal lengths are refused before anything is copied. Two
  // empty lists succeed.
  if (Source.size() != Dest.size()) return ERROR_INVALID_PARAMETER;
  for (size_t i = 0; i < Source.size(); ++i) {
    // Stops at the first error without undoing: if the third file fails, the first two copies
    // remain.
    if (uint32_t rc = RunOperation(Source[i], Dest[i], FO_COPY, 0)) return rc;
  }
  return 0;
}

uint32_t ShellDeleteFiles(uintptr_t, const std::vector<std::string>& Files, const std::string&,
                          bool Recycle, bool) {
  for (const std::string& file : Files) {
    // Files deleted before the failing one stay deleted and later ones are not tried. An empty
    // name also stops the run, with ERROR_INVALID_PARAMETER.
    if (uint32_t rc = RunOperation(file, std::string(), FO_DELETE, Recycle ? FOF_ALLOWUNDO : 0)) {
      return rc;
    }
  }
  return 0;
}

uint32_t ShellDeleteTree(uintptr_t, const std::string& Dir, const std::string&, bool Recycle,
                         bool) {
  // Trimmed for the same reason as in ShellDeleteDir; this function differs in returning the plain
  // error code.
  std::string dir = Dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return RunOperation(dir, std::string(), FO_DELETE, Recycle ? FOF_ALLOWUNDO : 0);
}

// ---------------------------------------------------------------------------
// Program files

int GetExeType(const std::string& FileName) {
  // Results are 4 for a graphical program, 5 for a console program or script, 1 for a readable
  // .desktop link and 0 for anything else. The link test runs only when the file is no executable.
  switch (ExecutableKind(FileName)) {
    case TExecutableKind::ekGraphical: return 4;
    case TExecutableKind::ekConsole:
    case TExecutableKind::ekScript: return 5;
    case TExecutableKind::ekNone: break;
  }
  TDesktopLink link;
  if (EndsWithText(FileName, kDesktopExt) && ReadDesktopFile(FileName, link) == 0) return 1;
  return 0;
}

// True for scripts as well, because GetExeType gives them the same number.
bool IsConsoleProgram(const std::string& FileName) { return GetExeType(FileName) == 5; }

// Always answers false and leaves the caller's list as it was.
bool GetLibraryFolders(const std::string&, std::vector<std::string>&) { return false; }
