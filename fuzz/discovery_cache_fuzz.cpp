// The discovery cache's file reader on any bytes: a whole file, and each
// entry's form. Whatever a form gives must encode and decode to the same
// records again, and its count, read alone, must be theirs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "discovery/cache/cache_file.h"

namespace {

void check_form(std::string_view form) {
    const auto decoded = qv::discovery::cache_file::decode(form);
    if (!decoded) return;
    if (qv::discovery::cache_file::conversation_count(form) != decoded->size()) std::abort();
    std::string again;
    qv::discovery::cache_file::encode(*decoded, again);
    const auto redecoded = qv::discovery::cache_file::decode(again);
    if (!redecoded || !(*redecoded == *decoded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_form(bytes);
    const auto entries = qv::discovery::cache_file::read_entries(bytes);
    if (entries) {
        for (const auto& entry : *entries) check_form(entry.body);
    }
    return 0;
}
