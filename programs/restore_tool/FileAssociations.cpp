/*
 * Makes the restore program the current user's default for its backup file types, and takes that
 * back. Registering writes a MIME package, then a desktop entry, then the defaults in
 * mimeapps.list, and stops at the first write that fails with the reason in Error. Unregistering
 * works the other way round, defaults first and then the entry. Both go through EditMimeApps,
 * which rewrites only the lines of these types and keeps the user's other settings.
 */
#include "programs/restore_tool/FileAssociations.h"

#include <algorithm>
#include <cstdlib>

#include "core/ErrorTexts.h"
#include "core/FileScan.h"
#include "core/IniFileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "core/WinExecute.h"
#include "platform/DesktopFiles.h"
#include "platform/SysErrors.h"

namespace {

// Serves both as the file name of the entry and as the value in mimeapps.list; the two must match
// for the desktop to find the program.
constexpr const char* kEntryName = "zvrestore.desktop";
constexpr const char* kDefaults = "[Default Applications]";

std::string EnvOr(const char* Name, const std::string& Fallback) {
  const char* Value = std::getenv(Name);
  // Only an absolute path counts: unset, empty or relative values such as "share" give the
  // fallback.
  return Value && *Value == '/' ? std::string(Value) : Fallback;
}

std::string Home() { return EnvOr("HOME", "/"); }

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    // A last line without a line break still counts, while a final line break adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (End == std::string::npos) End = Text.size();
    Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

// mimeapps.list with the default of each type set to the entry (Set) or,
// where it names the entry, removed.
std::string EditMimeApps(const std::string& Old, bool Set) {
  std::vector<std::string> In = Lines(Old), Out;
  bool InDefaults = false, Found = false;
  auto AddOurs = [&] {
    if (!Set) return;
    for (const std::string& Type : RestoreFileTypes()) Out.push_back(Type + "=" + kEntryName + ";");
  };
  for (const std::string& Line : In) {
    const std::string T = Trim(Line);
    if (!T.empty() && T[0] == '[') {
      // The next section begins, so the new lines go in before its header and still belong to the
      // defaults.
      if (InDefaults) AddOurs();
      InDefaults = T == kDefaults;
      Found = Found || InDefaults;
      Out.push_back(Line);
      continue;
    }
    if (InDefaults) {
      const size_t Eq = T.find('=');
      // Without a "=" the whole line becomes the key, which matches none of the types, so blank
      // lines and comments are kept.
      const std::string Key = Trim(T.substr(0, Eq));
      const bool Ours = std::find(RestoreFileTypes().begin(), RestoreFileTypes().end(), Key) != RestoreFileTypes().end();
      // Setting drops each old line of these types, because AddOurs writes them anew. Removing
      // drops only lines that name the entry: "application/gzip=other.desktop;" goes when setting
      // but stays when removing.
      if (Ours && (Set || T.find(kEntryName) != std::string::npos)) continue;
    }
    Out.push_back(Line);
  }
  // No header follows when the defaults are the file's last section, so the lines are added here.
  if (InDefaults) AddOurs();
  // An empty file ends up with the header and one line for each type; removing never creates the
  // section.
  if (!Found && Set) {
    Out.push_back(kDefaults);
    AddOurs();
  }
  std::string Text;
  for (const std::string& Line : Out) Text += Line + "\n";
  return Text;
}

bool WriteText(const std::string& File, const std::string& Text, std::string& Error) {
  // The folder may not exist yet for a new user. Its result is not checked, as a missing folder
  // shows up as an error of the write.
  ForceDirectories(ExtractFileDir(File));
  const uint32_t Err = WriteFileAtomically(File, Text);
  if (Err == 0) return true;
  Error = SafeFormat(_("Could not write \"%s\""), {File}) + ": " + SystemErrorText(Err);
  return false;
}

}  // namespace

std::string UserDataHome() { return EnvOr("XDG_DATA_HOME", AddPathDelimiter(Home()) + ".local/share"); }
std::string UserConfigHome() { return EnvOr("XDG_CONFIG_HOME", AddPathDelimiter(Home()) + ".config"); }

const std::vector<std::string>& RestoreFileTypes() {
  // One static list for the whole run: EditMimeApps takes begin() and end() from separate calls,
  // which works only because both refer to the same vector.
  static const std::vector<std::string> Types = {"application/gzip", "application/x-zembra-gze",
                                                 "application/x-zembra-enc"};
  return Types;
}

const std::string& RestoreMimePackage() {
  static const std::string Package =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- The single-file backup forms of Zembra that ZvRestore unpacks and decrypts. -->\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-zembra-gze\">\n"
      "    <comment>Zembra encrypted gzip backup file</comment>\n"
      "    <generic-icon name=\"zvrestore\"/>\n"
      "    <glob pattern=\"*.gze\"/>\n"
      "  </mime-type>\n"
      "  <mime-type type=\"application/x-zembra-enc\">\n"
      "    <comment>Zembra encrypted backup file</comment>\n"
      "    <generic-icon name=\"zvrestore\"/>\n"
      "    <glob pattern=\"*.enc\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  return Package;
}

bool RegisterRestoreFileTypes(std::string& Error, const std::string& Program) {
  const std::string Data = UserDataHome();
  // The types, so that the desktop knows ".gze" and ".enc" files.
  if (!WriteText(Data + "/mime/packages/zvrestore.xml", RestoreMimePackage(), Error)) return false;
  // Without the database tool the package waits for the next update by
  // the desktop; the defaults below hold either way.
  ExecuteCapturedEx("", std::vector<std::string>{"update-mime-database", Data + "/mime"}, "", 0, 60000, true,
                    nullptr, 0);
  TDesktopLink Entry;
  Entry.Name = "ZvRestore";
  Entry.Comment = "Restore files, folders and zip archives made by Zembra";
  Entry.Command = {Program.empty() ? ProgDir + "zvrestore" : Program};
  // The desktop puts the path of the opened file in place of this code.
  Entry.FieldCode = "%f";
  Entry.Icon = "zvrestore";
  // The installed entry claims only the suite's own types; this user's
  // also offers the program for zip archives, without making it their default.
  Entry.MimeTypes = RestoreFileTypes();
  Entry.MimeTypes.push_back("application/zip");
  const std::string EntryFile = Data + "/applications/" + kEntryName;
  ForceDirectories(ExtractFileDir(EntryFile));
  if (const uint32_t Err = WriteDesktopFile(EntryFile, Entry)) {
    Error = SafeFormat(_("Could not write \"%s\""), {EntryFile}) + ": " + SystemErrorText(Err);
    return false;
  }
  // Written last, so the defaults name an entry that is already in place.
  const std::string List = UserConfigHome() + "/mimeapps.list";
  std::string Old;
  ReadWholeFile(List, Old);
  return WriteText(List, EditMimeApps(Old, true), Error);
}

bool UnregisterRestoreFileTypes(std::string& Error) {
  const std::string List = UserConfigHome() + "/mimeapps.list";
  std::string Old;
  // A list that cannot be read has nothing to take out, and the entry is still deleted. If writing
  // fails, the entry stays, so the remaining defaults do not point to a deleted file.
  if (ReadWholeFile(List, Old) == 0 && !WriteText(List, EditMimeApps(Old, false), Error)) return false;
  DeleteFile(UserDataHome() + "/applications/" + kEntryName);
  return true;
}
