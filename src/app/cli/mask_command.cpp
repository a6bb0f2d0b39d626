#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/cli/command.h"
#include "core/security/redaction.h"
#include "core/text/unicode.h"

namespace qv::cli {

namespace {

// Standard input is held in memory whole; a larger stream is refused rather
// than exhausting memory.
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{1} << 30;

void use_binary_mode([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
    // Text mode would turn CR LF into LF and stop at a Ctrl-Z byte.
    _setmode(_fileno(stream), _O_BINARY);
#endif
}

std::string read_standard_input() {
    use_binary_mode(stdin);
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (bytes.size() + n > MAX_INPUT_BYTES)
            throw std::runtime_error("standard input is larger than 1 GiB");
        bytes.append(buffer, n);
    }
    if (std::ferror(stdin)) throw std::runtime_error("standard input could not be read");
    return bytes;
}

void write_standard_output(std::string_view text) {
    use_binary_mode(stdout);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw std::runtime_error("standard output could not be written");
}

}  // namespace

void add_mask_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "mask", "Mask secrets in the text on standard input and write it to standard output");
    static bool count_only = false;
    cmd->add_flag("--count", count_only, "Print only the number of secrets masked");
    cmd->callback([] {
        // Bytes in any encoding the history readers accept; what cannot be
        // decoded becomes U+FFFD instead of stopping the command.
        const std::string text = text::decode_bytes(read_standard_input());
        if (count_only) {
            print_line(std::to_string(security::count_redactions(text)));
            return;
        }
        write_standard_output(security::redact_secrets(text));
    });
}

}  // namespace qv::cli
