#include <gtest/gtest.h>

#include <string>

#include "core/ids/ids.h"
#include "core/text/unicode.h"

namespace qv::text {
namespace {

TEST(Text, CaseFoldingIsFullAndUpperIsLocaleIndependent) {
    EXPECT_EQ(casefold("Straße"), "strasse");
    EXPECT_EQ(casefold("İSTANBUL"), "i\xCC\x87stanbul");
    EXPECT_EQ(casefold("ABC.Json"), "abc.json");
    EXPECT_EQ(casefold("ΣΊΣΥΦΟΣ"), "σίσυφοσ");
    EXPECT_EQ(upper("Tespit Yöntemi"), "TESPIT YÖNTEMI");
    EXPECT_EQ(upper("straße"), "STRASSE");
}

TEST(Text, NfcComposes) {
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(nfc("plain"), "plain");
}

TEST(Text, IdentifierFollowsUnicodeClassesWithUnderscoreFirst) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"metadata", true},
        {"_x", true},
        {"çağrı", true},
        {"Ωmega2", true},
        {"a_b", true},
        {"", false},
        {"1a", false},
        {"a b", false},
        {"123", false},
        {"a-b", false},
        {"x\xE2\x80\xBF", true},  // connector punctuation ‿ continues
        {"\xE2\x80\xBFx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_identifier(c.text), c.expected) << c.text;
}

TEST(Text, WhiteSpaceSetTrimAndCollapse) {
    for (char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', U'\x1c', U'\x1f', U' ', U'\x85', U'\xa0', U'\u1680',
          U'\u2000', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
        EXPECT_TRUE(is_space(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'\x00', U'\u180e'}) EXPECT_FALSE(is_space(c));
    EXPECT_EQ(trim("\u3000 \t hello  world \u2028\n"), "hello  world");
    EXPECT_EQ(trim_end("  x \xC2\xA0"), "  x");
    EXPECT_EQ(collapse_whitespace("  a \n\t b\u00a0\u00a0c  "), "a b c");
    EXPECT_EQ(collapse_whitespace(" \n "), "");
    EXPECT_TRUE(is_blank("\u2003\n"));
}

TEST(Text, LengthsAndSlicesCountCodePointsOrUtf16Units) {
    const std::string s = "aé😀b";  // 4 code points, 5 UTF-16 units
    EXPECT_EQ(code_point_length(s), 4u);
    EXPECT_EQ(utf16_length(s), 5u);
    EXPECT_EQ(prefix_code_points(s, 3), "aé😀");
    EXPECT_EQ(slice_code_points(s, 1, 2), "é😀");
    EXPECT_EQ(slice_utf16(s, 0, 3), "aé");  // the pair would be cut in half
    EXPECT_EQ(slice_utf16(s, 2, 2), "😀");
    EXPECT_EQ(slice_utf16(s, 4, 10), "b");
    EXPECT_EQ(prefix_code_points(s, 100), s);
}

TEST(Text, DecodesBytesInTheFallbackOrder) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFmerhaba", "merhaba"},
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("\xFE\xFF\0h\0i", 6), "hi"},
        {std::string("\xFF\xFEh\0\0\xD8", 6),
         std::string("\xC3\xBF\xC5\x9Fh\0\0\xC3\x98", 9)},  // broken UTF-16 falls through
        {std::string("h\0\xE7\0", 4), "hç"},  // UTF-16LE without a mark, recognised by its NULs
        {"Merhaba d\xFCnya \xF0\xFE", "Merhaba dünya ğş"},  // Windows-1254, even length
        {"ab\xFD", "abı"},
        {"\x8E\x81", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // undefined in 1254 and in 1252: replacement
        {"x\x8Ey", "xŽy"},                         // undefined in 1254 only: Windows-1252
    };
    for (const auto& c : cases) EXPECT_EQ(decode_bytes(c.bytes), c.text) << c.bytes;
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Long texts are converted in pieces: a piece may end anywhere in a unit of
// the text below (their lengths share no factor with the piece size), in the
// middle of a surrogate pair too, and the result must be the whole.
TEST(Text, LongTextsConvertAsAWhole) {
    const std::size_t times = 50000;
    EXPECT_EQ(decode_bytes(repeated("Merhaba d\xFCnya \xF0\xFE \x80!", times)),
              repeated("Merhaba dünya ğş €!", times));
    std::string utf16 = "\xFF\xFE";
    utf16 += repeated(std::string("a\0=\xD8\x00\xDE", 6), times);  // "a" and U+1F600
    EXPECT_EQ(decode_bytes(utf16), repeated("a😀", times));
    // A cut before a byte the code page does not define still refuses it.
    EXPECT_EQ(decode_bytes(repeated("abc", times) + "\x8E\x81"),
              repeated("abc", times) + "\xEF\xBF\xBD\xEF\xBF\xBD");

    EXPECT_EQ(casefold(repeated("İSTANBUL ß Iı ", times)),
              repeated("i\u0307stanbul ss i\u0131 ", times));
    EXPECT_EQ(casefold(repeated("ĞÜŞ", times)), repeated("ğüş", times));
    EXPECT_EQ(upper(repeated("ßçı", times)), repeated("SSÇI", times));
}

// ICU takes sizes as 32-bit numbers: a Windows-1254 text of this size came
// back empty (reported as success) when the conversion was one call. The
// decoded text must be whole, and the decoding must not need much more than
// the text itself (kept in mind by the size of the case, not asserted).
TEST(Text, DecodesACodePageTextLargerThanA32BitConversionHolds) {
    constexpr std::size_t BYTES = 716'000'000;  // three times this overflows int32_t
    std::string bytes(BYTES, 'a');
    for (std::size_t i = 999; i < BYTES; i += 1000) bytes[i] = '\xFE';
    const std::string text = decode_bytes(std::move(bytes));
    ASSERT_EQ(text.size(), BYTES + BYTES / 1000);
    EXPECT_EQ(text.substr(0, 1001), std::string(999, 'a') + "ş");
    EXPECT_EQ(text.substr(text.size() - 3), "aş");
}

TEST(Ids, StableIdJoinsPartsWithTheUnitSeparator) {
    EXPECT_EQ(stable_id({}), "e3b0c44298fc1c149afb");
    EXPECT_EQ(stable_id({"a", std::nullopt, "b"}), stable_id({"a", "b"}));
    EXPECT_NE(stable_id({"a", "", "b"}), stable_id({"a", "b"}));
    EXPECT_EQ(stable_id({"a", "b"}), sha256_hex("a\x1f"
                                                "b")
                                         .substr(0, 20));
    EXPECT_EQ(stable_id({"a", "b"}), "f04cdced9736a69da610");
    // Bytes that are no UTF-8 hash as "?" each, the same on every run.
    EXPECT_EQ(stable_id({std::string_view("x\xFF")}), stable_id({"x?"}));
}

TEST(Ids, RecordUidIsVersion4Hex) {
    const std::string a = new_record_uid();
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a[12], '4');
    EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
    EXPECT_NE(a, new_record_uid());
}

TEST(Ids, IsoTimesHaveMicrosecondsOnlyWhenNonZero) {
    EXPECT_EQ(iso_from_unix_micros(0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(iso_from_unix_micros(1765714429042889), "2025-12-14T12:13:49.042889+00:00");
    EXPECT_EQ(iso_from_unix_micros(-1), "1969-12-31T23:59:59.999999+00:00");
    EXPECT_EQ(iso_from_unix_micros(253402300799LL * 1000000), "9999-12-31T23:59:59+00:00");
    EXPECT_FALSE(iso_from_unix_micros(253402300800LL * 1000000).has_value());
    const std::string now = utc_now_iso();
    EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
    EXPECT_EQ(now[10], 'T');
}

}  // namespace
}  // namespace qv::text
