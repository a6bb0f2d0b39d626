#include "search/word_tokens.h"

#include <unicode/uchar.h>

#include <array>
#include <bitset>

#include "core/text/unicode.h"

namespace qv::search {

namespace {

bool ascii_word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        // Skip to the start of a word.
        std::size_t begin = pos;
        bool in_word = false;
        while (pos < size) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            begin = pos;
            if (byte < 0x80) {
                ++pos;
                if (ascii_word_byte(byte)) {
                    in_word = true;
                    break;
                }
                continue;
            }
            if (word_code_point(text::next_code_point(text, pos))) {
                in_word = true;
                break;
            }
        }
        if (!in_word) return;
        bool ascii = static_cast<unsigned char>(text[begin]) < 0x80;
        std::size_t end = pos;
        while (pos < size) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80) {
                if (!ascii_word_byte(byte)) break;
                ++pos;
            } else {
                std::size_t next = pos;
                if (!word_code_point(text::next_code_point(text, next))) break;
                pos = next;
                ascii = false;
            }
            end = pos;
        }
        fold_word(text.substr(begin, end - begin), ascii, folded);
        if (!emit(Word{folded, begin, end})) return;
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
