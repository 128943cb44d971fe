#pragma once
// SHA-256 (OpenSSL's libcrypto) and the boundary's random bytes.
#include <string>
#include <string_view>

namespace corvel::cloud {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// n bytes of the operating system's cryptographic random source as 2n lower-case hex digits.
std::string random_hex(size_t n);

}  // namespace corvel::cloud
