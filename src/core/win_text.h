#pragma once

// UTF-8 <-> UTF-16 for the Windows API, which speaks UTF-16 only.
#ifdef _WIN32

#include <string>
#include <string_view>

namespace qv::win {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace qv::win

#endif
