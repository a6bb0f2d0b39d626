#include "core/progress.h"

namespace qv {

ProgressCallback scaled_progress(const ProgressCallback& progress, double low, double high) {
    if (!progress) return {};
    return [progress, low, high](double fraction, std::string_view label) {
        progress(low + fraction * (high - low), label);
    };
}

}  // namespace qv
