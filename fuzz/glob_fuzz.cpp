// The file name pattern matcher on any pattern and name (split at the first
// NUL byte; the first byte picks the letter-case rule). It must finish in
// time however many stars a pattern holds, and a pattern without wildcards
// must match exactly itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/fs/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool ignore_case = (data[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = input.find('\0');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view name =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    const bool matched = qv::fs::match_name(pattern, name, ignore_case);
    if (qv::fs::NamePattern(pattern, ignore_case).matches(name) != matched) std::abort();
    if (!qv::fs::has_glob_magic(pattern) && !qv::fs::match_name(pattern, pattern, ignore_case))
        std::abort();
    return 0;
}
