#pragma once
// ZvRestore as the program the desktop opens the suite's single backup
// files with (".gz", ".gze", ".enc"), for the user who asks for it: the
// MIME types of the suite's own forms in the user's MIME database, a menu
// entry that opens files with this program (and offers it for zip
// archives), written through the desktop-entry writer of platform/ so that
// no character of the program's path becomes part of the command or a key
// of its own, and the user's default
// applications (mimeapps.list, as "xdg-mime default" writes them). Taking
// it back removes the defaults and the entry; the types stay known.
#include <string>
#include <vector>

// The MIME types ZvRestore becomes the default for.
const std::vector<std::string>& RestoreFileTypes();
// The shared-mime-info package of the suite's single-file forms (the same
// text as desktop/zvrestore-mime.xml, which is installed system-wide).
const std::string& RestoreMimePackage();

// Program: the full name of the program file the entry starts. false with
// Error when a file could not be written.
bool RegisterRestoreFileTypes(std::string& Error, const std::string& Program = "");
bool UnregisterRestoreFileTypes(std::string& Error);

// The user's folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME, else their
// defaults below $HOME.
std::string UserDataHome();
std::string UserConfigHome();
