// Secret masking on any text. It must finish in time on any input (the
// fuzzer's timeout catches a rule that backtracks), keep valid UTF-8 valid,
// and leave nothing a second pass would still mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/security/redaction.h"
#include "core/text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string once = qv::security::redact_secrets(text);
    if (qv::text::is_valid_utf8(text) && !qv::text::is_valid_utf8(once)) std::abort();
    if (qv::security::redact_secrets(once) != once) std::abort();
    return 0;
}
