#pragma once

#include <chrono>
#include <functional>

namespace qv {

// Where a service takes the current time from; tests hand in a fixed one.
// An empty clock is the system clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point now(const Clock& clock) {
    return clock ? clock() : std::chrono::system_clock::now();
}

}  // namespace qv
