// SHA-256 through OpenSSL's libcrypto and random bytes from the kernel (getrandom).
#include "cloud/digest.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"

namespace corvel::cloud {

// Outside an anonymous namespace: Sha256::Context, a class with linkage, holds one.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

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
    return detail::hex_of(digest, length);
}

namespace detail {

void random_bytes(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw OSError(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
}

}  // namespace detail

}  // namespace corvel::cloud
