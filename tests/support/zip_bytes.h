#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Builds ZIP bytes field by field, so that tests can make exactly the
// archive (or the exact damage) they need.
namespace qv::test::zip {

struct Member {
    Member(std::string n, std::string d, bool deflated = true, std::uint16_t f = 0)
        : name(std::move(n)), data(std::move(d)), deflate(deflated), flags(f) {}

    std::string name;
    std::string data;
    bool deflate = true;
    std::uint16_t flags = 0;
    std::uint16_t version_needed = 20;
    std::uint16_t version_made_by = 20;
    std::uint32_t external_attr = 0;
    std::string extra;  // the same in both headers
    // A data descriptor after the data; the local header then holds zeros.
    bool descriptor = false;
};

struct Layout {
    std::string bytes;
    std::vector<std::size_t> local_offsets;
    std::vector<std::size_t> central_offsets;
    std::size_t central_directory = 0;
    std::size_t end_record = 0;
};

std::string deflate_raw(std::string_view data, int level = 6);

// Local headers and data back to back, then the central directory and the
// end record (with `comment` after it).
Layout build(const std::vector<Member>& members, std::string_view comment = {});

void put16(std::string& bytes, std::size_t at, std::uint16_t value);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace qv::test::zip
