// The practice world's shared counter file, mapped read-only (a file mapping of Windows).
#include "platform/standin.h"

#include <windows.h>

#include <filesystem>

namespace corvel::platform {

std::unique_ptr<MappedCount> MappedCount::open(const std::string& path) {
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    void* at = nullptr;
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart >= 8) {
        HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            at = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 8);
            ::CloseHandle(mapping);  // the view keeps the mapping
        }
    }
    ::CloseHandle(file);
    if (at == nullptr) return nullptr;
    return std::unique_ptr<MappedCount>(new MappedCount(at));
}

MappedCount::~MappedCount() { ::UnmapViewOfFile(at_); }

}  // namespace corvel::platform
