#include "search/word_tokens.h"

#include <unicode/uchar.h>

#include <array>
#include <bitset>

#include "core/text/unicode.h"

namespace qv::search {

namespace {

// What a byte is to the word cutter: an ASCII byte is decided by one
// lookup, and whether an ASCII word has capitals (and so needs folding) is
// learnt as its bytes go by. Only multi-byte sequences need their code
// point. PLAIN: a digit or small letter, its own folded form.
enum ByteClass : unsigned char { SEPARATOR, PLAIN, UPPER, WIDE };

constexpr std::array<ByteClass, 256> BYTE_CLASS = [] {
    std::array<ByteClass, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80) {
            table[c] = WIDE;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            table[c] = PLAIN;
        } else if (c >= 'A' && c <= 'Z') {
            table[c] = UPPER;
        } else {
            table[c] = SEPARATOR;
        }
    }
    return table;
}();

bool icu_word_code_point(char32_t c) {
    if (c == 0xFFFD) return false;
    const auto cp = static_cast<UChar32>(c);
    return u_isalnum(cp) || (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0;
}

// Code points below U+0800 (two bytes of UTF-8: Latin with Turkish, Greek,
// Cyrillic, Hebrew, Arabic) are looked up in tables made once with ICU and
// text::casefold, so their words are cut and folded without a trip through
// UTF-16 for every word. Full case folding maps each code point on its own,
// so folding a word piece by piece is folding it whole.
constexpr char32_t TABLE_END = 0x800;

struct TwoByteTable {
    std::array<std::string, TABLE_END> folded;
    std::bitset<TABLE_END> word;
};

const TwoByteTable& two_byte_table() {
    static const TwoByteTable table = [] {
        TwoByteTable t;
        for (char32_t c = 0x80; c < TABLE_END; ++c) {
            std::string one;
            text::append_utf8(c, one);
            t.folded[c] = text::casefold(one);
            t.word[c] = icu_word_code_point(c);
        }
        return t;
    }();
    return table;
}

bool word_code_point(char32_t c) {
    if (c < TABLE_END) return two_byte_table().word[c];
    return icu_word_code_point(c);
}

// Folds one word into `out` (reused between words, so folding costs no
// allocation once the buffer has grown).
void fold_word(std::string_view word, bool ascii, std::string& out) {
    out.assign(word);
    if (ascii) {
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return;
    }
    const TwoByteTable& table = two_byte_table();
    out.clear();
    for (std::size_t pos = 0; pos < word.size();) {
        const auto byte = static_cast<unsigned char>(word[pos]);
        if (byte < 0x80) {
            out += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a')
                                                : static_cast<char>(byte);
            ++pos;
            continue;
        }
        const char32_t c = text::next_code_point(word, pos);
        if (c >= TABLE_END) {
            // Rare outside the tables' scripts: the whole word through ICU.
            out = text::casefold(word);
            break;
        }
        out += table.folded[c];
    }
    // "İ" folds to "i" and U+0307; without the dot it meets "I" and "i".
    constexpr std::string_view DOTTED_I = "i\xCC\x87";
    for (std::size_t at = out.find(DOTTED_I); at != std::string::npos;
         at = out.find(DOTTED_I, at + 1)) {
        out.erase(at + 1, 2);
    }
}

}  // namespace

void for_each_word(std::string_view text, WordSink emit) {
    std::string folded;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Skip to the start of a word.
        std::size_t begin = pos;
        ByteClass first = SEPARATOR;
        while (pos < size) {
            begin = pos;
            first = BYTE_CLASS[bytes[pos]];
            if (first == SEPARATOR) {
                ++pos;
                continue;
            }
            if (first != WIDE) {
                ++pos;
                break;
            }
            if (word_code_point(text::next_code_point(text, pos))) break;
            first = SEPARATOR;
        }
        if (first == SEPARATOR) return;
        bool ascii = first != WIDE;
        bool upper = first == UPPER;
        while (pos < size) {
            const ByteClass c = BYTE_CLASS[bytes[pos]];
            if (c == PLAIN) {
                ++pos;
            } else if (c == UPPER) {
                upper = true;
                ++pos;
            } else if (c == SEPARATOR) {
                break;
            } else {
                std::size_t next = pos;
                if (!word_code_point(text::next_code_point(text, next))) break;
                pos = next;
                ascii = false;
            }
        }
        const std::string_view word = text.substr(begin, pos - begin);
        // A word of ASCII letters without capitals is its own folded form.
        std::string_view out = word;
        if (!ascii || upper) {
            fold_word(word, ascii, folded);
            out = folded;
        }
        if (!emit(Word{out, begin, pos})) return;
    }
}

std::vector<std::string> folded_words(std::string_view text) {
    std::vector<std::string> words;
    for_each_word(text, [&](const Word& w) {
        words.emplace_back(w.folded);
        return true;
    });
    return words;
}

}  // namespace qv::search
