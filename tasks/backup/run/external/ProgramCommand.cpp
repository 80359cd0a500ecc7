// Which program a stored command names: its first item, looked for as the
// header says, and the kind of program its extension makes it.
#include "tasks/backup/run/external/ProgramCommand.h"

#include <string>
#include <vector>

#include "core/FileScan.h"
#include "core/PathUtils.h"
#include "core/ProgramInfo.h"
#include "core/ShellUtils.h"
#include "core/StringUtils.h"
#include "core/WinExecute.h"
#include "core/ZvSettings.h"
#include "platform/Process.h"

namespace {

// The kind comes from the name alone, without a look at the disk: "tools/sync.ps1" gives 3 whether
// or not the file exists.
int KindOfItem(const std::string& Item) {
  const std::string Ext = GetFileExtNoDot(ExtractFileName(Item));
  if (SameText(Ext, "sh")) return 1;
  if (SameText(Ext, "vbs")) return 2;
  if (SameText(Ext, "ps1")) return 3;
  if (SameText(Ext, "desktop")) return kExtKindDesktop;
  return 0;
}

}  // namespace

bool ResolveExternalProgram(const std::string& Item, bool& IsConsole, int& Kind,
                            std::string& Path) {
  // All three outputs are set before the first return, so a program not found leaves IsConsole
  // false and Path empty, yet Kind still filled.
  IsConsole = false;
  Kind = KindOfItem(Item);
  Path.clear();
  if (Item.empty()) return false;
  std::string Found;
  if (IsAbsolutePath(Item)) {
    if (FileExists(Item, true)) Found = Item;
  } else {
    // Without a task folder, relative names are looked for below the current directory.
    const std::string TaskDir = AddPathDelimiter(CurTaskDir.empty() ? "." : CurTaskDir);
    if (FileExists(TaskDir + Item, true)) {
      Found = ExpandPath(TaskDir, Item);
    } else if (Item.find('/') == std::string::npos) {
      if (!ProgDir.empty() && FileExists(AddPathDelimiter(ProgDir) + Item, true))
        Found = AddPathDelimiter(ProgDir) + Item;
      else
        Found = FindProgramInPath(Item);
    }
  }
  if (Found.empty()) return false;
  Path = Found;
  IsConsole = IsConsoleProgram(Path);
  return true;
}

bool CheckExternalCommand(const std::string& Command, bool& IsConsole, int& Kind,
                          std::string* Path) {
  const std::vector<std::string> Items = SplitCommandLine(Command);
  std::string Found;
  // An empty command has no Items[0]; the empty name passed instead returns false with the outputs
  // reset.
  const bool Exists =
      ResolveExternalProgram(Items.empty() ? std::string() : Items[0], IsConsole, Kind, Found);
  // Written on failure too, which clears the caller's old value.
  if (Path != nullptr) *Path = Found;
  return Exists;
}
