#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// The folder holding the program's data files ("catalog.json", "assets/..."):
// `share/quenvarro` beside the program's own `bin` folder, which is the same
// layout in the build tree and in an installed prefix. The environment
// variable QUENVARRO_DATA_DIR overrides it.
std::filesystem::path data_dir();

// A data file by its path relative to data_dir().
std::filesystem::path resource_path(std::string_view relative);

}  // namespace qv
