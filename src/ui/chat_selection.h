#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "ui/selection_set.h"

// The selection of the conversation archive: a set of record_uid values that
// outlives filtering and refreshes of the table. It never holds the editable
// `id`. These rules work on the set and the archive alone; the chats page
// feeds them what its table shows.
namespace qv::ui {

// A row the table shows, and whether it is selected there.
struct ShownRow {
    std::string_view record_uid;
    bool picked = false;
};

// Merges the table's state into the set: a shown row that is picked joins
// it, a shown row that is not leaves it, and conversations the filter hides
// keep whatever they had. Returns the positions in `shown` whose state
// changed.
std::vector<std::size_t> merge_table_selection(SelectionSet& selection,
                                               std::span<const ShownRow> shown);

// The selection cut down to the record_uid values present in the archive.
SelectionSet selection_in_archive(const SelectionSet& selection,
                                  const std::vector<Conversation>& archive);

// Sets each conversation's `selected` flag: true exactly when its record_uid
// is in the selection.
void synchronize_selected_flags(std::vector<Conversation>& archive, const SelectionSet& selection);

// The selected conversations in archive order; with `fallback_all`, every
// conversation when none is selected. The pointers are into `archive`.
std::vector<const Conversation*> selected_conversations(const std::vector<Conversation>& archive,
                                                        const SelectionSet& selection,
                                                        bool fallback_all = false);

// The first selected conversation in archive order, or null.
const Conversation* first_selected(const std::vector<Conversation>& archive,
                                   const SelectionSet& selection);

struct SelectionSummary {
    std::size_t conversations = 0;
    std::size_t messages = 0;

    friend bool operator==(const SelectionSummary&, const SelectionSummary&) = default;
};

SelectionSummary summarize_selection(const std::vector<Conversation>& archive,
                                     const SelectionSet& selection);

// The transfer page's summary line: "{n} sohbet seçildi · {m} mesaj. ..." or,
// with nothing selected, the request to select conversations.
std::string transfer_summary_text(const SelectionSummary& summary);

}  // namespace qv::ui
