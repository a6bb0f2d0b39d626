/*
 * Checks that the table of round-trip codes is complete and consistent. Each value from 0 to
 * ROUND_TRIP_CODE_COUNT-1 has exactly one row, and code_row returns that row. Names are upper-case
 * letters and underscores, messages are non-empty, and no name repeats a message. Exactly five
 * names are warnings.
 */
#include "roundtrip/document/codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace qv::roundtrip {
namespace {

// Every code has exactly one row, the rows name upper-case machine codes,
// and a machine code never has the same message twice.
TEST(RoundTripCodes, EveryCodeHasExactlyOneRow) {
    std::map<std::size_t, int> rows_per_code;
    std::set<std::pair<std::string, std::string>> messages;
    for (const CodeRow& row : code_table()) {
        // A map size equal to ROUND_TRIP_CODE_COUNT, with each code 0..COUNT-1 counted once,
        // leaves no gap and no code out of range.
        ++rows_per_code[static_cast<std::size_t>(row.code)];
        EXPECT_TRUE(messages.emplace(row.name, row.message).second) << row.name;
        EXPECT_FALSE(row.message.empty()) << row.name;
        // Digits, lower-case letters and other signs fail the name check.
        for (char c : row.name) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << row.name;
    }
    ASSERT_EQ(rows_per_code.size(), ROUND_TRIP_CODE_COUNT);
    for (std::size_t code = 0; code < ROUND_TRIP_CODE_COUNT; ++code) {
        EXPECT_EQ(rows_per_code[code], 1) << code;
        EXPECT_EQ(static_cast<std::size_t>(code_row(static_cast<RoundTripCode>(code)).code), code);
    }
}

TEST(RoundTripCodes, WarningsAreTheRepeatsAndTheLossyDocument) {
    std::set<std::string> warnings;
    for (const CodeRow& row : code_table()) {
        // Collects warning names only; every other severity is left out.
        if (row.severity == Severity::warning) warnings.insert(std::string(row.name));
    }
    EXPECT_EQ(warnings, (std::set<std::string>{"LOSSY_DOCUMENT", "DUPLICATE_CONVERSATION_ID",
                                               "DUPLICATE_MESSAGE_ID", "DUPLICATE_TOOL_ID",
                                               "DUPLICATE_TRANSFER_ID"}));
}

}  // namespace
}  // namespace qv::roundtrip
