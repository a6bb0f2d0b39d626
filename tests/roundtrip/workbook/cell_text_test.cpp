/*
 * Tests how text is made to fit a workbook cell and read back. encode_cell_text writes control
 * characters, the sentinel itself and the two XML non-characters as the sentinel plus two
 * upper-case hex digits; decode_cell_text reverses this and refuses any escape the encoder would
 * not write. escape_ooxml_text protects literal "_xHHHH_" sequences, cell_form_units measures the
 * escaped result in UTF-16 units, and split_utf16 cuts text by that measure. LongTextWriter uses
 * both to keep a value that fits in place and to replace a longer one by a hashed reference with
 * chunk rows, and workbook errors and their fault table are checked last.
 */
#include "roundtrip/workbook/cell_text.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "core/ids/ids.h"
#include "roundtrip/workbook/long_text.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {
namespace {

// The sentinel that begins every cell escape; the tests build escapes by appending hex digits to
// it.
const std::string E000 = "\xee\x80\x80";

TEST(CellText, EscapesControlsTheSentinelAndNonCharacters) {
    struct Case {
        std::string text;
        std::string cell;
    };
    // CR becomes an escape while LF and tab stay as they are; NUL and 0x1F are escaped but 0x7F is
    // not. A literal sentinel becomes the sentinel plus "FF", so a sentinel followed by the text
    // "FF" encodes as the sentinel plus "FFFF".
    const std::vector<Case> cases = {
        {"", ""},
        {"plain \xc3\xa7 text", "plain \xc3\xa7 text"},
        {"a\r\nb\tc", "a" + E000 + "0D\nb\tc"},
        {std::string("\0", 1), E000 + "00"},
        {"\x1f\x7f", E000 + "1F\x7f"},
        {E000, E000 + "FF"},
        {E000 + "FF", E000 + "FFFF"},
        // XML cannot hold U+FFFE and U+FFFF either.
        {"\xef\xbf\xbe|\xef\xbf\xbf", E000 + "FE|" + E000 + "FD"},
        {"\xef\xbf\xbd\xf0\x9f\x98\x80", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    // Each case is checked in both directions, so decoding must invert encoding exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(encode_cell_text(c.text), c.cell) << c.text;
        EXPECT_EQ(decode_cell_text(c.cell), c.text) << c.text;
    }
}

TEST(CellText, RefusesMalformedAndOutOfRangeEscapes) {
    struct Case {
        std::string cell;
        const char* message;
    };
    // Refused are a sentinel at the end, a single digit, lower-case digits and non-hex digits,
    // along with codes the encoder never writes: 7F, 0A and 09, which are written raw, and 20.
    const std::vector<Case> cases = {
        {"end" + E000, "INVALID_CELL_ESCAPE: Control-character escape is malformed"},
        {E000 + "0", "INVALID_CELL_ESCAPE: Control-character escape is malformed"},
        {E000 + "0d", "INVALID_CELL_ESCAPE: Control-character escape is malformed"},
        {E000 + "G1", "INVALID_CELL_ESCAPE: Control-character escape is malformed"},
        {E000 + "7F", "INVALID_CELL_ESCAPE: Control-character escape is out of range"},
        {E000 + "0A", "INVALID_CELL_ESCAPE: Control-character escape is out of range"},
        {E000 + "09", "INVALID_CELL_ESCAPE: Control-character escape is out of range"},
        {E000 + "20", "INVALID_CELL_ESCAPE: Control-character escape is out of range"},
    };
    for (const Case& c : cases) {
        try {
            (void)decode_cell_text(c.cell);
            ADD_FAILURE() << "accepted " << c.cell;
        } catch (const RoundTripWorkbookError& e) {
            // The message is the code, a colon, then the text.
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.code(), "INVALID_CELL_ESCAPE");
        }
    }
}

// Spreadsheet programs read "_xHHHH_" as a character; a literal one must be
// written with its underscore escaped, and read back decoded once.
TEST(CellText, LiteralOoxmlEscapesAreProtected) {
    struct Case {
        std::string text;
        std::string cell;
    };
    // A literal escape gets "_x005F" put before it, which turns its first underscore into an
    // escaped one. A match needs "_x", exactly four hex digits of either case and a closing
    // underscore, and that closing underscore can open the next match, as the third case shows;
    // "_X0041_" with a capital X is left alone.
    const std::vector<Case> cases = {
        {"a_x0041_b", "a_x005F_x0041_b"},
        {"_x00e9_", "_x005F_x00e9_"},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
        {"_x004_ _x00G1_ x0041_ _X0041_", "_x004_ _x00G1_ x0041_ _X0041_"},
        {"__x0041_", "__x005F_x0041_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_ooxml_text(c.text), c.cell) << c.text;
        std::string back;
        ASSERT_TRUE(unescape_ooxml_text(c.cell, back));
        EXPECT_EQ(back, c.text);
    }
    std::string decoded;
    // Escapes decode in either case, a high and low surrogate pair joins into one emoji, and
    // "_x000D_" gives CR; a lone surrogate of either half makes the decode fail.
    ASSERT_TRUE(unescape_ooxml_text("_x00E9__x00e9_ _xD83D__xDE00_ _x000D_", decoded));
    EXPECT_EQ(decoded, "\xc3\xa9\xc3\xa9 \xf0\x9f\x98\x80 \r");
    EXPECT_FALSE(unescape_ooxml_text("_xD83D_ alone", decoded));
    EXPECT_FALSE(unescape_ooxml_text("_xDE00_", decoded));
}

TEST(CellText, CellFormUnitsCountBothEscapes) {
    EXPECT_EQ(cell_form_units(""), 0u);
    EXPECT_EQ(cell_form_units("abc"), 3u);
    // Units are counted after both escapes are applied: CR becomes 3 units and the emoji adds 2,
    // giving 5. "_x0041_" grows by six to 13, and each sentinel becomes three units.
    EXPECT_EQ(cell_form_units("\r\xf0\x9f\x98\x80"), 5u);
    EXPECT_EQ(cell_form_units("_x0041_"), 13u);
    EXPECT_EQ(cell_form_units(E000 + E000), 6u);
    for (const std::string& text :
         {std::string("a_x0041_\r") + E000, std::string("x\xef\xbf\xbe")}) {
        EXPECT_EQ(cell_form_units(text), utf16_units(cell_form(text)));
    }
}

TEST(SplitUtf16, CutsWithinTheLimitNeverInsideACharacter) {
    EXPECT_EQ(split_utf16("", 5), (std::vector<std::string_view>{""}));
    EXPECT_EQ(split_utf16("abcdefg", 3), (std::vector<std::string_view>{"abc", "def", "g"}));
    // 29,999 units and an emoji of two: the emoji starts the next chunk.
    const std::string text = std::string(29999, 'a') + "\xf0\x9f\x98\x80";
    // The default limit applies here, and 29,999 units plus the emoji's two go over it.
    const auto chunks = split_utf16(text);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 29999u);
    EXPECT_EQ(chunks[1], "\xf0\x9f\x98\x80");
    // Measured as cell forms, escapes are never cut and the literal
    // "_x0041_" counts its escape.
    const auto escaped = split_utf16("\r\r\r_x0041_", 13, CellMeasure::cell_form);
    // "\r\r\r" measures 9 units and the literal escape measures 13, so together they exceed 13 and
    // the cut falls between them.
    EXPECT_EQ(escaped, (std::vector<std::string_view>{"\r\r\r", "_x0041_"}));
    // A single CR measures 3 units, more than the limit of 2, so no cut can fit it; a limit of 0
    // is refused as well.
    EXPECT_THROW((void)split_utf16("\r", 2, CellMeasure::cell_form), std::invalid_argument);
    EXPECT_THROW((void)split_utf16("a", 0), std::invalid_argument);
}

TEST(LongTextStore, KeepsWhatFitsAndChunksTheRest) {
    LongTextWriter store;
    // Ten thousand NULs escape to exactly 30,000 units and stay.
    const std::string fits(10000, '\0');
    EXPECT_EQ(store.store("message", "u", "content", fits), fits);
    EXPECT_TRUE(store.rows().empty());

    // 10,001 NULs measure 30,003 units, so the value is stored in chunk rows and replaced by the
    // prefix plus the SHA-256 hex of the whole value.
    const std::string over(10001, '\0');
    const std::string ref = store.store("message", "u", "content", over);
    EXPECT_EQ(ref, std::string(LONGTEXT_PREFIX) + sha256_hex(over));
    // 87 characters in all, of which 64 are the hex digits after the prefix.
    EXPECT_EQ(ref.size(), 87u);
    ASSERT_EQ(store.rows().size(), 2u);
    // Each row holds at most 10,000 bytes, records the chunk count and the whole value's hash, and
    // has a cell form that fits the cell limit.
    for (const LongTextRow& row : store.rows()) {
        EXPECT_LE(row.text.size(), 10000u);
        EXPECT_EQ(row.chunk_count, 2);
        EXPECT_EQ(row.sha256, sha256_hex(over));
        EXPECT_LE(utf16_units(cell_form(row.text)), MAX_CELL_UTF16_UNITS);
    }

    // A value that only looks like a reference is stored as a long text.
    LongTextWriter prefixed;
    const std::string looks(LONGTEXT_PREFIX);
    // Returning this value unchanged would read back as a reference, so it is stored and gets a
    // reference of its own.
    EXPECT_EQ(prefixed.store("conversation", "u", "title", looks).size(), 87u);
    ASSERT_EQ(prefixed.rows().size(), 1u);
    EXPECT_EQ(prefixed.rows()[0].text, looks);
}

TEST(LongTextStore, ChunksOfEscapedCharactersFitTheirCells) {
    // Many sentinels and literal escapes: every chunk's cell form fits.
    std::string value;
    // Every third piece is the 7-character literal escape, 13 units in cell form, and the rest are
    // sentinels of 3 units each, so each chunk cut must respect both kinds of escape.
    for (int i = 0; i < 20000; ++i) value += (i % 3 == 0) ? "_x0041_" : E000;
    LongTextWriter store;
    (void)store.store("message", "u", "content", value);
    std::string joined;
    for (const LongTextRow& row : store.rows()) {
        EXPECT_LE(cell_form_units(row.text), MAX_CELL_UTF16_UNITS);
        joined += row.text;
    }
    // The chunks concatenate back to the original value.
    EXPECT_EQ(joined, value);
}

TEST(WorkbookError, MessagesNameThePlaceSanitised) {
    // With a sheet and a cell the message reads "CODE: sheet!cell: text", and with only a sheet it
    // reads "CODE: sheet: text"; with no sheet the cell is dropped too.
    EXPECT_STREQ(RoundTripWorkbookError(WorkbookFault::invalid_integer, "Messages", "C5").what(),
                 "INVALID_INTEGER: Messages!C5: Expected an integer");
    EXPECT_STREQ(RoundTripWorkbookError(WorkbookFault::longtext_bad_hash, "LongText").what(),
                 "LONGTEXT_BAD_HASH: LongText: Long-text integrity check failed");
    EXPECT_STREQ(RoundTripWorkbookError(WorkbookFault::invalid_integer, "", "C5").what(),
                 "INVALID_INTEGER: Expected an integer");
    const RoundTripWorkbookError spaced(WorkbookFault::missing_header, "My Sheet\xc3\xa7");
    // The space and the two-byte character each become one "?".
    EXPECT_EQ(spaced.sheet(), "My?Sheet?");
    // Coordinates are cut to 96 characters.
    EXPECT_EQ(safe_coordinate(std::string(200, 'x')).size(), 96u);
}

TEST(WorkbookError, EveryFaultHasExactlyOneRowInItsPlace) {
    const auto table = workbook_fault_texts();
    std::set<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Row i holds fault i, and no two rows share the same code and message.
        EXPECT_EQ(static_cast<std::size_t>(table[i].fault), i);
        EXPECT_TRUE(pairs.emplace(table[i].code, table[i].message).second) << table[i].code;
    }
    // The table ends at metadata_value_invalid, with one row per fault.
    EXPECT_EQ(table.size(), static_cast<std::size_t>(WorkbookFault::metadata_value_invalid) + 1);
}

}  // namespace
}  // namespace qv::roundtrip
