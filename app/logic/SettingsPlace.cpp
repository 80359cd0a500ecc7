/*
 * Keeps the chosen settings folder in the registry, carries the settings and language files to a
 * new place, and writes or removes the desktop entry that offers the backup command on folders. No
 * state is held in memory between calls: the registry value and the entry file are the state.
 * SetIniDirectory only works out the new place; copying the old files there is a separate call to
 * CopySettingsToNewPlace.
 */
#include "app/logic/SettingsPlace.h"

#include <exception>

#include "core/FileScan.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "core/WinApiUtils.h"
#include "platform/DesktopFiles.h"
#include "platform/FileSystem.h"
#include "platform/UserHost.h"
#include "platform/XdgDirs.h"

namespace {

constexpr const char* kProgramKey = "Software\\Zembra6";
constexpr uint32_t kErrorAccessDenied = 5;

void CopyIgnoringErrors(const std::string& Source, const std::string& Dest) {
  if (Source.empty() || !FileExists(Source, true)) return;
  try {
    CopyFileWithAttributes(Source, Dest, -1, 0x40000);
  } catch (const std::exception&) {
    // The old file stays where it is; the program starts from defaults there.
  }
}

// Written whole through a temporary file, so a desktop reading the folder
// never sees half an entry.
uint32_t WriteEntry(const std::string& FileName, const std::string& Text) {
  TFsFd Fd;
  std::string Temp;
  // The temporary file lies in the target's own folder because a rename can replace a file in one
  // step only within the same file system.
  uint32_t Rc = FsCreateTemp(FsParentDir(FileName), ".zv-entry", 0644, Fd, Temp);
  if (Rc != 0) return Rc;
  int64_t Written = 0;
  Rc = FsWriteAll(Fd.Get(), Text.data(), static_cast<int64_t>(Text.size()), Written);
  if (Rc == 0) Rc = FsChmodFd(Fd.Get(), 0644);
  // Closed before the rename, so that an error reported only at closing still leaves the old entry
  // in place.
  if (Rc == 0) Rc = Fd.Close();
  if (Rc == 0) Rc = FsRename(Temp, FileName);
  if (Rc != 0) FsUnlink(Temp);
  return Rc;
}

}  // namespace

std::string ReadIniDirFromRegistry() {
  std::string Value;
  if (!RegReadString(THKey::hkCurrentUser, kProgramKey, "IniPath", Value)) return std::string();
  return Value;
}

TSettingsPlace SetIniDirectory(const std::string& Folder, const std::string& DataFolder,
                               const std::string& ProgramName) {
  TSettingsPlace Place;
  if (!Folder.empty()) {
    RegWriteString(THKey::hkCurrentUser, kProgramKey, "IniPath", Folder);
    Place.Folder = AddPathDelimiter(Folder);
  } else {
    RegDeleteKey(THKey::hkCurrentUser, kProgramKey);
    Place.Folder = AddPathDelimiter(DataFolder);
  }
  // With Folder "/home/u/cfg" and ProgramName "Zembra" this gives "/home/u/cfg/Zembra.ini".
  Place.FileName = Place.Folder + ProgramName + ".ini";
  return Place;
}

std::string CopySettingsToNewPlace(const std::string& OldSettingsFile,
                                   const std::string& OldLangFile,
                                   const std::string& NewSettingsFile) {
  // "/new/Zembra.ini" gives "/new/Zembra.cfg". This path is returned even when there was no
  // language file to copy.
  std::string NewLangFile = ChangeExtension(NewSettingsFile, ".cfg");
  ForceDirectories(ExtractFileDir(NewSettingsFile));
  CopyIgnoringErrors(OldLangFile, NewLangFile);
  CopyIgnoringErrors(OldSettingsFile, NewSettingsFile);
  return NewLangFile;
}

TFolderVerbPlaces DefaultFolderVerbPlaces() {
  return {XdgDataHome() + "/applications", "/usr/share/applications"};
}

bool IsFolderVerbRegistered(const TFolderVerbPlaces& Places) {
  return FileExists(Places.UserDir + "/" + kFolderVerbFile, false);
}

bool IsFolderVerbMachineWide(const TFolderVerbPlaces& Places) {
  return FileExists(Places.MachineDir + "/" + kFolderVerbFile, false);
}

std::string FolderVerbEntryText(const std::string& Program) {
  // The command goes through the link writer's quoting; the field code is put
  // in afterwards, since the writer doubles every "%".
  const std::string Marker = "ZV_FOLDER_MARKER";
  TDesktopLink Link;
  Link.Name = _("Backup this folder using Zembra ..");
  Link.Command = {Program, "/hide", "/dir:" + Marker};
  std::string Text = DesktopEntryText(Link);
  // A marker that is not found would make replace throw std::out_of_range, so it must consist of
  // characters that the quoting leaves alone.
  Text.replace(Text.find(Marker), Marker.size(), "%f");
  Text += "MimeType=inode/directory;\nNoDisplay=true\n";
  return Text;
}

uint32_t RegisterFolderVerb(bool Registered, const std::string& Program, bool MachineWide,
                            const TFolderVerbPlaces& Places) {
  if (MachineWide && !IsRootUser()) return kErrorAccessDenied;
  const std::string Dir = MachineWide ? Places.MachineDir : Places.UserDir;
  const std::string FileName = Dir + "/" + kFolderVerbFile;
  // Registered is the present state, not the wanted one, so passing the current answer toggles the
  // entry.
  if (Registered) {
    uint32_t Rc = FsUnlink(FileName);
    // Error 2 is "file not found": removing an entry that is already gone counts as success.
    return Rc == 2 ? 0 : Rc;
  }
  if (!ForceDirectories(Dir)) return 3;
  return WriteEntry(FileName, FolderVerbEntryText(Program));
}
