#pragma once
// Conversions between the suite's UTF-8 text and the encodings found at file
// and format boundaries: UTF-16 (INI files), Windows-1252 (files without a
// byte-order mark that are no valid UTF-8, names inside binary formats) and
// code page 437 (zip entry names without the UTF-8 flag).
#include <string>
#include <string_view>

// true when Text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view Text);

// UTF-16 byte strings without byte-order mark. An odd last byte and unpaired
// surrogates decode to U+FFFD; each byte of ill-formed UTF-8 is encoded as
// U+FFFD.
std::string Utf16LEToUtf8(std::string_view Bytes);
std::string Utf16BEToUtf8(std::string_view Bytes);
std::string Utf8ToUtf16LE(std::string_view Text);

// Every byte has a character: the five bytes Windows-1252 leaves undefined
// stand for the C1 controls of the same number, as on Windows.
std::string Windows1252ToUtf8(std::string_view Bytes);
// false when Text holds a character Windows-1252 cannot hold (Out then holds
// "?" in its place).
bool Utf8ToWindows1252(std::string_view Text, std::string& Out);

// Code page 437 with ASCII in its lower half.
std::string Cp437ToUtf8(std::string_view Bytes);
// false when Text holds a character code page 437 cannot hold (Out then
// holds "?" in its place).
bool Utf8ToCp437(std::string_view Text, std::string& Out);

// A text file's bytes without byte-order mark, as UTF-8: the bytes as they
// stand when they are valid UTF-8, else read as Windows-1252.
std::string AnsiToUtf8(std::string_view Bytes);
