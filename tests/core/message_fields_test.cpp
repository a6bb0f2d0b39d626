// The compact fields of a message read, compare and copy like the plain
// strings and objects they stand for, and the record reads back byte for
// byte as it was written.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/models/chat_message.h"

namespace qv {
namespace {

// Both helpers force the implicit conversions to std::string and std::string_view, showing the
// fields can be passed wherever plain strings are expected.
std::string takes_string(const std::string& s) { return s; }
std::string_view takes_view(std::string_view s) { return s; }

// Each text field is set from a literal, a std::string or a string_view, then used as a
// std::string would be: compared both ways, concatenated, appended, measured, hashed, used as a
// map or set key and streamed.
TEST(MessageFields, TextsReadAndCompareLikeStrings) {
    ChatMessage m;
    const std::string assistant = "assistant";
    m.role = "user";
    m.model = assistant;
    m.tool_name = std::string_view("Bash");
    m.timestamp = std::string("2025-09-03T00:10:10.123Z");
    m.id = "msg_01";

    EXPECT_EQ(m.role, "user");
    EXPECT_TRUE("user" == m.role);
    EXPECT_NE(m.role, "users");
    EXPECT_EQ(m.model, assistant);
    EXPECT_EQ(m.tool_name, std::string_view("Bash"));
    EXPECT_EQ(takes_string(m.timestamp), "2025-09-03T00:10:10.123Z");
    EXPECT_EQ(takes_view(m.id), "msg_01");
    const std::string copied = m.role;
    EXPECT_EQ(copied, "user");
    EXPECT_EQ("## " + m.role + ": " + m.id, "## user: msg_01");
    std::string appended = "role=";
    appended += m.role;
    EXPECT_EQ(appended, "role=user");
    EXPECT_EQ(m.timestamp.size(), 24u);
    EXPECT_STREQ(m.id.c_str(), "msg_01");
    EXPECT_TRUE(m.timestamp.ends_with("Z"));

    std::map<std::string, int> counts;
    ++counts[m.role];
    std::set<std::string> roles{"user"};
    EXPECT_EQ(roles.count(m.role), 1u);
    // Two InternedText values with equal content hash and compare equal, so the set keeps one.
    std::unordered_set<InternedText> distinct{m.role, InternedText("user")};
    EXPECT_EQ(distinct.size(), 1u);
    std::ostringstream printed;
    // Streaming a RecordUid writes the same text as its str().
    printed << m.role << '|' << m.record_uid;
    EXPECT_EQ(printed.str(), "user|" + m.record_uid.str());

    // A default-made message has empty texts, and assigning an empty literal empties a set field
    // again.
    ChatMessage empty;
    EXPECT_TRUE(empty.role.empty());
    EXPECT_EQ(empty.model, "");
    EXPECT_STREQ(empty.tool_name.c_str(), "");
    m.role = "";
    EXPECT_TRUE(m.role.empty());
}

// Equal short texts give the same c_str pointer, so each distinct interned text is stored once.
TEST(MessageFields, RepeatedTextsAreHeldOnceAndCopiesShareTheirText) {
    const InternedText a("assistant");
    const InternedText b(std::string("assistant"));
    EXPECT_EQ(a.c_str(), b.c_str());

    // Beyond what is interned (long texts), each value is its own.
    const std::string long_text(300, 'x');
    // At 300 characters the text is not interned, so equal contents still compare equal but live
    // in separate storage.
    const InternedText c(long_text);
    const InternedText d(long_text);
    EXPECT_EQ(c, d);
    EXPECT_NE(c.c_str(), d.c_str());

    SharedText original("2025-01-01T00:00:00Z");
    // A SharedText copy points at the original's characters; assigning to the copy gives it new
    // text and leaves the original as it was.
    SharedText copy = original;
    EXPECT_EQ(copy.c_str(), original.c_str());
    copy = "changed";
    EXPECT_EQ(original, "2025-01-01T00:00:00Z");
    EXPECT_EQ(copy, "changed");
    SharedText moved = std::move(copy);
    EXPECT_EQ(moved, "changed");
}

TEST(MessageFields, RecordUidKeepsEveryTextExactly) {
    // A fresh uid prints as 32 lowercase hex digits with a 4 at position 12, the version digit of
    // a random UUID written without dashes, and two fresh uids differ.
    const RecordUid fresh = RecordUid::fresh();
    const std::string text = fresh.str();
    ASSERT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(text[12], '4');
    EXPECT_NE(RecordUid::fresh(), fresh);

    // The usual form in 16 bytes, anything else as it is, including a
    // usual form that begins like the marker of the text form.
    for (const std::string& uid :
         {std::string("0123456789abcdef0123456789abcdef"),
          std::string("0123456789ABCDEF0123456789ABCDEF"),
          std::string("ffffffff00000000ffffffff12345678"), std::string("short"), std::string(""),
          std::string("0123456789abcdef0123456789abcde"), std::string(40, 'a')}) {
        // Each input (lowercase or uppercase hex, wrong length, empty) must read back unchanged
        // through str(), comparison, size, emptiness and copying, so the compact store may not
        // fold case or drop characters.
        const RecordUid r(uid);
        EXPECT_EQ(r.str(), uid);
        EXPECT_EQ(r, uid);
        EXPECT_EQ(r.size(), uid.size());
        EXPECT_EQ(r.empty(), uid.empty());
        const RecordUid copy = r;
        EXPECT_EQ(copy, r);
        EXPECT_EQ(takes_string(copy), uid);
    }
    // Since the exact text is kept, uids that differ only in letter case compare unequal, even
    // when only one digit differs.
    EXPECT_NE(RecordUid("0123456789abcdef0123456789abcdef"),
              RecordUid("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_NE(RecordUid("0123456789abcdef0123456789abcdef"),
              std::string_view("0123456789abcdef0123456789abcdeF"));
    // Assigning the string of a fresh uid gives a value equal to that uid, and the conversion to
    // std::string lets it go into a string set.
    RecordUid assigned;
    assigned = text;
    EXPECT_EQ(assigned, fresh);
    std::unordered_set<std::string> uids;
    uids.insert(assigned);
    EXPECT_TRUE(uids.contains(fresh));
}

TEST(MessageFields, MetadataIsSharedUntilChanged) {
    ChatMessage a;
    // Metadata from the event_type helper and metadata assigned from an equal json::Object point
    // at one shared object, checked by address.
    a.metadata = MessageMetadata::event_type("assistant");
    ChatMessage b;
    b.metadata = json::Object{{"event_type", "assistant"}};
    EXPECT_EQ(&a.metadata.object(), &b.metadata.object());
    EXPECT_EQ(a.metadata.find("event_type")->as_text(), "assistant");
    EXPECT_EQ(a.metadata, (json::Object{{"event_type", "assistant"}}));

    // c starts sharing a's metadata; setting a key through c copies it first, so a keeps one
    // member, and d erasing from its share of c's object leaves c alone and makes d equal to a
    // again.
    ChatMessage c = a;
    c.metadata.set("extra", 1);
    EXPECT_EQ(a.metadata.size(), 1u);
    EXPECT_EQ(c.metadata.size(), 2u);
    ChatMessage d = c;
    d.metadata.erase("extra");
    EXPECT_EQ(c.metadata.size(), 2u);
    EXPECT_EQ(d.metadata, a.metadata);

    // edit() returns a mutable reference to c's own object, so changes through it show in later
    // reads; iteration yields key-value pairs and the metadata converts to a plain json::Object.
    json::Object& own = c.metadata.edit();
    own.set("extra", 2);
    EXPECT_EQ(c.metadata.find("extra")->as_int(), 2);
    std::size_t members = 0;
    for (const auto& [key, value] : c.metadata) members += key.empty() ? 0 : 1;
    EXPECT_EQ(members, 2u);
    const json::Object plain = c.metadata;
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_TRUE(ChatMessage().metadata.empty());
}

// One usual record and one with an odd role, a non-uid record_uid and nested metadata must give
// the same one-line JSON after from_dict and to_dict, so key order and every value survive.
TEST(MessageFields, DictionaryFormReadsBackByteForByte) {
    for (
        const char* text : {
            R"({"index": 3, "role": "assistant", "content": "hi", "timestamp": "2025-01-01T00:00:00+00:00", "model": "m", "tool_name": "", "metadata": {"event_type": "assistant"}, "id": "x1", "record_uid": "0123456789abcdef0123456789abcdef"})",
            R"({"index": 0, "role": "Critic", "content": "", "timestamp": "", "model": "", "tool_name": "t", "metadata": {"a": [1, {"b": null}], "event_type": 2}, "id": "", "record_uid": "NOT-A-UID"})",
        }) {
        const json::Value value = json::parse(text).value();
        EXPECT_EQ(json::write_one_line(ChatMessage::from_dict(value).to_dict()),
                  json::write_one_line(value));
    }
}

// Four threads each make 2000 messages with shared roles and metadata, pushing copies and erasing
// the front every third step so texts are made and dropped at once; each survivor's timestamp must
// still start with its thread number.
TEST(MessageFields, ThreadsMakeAndDropTextsTogether) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<ChatMessage> messages;
            for (int i = 0; i < 2000; ++i) {
                ChatMessage m;
                m.role = i % 2 == 0 ? "user" : "assistant";
                m.timestamp = std::to_string(t) + ":" + std::to_string(i);
                m.metadata = MessageMetadata::event_type(i % 3 == 0 ? "a" : "b");
                messages.push_back(m);
                if (i % 3 == 0) messages.erase(messages.begin());
            }
            for (const ChatMessage& m : messages)
                ASSERT_EQ(m.timestamp.str().substr(0, 1), std::to_string(t));
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// Freed texts hand their places to the next texts made, on whichever
// thread: with every thread making and dropping at once, no text may come
// back with another's value.
TEST(MessageFields, TextsFreedAndMadeAgainOnManyThreadsKeepTheirValues) {
    // Each thread cycles 20000 writes through 16 slots and checks a slot before overwriting it;
    // that value was written 16 steps earlier, so at i = 17 slot 1 must still hold t/1.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<SharedText> kept(16);
            std::vector<std::string> expected(kept.size());
            for (int i = 0; i < 20000; ++i) {
                const std::size_t at = static_cast<std::size_t>(i) % kept.size();
                // On the first pass through the slots both sides are default-made and empty.
                ASSERT_EQ(kept[at], expected[at]);
                expected[at] = std::to_string(t) + "/" + std::to_string(i);
                kept[at] = expected[at];
                // A copy taken and dropped again must leave the value alone.
                SharedText copy = kept[(at + 1) % kept.size()];
                ASSERT_EQ(copy, expected[(at + 1) % kept.size()]);
            }
            for (std::size_t at = 0; at < kept.size(); ++at) ASSERT_EQ(kept[at], expected[at]);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// A warm run builds records on threads that end with it, and the window
// frees them later on its own: texts made on one thread and freed on
// another, across many such threads, keep their values.
TEST(MessageFields, TextsOutliveTheThreadsThatMadeThem) {
    std::vector<SharedText> kept;
    std::vector<std::string> expected;
    // Each round's texts are made on a short-lived thread that is joined; every third one (indexes
    // 0, 3, ..., 498, so 167) is kept on the main thread before the rest are freed there.
    for (int round = 0; round < 30; ++round) {
        std::vector<SharedText> made;
        std::thread([&] {
            for (int i = 0; i < 500; ++i)
                made.emplace_back(std::to_string(round) + "/" + std::to_string(i));
        }).join();
        for (std::size_t i = 0; i < made.size(); i += 3) {
            kept.push_back(made[i]);
            expected.push_back(std::to_string(round) + "/" + std::to_string(i));
        }
        made.clear();
        // Texts made here reuse what the thread's texts freed.
        for (int i = 0; i < 200; ++i) {
            kept.emplace_back("main " + std::to_string(round) + "/" + std::to_string(i));
            expected.push_back("main " + std::to_string(round) + "/" + std::to_string(i));
        }
    }
    // After 30 rounds, 30 × (167 + 200) = 11010 texts must all still hold their expected values.
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], expected[i]) << i;
}

}  // namespace
}  // namespace qv
