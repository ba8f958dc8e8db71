#include "app/allocator.h"

namespace modfix {

void prepare_allocator()
{
    // The process heap gives a block of a blend buffer's size back to the
    // system when it is freed: nothing to set.
}

}  // namespace modfix
