/*
 * Checks how a mail settings record is stored in a section of the INI task file and read back.
 * Sample() gives a record in which every field differs from its default, ReadBack opens the file
 * anew so that a test sees what was stored, and ExpectSame compares the two. ReadText sends
 * hand-written sections down the same reading path, for keys that the writer itself would not
 * produce. The cases cover the round trip, the defaults, odd or older keys, and a write that is
 * refused as a whole.
 */
#include "transfer/MailData.h"

#include <gtest/gtest.h>

#include "core/TextCodec.h"
#include "support/TestSupport.h"

using namespace zvtest;

namespace {

TMailData Sample() {
  TMailData d;
  d.SMTP = "mail.example.org";
  d.Username = "j\xC3\xBCrgen";
  // The equals sign, semicolon and hash have a meaning of their own in INI files, and the umlaut
  // is two bytes in UTF-8. None of them may change the stored value.
  d.Password = "p\xC3\xA4ss=word;#1";
  d.Sender = "Backup Server";
  d.ReplyTo = "backup@example.org";
  d.Recipients = "admin@example.org,#errors@example.org,*off@example.org";
  d.Subject = "%taskname% on %computername%: %status%";
  // Five paths, so they fill Attachment0 to Attachment4. The last one starts and ends with a
  // quote, like the quoted items the reader unwraps, and must still come back unchanged.
  d.Attachments = {"/var/log/a.log", "/home/u/my file.txt", "/home/u/one, two.txt",
                   "/home/u/a,b.txt", "\"/home/u/quoted\" \"name\""};
  d.CryptKey = "zip-Secret";
  d.Port = 587;
  d.SecureMode = stRequired;
  d.LogMode = mmError;
  d.ZipMode = zmEncrypt;
  return d;
}

// Compares member by member, so a member added to TMailData has to be added here too, or its loss
// in a round trip goes unnoticed.
void ExpectSame(const TMailData& a, const TMailData& b) {
  EXPECT_EQ(a.SMTP, b.SMTP);
  EXPECT_EQ(a.Username, b.Username);
  EXPECT_EQ(a.Password, b.Password);
  EXPECT_EQ(a.Sender, b.Sender);
  EXPECT_EQ(a.ReplyTo, b.ReplyTo);
  EXPECT_EQ(a.Recipients, b.Recipients);
  EXPECT_EQ(a.Subject, b.Subject);
  EXPECT_EQ(a.Attachments, b.Attachments);
  EXPECT_EQ(a.CryptKey, b.CryptKey);
  EXPECT_EQ(a.Port, b.Port);
  EXPECT_EQ(a.SecureMode, b.SecureMode);
  EXPECT_EQ(a.LogMode, b.LogMode);
  EXPECT_EQ(a.ZipMode, b.ZipMode);
}

TMailData ReadBack(const std::string& file) {
  TMailData d;
  // Puts the record into a known state before the reader fills it.
  ResetMailData(d);
  auto ini = TUnicodeIniFile::CreateForRead(file);
  ReadMailData(*ini, "Mail", d);
  return d;
}

// A section written by hand (the INI file is read as UTF-8 without a mark).
TMailData ReadText(const TempDir& dir, const std::string& section) {
  WriteFileBytes(dir / "t.ini", "[Mail]\r\n" + section);
  return ReadBack(dir / "t.ini");
}

}  // namespace

TEST(MailData, RoundTripThroughTheTaskFile) {
  TempDir dir;
  const TMailData d = Sample();
  {
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "task.ini", true);
    ini->WriteString("Mail", "SendLog", "1");  // an older key the writer drops
    // Index 7 lies beyond the five paths written below, so this key goes away only if the writer
    // removes old entries instead of just overwriting the ones it needs.
    ini->WriteString("Mail", "Attachment7", "/stale/file");
    ASSERT_TRUE(WriteMailData(*ini, "Mail", d));
    ASSERT_TRUE(ini->UpdateFile());
  }
  ExpectSame(ReadBack(dir / "task.ini"), d);

  auto ini = TUnicodeIniFile::CreateForRead(dir / "task.ini");
  EXPECT_FALSE(ini->ValueExists("Mail", "SendLog"));
  EXPECT_FALSE(ini->ValueExists("Mail", "Attachment7"));
  // One key per path, the path as it is: a comma is part of the name.
  EXPECT_EQ(ini->ReadString("Mail", "Attachment2", ""), "/home/u/one, two.txt");
  EXPECT_EQ(ini->ReadString("Mail", "Attachment3", ""), "/home/u/a,b.txt");
  EXPECT_TRUE(ini->ValueExists("Mail", "Attachment4"));
  EXPECT_FALSE(ini->ValueExists("Mail", "Attachment5"));
  // The enums are stored as ordinals: stRequired, mmError and zmEncrypt are each 2. Reordering an
  // enum would change the meaning of existing files.
  EXPECT_EQ(ini->ReadInteger("Mail", "UseTLS", -1), 2);
  EXPECT_EQ(ini->ReadInteger("Mail", "AttachLog", -1), 2);
  EXPECT_EQ(ini->ReadInteger("Mail", "AsZip", -1), 2);
  // Passwords are stored enciphered, never as they are.
  const std::string raw = Utf16LEToUtf8(ReadFileBytes(dir / "task.ini"));
  // The file was converted from UTF-16 first. A search in its raw bytes could never match the
  // UTF-8 password and would pass for the wrong reason.
  EXPECT_EQ(raw.find(d.Password), std::string::npos);
  EXPECT_EQ(raw.find(d.CryptKey), std::string::npos);
  // Without this, the two searches above would also pass if no password had been written at all.
  EXPECT_FALSE(ini->ReadString("Mail", "Password", "").empty());
}

