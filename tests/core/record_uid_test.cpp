#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ids/ids.h"

namespace qv {
namespace {

TEST(RecordUidTest, RandomVersionFourAcrossPoolRefills) {
    // Uids are drawn from a pool of 64; several refills must still give
    // distinct, well-formed uids.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uid = new_record_uid();
        ASSERT_EQ(uid.size(), 32u);
        EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos) << uid;
        EXPECT_EQ(uid[12], '4') << uid;
        EXPECT_NE(std::string("89ab").find(uid[16]), std::string::npos) << uid;
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace qv
