#pragma once
// SHA-256 and the boundary's random bytes, from the system's cryptography: OpenSSL's libcrypto and
// getrandom on POSIX (digest_posix.cpp), CNG on Windows (digest_windows.cpp).
#include <memory>
#include <string>
#include <string_view>

namespace corvel::cloud {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// A running SHA-256 over bytes fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // 64 lower-case hexadecimal digits of everything fed; the digest is finished after this.
    std::string hex_digest();

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

// n bytes of the operating system's cryptographic random source as 2n lower-case hex digits.
std::string random_hex(size_t n);

namespace detail {
// 2n lower-case hexadecimal digits of n bytes.
std::string hex_of(const unsigned char* bytes, size_t n);
// Fills n bytes from the system's cryptographic random source; throws corvel::OSError.
void random_bytes(unsigned char* out, size_t n);
}  // namespace detail

}  // namespace corvel::cloud
