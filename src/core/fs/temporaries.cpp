/*
 * Names temporaries beside a target and later reads those names back to learn which process wrote
 * each one. temporary_sibling and remove_stale_temporaries share prefix_of, so a cleaner looks
 * only at temporaries of its own target.
 */
#include "core/fs/temporaries.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/platform/process.h"

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

// Bytes of the target's name kept in a temporary's name: with the rest of
// it, far below the 255 bytes or units file systems allow.
constexpr std::size_t NAME_PART_BYTES = 120;
// Drawn one letter per random byte, from a 36-character alphabet.
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr std::string_view SUFFIX = ".tmp";
constexpr auto STALE_AGE = std::chrono::hours(24);

// "." + the first bytes of the name, cut at a character boundary, + ".".
std::string prefix_of(const stdfs::path& target) {
    std::string name = path_text(target.filename());
    if (name.size() > NAME_PART_BYTES) {
        std::size_t cut = NAME_PART_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return "." + name + ".";
}

std::string random_letters() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[RANDOM_LETTERS];
    random_bytes(bytes, sizeof bytes);
    std::string out;
    // sizeof ALPHABET counts the terminating null, hence the minus one.
    for (unsigned char b : bytes) out += ALPHABET[b % (sizeof ALPHABET - 1)];
    return out;
}

// The process id in a temporary's name "<prefix><pid>-<letters>.tmp", or
// none when the name is not of that form.
std::optional<std::int64_t> owner_of(std::string_view name, std::string_view prefix) {
    // Example: with prefix ".data.", the name ".data.4321-abcdefgh.tmp" gives middle
    // "4321-abcdefgh". That is a dash at 4 followed by exactly eight letters, so the owner is
    // 4321.
    if (name.size() <= prefix.size() + SUFFIX.size() || !name.starts_with(prefix) ||
        !name.ends_with(SUFFIX))
        return std::nullopt;
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - SUFFIX.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos || middle.size() - dash - 1 != RANDOM_LETTERS)
        return std::nullopt;
    std::int64_t pid = 0;
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + dash, pid);
    // The whole text before the dash must be the number, so "12x" is refused.
    if (error != std::errc() || end != middle.data() + dash) return std::nullopt;
    return pid;
}

bool is_old(const stdfs::directory_entry& entry) {
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    // When the time cannot be read the entry counts as young, so a running owner keeps it.
    if (ec) return false;
    return stdfs::file_time_type::clock::now() - written > STALE_AGE;
}

}  // namespace

stdfs::path temporary_sibling(const stdfs::path& target) {
    const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    return folder /
           path_from_text(prefix_of(target) + std::to_string(platform::current_process_id()) + "-" +
                          random_letters() + std::string(SUFFIX));
}

void remove_stale_temporaries(const stdfs::path& target) {
    const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    const std::string prefix = prefix_of(target);
    const std::int64_t self = platform::current_process_id();
    std::error_code ec;
    // Iteration stops at the first error, so a missing or unreadable folder removes nothing.
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator();
         it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        const auto owner = owner_of(name, prefix);
        // This process's own temporaries are never removed, whatever their age.
        if (!owner || *owner == self) continue;
        if (platform::process_is_running(*owner) && !is_old(*it)) continue;
        std::error_code ignored;
        stdfs::remove_all(it->path(), ignored);
    }
}

}  // namespace qv::fs
