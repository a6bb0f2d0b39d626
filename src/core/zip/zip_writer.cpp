/*
 * Builds ZIP archives in memory. add() validates each name, checks the format's limits and records
 * the entry with the offset its local header will get, keeping running totals for the data area
 * and the central directory. write() then goes over the entries twice: first as local headers with
 * their data, then as central headers that point back at those offsets. It closes with the end
 * record and hands everything to a sink in batched pieces. size(), bytes() and write_file() rest
 * on those totals and on write().
 */
#include "core/zip/zip_writer.h"

#include "core/errors.h"
#include "core/text/unicode.h"
#include "core/zip/zip_format.h"

namespace qv::zip {

namespace {

// Headers are gathered into pieces of about this size before they reach
// the sink, so that a file of many small entries is not written in tiny
// pieces.
constexpr std::size_t HEADER_PIECE_BYTES = std::size_t{64} << 10;

// Little-endian, as every ZIP field is: 0x1234 becomes the byte 0x34, then 0x12.
void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Low byte first too: 0x11223344 comes out as 0x44, 0x33, 0x22, 0x11.
void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint16_t version_of(const EntryData& data, const HeaderStyle& style) {
    // A nonzero style.version replaces the choice by method for every entry.
    if (style.version != 0) return style.version;
    return data.method == Method::stored ? format::VERSION_STORED : format::VERSION_DEFLATED;
}

// Why `name` cannot be an entry's name, or nullptr.
const char* name_problem(std::string_view name) {
    // The checks run in order and the first failure is the one reported, so a name that is both
    // too long and not UTF-8 reads "is too long".
    if (name.empty()) return "is empty";
    if (name.size() > format::MAX_NAME_BYTES) return "is too long";
    if (!text::is_valid_utf8(name)) return "is not valid UTF-8";
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
        if (c == '\\' || c == ':') return "holds a backslash or a colon";
    }
    // Splits on "/" and rejects any empty step: "/a" fails at its first step and "a//b" in the
    // middle. "a/" fails last, because start becomes 2, which is still <= size(), and the step
    // there is empty.
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view step = name.substr(start, end - start);
        if (step.empty()) return "is absolute or has an empty step";
        if (step == "." || step == "..") return "has a \".\" or \"..\" step";
        start = end + 1;
    }
    return nullptr;
}

// The fields local and central headers share, from "version needed" to the
// name's length.
void append_entry_fields(std::string& out, const std::string& name, const EntryData& data,
                         const HeaderStyle& style) {
    // The fields follow the ZIP order, with the compressed size (the stored bytes) before the
    // uncompressed size (data.size). add() has already refused sizes above format::MAX_SIZE.
    put16(out, version_of(data, style));
    put16(out, style.utf8_names ? format::FLAG_UTF8_NAME : 0);
    put16(out, static_cast<std::uint16_t>(data.method));
    put16(out, style.dos_time);
    put16(out, style.dos_date);
    put32(out, data.crc32);
    put32(out, static_cast<std::uint32_t>(data.bytes.size()));
    put32(out, static_cast<std::uint32_t>(data.size));
    put16(out, static_cast<std::uint16_t>(name.size()));
}

void append_local_header(std::string& out, const std::string& name, const EntryData& data,
                         const HeaderStyle& style) {
    put32(out, format::LOCAL_HEADER_SIGNATURE);
    append_entry_fields(out, name, data, style);
    put16(out, 0);  // no extra field
    out += name;
}

void append_central_header(std::string& out, const std::string& name, const EntryData& data,
                           std::uint64_t offset, const HeaderStyle& style) {
    put32(out, format::CENTRAL_HEADER_SIGNATURE);
    // The high byte is the host system and the low byte the version: host 3 with version 0x14
    // gives 0x0314.
    put16(out, static_cast<std::uint16_t>(version_of(data, style) | style.host_system << 8));
    append_entry_fields(out, name, data, style);
    put16(out, 0);  // extra field
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, style.external_attributes);
    put32(out, static_cast<std::uint32_t>(offset));
    out += name;
}

[[noreturn]] void too_large() {
    throw ValueError("ZIP arşivi biçimin sınırını aşıyor: en çok 65535 dosya ve 4 GiB tutabilir.");
}

}  // namespace

