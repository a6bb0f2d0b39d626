// The tool catalog reader on any bytes: it may refuse with its own errors
// (no JSON, a bad element), never crash or throw anything else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "discovery/catalog/catalog.h"

namespace {

const std::filesystem::path& catalog_file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quenvarro-catalog-fuzz-" + std::to_string(::getpid()) + ".json");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(catalog_file().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        (void)qv::load_catalog(catalog_file());
    } catch (const qv::ValueError&) {
    } catch (const qv::TypeError&) {
    }
    return 0;
}
