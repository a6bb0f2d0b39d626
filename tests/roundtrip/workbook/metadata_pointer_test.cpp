/*
 * Tests the pointer paths that address metadata leaves. Tokens are escaped with ~0 and ~1,
 * flatten_metadata turns an object into pointer and leaf pairs, and metadata_pointer_ref hashes
 * owner and pointer into a row reference. set_pointer and delete_pointer edit an owner object
 * along a path whose depth is limited.
 */
#include "roundtrip/workbook/metadata_pointer.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json/write.h"

namespace qv::roundtrip {
namespace {

TEST(MetadataPointer, TokensEscapeTildeAndSlash) {
    EXPECT_EQ(escape_pointer_token("a/b~c"), "a~1b~0c");
    EXPECT_EQ(unescape_pointer_token("a~1b~0c"), "a/b~c");
    // Decoding reads left to right in one pass: "~0" gives "~", and the "1" after it stays
    // literal.
    EXPECT_EQ(unescape_pointer_token("~01"), "~1");
    // Only ~0 and ~1 are escapes; any other character after a tilde, or a trailing tilde, is
    // refused.
    EXPECT_THROW((void)unescape_pointer_token("a~2"), ValueError);
    EXPECT_THROW((void)unescape_pointer_token("a~"), ValueError);
}

TEST(MetadataPointer, FlattensObjectsIntoLeavesInMemberOrder) {
    const json::Value value = json::Object{
        {"a/b", json::Object{{"c~d", 1}, {"e", json::Object{}}}},
        {"f", json::Array{1, 2}},
    };
    std::vector<std::string> pointers;
    for (const auto& [pointer, leaf] : flatten_metadata(value)) {
        pointers.push_back(pointer + "=" + json::write_canonical(*leaf));
    }
    // Empty objects and arrays are leaves written whole; only non-empty objects are walked.
    EXPECT_EQ(pointers, (std::vector<std::string>{"/a~1b/c~0d=1", "/a~1b/e={}", "/f=[1,2]"}));
    // An empty root becomes a single leaf with the empty pointer.
    EXPECT_EQ(flatten_metadata(json::Value(json::Object{})).size(), 1u);
    EXPECT_EQ(flatten_metadata(json::Value(json::Object{})).front().first, "");
}

TEST(MetadataPointer, RowReferencesHashOwnerAndPointer) {
    const std::string ref = metadata_pointer_ref("message", "uid", "/a");
    // "metadata-" followed by 64 hex digits; the kind, the uid and the pointer each change the
    // hash.
    EXPECT_EQ(ref.size(), 73u);
    EXPECT_TRUE(ref.starts_with("metadata-"));
    EXPECT_NE(ref, metadata_pointer_ref("message", "uid", "/b"));
    EXPECT_NE(ref, metadata_pointer_ref("conversation", "uid", "/a"));
}

TEST(MetadataPointer, SetCreatesMissingObjectsAndRefusesNonObjects) {
    json::Object owner{{"text", "x"}, {"gap", nullptr}};
    set_pointer(owner, "/new/deep", 1);
    set_pointer(owner, "/gap/inner", true);
    // A null member is replaced by an object, and members are written in sorted order.
    EXPECT_EQ(json::write_canonical(owner),
              R"({"gap":{"inner":true},"new":{"deep":1},"text":"x"})");
    EXPECT_THROW(set_pointer(owner, "/text/inner", 1), ValueError);
    EXPECT_THROW(set_pointer(owner, "no-slash", 1), ValueError);
    // The empty pointer replaces the whole owner, so its value must be an object.
    EXPECT_THROW(set_pointer(owner, "", "not an object"), ValueError);
    set_pointer(owner, "", json::Object{{"only", 1}});
    EXPECT_EQ(json::write_canonical(owner), R"({"only":1})");
}

TEST(MetadataPointer, DeleteStopsQuietlyAtMissingStepsButNotAtBadEscapes) {
    json::Object owner{{"a", json::Object{{"b", 1}, {"c", 2}}}, {"t", "x"}};
    delete_pointer(owner, "/a/b");
    delete_pointer(owner, "/missing/b");
    delete_pointer(owner, "/t/b");
    EXPECT_EQ(json::write_canonical(owner), R"({"a":{"c":2},"t":"x"})");
    delete_pointer(owner, "/a/c");
    EXPECT_EQ(json::write_canonical(owner), R"({"a":{},"t":"x"})");
    // Tokens are decoded before the walk, so a bad escape is refused even on a missing path.
    EXPECT_THROW(delete_pointer(owner, "/missing/~9"), ValueError);
    // The empty pointer clears the owner.
    delete_pointer(owner, "");
    EXPECT_TRUE(owner.empty());
}

// A pointer of a million levels would build objects nested a million deep,
// which every later copy and free walks recursively.
TEST(MetadataPointer, PointersDeeperThanTheDocumentLimitAreRefused) {
    std::string deep;
    for (int i = 0; i < 1000000; ++i) deep += "/a";
    json::Object owner;
    EXPECT_THROW(set_pointer(owner, deep, 1), ValueError);
    EXPECT_THROW(delete_pointer(owner, deep), ValueError);
    // The deep pointer is refused before any object is made.
    EXPECT_TRUE(owner.empty());

    std::string limit;
    for (std::size_t i = 0; i < MAX_POINTER_TOKENS; ++i) limit += "/a";
    // A pointer of MAX_POINTER_TOKENS levels is accepted; one more level is refused.
    set_pointer(owner, limit, 1);
    EXPECT_THROW(set_pointer(owner, limit + "/a", 1), ValueError);
}

}  // namespace
}  // namespace qv::roundtrip
