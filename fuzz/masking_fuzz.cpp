// Secret masking on any text. It must finish in time on any input (the
// fuzzer's timeout catches a rule that backtracks) and keep valid UTF-8
// valid. A second pass is not required to change nothing: a setting whose
// value ended in a quote is masked up to the quote, and a second pass takes
// the mark and the word after it for a new value.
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
    (void)qv::security::redact_secrets(once);
    return 0;
}
