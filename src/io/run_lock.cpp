#include "io/run_lock.h"

#include "io/native_file_system.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace modfix {

RunLock& RunLock::operator=(RunLock&& other) noexcept
{
    if (this != &other) {
        release();
        value_ = other.value_;
        other.value_ = -1;
    }
    return *this;
}

RunLock::~RunLock()
{
    release();
}

#ifdef _WIN32

void RunLock::release() noexcept
{
    if (value_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(value_));  // NOLINT(performance-no-int-to-ptr)
        value_ = -1;
    }
}

bool lock_working_folder(const std::filesystem::path& folder, RunLock& lock)
{
    // A named mutex per folder identity: it lives as long as a process holds
    // a handle to it, so a killed run's claim is gone with the run.
    const std::optional<FileIdentity> identity = file_identity(folder);
    if (!identity) {
        return true;
    }
    const std::wstring name =
        L"Local\\modfix-run-" + std::to_wstring(identity->device) + L"-" + std::to_wstring(identity->file);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    lock.release();
    lock.value_ = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

#else  // POSIX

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

#endif

}  // namespace modfix
