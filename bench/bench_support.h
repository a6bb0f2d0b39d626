#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qv::bench {

// Peak resident memory of this process so far, in MiB.
double peak_rss_mib();

// How far `work` raises resident memory above what the process holds when
// it starts, in MiB. The work runs in a forked copy of this process, so the
// figure does not depend on what ran before it and the caller's memory is
// left as it was. Negative when the work could not be measured (no /proc).
double peak_increase_mib(const std::function<void()>& work);

// A JSON Lines transcript of the Claude Code shape, about `bytes` long.
std::string claude_transcript(std::size_t bytes);

}  // namespace qv::bench
