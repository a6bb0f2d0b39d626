#include "roundtrip/document/structure_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "roundtrip/document/limits.h"
#include "roundtrip/document/sample_documents.h"
#include "roundtrip/document/validation.h"

namespace qv::roundtrip {
namespace {

// The budget's message for the document in memory; the same document's
// dictionary form, as a reader parses it, must give the same answer.
std::string limit_of(const RoundTripDocument& document) {
    const auto in_memory = structure_budget_issue(document);
    const auto parsed = structure_budget_issue(document.to_dict());
    EXPECT_EQ(in_memory, parsed);
    EXPECT_EQ(document_record_count(document), canonical_json_record_count(document.to_dict()));
    if (!in_memory) return "";
    EXPECT_EQ(in_memory->code, "DOCUMENT_STRUCTURE_LIMIT");
    EXPECT_EQ(in_memory->location, "document");
    return in_memory->message;
}

json::Value nested(std::size_t levels) {
    json::Value value = "yaprak";
    for (std::size_t i = 0; i < levels; ++i) value = json::Object{{"k", std::move(value)}};
    return value;
}

TEST(StructureBudget, ValidDocumentsPass) {
    EXPECT_EQ(limit_of(samples::valid_document()), "");
    EXPECT_EQ(document_record_count(samples::valid_document()), 7u);
}

TEST(StructureBudget, RecordCountComesFirstAndAlone) {
    RoundTripDocument d = samples::valid_document();
    Conversation& c = d.conversations[0];
    c.messages.resize(MAX_JSON_RECORDS - 4);
    EXPECT_EQ(document_record_count(d), MAX_JSON_RECORDS + 1);
    EXPECT_EQ(limit_of(d), "Document exceeds the record-count limit");
    // Validation stops there: the only issue.
    ASSERT_EQ(validate_document(d).size(), 1u);
}

// Depths: document 1, conversations 2, a conversation 3, its messages 4, a
// message 5, its metadata 6; a value k levels inside that metadata is at
// 6 + k, and 58 is the deepest accepted.
TEST(StructureBudget, NestingDepthCountsFromTheDocument) {
    RoundTripDocument d = samples::valid_document();
    d.conversations[0].messages[0].metadata = nested(58).as_object();
    EXPECT_EQ(limit_of(d), "");
    d.conversations[0].messages[0].metadata = nested(59).as_object();
    EXPECT_EQ(limit_of(d), "Document exceeds the nesting-depth limit");
    ASSERT_EQ(validate_document(d).size(), 1u);
}

TEST(StructureBudget, StringsAreCountedInCodePoints) {
    RoundTripDocument d = samples::valid_document();
    // As many code points as allowed, in twice as many bytes.
    d.conversations[1].messages[0].content = std::string(MAX_JSON_STRING_CHARS / 2, 'a');
    for (std::size_t i = 0; i < MAX_JSON_STRING_CHARS / 2; ++i)
        d.conversations[1].messages[0].content += "ş";
    EXPECT_EQ(limit_of(d), "");
    d.conversations[1].messages[0].content += "x";
    EXPECT_EQ(limit_of(d), "Document contains an oversized string");
    d.conversations[1].messages[0].content = "kısa";
    // A key counts too.
    d.extensions.set(std::string(MAX_JSON_STRING_CHARS + 1, 'k'), 1);
    EXPECT_EQ(limit_of(d), "Document contains an oversized string");
}

TEST(StructureBudget, CollectionsAndNodes) {
    RoundTripDocument d = samples::valid_document();
    d.extensions.set("liste", json::Array(MAX_JSON_COLLECTION_ITEMS + 1, json::Value(0)));
    EXPECT_EQ(limit_of(d), "Document contains an oversized collection");
    d.extensions.set("liste", json::Array(MAX_JSON_COLLECTION_ITEMS, json::Value(0)));
    EXPECT_EQ(limit_of(d), "");
    // Ten full lists are a million values, with the document's own over it.
    for (int i = 0; i < 10; ++i)
        d.extensions.set("l" + std::to_string(i),
                         json::Array(MAX_JSON_COLLECTION_ITEMS, json::Value(0)));
    EXPECT_EQ(limit_of(d), "Document exceeds the node-count limit");
}

TEST(StructureBudget, RecordCountOfAParsedFormCountsOnlyLists) {
    const json::Value value =
        json::Object{{"conversations", json::Array{json::Object{{"messages", json::Array{1, 2, 3}}},
                                                   json::Object{{"messages", "none"}}, 5}},
                     {"tools", json::Object{}},
                     {"transfers", json::Array{1, 2}}};
    EXPECT_EQ(canonical_json_record_count(value), 8u);
    EXPECT_EQ(canonical_json_record_count(json::Array{}), 0u);
}

}  // namespace
}  // namespace qv::roundtrip
