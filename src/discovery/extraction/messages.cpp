/*
 * Turns JSON events into chat messages and finds the best run of messages inside a whole document.
 * message_from_event gathers an object and its nested envelope objects into a list of containers,
 * then takes content, id, role, timestamp, model and tool name each from the first container that
 * supplies it. DocumentSearch walks arrays and objects within depth and width limits. It offers
 * each array's message sequence and each single-message object as a candidate and keeps the
 * highest scorer, which take_best then strips of repeated neighbours and renumbers. Per-element
 * view caches chain to the enclosing cache, and arrays already read by a SearchedDocument are
 * moved in instead of being read again.
 */
#include "discovery/extraction/messages.h"

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "core/text/unicode.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/searched_document.h"
#include "discovery/extraction/values.h"

namespace qv::discovery {

namespace {

// The search bounds: deeper values, later array elements and later object
// values are not walked into (arrays are still read whole as sequences).
using detail::MAX_WALK_DEPTH;
using detail::MAX_WALKED_ELEMENTS;
// Only the first 250 member values of an object are walked by position; the fixed keys in
// walk_object are walked wherever they sit.
constexpr std::size_t MAX_WALKED_VALUES = 250;
// Longer messages count no more than this when candidates are compared.
constexpr std::size_t MAX_SCORED_CHARS = 10'000;
// The title limit is counted in code points; a longer title is cut and gets an ellipsis.
constexpr std::size_t MAX_TITLE_CHARS = 100;

// The object itself, up to six envelopes and three envelopes inside each.
constexpr std::size_t MAX_CONTAINERS = 1 + 6 * (1 + 3);

// The capacity equals the most that message_from_event adds: the object, six envelope keys, and
// three inner keys under each envelope.
class Containers {
  public:
    void add(const json::Object& object) { items_[count_++] = &object; }
    std::size_t size() const noexcept { return count_; }
    const json::Object& operator[](std::size_t i) const noexcept { return *items_[i]; }

  private:
    std::array<const json::Object*, MAX_CONTAINERS> items_{};
    std::size_t count_ = 0;
};

bool is_container(const json::Value& value) noexcept {
    return value.is_array() || value.is_object();
}

// The role under one of `keys` in the first container that gives one other
// than "unknown"; a role given as an object names it under "role", "name"
// or "type".
std::string role_from(const Containers& containers, ViewCache& views,
                      std::initializer_list<std::string_view> keys) {
    // Containers are tried in order, object first, so the outer object's role wins when it is
    // known.
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const json::Value* value = views.of(containers[i]).first(keys);
        if (value == nullptr) continue;
        // For example, {"author": {"role": "assistant"}} gives "assistant" through the inner
        // object.
        if (value->is_object()) {
            value = views.of(value->as_object()).first({"role", "name", "type"});
            if (value == nullptr) continue;
        }
        std::string role = detail::normalize_role(*value);
        if (role != "unknown") return role;
    }
    return "unknown";
}

// Substrings are tested on the folded text in this order, so "tool_response" gives "tool", not
// "assistant", and "user_input" gives "user".
std::string role_from_event_type(std::string_view event_type) {
    const std::string folded = text::casefold(event_type);
    auto has = [&folded](std::string_view part) { return folded.find(part) != std::string::npos; };
    if (has("tool") || has("command")) return "tool";
    if (has("response") || has("output")) return "assistant";
    if (has("prompt") || has("input")) return "user";
    return "unknown";
}

// For example, "héllo" is 6 bytes and 5 code points. Counting stops at 10,000 so that one huge
// message cannot outweigh many turns.
std::size_t scored_chars(std::string_view content) noexcept {
    // Code points are the bytes that do not continue a sequence.
    std::size_t count = 0;
    for (const char c : content) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count == MAX_SCORED_CHARS) break;
    }
    return count;
}

// Candidates are compared by (8·chat turns + 3·known roles + messages,
// messages, characters): a sequence of real user/assistant turns beats a
// longer list of unrelated objects with text in them.
struct Score {
    // Worked example: a user, an assistant and an unknown message give 12 + 12 + 1 = 25; a tool
    // message alone gives 3 + 1 = 4.
    std::int64_t weighted = 0;
    std::int64_t count = 0;
    std::int64_t chars = 0;

    // The defaulted comparison is lexicographic in member order: weighted first, then count, then
    // chars.
    friend auto operator<=>(const Score&, const Score&) = default;
};

