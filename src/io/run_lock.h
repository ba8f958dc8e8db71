#pragma once

#include <cstdint>
#include <filesystem>

namespace modfix {

// The claim of one run on its working folder, so that a second run started
// on the same folder (a double double-click) stays out of its way. The claim
// is held by the system for this process alone: it ends with the process,
// however the process ends, and leaves no file behind.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    RunLock(RunLock&& other) noexcept : value_(other.value_) { other.value_ = -1; }
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();

    // Gives the claim up.
    void release() noexcept;

private:
    friend bool lock_working_folder(const std::filesystem::path& folder, RunLock& lock);
    std::intptr_t value_ = -1;  // a file descriptor, or a Windows HANDLE
};

// Claims `folder` for this run in `lock`. Returns false when another running
// process holds the claim on the same folder (under any name of it). When the
// claim can't be made for another reason (the folder can't be opened, the
// file system has no locks), the run goes ahead unclaimed: returns true.
bool lock_working_folder(const std::filesystem::path& folder, RunLock& lock);

}  // namespace modfix
