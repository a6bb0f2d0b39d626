/*
 * Holds the program's version string and display name as compile-time constants.
 */
#pragma once

#include <string_view>

namespace qv {

inline constexpr std::string_view VERSION = "0.2.0";
inline constexpr std::string_view APP_NAME = "Quenvarro Studio";

}  // namespace qv