Score score_of(const std::vector<ChatMessage>& messages) {
    Score score;
    for (const ChatMessage& m : messages) {
        const bool known = m.role != "unknown";
        const bool chat = m.role == "user" || m.role == "assistant";
        score.weighted +=
            8 * static_cast<std::int64_t>(chat) + 3 * static_cast<std::int64_t>(known) + 1;
        ++score.count;
        score.chars += static_cast<std::int64_t>(scored_chars(m.content));
    }
    return score;
}

using Messages = std::vector<ChatMessage>;

class DocumentSearch {
  public:
    // `read` holds the arrays of the document read as sequences already.
    explicit DocumentSearch(
        std::unordered_map<const json::Value*, detail::MessageSequence>* read = nullptr)
        : read_(read) {}

    void walk(const json::Value& value, int depth, ViewCache& views,
              const ChatMessage* known_single, bool single_known) {
        // The root is at depth 0; values that are neither arrays nor objects are ignored.
        if (depth > MAX_WALK_DEPTH) return;
        if (value.is_array()) {
            walk_array(value.as_array(), depth, views);
        } else if (value.is_object()) {
            walk_object(value, depth, views, known_single, single_known);
        }
    }

    // An empty list means no candidate was ever offered.
    Messages take_best() {
        if (!best_) return {};
        // Kept in place: the best candidate may hold millions of messages.
        Messages kept = std::move(*best_);
        best_.reset();
        std::size_t count = 0;
        // Events are often logged twice in a row (a retry, a streamed update).
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (count > 0) {
                const ChatMessage& last = kept[count - 1];
                const ChatMessage& m = kept[i];
                if (std::tie(last.id, last.role, last.content, last.timestamp) ==
                    std::tie(m.id, m.role, m.content, m.timestamp)) {
                    continue;
                }
            }
            // The list is compacted in place, moving each survivor down to slot count.
            if (count != i) kept[count] = std::move(kept[i]);
            ++count;
        }
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end());
        // Candidates carry indexes from their origin (a single message has 0), so the indexes are
        // renumbered 0..n-1 after dropping.
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i].index = static_cast<std::int64_t>(i);
        return kept;
    }

  private:
    // Ranks a candidate; the first one found wins a tie.
    void offer(std::shared_ptr<Messages> candidate) {
        const Score score = score_of(*candidate);
        // The comparison is strict, so on equal scores the earlier candidate stays.
        if (!best_ || score > best_score_) {
            best_score_ = score;
            best_ = std::move(candidate);
        }
    }

    void walk_array(const json::Array& array, int depth, ViewCache& views) {
        // Every element is read as a possible message, but only this many are walked into.
        const std::size_t walked = std::min(array.size(), MAX_WALKED_ELEMENTS);
        // The views built while the first elements are read as messages are
        // kept for the walk into those same elements below.
        std::vector<ViewCache> element_views;
        element_views.reserve(walked);
        std::vector<std::ptrdiff_t> message_of;
        auto sequence = std::make_shared<Messages>();
        detail::MessageSequence* read = nullptr;
        // Pre-read sequences are keyed by the address of the array's first element, so an empty
        // array is never looked up.
        if (read_ != nullptr && !array.empty()) {
            const auto found = read_->find(array.data());
            if (found != read_->end()) read = &found->second;
        }
        if (read != nullptr) {
            // Read as messages while the document was read; each array is
            // walked once, so they are taken rather than copied.
            *sequence = std::move(read->messages);
            message_of = std::move(read->message_of);
            // These caches start empty but fall back to views, which the pre-read step filled.
            for (std::size_t i = 0; i < walked; ++i) element_views.emplace_back(&views);
        } else {
            message_of.assign(walked, -1);
            // Elements beyond the walked limit share one scratch cache, cleared for each, so their
            // views do not pile up.
            ViewCache scratch(&views);
            for (std::size_t i = 0; i < array.size(); ++i) {
                ViewCache* cache = &scratch;
                if (i < walked) {
                    cache = &element_views.emplace_back(&views);
                } else {
                    scratch.clear();
                }
                auto message = detail::message_from_event(
                    array[i], static_cast<std::int64_t>(sequence->size()), *cache);
                if (!message) continue;
                if (i < walked) message_of[i] = static_cast<std::ptrdiff_t>(sequence->size());
                sequence->push_back(std::move(*message));
            }
        }
        // Held here, so the messages stay valid for the walk below even when
        // a later candidate replaces this one.
        const std::shared_ptr<Messages> held = sequence;
        if (!sequence->empty()) offer(std::move(sequence));
        for (std::size_t i = 0; i < walked; ++i) {
            if (!is_container(array[i])) continue;
            // message_of holds each element's position in the sequence, or -1. Passing
            // single_known = true lets walk_object reuse that message instead of reading it again;
            // null then means the element is known not to be one.
            const ChatMessage* single =
                message_of[i] >= 0 ? &(*held)[static_cast<std::size_t>(message_of[i])] : nullptr;
            walk(array[i], depth + 1, element_views[i], single, true);
        }
    }

    void walk_object(const json::Value& value, int depth, ViewCache& views,
                     const ChatMessage* known_single, bool single_known) {
        std::optional<ChatMessage> single;
        if (single_known) {
            if (known_single != nullptr) single = *known_single;
        } else {
            single = detail::message_from_event(value, 0, views);
        }
        // Even a lone message is a candidate, but a real sequence of turns normally outscores it.
        if (single) {
            single->index = 0;
            auto candidate = std::make_shared<Messages>();
            candidate->push_back(std::move(*single));
            offer(std::move(candidate));
        }
        const json::Object& object = value.as_object();
        const FoldedKeys& view = views.of(object);
        std::array<const json::Value*, 9> visited{};
        std::size_t visited_count = 0;
        // These keys are walked before the other members, so on equal scores their candidates,
        // found first, win.
        for (const std::string_view key : {"messages", "history", "conversation", "turns", "events",
                                           "items", "entries", "transcript", "chat"}) {
            const json::Value* child = view.find(key);
            if (child == nullptr || !is_container(*child)) continue;
            ViewCache child_views(&views);
            walk(*child, depth + 1, child_views, nullptr, false);
            // Each of the nine keys adds at most once, which fits the array of nine.
            visited[visited_count++] = child;
        }
        const std::size_t walked = std::min(object.size(), MAX_WALKED_VALUES);
        for (std::size_t i = 0; i < walked; ++i) {
            const json::Value& child = object.value_at(i);
            if (!is_container(child)) continue;
            // Children already walked under a preferred key are skipped by address.
            if (std::find(visited.begin(),
                          visited.begin() + static_cast<std::ptrdiff_t>(visited_count),
                          &child) != visited.begin() + static_cast<std::ptrdiff_t>(visited_count)) {
                continue;
            }
            ViewCache child_views(&views);
            walk(child, depth + 1, child_views, nullptr, false);
        }
    }

    std::unordered_map<const json::Value*, detail::MessageSequence>* read_;
    std::shared_ptr<Messages> best_;
    Score best_score_;
};

}  // namespace

