// Cursor's global store, User/globalStorage/state.vscdb (2025 on): besides
// the item table, a key-value table "cursorDiskKV" with one row per
// composer chat, "composerData:<composer>", whose
// "fullConversationHeadersOnly" lists its bubbles, each in its own row
// "bubbleId:<composer>:<bubble>" (older composers keep them inline under
// "conversation"). Some rows hold NULL; drafts list no bubble.
#include <algorithm>
#include <unordered_map>

#include "discovery/adapters/base_adapter.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/cursor_bubbles.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

// More composers than this are not looked at in one store.
constexpr std::int64_t MAX_COMPOSERS = 20'000;

class CursorGlobalStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "cursor-global-store"; }

    bool recognise(const Store& store) const override {
        return store.has_columns("cursorDiskKV", {"key", "value"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"cursor", "Cursor"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // The range of keys of one prefix: the table's key index serves it.
        sqlite::Statement composers = store.db().prepare(
            "SELECT key, value FROM cursorDiskKV WHERE key >= 'composerData:' AND key < "
            "'composerData;' LIMIT ?");
        composers.bind(1, MAX_COMPOSERS);

        std::vector<Conversation> out;
        while (composers.step()) {
            const std::optional<json::Value> composer = json_column(composers, 1);
            if (!composer || !composer->is_object()) continue;
            const json::Array* headers =
                formats::array_at(*composer, "fullConversationHeadersOnly");
            const json::Array* inline_bubbles = formats::array_at(*composer, "conversation");
            if ((headers == nullptr || headers->empty()) &&
                (inline_bubbles == nullptr || inline_bubbles->empty()))
                continue;
            std::string id(formats::text_at(*composer, "composerId"));
            if (id.empty()) id = text_column(composers, 0).substr(13);

            // The composer's bubbles in one pass over their key range.
            std::unordered_map<std::string, json::Value> by_id;
            if (headers != nullptr && !headers->empty()) {
                const std::string prefix = "bubbleId:" + id + ":";
                sqlite::Statement bubbles = store.db().prepare(
                    "SELECT key, value FROM cursorDiskKV WHERE key >= ? AND key < ?");
                bubbles.bind(1, std::string_view(prefix));
                bubbles.bind(2, std::string_view("bubbleId:" + id + ";"));
                while (bubbles.step()) {
                    std::optional<json::Value> bubble = json_column(bubbles, 1);
                    if (!bubble) continue;
                    by_id.insert_or_assign(text_column(bubbles, 0).substr(prefix.size()),
                                           std::move(*bubble));
                }
            }
            const BubbleLookup lookup =
                [&by_id](std::string_view bubble_id) -> std::optional<json::Value> {
                const auto it = by_id.find(std::string(bubble_id));
                if (it == by_id.end()) return std::nullopt;
                return std::move(it->second);
            };
            if (auto c = composer_conversation(*composer, lookup, tool, format(), store.path(), ""))
                out.push_back(std::move(*c));
        }
        newest_first(out);
        keep_at_most(out, limit);
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_cursor_global_store_reader() {
    return std::make_unique<CursorGlobalStoreReader>();
}

}  // namespace qv::discovery::stores
