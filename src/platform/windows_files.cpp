// Windows platform: a file readable and writable by its owner alone (advapi32).
#include <windows.h>

#include <aclapi.h>

#include <vector>

#include "platform/windows_platform.h"
#include "platform/windows_support.h"

namespace corvel::platform {

namespace {

// The current user's SID, from the process token; empty when the token cannot be read.
std::vector<unsigned char> current_user_sid() {
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) return {};
    const win::UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> user(size);
    if (GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) == FALSE) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (IsValidSid(sid) == FALSE) return {};
    const auto* at = static_cast<const unsigned char*>(sid);
    return {at, at + GetLengthSid(sid)};
}

}  // namespace

// One ACE granting the owner full control, and a protected DACL so nothing is inherited from the
// folder: nobody else (not Administrators, not Everyone) keeps any access.
bool WindowsPlatform::restrict_to_owner(const std::filesystem::path& file) {
    std::vector<unsigned char> sid = current_user_sid();
    if (sid.empty()) return false;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid.size());
    std::vector<unsigned char> acl_bytes(acl_size);
    auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
    if (InitializeAcl(acl, acl_size, ACL_REVISION) == FALSE) return false;
    if (AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data()) == FALSE) return false;
    std::wstring path = file.wstring();
    return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 acl, nullptr) == ERROR_SUCCESS;
}

}  // namespace corvel::platform
