#include "transfer/MailData.h"

#include <vector>

#include "core/Translate.h"
#include "engine/Crypt.h"

namespace {

constexpr int kStoredPasswordLength = 64;
constexpr int kMaxAttachmentKeys = 10;

std::string CipherKey() {
  std::string key;
  UnscrambleKey(CryptKeyHex, key);
  return key;
}

std::string ReadPassword(const TUnicodeIniFile& ini, const std::string& section, const char* ident,
                         const std::string& key) {
  std::string result;
  DecryptPassword(key, ini.ReadString(section, ident, ""), false, result);
  return result;
}

// The items of a comma text as they stand, quotes included: a quoted item
// may hold a comma of its own.
std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  items.push_back(current);
  return items;
}

template <typename T>
T ReadOrdinal(const TUnicodeIniFile& ini, const std::string& section, const char* ident, T last) {
  const int32_t v = ini.ReadInteger(section, ident, 0);
  return v >= 0 && v <= static_cast<int32_t>(last) ? static_cast<T>(v) : static_cast<T>(0);
}

}  // namespace

void ResetMailData(TMailData& data) { data = TMailData(); }

void ReadMailData(const TUnicodeIniFile& ini, const std::string& section, TMailData& data) {
  const std::string key = CipherKey();
  data.SMTP = ini.ReadString(section, "SMTP", "");
  data.Port = ini.ReadInteger(section, "Port", 25);
  data.Username = ini.ReadString(section, "Username", "");
  data.Password = ReadPassword(ini, section, "Password", key);
  data.Sender = ini.ReadString(section, "Sender", "");
  data.ReplyTo = ini.ReadString(section, "ReplyTo", "");
  data.Recipients = ini.ReadString(section, "Recipients", "");
  data.Subject = ini.ReadString(section, "Subject", "");
  data.SecureMode = ReadOrdinal(ini, section, "UseTLS", stImplicit);
  data.LogMode = ReadOrdinal(ini, section, "AttachLog", mmError);
  // Older files only said whether the log goes along.
  if (data.LogMode == mmNone && ini.ReadBool(section, "SendLog", false)) data.LogMode = mmAlways;
  data.ZipMode = ReadOrdinal(ini, section, "AsZip", zmEncrypt);
  data.CryptKey = ReadPassword(ini, section, "Encrypt", key);
  if (data.CryptKey.empty() && data.ZipMode == zmEncrypt) data.ZipMode = zmYes;
  std::string attachments;
  for (int i = 0; i < kMaxAttachmentKeys; ++i) {
    const std::string item = ini.ReadString(section, "Attachment" + std::to_string(i), "");
    if (item.empty()) continue;
    if (!attachments.empty()) attachments += ',';
    attachments += item;
  }
  data.Attachments = attachments;
}

bool WriteMailData(TUnicodeIniFile& ini, const std::string& section, const TMailData& data) {
  const std::string key = CipherKey();
  std::string password, cryptKey;
  if (!EncryptPassword(key, data.Password, kStoredPasswordLength, false, password)) return false;
  if (!EncryptPassword(key, data.CryptKey, kStoredPasswordLength, false, cryptKey)) return false;
  ini.EraseSection(section);
  ini.WriteString(section, "SMTP", data.SMTP);
  ini.WriteInteger(section, "Port", data.Port);
  ini.WriteString(section, "Username", data.Username);
  ini.WriteString(section, "Password", password);
  ini.WriteString(section, "Sender", data.Sender);
  ini.WriteString(section, "ReplyTo", data.ReplyTo);
  ini.WriteString(section, "Recipients", data.Recipients);
  ini.WriteString(section, "Subject", data.Subject);
  ini.WriteInteger(section, "UseTLS", data.SecureMode);
  ini.WriteInteger(section, "AttachLog", data.LogMode);
  ini.WriteInteger(section, "AsZip", data.ZipMode);
  ini.WriteString(section, "Encrypt", cryptKey);
  int n = 0;
  for (const std::string& item : SplitCommaText(data.Attachments)) {
    if (item.empty()) continue;
    ini.WriteString(section, "Attachment" + std::to_string(n++), item);
  }
  return true;
}

std::string MailSecureModeText(int mode) {
  switch (mode) {
    case 1: return "STARTTLS";
    case 2: return "TLS";
    case 3: return "SSL";
    default: return _("No");
  }
}
