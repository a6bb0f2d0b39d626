#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace qv {

// Why a low-level read failed, and where (a byte offset when known).
struct Failure {
    std::string message;
    std::size_t offset = static_cast<std::size_t>(-1);
};

// The outcome of a low-level reader: a value or the first failure. Strict
// layers above turn a failure into their own coded exception. Readers whose
// callers tell failures apart by kind give their own failure type.
template <class T, class E = Failure>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(E failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const E& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, E> state_;
};

}  // namespace qv
