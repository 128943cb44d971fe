#include "cloud/digest.h"

#include <vector>

namespace corvel::cloud {

namespace detail {

std::string hex_of(const unsigned char* bytes, size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

}  // namespace detail

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

std::string random_hex(size_t n) {
    std::vector<unsigned char> bytes(n);
    detail::random_bytes(bytes.data(), n);
    return detail::hex_of(bytes.data(), n);
}

}  // namespace corvel::cloud
