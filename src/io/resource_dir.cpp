#include "io/resource_dir.h"

#include "base/path_text.h"
#include "io/native_file_system.h"

namespace modfix {

std::filesystem::path resource_file(std::string_view name)
{
    const std::filesystem::path file_name = path_from_text(name);
    const std::filesystem::path program = executable_file();
    if (!program.empty()) {
        std::filesystem::path beside_program = program.parent_path() / file_name;
        if (path_kind(beside_program) != PathKind::missing) {
            return beside_program;
        }
    }
    return current_folder() / file_name;
}

}  // namespace modfix
