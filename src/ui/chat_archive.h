#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

// How the chats page fills the conversation archive, apart from its widgets:
// merging what a discovery or an import found, the tool that manual sources
// are attributed to, and the texts that report the outcome.
namespace qv::ui {

// Merges `found` into `archive` by conversation `id`: the archive is first
// keyed by id in its order (of two archived conversations with one id the
// later survives, in the place of the first); each found conversation then
// replaces the archived one with its id in place, or is appended. Finally
// the archive is sorted by `updated_at` as text, newest first, empty values
// last; ties keep their order.
void merge_conversations(std::vector<Conversation>& archive, std::vector<Conversation> found);

// The source of imported and pasted conversations when the source menu
// names no tool: installed, status "Manuel", id "manual-import", name
// "Manuel İçe Aktarım", kind "manual", adapter "generic", with local history.
DetectedTool make_manual_tool();

// "{tool}: {found} sohbet bulundu; toplam arşiv {total} sohbet.", followed,
// when files were skipped, by " {skipped} sohbet boyut sınırını aştığı için
// okunamadı.".
std::string discovery_status_text(std::string_view tool_name, std::size_t found, std::size_t total,
                                  std::size_t skipped);

// How many skipped files the warning names; the rest are only counted.
inline constexpr std::size_t OVERSIZE_LISTED_FILES = 8;

// A skipped file as the warning lists it: its name and its current size in
// bytes (none when it cannot be read any more).
struct OversizeEntry {
    std::string name;
    std::optional<std::uintmax_t> size;
};

// The current size of the first OVERSIZE_LISTED_FILES files; the files are
// not opened.
std::vector<OversizeEntry> describe_oversize_files(const std::vector<std::filesystem::path>& files);

// "{skipped} sohbet {limit} MB sınırını aştığı için okunamadı ve listede yer
// almıyor:", an empty line, "· {name} ({size} MB)" per listed file and
// "· … ve {rest} dosya daha" for the rest. Sizes are whole MB, rounded.
std::string oversize_warning_text(std::size_t skipped, const std::vector<OversizeEntry>& listed);

// The size limit of a history file in whole MB (96).
std::int64_t history_file_limit_mb();

}  // namespace qv::ui
