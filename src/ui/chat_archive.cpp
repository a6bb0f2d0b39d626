/*
 * Merges newly found conversations into the archive, and builds the manual-import tool and the
 * status and oversize-warning texts the chats page shows. Merging fills a fresh vector keyed by id
 * and then sorts it again. The oversize helpers read file sizes without opening the files, and the
 * warning uses the same megabyte factor as the size limit.
 */
#include "ui/chat_archive.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_map>

#include "core/fs/files.h"
#include "discovery/extraction/files.h"

namespace qv::ui {

namespace {

constexpr double BYTES_PER_MB = 1048576.0;

}  // namespace

void merge_conversations(std::vector<Conversation>& archive, std::vector<Conversation> found) {
    std::vector<Conversation> merged;
    merged.reserve(archive.size() + found.size());
    std::unordered_map<std::string, std::size_t> place_of;
    place_of.reserve(archive.size() + found.size());
    // try_emplace records the slot of an id seen for the first time, and a repeat overwrites that
    // slot. With a and a' sharing an id, archive [a, b, a'] plus found [b', c] gives [a', b', c]
    // before sorting.
    auto put = [&](Conversation&& chat) {
        const auto [it, fresh] = place_of.try_emplace(chat.id, merged.size());
        if (fresh) {
            merged.push_back(std::move(chat));
        } else {
            merged[it->second] = std::move(chat);
        }
    };
    for (Conversation& chat : archive) put(std::move(chat));
    for (Conversation& chat : found) put(std::move(chat));
    // Texts compare byte by byte, which for UTF-8 is code point order; the
    // empty text is below every other, so undated conversations end last.
    std::stable_sort(
        merged.begin(), merged.end(),
        [](const Conversation& a, const Conversation& b) { return a.updated_at > b.updated_at; });
    // The old vector, holding only moved-from conversations, is dropped here.
    archive = std::move(merged);
}

DetectedTool make_manual_tool() {
    DetectedTool tool;
    tool.definition.id = "manual-import";
    tool.definition.name = "Manuel İçe Aktarım";
    tool.definition.kind = "manual";
    tool.definition.adapter = "generic";
    tool.definition.supports_local_history = true;
    tool.installed = true;
    tool.status = "Manuel";
    return tool;
}

std::string discovery_status_text(std::string_view tool_name, std::size_t found, std::size_t total,
                                  std::size_t skipped) {
    std::string text = std::string(tool_name) + ": " + std::to_string(found) +
                       " sohbet bulundu; toplam arşiv " + std::to_string(total) + " sohbet.";
    // With nothing skipped, the text ends after the archive total.
    if (skipped > 0) {
        text += ' ';
        text += std::to_string(skipped);
        text += " sohbet boyut sınırını aştığı için okunamadı.";
    }
    return text;
}

std::vector<OversizeEntry> describe_oversize_files(
    const std::vector<std::filesystem::path>& files) {
    std::vector<OversizeEntry> listed;
    // At most OVERSIZE_LISTED_FILES sizes are read: with 11 paths, only the first 8.
    const std::size_t count = std::min(files.size(), OVERSIZE_LISTED_FILES);
    listed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        OversizeEntry entry;
        entry.name = fs::path_text(files[i].filename());
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(files[i], ec);
        // A size that cannot be read leaves size empty, and the warning shows it as "?".
        if (!ec) entry.size = size;
        listed.push_back(std::move(entry));
    }
    return listed;
}

std::int64_t history_file_limit_mb() {
    // Integer division drops any fraction of a megabyte from the limit.
    return discovery::MAX_FILE_BYTES / static_cast<std::int64_t>(BYTES_PER_MB);
}

std::string oversize_warning_text(std::size_t skipped, const std::vector<OversizeEntry>& listed) {
    std::string text = std::to_string(skipped) + " sohbet " +
                       std::to_string(history_file_limit_mb()) +
                       " MB sınırını aştığı için okunamadı ve listede yer almıyor:\n";
    for (const OversizeEntry& entry : listed) {
        // Half-way sizes round to the even neighbour.
        const std::string size =
            entry.size ? std::to_string(static_cast<std::int64_t>(
                             std::nearbyint(static_cast<double>(*entry.size) / BYTES_PER_MB)))
                       : std::string("?");
        text += "\n· " + entry.name + " (" + size + " MB)";
    }
    // Files beyond the listed ones are only counted: 11 skipped with 8 listed adds "… ve 3 dosya
    // daha".
    if (skipped > listed.size()) {
        text += "\n· … ve ";
        text += std::to_string(skipped - listed.size());
        text += " dosya daha";
    }
    return text;
}

}  // namespace qv::ui
