#pragma once
// Digests of whole files, as lower-case hexadecimal text.
#include <cstdint>
#include <string>

enum class TDigestKind { dkMd5, dkSha256 };

// 0 and Hex, or the system error of reading the file.
uint32_t FileDigestHex(const std::string& FileName, TDigestKind Kind, std::string& Hex);
