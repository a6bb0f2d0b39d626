#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How the message index cuts text into words. The index, its queries and
// the marks shown in the window all go through this one function, so what
// is found is exactly what is marked.
namespace qv::search {

// A word of a text: its folded form and where it stands (bytes).
struct Word {
    std::string_view folded;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Calls `emit` for every word of `text`, in order; stops early when `emit`
// returns false. A word is a run of letters, digits and combining marks;
// everything else separates words, so `snake_case` and `dotted.names` are
// found by their parts. Words are case-folded as everywhere in the
// program, and the dot that folding leaves after the i of "İ" is dropped,
// so "İzmir", "IZMIR" and "izmir" are one word while "ılık" stays apart
// from "ilik". Invalid UTF-8 separates words.
void for_each_word(std::string_view text, const std::function<bool(const Word&)>& emit);

// The folded words of `text`, in order.
std::vector<std::string> folded_words(std::string_view text);

}  // namespace qv::search
