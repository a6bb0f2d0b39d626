#pragma once

#include <functional>
#include <string_view>

namespace qv {

// How a long operation reports how far it is: a fraction from 0 to 1 and a
// short label for the user. Operations take one or none (an empty
// function); it is called on the operation's thread.
using ProgressCallback = std::function<void(double fraction, std::string_view label)>;

// For handing a part of an operation to another one: a callback that
// reports `low` + fraction × (`high` − `low`) to `progress` with the same
// label, or none when `progress` is none.
ProgressCallback scaled_progress(const ProgressCallback& progress, double low, double high);

// Reports through `progress` when there is one.
inline void report_progress(const ProgressCallback& progress, double fraction,
                            std::string_view label) {
    if (progress) progress(fraction, label);
}

}  // namespace qv
