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

// An attachment key's value as a path. Earlier versions stored an item of
// comma text, enclosed in double quotes (inner quotes doubled) when it held
// a blank, a comma or a quote; such a value loses its quotes again.
std::string AttachmentPath(const std::string& value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string path;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    path += value[i];
    if (value[i] == '"' && value[i + 1] == '"') ++i;
  }
  return path;
}

// The value that AttachmentPath reads back as path: the path itself, unless
// it would be taken for such a quoted item.
std::string AttachmentValue(const std::string& path) {
  if (path.size() < 2 || path.front() != '"' || path.back() != '"') return path;
  std::string value = "\"";
  for (char c : path) {
    value += c;
    if (c == '"') value += c;
  }
  return value + "\"";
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
  // One key per file, kept apart from here to the mailer: a path may hold
  // a comma.
  data.Attachments.clear();
  for (int i = 0; i < kMaxAttachmentKeys; ++i) {
    const std::string item = ini.ReadString(section, "Attachment" + std::to_string(i), "");
    if (!item.empty()) data.Attachments.push_back(AttachmentPath(item));
  }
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
  for (const std::string& item : data.Attachments) {
    if (item.empty()) continue;
    ini.WriteString(section, "Attachment" + std::to_string(n++), AttachmentValue(item));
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
