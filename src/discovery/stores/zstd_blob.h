#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::discovery::stores {

// The bytes a zstd frame (or several) inflates to, when they are at most
// `limit`; none for bytes that are no zstd data, are damaged, or inflate
// past the limit (a small blob that would fill memory stops there).
std::optional<std::string> inflate_zstd(std::string_view compressed, std::size_t limit);

}  // namespace qv::discovery::stores
