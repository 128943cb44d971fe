#include "cloud/digest.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/errors.h"

namespace corvel::cloud {

namespace {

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

}  // namespace

// Outside the anonymous namespace: Sha256::Context, a class with linkage, holds one.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string sha256_hex(std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        throw RuntimeError("SHA-256 is not available");
    return hex_of(digest, length);
}

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_->md.get(), bytes.data(), bytes.size()) != 1) throw RuntimeError("SHA-256 failed");
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_->md.get(), digest, &length) != 1) throw RuntimeError("SHA-256 failed");
    return hex_of(digest, length);
}

std::string random_hex(size_t n) {
    std::vector<unsigned char> bytes(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(bytes.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw OSError(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
    return hex_of(bytes.data(), n);
}

}  // namespace corvel::cloud
