#pragma once

#include <filesystem>

namespace koltra {

// Folder of the running program's executable, for files installed beside
// it; the current folder when the system cannot tell.
std::filesystem::path carpeta_del_programa();

}  // namespace koltra
