/*
 * Hands a claim from one RunLock to another and gives it up on destruction.
 */
#include "io/run_lock.h"

#include "io/native_file_system.h"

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

}  // namespace modfix
