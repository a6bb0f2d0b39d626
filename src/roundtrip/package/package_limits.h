#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "roundtrip/workbook/workbook_preflight.h"

// The .quenvarro package: its schema, its three members and the limits its
// writer and reader hold it to.
namespace qv::roundtrip {

inline constexpr std::string_view PACKAGE_SCHEMA = "quenvarro.package.v1";

inline constexpr std::string_view MANIFEST_MEMBER = "manifest.json";
inline constexpr std::string_view DATA_MEMBER = "data.json";
inline constexpr std::string_view WORKBOOK_MEMBER = "workbook.xlsx";
// The only member names, in code point order (the order in which a missing
// or unexpected one is reported).
inline constexpr std::array<std::string_view, 3> ALLOWED_MEMBERS = {DATA_MEMBER, MANIFEST_MEMBER,
                                                                    WORKBOOK_MEMBER};
// The keys of the manifest's counts, in code point order.
inline constexpr std::array<std::string_view, 4> COUNT_KEYS = {"conversations", "messages", "tools",
                                                               "transfers"};

// The whole package file.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 52428800;
// One member, uncompressed.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = 104857600;
// All members together, uncompressed: MAX_TOTAL_UNCOMPRESSED, the same
// bound as a workbook's parts (workbook_preflight.h).
inline constexpr std::size_t MAX_MEMBERS = 16;
inline constexpr std::uint32_t MAX_COMPRESSION_RATIO = 100;
// A member may expand beyond the ratio up to this size: that much the
// package could hold stored anyway, so the ratio protects no memory below
// it, and a very repetitive data.json re-zipped with Deflate easily goes
// beyond 100:1.
inline constexpr std::uint64_t RATIO_FREE_BYTES = MAX_PACKAGE_BYTES;

}  // namespace qv::roundtrip
