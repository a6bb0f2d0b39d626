#pragma once

#include <cstddef>
#include <type_traits>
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

// What for_each_word calls for each word: a borrowed callable, so a call
// per word costs one indirect call and no allocation.
class WordSink {
  public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, WordSink>)
    WordSink(F&& f)  // NOLINT(google-explicit-constructor): lambdas pass as they are
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* object, const Word& w) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(object))(w);
          }) {}
    bool operator()(const Word& w) const { return call_(object_, w); }

  private:
    void* object_;
    bool (*call_)(void*, const Word&);
};

// Calls `emit` for every word of `text`, in order; stops early when `emit`
// returns false. A word is a run of letters, digits and combining marks;
// everything else separates words, so `snake_case` and `dotted.names` are
// found by their parts. Words are case-folded as everywhere in the
// program, and the dot that folding leaves after the i of "İ" is dropped,
// so "İzmir", "IZMIR" and "izmir" are one word while "ılık" stays apart
// from "ilik". Invalid UTF-8 separates words.
void for_each_word(std::string_view text, WordSink emit);

// The folded words of `text`, in order.
std::vector<std::string> folded_words(std::string_view text);

}  // namespace qv::search
