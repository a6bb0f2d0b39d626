#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/models/conversation.h"
#include "core/text/unicode.h"

namespace qv::test {

// What every conversation read by a reader of a concrete format or store
// holds to.
inline void check_faithful(const Conversation& c) {
    SCOPED_TRACE(c.source_path);
    ASSERT_FALSE(c.messages.empty());
    std::set<std::string> uids;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        const ChatMessage& m = c.messages[i];
        EXPECT_EQ(m.index, static_cast<std::int64_t>(i));
        EXPECT_TRUE(m.role == "user" || m.role == "assistant" || m.role == "tool" ||
                    m.role == "system")
            << m.role;
        EXPECT_FALSE(m.content.empty());
        EXPECT_EQ(text::trim(m.content).size(), m.content.size());
        EXPECT_EQ(m.role == "tool", !m.tool_name.empty()) << i;
        // Reasoning is kept apart, readable and without its signature.
        for (const auto& [key, value] : m.metadata) {
            EXPECT_EQ(key, "reasoning");
            EXPECT_TRUE(value.is_text());
        }
        uids.insert(m.record_uid);
    }
    EXPECT_EQ(uids.size(), c.messages.size());
    EXPECT_FALSE(c.title.empty());
    EXPECT_NE(c.title.front(), '<') << c.title;
    EXPECT_LE(text::code_point_length(c.title), 101u);
    EXPECT_EQ(c.id.size(), 20u);
    EXPECT_FALSE(c.updated_at.empty());
    if (!c.started_at.empty()) {
        EXPECT_LE(c.started_at.substr(0, 19), c.updated_at.substr(0, 19));
    }
    // Whatever was read can be stored and read back (the cache does so).
    EXPECT_EQ(Conversation::from_dict(c.to_dict()), c);
}

}  // namespace qv::test