TEST(MailData, DefaultsAndEmptyPasswords) {
  TempDir dir;
  TMailData d;
  // Two values away from the defaults give the reset something to undo.
  d.SMTP = "junk";
  d.LogMode = mmAlways;
  ResetMailData(d);
  // The braces fill the members in declaration order, so moving or inserting a member in TMailData
  // shifts these values.
  ExpectSame(d, TMailData{"", "", "", "", "", "", "", {}, "", 25, stNone, mmNone, zmNo});
  // A missing section reads as the defaults.
  WriteFileBytes(dir / "empty.ini", "");
  ExpectSame(ReadBack(dir / "empty.ini"), d);
  // Empty passwords stay empty through a write.
  {
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "e.ini", true);
    ASSERT_TRUE(WriteMailData(*ini, "Mail", d));
  }
  ExpectSame(ReadBack(dir / "e.ini"), d);
}

TEST(MailData, ReaderRules) {
  TempDir dir;
  struct Case {
    const char* label;
    std::string section;
    TMailMode logMode;
    TZipMode zipMode;
    // Ordinals 0 to 3 are valid for UseTLS: 3 gives stImplicit, while 4 falls back to stNone.
    TSecTransfer secure;
    // In the gap case, key 1 is missing, key 3 is empty and key 10 is past the last index read, 9.
    // Keys 0, 2 and 4 to 9 remain, which makes eight paths in key order.
    std::vector<std::string> attachments;
  } cases[] = {
      {"SendLog of older files", "SendLog=1\r\n", mmAlways, zmNo, stNone, {}},
      {"SendLog does not override AttachLog", "SendLog=1\r\nAttachLog=2\r\n", mmError, zmNo, stNone, {}},
      {"encryption without a key is plain zip", "AsZip=2\r\n", mmNone, zmYes, stNone, {}},
      {"ordinals out of range", "AttachLog=9\r\nAsZip=-1\r\nUseTLS=4\r\n", mmNone, zmNo, stNone, {}},
      {"implicit TLS", "UseTLS=3\r\n", mmNone, zmNo, stImplicit, {}},
      {"ten attachment keys at most, gaps skipped",
       "Attachment0=a\r\nAttachment2=c\r\nAttachment3=\r\nAttachment4=d\r\nAttachment5=e\r\nAttachment6=f\r\n"
       "Attachment7=g\r\nAttachment8=h\r\nAttachment9=i\r\nAttachment10=j\r\n",
       mmNone, zmNo, stNone, {"a", "c", "d", "e", "f", "g", "h", "i"}},
      {"a comma is part of the path", "Attachment0=/d/a,b.txt\r\nAttachment1=/d/c.txt\r\n", mmNone,
       zmNo, stNone, {"/d/a,b.txt", "/d/c.txt"}},
      {"quoted items of earlier versions", "Attachment0=\"/d/my file.txt\"\r\n"
       "Attachment1=\"/d/say \"\"hi\"\".txt\"\r\n", mmNone, zmNo, stNone,
       {"/d/my file.txt", "/d/say \"hi\".txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TMailData d = ReadText(dir, c.section);
    EXPECT_EQ(d.LogMode, c.logMode);
    EXPECT_EQ(d.ZipMode, c.zipMode);
    EXPECT_EQ(d.SecureMode, c.secure);
    EXPECT_EQ(d.Attachments, c.attachments);
    // No section in the table sets a port, so 25 has to come from the defaults.
    EXPECT_EQ(d.Port, 25);
  }
}

TEST(MailData, PasswordTooLongToStoreLeavesTheSection) {
  TempDir dir;
  TMailData old = Sample();
  {
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "task.ini", true);
    ASSERT_TRUE(WriteMailData(*ini, "Mail", old));
  }
  for (int field = 0; field < 2; ++field) {
    TMailData d = Sample();
    // A second changed value makes a partial write visible: if the writer stored the server before
    // it refused the password, the comparison after the loop would fail.
    d.SMTP = "other.example.org";
    (field == 0 ? d.Password : d.CryptKey) = std::string(65, 'x');
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "task.ini", false);
    EXPECT_FALSE(WriteMailData(*ini, "Mail", d));
  }
  ExpectSame(ReadBack(dir / "task.ini"), old);
  // 64 characters still fit.
  TMailData d = Sample();
  d.Password = std::string(64, 'y');
  {
    // Nothing calls UpdateFile here, so the new password has to be on disk by the end of this
    // block.
    auto ini = TUnicodeIniFile::CreateForWrite(dir / "task.ini", false);
    ASSERT_TRUE(WriteMailData(*ini, "Mail", d));
  }
  EXPECT_EQ(ReadBack(dir / "task.ini").Password, d.Password);
}

TEST(MailData, SecureModeText) {
  struct Case {
    // A plain int lets the table pass values outside the enum. 4 and -1 lie just beyond its ends
    // and give the same text as 0.
    int mode;
    const char* text;
  } cases[] = {{0, "No"}, {1, "STARTTLS"}, {2, "TLS"}, {3, "SSL"}, {4, "No"}, {-1, "No"}};
  for (const Case& c : cases) EXPECT_EQ(MailSecureModeText(c.mode), c.text) << c.mode;
}
