#pragma once

#include <cstddef>
#include <string>

namespace qv::bench {

// Peak resident memory of this process so far, in MiB.
double peak_rss_mib();

// A JSON Lines transcript of the Claude Code shape, about `bytes` long.
std::string claude_transcript(std::size_t bytes);

}  // namespace qv::bench
