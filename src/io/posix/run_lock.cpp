#include "io/run_lock.h"

#include "io/native_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace modfix {

void RunLock::release() noexcept
{
    if (value_ != -1) {
        ::close(static_cast<int>(value_));
        value_ = -1;
    }
}

bool lock_working_folder(const std::filesystem::path& folder, RunLock& lock)
{
    // An advisory lock on the folder itself: the system drops it when the
    // descriptor closes, also when the process is killed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    lock.release();
    lock.value_ = fd;
    return true;
}

}  // namespace modfix
