#include "io/run_lock.h"

#include <windows.h>

#include <cstdint>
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
    // A named mutex per folder: it lives as long as a process holds a handle
    // to it, so a killed run's claim is gone with the run. The name holds the
    // folder's identity and a digest of its real path in lower case: some
    // file systems (network shares, and the host's folders under a
    // compatibility layer) give two folders of different drives one serial
    // number, and the identity alone would then shut out an unrelated run.
    const std::optional<FileIdentity> identity = file_identity(folder);
    if (!identity) {
        return true;
    }
    std::wstring real = real_path(folder).native();
    CharLowerBuffW(real.data(), static_cast<DWORD>(real.size()));
    std::uint64_t digest = 14695981039346656037ULL;  // 64-bit FNV-1a
    for (const wchar_t unit : real) {
        digest = (digest ^ static_cast<std::uint16_t>(unit)) * 1099511628211ULL;
    }
    const std::wstring name = L"Local\\modfix-run-" + std::to_wstring(identity->device) + L"-"
                              + std::to_wstring(identity->file) + L"-" + std::to_wstring(digest);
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
