#pragma once
// Passwords and commands kept in task and settings files are stored as
// printable cipher text: the text framed with its length and padded with
// random characters, encrypted as an AES stream under the program key, then
// written as Ascii85 (passwords) or hexadecimal (commands).
//
// Frame:  length prefix, then the text bytes and the filler.
//   length 0 to 222      one byte, length + 33            (33 to 255)
//   length 223 to 8191   two bytes, length >> 8, length & 0xFF  (first 0 to 31)
// Lengths count bytes; the limits given to the password routines count
// characters.
#include <string>

// The program key in the only form the program keeps it; callers turn it into
// the key argument with UnscrambleKey.
extern const char CryptKeyHex[];

// Longest text a frame can hold.
constexpr int kCryptMaxFrameText = 0x1FFF;

// Key from the 48 hexadecimal digits of CryptKeyHex; empty Hex gives an empty key.
void UnscrambleKey(const std::string& Hex, std::string& Key);

// Frames Text (RealLength of its bytes are the real text, the rest is filler),
// encrypts it when Key is not empty and encodes it. Empty Text gives an empty
// Result. false, with an empty Result, when RealLength lies outside 0 to the
// length of Text or beyond kCryptMaxFrameText, or encryption fails.
bool EncryptString(const std::string& Key, const std::string& Text, int RealLength,
                   bool HexEncoding, std::string& Result);
// The reverse. Any text that does not decode, decrypt and unframe exactly
// (bad characters, wrong key, damage, a length beyond the data) gives an
// empty Result.
void DecryptString(const std::string& Key, const std::string& Text, bool HexEncoding,
                   std::string& Result);

// Pads Password with random characters to MaxLen - 1 characters before
// encrypting, so stored texts do not betray short passwords. A password of
// more than MaxLen characters is refused (false, empty Result): cutting it
// would store a password the user never gave.
bool EncryptPassword(const std::string& Key, const std::string& Password, int MaxLen,
                     bool HexEncoding, std::string& Result);
// The same for commands: padded to 32 characters.
bool EncryptPasswordPadded(const std::string& Key, const std::string& Text, bool HexEncoding,
                           std::string& Result);
void DecryptPassword(const std::string& Key, const std::string& Text, bool HexEncoding,
                     std::string& Result);
void DecryptPasswordText(const std::string& Key, const std::string& Text, bool HexEncoding,
                         std::string& Result);
