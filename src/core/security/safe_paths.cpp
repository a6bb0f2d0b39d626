#include "core/security/safe_paths.h"

#include <algorithm>
#include <array>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/models/convert.h"
#include "core/text/unicode.h"

namespace qv::security {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view FORBIDDEN = "<>:\"/\\|?*";

constexpr std::array<std::string_view, 22> DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

std::string_view strip(std::string_view text, std::string_view chars, bool front) {
    const std::size_t last = text.find_last_not_of(chars);
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    if (front) {
        const std::size_t first = text.find_first_not_of(chars);
        text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    }
    return text;
}

// Every run of white space becomes one blank; all other bytes are kept as
// they were.
std::string collapse_space_runs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(text, pos);
        if (text::is_space(c)) {
            if (!in_space) out += ' ';
            in_space = true;
        } else {
            out.append(text, start, pos - start);
            in_space = false;
        }
    }
    return out;
}

stdfs::path resolve(const stdfs::path& path) {
    stdfs::path resolved = stdfs::weakly_canonical(stdfs::absolute(path));
    // A root given with a trailing separator resolves to ".../name/", whose
    // last element is empty and would spoil the comparison by elements.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

bool is_within(const stdfs::path& root, const stdfs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

bool is_device_name(std::string_view name) {
    // Device names have four characters at most; longer texts skip the
    // upper-casing.
    if (name.size() > 16) return false;
    const std::string upper = text::upper(name);
    return std::find(DEVICE_NAMES.begin(), DEVICE_NAMES.end(), upper) != DEVICE_NAMES.end();
}

std::string sanitize_filename(std::string_view value, std::string_view fallback,
                              std::size_t max_length) {
    std::string name(value);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || FORBIDDEN.find(c) != std::string_view::npos)
            c = '_';
    }
    name = collapse_space_runs(strip(name, " ._", true));
    if (name.empty()) return std::string(fallback);
    if (is_device_name(name)) name = "_" + name;

    name = std::string(strip(text::prefix_code_points(name, max_length), " .", false));
    if (name.empty()) return std::string(fallback);
    // Cutting can bare a device name again ("CON" followed by blanks and
    // dots up to the limit), which Windows would open as the device.
    if (is_device_name(name)) name = "_" + name;
    return name;
}

std::string sanitize_filename(const json::Value& value, std::string_view fallback,
                              std::size_t max_length) {
    return sanitize_filename(value.is_null() ? std::string() : convert::text(value), fallback,
                             max_length);
}

stdfs::path safe_join(const stdfs::path& root, std::initializer_list<std::string_view> parts) {
    const stdfs::path base = resolve(root);
    stdfs::path joined = base;
    for (std::string_view part : parts) joined /= qv::fs::path_from_text(sanitize_filename(part));
    const stdfs::path result = resolve(joined);
    if (!is_within(base, result)) throw ValueError("Güvensiz çıktı yolu engellendi.");
    return result;
}

}  // namespace qv::security
