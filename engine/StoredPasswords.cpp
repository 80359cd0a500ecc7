/*
 * Enciphers a password and writes it with its companion values into an ini file, and words the
 * note for a stored value that gave no password. The cipher step comes first, so a password it
 * refuses leaves the file unopened. All values then go into one in-memory ini and reach the disk
 * in a single update, between a narrowing of the file's mode and, if the update reports failure,
 * its return.
 */
#include "engine/StoredPasswords.h"

#include "core/ErrorTexts.h"
#include "core/IniFileUtils.h"
#include "core/Translate.h"
#include "engine/Crypt.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"

namespace {

constexpr int kStoredPasswordLength = 64;

}  // namespace

bool StorePasswordInFile(const std::string& FileName, const std::string& Section,
                         const std::string& Key, const std::string& Clear,
                         const std::vector<TIniValue>& Also, std::string& Message) {
  std::string CipherKey;
  UnscrambleKey(CryptKeyHex, CipherKey);
  std::string Stored;
  // An empty password is refused here too, with the same message as one the cipher rejects.
  if (Clear.empty() || !EncryptPassword(CipherKey, Clear, kStoredPasswordLength, false, Stored)) {
    Message = SafeFormat(_("The password cannot be stored (at most %u characters)"),
                         {kStoredPasswordLength});
    return false;
  }
  try {
    TMemIniFile Ini(FileName);
    Ini.WriteString(Section, Key, Stored);
    for (const TIniValue& Value : Also) Ini.WriteString(Value.Section, Value.Key, Value.Value);
    // The new file takes the old one's mode: narrowing the old one first
    // leaves the password no moment readable by others.
    TFsStat Old;
    // A mode of 0644 has 044 in common with 077, so it is cut to 0600; 0600 itself needs no
    // change. A file that cannot be looked at, such as one not yet there, skips the step.
    const bool Narrowed = FsStat(FileName, true, Old) == 0 && (Old.Mode & 077) != 0;
    if (Narrowed) {
      // If the mode cannot be narrowed, nothing is written.
      if (const uint32_t Err = FsChmod(FileName, Old.Mode & 07700, true)) {
        Message = SafeFormat(_("Error writing to \"%s\""), {FileName}) + ": " + SysErrorMessage(Err);
        return false;
      }
    }
    if (Ini.UpdateFile()) return true;
    Message = Ini.LastWriteError().Message + ": " + SysErrorMessage(Ini.LastWriteError().Code);
    // Not written: the file stays as it was, its mode too.
    if (Narrowed) FsChmod(FileName, Old.Mode & 07777, true);
  } catch (const std::exception& E) {
    Message = E.what();
  }
  return false;
}

std::string UnreadPasswordNote(const std::string& Section, const std::string& Key) {
  return SafeFormat(_("The key \"%s\" of section [%s] holds no stored password: passwords are "
                      "stored enciphered, as the task editor saves them; a password written in "
                      "clear text is not used"),
                    {Key, Section});
}