// Without pre-read sequences, every array is read as messages during the walk.
std::vector<ChatMessage> extract_messages_from_json(const json::Value& data) {
    DocumentSearch search;
    ViewCache views;
    search.walk(data, 0, views, nullptr, false);
    return search.take_best();
}

// Sequences are moved out of document.sequences as their arrays are reached, which leaves those
// entries emptied.
std::vector<ChatMessage> extract_messages_from_json(detail::SearchedDocument& document) {
    DocumentSearch search(&document.sequences);
    ViewCache views;
    search.walk(document.root, 0, views, nullptr, false);
    return search.take_best();
}

namespace detail {

// A throwaway cache is used, so no views outlive the call.
std::optional<ChatMessage> message_from_event(const json::Value& item, std::int64_t index) {
    ViewCache views;
    return message_from_event(item, index, views);
}

// A key read here is also one of the keys searched_document.cpp keeps
// arrays below whole.
std::optional<ChatMessage> message_from_event(const json::Value& item, std::int64_t index,
                                              ViewCache& views) {
    if (!item.is_object()) return std::nullopt;
    const json::Object& object = item.as_object();
    const FoldedKeys& own = views.of(object);

    Containers containers;
    containers.add(object);
    // Only object values count as envelopes; inside each, "message", "payload" and "data" objects
    // are added as a second level.
    for (const std::string_view key : {"message", "payload", "data", "event", "item", "response"}) {
        const json::Value* envelope = own.find(key);
        if (envelope == nullptr || !envelope->is_object()) continue;
        containers.add(envelope->as_object());
        const FoldedKeys& inner = views.of(envelope->as_object());
        for (const std::string_view inner_key : {"message", "payload", "data"}) {
            const json::Value* nested = inner.find(inner_key);
            if (nested != nullptr && nested->is_object()) containers.add(nested->as_object());
        }
    }

    std::string content;
    // The first container whose content is not blank supplies it; blank results are skipped in
    // favour of the next container.
    for (std::size_t i = 0; i < containers.size() && content.empty(); ++i) {
        const json::Value* value =
            views.of(containers[i])
                .first({"content", "text", "body", "parts", "prompt", "response", "output_text",
                        "input_text", "result", "tool_output", "tool_result"});
        if (value == nullptr) continue;
        std::string text = content_to_text(*value);
        if (!text::is_blank(text)) content = std::move(text);
    }
    // The fallback is a plain-text "message", as in {"message": "hi"}.
    if (content.empty()) {
        const json::Value* message = own.find("message");
        if (message != nullptr && message->is_text()) content = message->as_text();
    }
    const std::string_view trimmed = text::trim(content);
    // Content that is only whitespace gives no message.
    if (trimmed.empty()) return std::nullopt;

    ChatMessage m;
    m.index = index;
    // The string is moved instead of copied when trimming removed nothing.
    m.content = trimmed.size() == content.size() ? std::move(content) : std::string(trimmed);

    // The envelopes know the message's own id better than the event around it.
    for (std::size_t n = 0; n < containers.size() && m.id.empty(); ++n) {
        // The rotation visits the envelopes first and the outer object last. With three containers
        // the order is 1, 2, 0; with one it is just 0.
        const std::size_t i = (n + 1) % containers.size();
        if (const json::Value* id =
                views.of(containers[i])
                    .first({"id", "message_id", "messageId", "event_id", "eventId"})) {
            m.id = text_form(*id);
            break;
        }
    }

    // Role keys are tried across all containers before any type-like key.
    m.role = role_from(containers, views, {"role", "sender", "author", "speaker", "source"});
    if (m.role == "unknown")
        m.role = role_from(containers, views, {"type", "kind", "event_type", "eventType"});
    const bool tool_role = m.role == "tool";

    bool have_time = false;
    bool have_model = false;
    // A tool name is sought only for tool messages; for any other role it counts as found from the
    // start.
    bool have_tool = !tool_role;
    for (std::size_t i = 0; i < containers.size() && !(have_time && have_model && have_tool); ++i) {
        const FoldedKeys& view = views.of(containers[i]);
        if (!have_time) {
            if (const json::Value* v = view.first(
                    {"timestamp", "created_at", "createdAt", "updated_at", "time", "date"})) {
                m.timestamp = timestamp(*v);
                have_time = true;
            }
        }
        if (!have_model) {
            if (const json::Value* v = view.first({"model", "model_id", "modelId", "model_name"})) {
                // A model given as an object yields its id or name. When it has neither, v is null
                // and the next container is tried.
                if (v->is_object()) v = views.of(v->as_object()).first({"id", "name"});
                if (v != nullptr) {
                    m.model = text_form(*v);
                    have_model = true;
                }
            }
        }
        if (!have_tool) {
            if (const json::Value* v =
                    view.first({"tool_name", "toolName", "name", "function_name"})) {
                m.tool_name = text_form(*v);
                have_tool = true;
            }
        }
    }

    // Only the outer object's own type or kind is read here, never an envelope's.
    const json::Value* event_type = own.first({"type", "kind"});
    const std::string event_type_text =
        event_type != nullptr ? text_form(*event_type) : std::string();
    // As a last resort the role comes from the event type; for example, "command_output" gives
    // "tool".
    if (m.role == "unknown") m.role = role_from_event_type(event_type_text);
    m.metadata = MessageMetadata::event_type(event_type_text);
    return m;
}

std::string title_from_messages(const std::vector<ChatMessage>& messages,
                                std::string_view fallback) {
    // The title comes from the first user message that is not blank, with its whitespace
    // collapsed.
    for (const ChatMessage& m : messages) {
        if (m.role != "user" || text::is_blank(m.content)) continue;
        std::string title = text::collapse_whitespace(m.content);
        // The byte size is tested first because a text of at most 100 bytes cannot hold more than
        // 100 code points. For example, 150 code points become the first 100 plus "…".
        if (title.size() > MAX_TITLE_CHARS && text::code_point_length(title) > MAX_TITLE_CHARS) {
            title.resize(text::prefix_code_points(title, MAX_TITLE_CHARS).size());
            title += "\u2026";
        }
        return title;
    }
    // The fallback is used when there is no non-blank user message, including when messages is
    // empty.
    return std::string(fallback);
}

}  // namespace detail

}  // namespace qv::discovery