void ZipWriter::add(std::string name, std::string_view data, Method method, int level) {
    // The name is checked before the costly part.
    if (const char* problem = name_problem(name))
        throw ValueError("ZIP entry name \"" + name + "\" " + problem);
    // The other checks, for repeats and limits, happen in the overload below, after compressing.
    add(std::move(name), std::make_shared<const EntryData>(make_entry_data(data, method, level)));
}

void ZipWriter::add(std::string name, std::shared_ptr<const EntryData> data) {
    if (const char* problem = name_problem(name))
        throw ValueError("ZIP entry name \"" + name + "\" " + problem);
    if (names_.contains(name)) throw ValueError("ZIP entry name \"" + name + "\" is repeated");
    if (!data) throw ValueError("ZIP entry \"" + name + "\" has no data");
    if (data->size > format::MAX_SIZE || data->bytes.size() > format::MAX_SIZE) too_large();
    // The new entry starts where the previous one ended. For a first entry named "a" with 10
    // stored bytes, end is 0 + LOCAL_HEADER_SIZE + 1 + 10.
    const std::uint64_t offset = data_end_;
    const std::uint64_t end = offset + format::LOCAL_HEADER_SIZE + name.size() + data->bytes.size();
    const std::uint64_t directory = directory_size_ + format::CENTRAL_HEADER_SIZE + name.size();
    // The central directory's offset (the end of the data) and its size
    // must fit too.
    if (entries_.size() + 1 > format::MAX_ENTRIES || end > format::MAX_SIZE ||
        end + directory > format::MAX_SIZE)
        too_large();
    // The state changes only here, after every check has passed, so a rejected entry leaves the
    // writer as it was.
    names_.insert(name);
    entries_.push_back(Entry{std::move(name), std::move(data), offset});
    data_end_ = end;
    directory_size_ = directory;
}

std::uint64_t ZipWriter::size() const noexcept {
    // This is exact, because each header is a fixed size plus its name, and no extra fields or
    // comments are written.
    return data_end_ + directory_size_ + format::END_OF_CENTRAL_DIRECTORY_SIZE;
}

void ZipWriter::write(const fs::ByteSink& sink) const {
    std::string headers;
    headers.reserve(HEADER_PIECE_BYTES + 1024);
    auto flush = [&] {
        if (headers.empty()) return;
        sink(headers);
        headers.clear();
    };
    for (const Entry& entry : entries_) {
        append_local_header(headers, entry.name, *entry.data, style_);
        const std::string& bytes = entry.data->bytes;
        // Data of HEADER_PIECE_BYTES or more goes to the sink on its own, after the pending
        // headers, and is not copied into the buffer.
        if (bytes.size() < HEADER_PIECE_BYTES) {
            // Small data travels with the headers.
            headers += bytes;
            // So 100 entries of 1 KiB each leave in pieces of about 64 KiB, not one by one.
            if (headers.size() >= HEADER_PIECE_BYTES) flush();
        } else {
            flush();
            sink(bytes);
        }
    }
    for (const Entry& entry : entries_) {
        append_central_header(headers, entry.name, *entry.data, entry.offset, style_);
        if (headers.size() >= HEADER_PIECE_BYTES) flush();
    }
    put32(headers, format::END_OF_CENTRAL_DIRECTORY_SIGNATURE);
    put16(headers, 0);  // this disk
    put16(headers, 0);  // the disk where the directory starts
    // Entries on this disk and entries in all; with one disk the two are the same, and add() keeps
    // the count within MAX_ENTRIES.
    put16(headers, static_cast<std::uint16_t>(entries_.size()));
    put16(headers, static_cast<std::uint16_t>(entries_.size()));
    put32(headers, static_cast<std::uint32_t>(directory_size_));
    // The directory's offset is where the data area ends.
    put32(headers, static_cast<std::uint32_t>(data_end_));
    put16(headers, 0);  // comment
    flush();
}

std::string ZipWriter::bytes() const {
    std::string out;
    // Reserving the exact size() lets the pieces be appended without reallocating.
    out.reserve(static_cast<std::size_t>(size()));
    write([&out](std::string_view piece) { out += piece; });
    return out;
}

void ZipWriter::write_file(const std::filesystem::path& path, fs::FileAccess access) const {
    // write() is handed write_file_atomic's sink, so the archive does not go through bytes().
    fs::write_file_atomic(
        path, [this](const fs::ByteSink& sink) { write(sink); }, access);
}

}  // namespace qv::zip
