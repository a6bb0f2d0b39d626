/*
 * Keeps the chat selection as a set of record_uid values, separate from the table. The table's
 * picked state is merged into the set, and the archive is then read back through the set to get
 * flags, lists, the first pick and counts. Each read walks the archive and only asks the set about
 * membership. So results come out in archive order, and uids with no conversation in the archive
 * are ignored.
 */
#include "ui/chat_selection.h"

namespace qv::ui {

std::vector<std::size_t> merge_table_selection(SelectionSet& selection,
                                               std::span<const ShownRow> shown) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownRow& row = shown[i];
        // With an empty set, an unpicked row can change nothing, so its lookup is skipped; a table
        // with nothing picked costs no lookups.
        if (!row.picked && selection.empty()) continue;
        const auto it = selection.find(row.record_uid);
        const bool was = it != selection.end();
        // Rows whose state already matches the set are not reported, so callers can update only
        // the rows in the returned list.
        if (was == row.picked) continue;
        if (row.picked) {
            selection.emplace(row.record_uid);
        } else {
            // Here `was` must be true, because it differs from a false `picked`, so `it` is a real
            // element and not end().
            selection.erase(it);
        }
        // These are positions into `shown`, in increasing order, not model rows or archive
        // indices.
        changed.push_back(i);
    }
    return changed;
}

SelectionSet selection_in_archive(const SelectionSet& selection,
                                  const std::vector<Conversation>& archive) {
    SelectionSet kept;
    if (selection.empty()) return kept;
    for (const Conversation& chat : archive) {
        if (selection.contains(chat.record_uid)) kept.insert(chat.record_uid);
    }
    return kept;
}

void synchronize_selected_flags(std::vector<Conversation>& archive, const SelectionSet& selection) {
    for (Conversation& chat : archive) chat.selected = selection.contains(chat.record_uid);
}

std::vector<const Conversation*> selected_conversations(const std::vector<Conversation>& archive,
                                                        const SelectionSet& selection,
                                                        bool fallback_all) {
    std::vector<const Conversation*> out;
    if (!selection.empty()) {
        for (const Conversation& chat : archive) {
            if (selection.contains(chat.record_uid)) out.push_back(&chat);
        }
    }
    // The fallback depends on what matched, not on the set: a set holding only uids that left the
    // archive also yields every conversation.
    if (out.empty() && fallback_all) {
        out.reserve(archive.size());
        for (const Conversation& chat : archive) out.push_back(&chat);
    }
    return out;
}

const Conversation* first_selected(const std::vector<Conversation>& archive,
                                   const SelectionSet& selection) {
    if (selection.empty()) return nullptr;
    for (const Conversation& chat : archive) {
        if (selection.contains(chat.record_uid)) return &chat;
    }
    return nullptr;
}

SelectionSummary summarize_selection(const std::vector<Conversation>& archive,
                                     const SelectionSet& selection) {
    SelectionSummary summary;
    // Only uids that match a conversation are counted, so stale uids add neither conversations nor
    // messages.
    if (selection.empty()) return summary;
    for (const Conversation& chat : archive) {
        if (!selection.contains(chat.record_uid)) continue;
        ++summary.conversations;
        summary.messages += chat.message_count();
    }
    return summary;
}

std::string transfer_summary_text(const SelectionSummary& summary) {
    // This branch also covers a non-empty set whose uids have all left the archive, because
    // summarize_selection counted none.
    if (summary.conversations == 0)
        return "Sohbetler sayfasından bir veya daha fazla sohbet seçin.";
    return std::to_string(summary.conversations) + " sohbet seçildi · " +
           std::to_string(summary.messages) +
           " mesaj. Bir veya daha fazla hedef seçerek güvenli handoff paketi oluşturun.";
}

}  // namespace qv::ui
