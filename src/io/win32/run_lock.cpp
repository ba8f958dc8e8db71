#include "io/run_lock.h"

#include <windows.h>

#include <string>

#include "io/native_file_system.h"

namespace modfix {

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

}  // namespace modfix
