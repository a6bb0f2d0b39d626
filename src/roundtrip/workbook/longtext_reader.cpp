/*
 * Rebuilds the long values of the LongText sheet. Rows are grouped by owner type, owner uid and
 * field in order of first appearance, and each group keeps its rows in sheet order. Once all rows
 * are read, each group is checked for consistent chunk indices, counts and digests, then joined,
 * and its SHA-256 is compared with the shared digest before the value is added to the result.
 * Every failure throws a RoundTripWorkbookError naming the LongText sheet.
 */
#include <algorithm>
#include <map>
#include <tuple>

#include "core/ids/ids.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_stages.h"

namespace qv::roundtrip::stages {

namespace {

using F = WorkbookFault;

struct Chunk {
    std::int64_t index;
    std::int64_t count;
    std::string digest;
    std::string text;
};

struct Group {
    std::string owner_type;
    std::string owner_uid;
    std::string field;
    std::vector<Chunk> chunks;
};

[[noreturn]] void refuse(F fault) { throw RoundTripWorkbookError(fault, SHEET_LONGTEXT); }

// Concatenates chunk texts in row order; verify has already required that order to be 0, 1, 2 and
// so on.
std::string joined(const Group& group) {
    std::size_t size = 0;
    for (const Chunk& c : group.chunks) size += c.text.size();
    std::string out;
    out.reserve(size);
    for (const Chunk& c : group.chunks) out += c.text;
    return out;
}

// Checks run in a fixed order, so a group with several faults reports the first: duplicate index,
// differing or non-positive count, differing digest, then order. A group always holds at least one
// chunk, which the uses of front() rely on.
void verify(const Group& group) {
    std::vector<std::int64_t> indices;
    indices.reserve(group.chunks.size());
    for (const Chunk& c : group.chunks) indices.push_back(c.index);
    std::vector<std::int64_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        refuse(F::longtext_duplicate_chunk);
    }
    const std::int64_t count = group.chunks.front().count;
    for (const Chunk& c : group.chunks) {
        if (c.count != count) refuse(F::longtext_count_mismatch);
    }
    if (count < 1) refuse(F::longtext_count_mismatch);
    for (const Chunk& c : group.chunks) {
        if (c.digest != group.chunks.front().digest) refuse(F::longtext_hash_mismatch);
    }
    bool in_order = static_cast<std::int64_t>(indices.size()) == count;
    for (std::size_t i = 0; in_order && i < indices.size(); ++i) {
        in_order = indices[i] == static_cast<std::int64_t>(i);
    }
    // Examples: rows indexed 0, 1 with count 3 give missing_chunk; rows 1, 0 with count 2 give
    // out_of_order; rows 0, 2 with count 3 give out_of_order, because the sorted indices skip 1.
    if (!in_order) {
        bool prefix = true;
        for (std::size_t i = 0; prefix && i < sorted.size(); ++i) {
            prefix = sorted[i] == static_cast<std::int64_t>(i);
        }
        const bool fewer = static_cast<std::int64_t>(sorted.size()) != count;
        refuse(prefix && fewer ? F::longtext_missing_chunk : F::longtext_out_of_order);
    }
}

}  // namespace

LongTexts read_longtexts(XlsxWorkbook& workbook) {
    std::vector<Group> groups;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> by_key;
    std::size_t s_type = 0, s_uid = 0, s_field = 0, s_index = 0, s_count = 0, s_digest = 0,
                s_text = 0;
    read_data_rows(
        workbook, SHEET_LONGTEXT, LONGTEXT_HEADERS,
        [&](const HeaderMap& h) {
            s_type = h.slot("owner_type");
            s_uid = h.slot("owner_uid");
            s_field = h.slot("field");
            s_index = h.slot("chunk_index");
            s_count = h.slot("chunk_count");
            s_digest = h.slot("sha256");
            s_text = h.slot("text");
        },
        [&](const DataRow& row) {
            auto key =
                std::make_tuple(cell_string(row.value(s_type)), cell_string(row.value(s_uid)),
                                cell_string(row.value(s_field)));
            Chunk chunk{cell_integer(row, s_index), cell_integer(row, s_count),
                        cell_string(row.value(s_digest)), cell_string(row.value(s_text))};
            // A chunk whose text exceeds the single-cell limit in UTF-16 units is refused at once,
            // with the coordinate of its text cell.
            if (utf16_units(chunk.text) > MAX_CELL_UTF16_UNITS) {
                throw RoundTripWorkbookError(F::longtext_chunk_too_large, SHEET_LONGTEXT,
                                             row.coordinate(s_text));
            }
            // A key seen before yields its existing group index, so the rows of one value need not
            // be adjacent.
            auto [at, fresh] = by_key.emplace(std::move(key), groups.size());
            if (fresh) {
                // The key was moved into the map, so the group's names are copied back out of it.
                const auto& [type, uid, field] = at->first;
                groups.push_back(Group{type, uid, field, {}});
            }
            groups[at->second].chunks.push_back(std::move(chunk));
        });

    LongTexts texts;
    for (Group& group : groups) {
        verify(group);
        std::string value = joined(group);
        // The joined text must hash to the digest the chunks share, which catches edited chunk
        // text even when indices and counts are intact.
        if (sha256_hex(value) != group.chunks.front().digest) refuse(F::longtext_bad_hash);
        group.chunks.clear();
        texts.add(group.owner_type, group.owner_uid, group.field, std::move(value));
    }
    return texts;
}

}  // namespace qv::roundtrip::stages
