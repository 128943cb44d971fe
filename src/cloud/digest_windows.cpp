// SHA-256 and random bytes through Windows' own cryptography (CNG, bcrypt.dll).
#include "cloud/digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <vector>

#include <fmt/format.h>

#include "base/errors.h"

namespace corvel::cloud {

namespace {

constexpr size_t kDigestBytes = 32;

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Sha256::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    if (!ok(::BCryptOpenAlgorithmProvider(&ctx_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !ok(::BCryptCreateHash(ctx_->algorithm, &ctx_->hash, nullptr, 0, nullptr, 0, 0)))
        throw RuntimeError("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // CNG takes at most 4 GiB - 1 per call.
    while (!bytes.empty()) {
        const ULONG n = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!ok(::BCryptHashData(ctx_->hash, data, n, 0))) throw RuntimeError("SHA-256 failed");
        bytes.remove_prefix(n);
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[kDigestBytes];
    if (!ok(::BCryptFinishHash(ctx_->hash, digest, sizeof digest, 0))) throw RuntimeError("SHA-256 failed");
    return detail::hex_of(digest, sizeof digest);
}

namespace detail {

void random_bytes(unsigned char* out, size_t n) {
    while (n > 0) {
        const ULONG chunk = n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!ok(status))
            throw OSError(fmt::format("no random bytes: the system's generator failed (0x{:08x})",
                                      static_cast<unsigned long>(status)));
        out += chunk;
        n -= chunk;
    }
}

}  // namespace detail

}  // namespace corvel::cloud
