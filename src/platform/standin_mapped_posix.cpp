// The practice world's shared counter file, mapped read-only (mmap).
#include "platform/standin.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel::platform {

std::unique_ptr<MappedCount> MappedCount::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* at = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size >= 8)
        at = ::mmap(nullptr, 8, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) return nullptr;
    return std::unique_ptr<MappedCount>(new MappedCount(at));
}

MappedCount::~MappedCount() { ::munmap(const_cast<void*>(at_), 8); }

}  // namespace corvel::platform
