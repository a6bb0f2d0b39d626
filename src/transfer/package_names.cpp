#include "transfer/package_names.h"

#include <cstdio>
#include <unordered_set>

#include "core/security/safe_paths.h"
#include "core/text/unicode.h"

namespace qv::handoff {

namespace {

// A file name made from a text: the text through sanitize_filename, with
// the fallback (an id) made a file name too, "sohbet" when that is empty.
std::string file_name(std::string_view text, std::string_view fallback) {
    return security::sanitize_filename(text, security::sanitize_filename(fallback));
}

// Windows counts a name's length in UTF-16 units, where 90 characters always
// fit. Other systems count bytes (255 at most), which 90 characters of
// Chinese or Japanese already exceed; there names are cut to this many
// bytes, with room left for a suffix.
#ifdef _WIN32
constexpr std::size_t MAX_NAME_BYTES = static_cast<std::size_t>(-1);
#else
constexpr std::size_t MAX_NAME_BYTES = 200;
#endif

// `name` cut to at most `limit` bytes at a character boundary, without a
// trailing blank or dot.
std::string cut_to(std::string name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name.empty() ? std::string(security::DEFAULT_FILENAME_FALLBACK) : name;
}

// `base` + "-" + `suffix` within the name limit, the base cut as needed.
// The suffix is at most half the limit.
std::string with_suffix(const std::string& base, const std::string& suffix) {
    const std::string tail = "-" + suffix;
    return cut_to(base, MAX_NAME_BYTES - tail.size()) + tail;
}

}  // namespace

std::string position_text(std::size_t position) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%03zu", position);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string conversation_stem(std::size_t position, std::string_view title, std::string_view id) {
    return position_text(position) + "-" + cut_to(file_name(title, id), MAX_NAME_BYTES);
}

std::vector<std::string> package_folder_names(const std::vector<DetectedTool>& targets) {
    std::unordered_set<std::string> taken;
    auto free = [&taken](const std::string& name) {
        return !taken.contains(text::casefold(name)) &&
               !taken.contains(text::casefold(name + ".zip"));
    };
    std::vector<std::string> names;
    names.reserve(targets.size());
    for (const DetectedTool& target : targets) {
        const std::string base = cut_to(file_name(target.name(), target.id()), MAX_NAME_BYTES);
        const std::string id = cut_to(file_name(target.id(), ""), MAX_NAME_BYTES / 2 - 8);
        std::string name = base;
        if (!free(name)) name = with_suffix(base, id);
        for (int counter = 2; !free(name); ++counter)
            name = with_suffix(base, id + "-" + std::to_string(counter));
        taken.insert(text::casefold(name));
        taken.insert(text::casefold(name + ".zip"));
        names.push_back(std::move(name));
    }
    return names;
}

std::string pointer_file_name(std::string_view target_id) {
    return "latest-" + cut_to(security::sanitize_filename(target_id), MAX_NAME_BYTES) + ".md";
}

}  // namespace qv::handoff
