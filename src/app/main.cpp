/*
 * Runs the program inside run_guarded(), with allocator and console prepared before the arguments
 * are read.
 */
#include "app/allocator.h"
#include "app/console.h"
#include "app/run_modfix.h"

int main(int argc, char** argv)
{
    return modfix::run_guarded(
        [&] {
            modfix::prepare_allocator();
            modfix::prepare_console();
            return modfix::run_modfix(modfix::program_arguments(argc, argv));
        },
        modfix::report_unexpected_error);
}
