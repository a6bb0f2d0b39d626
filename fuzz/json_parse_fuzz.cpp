// The JSON parser on any bytes, in both modes. What it accepts must write
// back and parse again to the same value: the writer and the parser agree
// on every value the parser can produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/parse.h"
#include "core/json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto mode =
        (data[0] & 1) != 0 ? qv::json::ParseMode::strict : qv::json::ParseMode::forgiving;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto parsed = qv::json::parse(text, mode);
    if (!parsed) return 0;
    const std::string written = qv::json::write_canonical(parsed.value());
    auto again = qv::json::parse(written, qv::json::ParseMode::strict);
    if (!again || !(again.value() == parsed.value())) std::abort();
    return 0;
}
