#include "discovery/detection/registry_reading.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text/unicode.h"

namespace qv::detail {

namespace {

constexpr std::array<RegistryHive, 2> HIVES{RegistryHive::current_user,
                                            RegistryHive::local_machine};
constexpr std::array<RegistryView, 3> VIEWS{RegistryView::default_view, RegistryView::view_64,
                                            RegistryView::view_32};

// A compiled PCRE2 pattern (UTF, Unicode properties, JIT where available).
class Pattern {
public:
    Pattern(std::string_view pattern, std::uint32_t options) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              options | PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        if (code_ == nullptr) throw std::logic_error("invalid built-in regular expression");
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    }
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The first capture group of a match; none when there is no match or the
    // subject is no valid UTF-8.
    std::optional<std::string_view> first_group(std::string_view subject) const {
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
        if (data == nullptr) throw std::bad_alloc();
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), 0, 0, data, nullptr);
        std::optional<std::string_view> out;
        if (rc >= 2) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            if (ovector[2] != PCRE2_UNSET)
                out = subject.substr(ovector[2], ovector[3] - ovector[2]);
        }
        pcre2_match_data_free(data);
        return out;
    }

private:
    pcre2_code* code_ = nullptr;
};

// "C:\Program Files\Tool\tool.exe" --flag
const Pattern& quoted_program() {
    static const Pattern pattern(R"re(\A"([^"]+\.(?:exe|cmd|bat))")re", PCRE2_CASELESS);
    return pattern;
}

// C:\Tools\tool.exe,0 or C:\Tools\tool.exe --flag
const Pattern& leading_program() {
    static const Pattern pattern(R"re(\A(.+?\.(?:exe|cmd|bat))(?=,|\s|$))re", PCRE2_CASELESS);
    return pattern;
}

std::string strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::string reg_value(const RegistryKey& key, std::string_view name) {
    const std::optional<std::string> value = key.value(name);
    if (!value) return {};
    return std::string(text::trim(*value));
}

std::string clean_executable_path(std::string_view raw) {
    const std::string_view trimmed = text::trim(raw);
    if (trimmed.empty()) return {};
    if (auto path = quoted_program().first_group(trimmed)) return std::string(*path);
    if (auto path = leading_program().first_group(trimmed)) return strip_quotes(text::trim(*path));
    return strip_quotes(trimmed);
}

std::vector<RegistryInstall> read_uninstall_entries(const Registry& registry) {
    std::vector<RegistryInstall> entries;
    std::map<std::pair<std::string, std::string>, std::size_t> place;
    for (RegistryHive hive : HIVES) {
        for (RegistryView view : VIEWS) {
            const auto key = registry.open(hive, view, UNINSTALL_KEY);
            if (!key) continue;
            for (const std::string& name : key->subkey_names()) {
                const auto sub = key->open(name);
                if (!sub) continue;
                RegistryInstall entry{
                    reg_value(*sub, "DisplayName"), reg_value(*sub, "DisplayVersion"),
                    reg_value(*sub, "InstallLocation"), reg_value(*sub, "DisplayIcon"),
                    reg_value(*sub, "UninstallString")};
                if (entry.display_name.empty()) continue;
                // Per-user keys are the same in every view, so each is met
                // three times; programs of both bitnesses meet twice.
                auto identity = std::make_pair(text::casefold(entry.display_name),
                                               text::casefold(entry.install_location));
                const auto [it, fresh] = place.try_emplace(std::move(identity), entries.size());
                if (fresh) {
                    entries.push_back(std::move(entry));
                } else {
                    entries[it->second] = std::move(entry);
                }
            }
        }
    }
    return entries;
}

std::unordered_map<std::string, std::string> read_app_paths(const Registry& registry) {
    std::unordered_map<std::string, std::string> paths;
    for (RegistryHive hive : HIVES) {
        for (RegistryView view : VIEWS) {
            const auto key = registry.open(hive, view, APP_PATHS_KEY);
            if (!key) continue;
            for (const std::string& name : key->subkey_names()) {
                const auto sub = key->open(name);
                if (!sub) continue;
                std::string path = clean_executable_path(reg_value(*sub, ""));
                if (!path.empty()) paths.insert_or_assign(text::casefold(name), std::move(path));
            }
        }
    }
    return paths;
}

}  // namespace qv::detail
