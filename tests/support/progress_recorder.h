#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/progress.h"

namespace qv::test {

using ProgressSteps = std::vector<std::pair<double, std::string>>;

// Keeps every progress report a service makes, to compare with the steps
// the user is meant to see.
struct ProgressRecorder {
    ProgressSteps steps;

    ProgressCallback callback() {
        return [this](double fraction, std::string_view label) {
            steps.emplace_back(fraction, std::string(label));
        };
    }

    // Fractions come from arithmetic on counts, so they are compared as
    // doubles rather than bit for bit.
    void expect(const ProgressSteps& expected) const {
        ASSERT_EQ(steps.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(steps[i].first, expected[i].first) << "step " << i;
            EXPECT_EQ(steps[i].second, expected[i].second) << "step " << i;
        }
    }
};

}  // namespace qv::test
