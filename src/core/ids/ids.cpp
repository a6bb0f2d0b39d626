/*
 * Produces timestamps, random ids and content hashes, with random bytes and SHA-256 taken from
 * OpenSSL. hex spells each byte as two lowercase digits, high half first, and both new_record_uid
 * and stable_id end in it. random_bytes fills the per-thread uid pool and also serves the
 * temporaries' names.
 */
#include "core/ids/ids.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "core/text/unicode.h"

namespace qv {

namespace {

constexpr char HEX[] = "0123456789abcdef";

std::string hex(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += HEX[data[i] >> 4];
        out += HEX[data[i] & 0xF];
    }
    return out;
}

}  // namespace

std::optional<std::string> iso_from_unix_micros(std::int64_t micros) {
    using namespace std::chrono;
    // Years 1 to 9999, the range every reader of these texts accepts.
    constexpr std::int64_t MIN_MICROS = -62135596800LL * 1000000;
    constexpr std::int64_t MAX_MICROS = 253402300799LL * 1000000 + 999999;
    // Checking first keeps moments outside the accepted years away from the date conversion and
    // four-digit year format below.
    if (micros < MIN_MICROS || micros > MAX_MICROS) return std::nullopt;
    const sys_time<microseconds> moment{microseconds{micros}};
    // floor rather than a cast, so a moment before 1970 keeps a non-negative time of day: -1 gives
    // 1969-12-31T23:59:59.999999.
    const auto day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> time{moment - day};
    char buf[64];
    const auto frac = time.subseconds().count();
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02lld",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                          static_cast<int>(time.minutes().count()),
                          static_cast<long long>(time.seconds().count()));
    std::string out(buf, static_cast<std::size_t>(n));
    // Example: 1500000 gives "1970-01-01T00:00:01" followed by ".500000".
    if (frac != 0) {
        n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac));
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string utc_now_iso() {
    using namespace std::chrono;
    const auto now = time_point_cast<microseconds>(system_clock::now());
    // Dereferenced without a check, relying on the present falling inside the accepted years.
    return *iso_from_unix_micros(now.time_since_epoch().count());
}

void random_bytes(unsigned char* out, std::size_t count) {
    // RAND_bytes takes an int count and returns 1 on success; any other result throws.
    if (RAND_bytes(out, static_cast<int>(count)) != 1)
        throw std::runtime_error("No random bytes available");
}

std::array<unsigned char, 16> new_record_uid_bytes() {
    // Every message read gets a uid, and one call into the random source
    // costs microseconds; drawing for 64 uids at once keeps reading a large
    // history from spending its time here.
    struct Pool {
        unsigned char bytes[16 * 64];
        std::size_t used = sizeof bytes;
    };
    // thread_local, so each thread draws from its own pool without locking; used starts full, so
    // the first call fills it.
    thread_local Pool pool;
    if (pool.used == sizeof pool.bytes) {
        random_bytes(pool.bytes, sizeof pool.bytes);
        pool.used = 0;
    }
    std::array<unsigned char, 16> bytes;
    std::memcpy(bytes.data(), pool.bytes + pool.used, bytes.size());
    pool.used += bytes.size();
    // Example: a random 0xAB in byte 6 becomes 0x4B; six bits in all are fixed, leaving 122
    // random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return bytes;
}

std::string new_record_uid() {
    const std::array<unsigned char, 16> bytes = new_record_uid_bytes();
    // 16 bytes give 32 digits, with no dashes.
    return hex(bytes.data(), bytes.size());
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest sets size to 32 for SHA-256, giving 64 digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return hex(digest, size);
}

std::string stable_id(std::span<const std::optional<std::string_view>> parts) {
    std::string joined;
    bool first = true;
    for (const auto& part : parts) {
        if (!part) continue;
        // The separator goes only between present parts: {"a", nullopt, ""} joins to "a" followed
        // by U+001F, while {"a", nullopt} joins to "a" alone.
        if (!first) joined += '\x1F';
        first = false;
        joined += *part;
    }
    // Text that cannot be encoded (a lone surrogate, any malformed byte) is
    // hashed as "?" so the same input always gives the same id.
    if (!text::is_valid_utf8(joined)) {
        std::string clean;
        clean.reserve(joined.size());
        for (std::size_t pos = 0; pos < joined.size();) {
            const std::size_t start = pos;
            const char32_t c = text::next_code_point(joined, pos);
            // A U+FFFD whose own three bytes stand at start was really in the text and is kept;
            // any other U+FFFD stands for bytes that could not be decoded.
            const bool replaced = c == U'\uFFFD' && joined.compare(start, 3, "\xEF\xBF\xBD") != 0;
            if (replaced) {
                clean += '?';
            } else {
                clean.append(joined, start, pos - start);
            }
        }
        joined = std::move(clean);
    }
    // Twenty hex digits keep 80 bits of the hash.
    return sha256_hex(joined).substr(0, 20);
}

std::string stable_id(std::initializer_list<std::optional<std::string_view>> parts) {
    return stable_id(std::span<const std::optional<std::string_view>>(parts.begin(), parts.size()));
}

}  // namespace qv
