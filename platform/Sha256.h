#pragma once
// SHA-256 and HMAC-SHA256 of short texts, without OpenSSL: the proofs of the
// program's own names (platform/OwnNames.h) are made and checked by every
// run that writes a file, and a plain copy never loads libcrypto.
#include <array>
#include <cstdint>
#include <string_view>

using TSha256Digest = std::array<uint8_t, 32>;

TSha256Digest Sha256(std::string_view Data);
TSha256Digest HmacSha256(std::string_view Key, std::string_view Message);
