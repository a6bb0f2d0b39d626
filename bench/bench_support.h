#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Peak resident memory (VmHWM) of a fresh process that does one piece of
// work: this program started again, running only the benchmark `name`
// (its registered name; whatever follows a '/' after it is a variant), in
// which that benchmark calls peak_child_work before anything else of size.
// A fresh program rather than a fork: a forked copy, and even its exec'd
// successor's rusage, inherit the high-water mark of the parent. Includes
// the few MiB the program holds when it starts. Negative when it cannot be
// measured.
double fresh_process_peak_mib(const std::string& name);

// Whether this process was started by fresh_process_peak_mib.
bool in_peak_child();

// In a process started by fresh_process_peak_mib: does `work` once, reports
// the process's peak and ends it. Elsewhere: nothing.
void peak_child_work(const std::function<void()>& work);

// A JSON Lines transcript of the Claude Code shape, about `bytes` long.
std::string claude_transcript(std::size_t bytes);

// The shape of a Claude Code session written by write_claude_session.
struct SessionShape {
    // Tool calls per turn, each with a result, at most this many.
    std::size_t max_tool_calls = 3;
    // Longest tool output, in bytes (the output is written twice, as tools do).
    std::size_t max_tool_output = 6000;
    // Seed of the text: sessions of different seeds differ throughout.
    std::uint64_t seed = 20250903;
};

// A Claude Code project transcript of about `bytes` bytes at `path`:
// prompts, answers with thinking, tool calls and tool results, one JSON
// object per line with the envelope every line carries; the text mixes
// Turkish, CJK, escapes and terminal colour codes.
void write_claude_session(const std::filesystem::path& path, std::size_t bytes,
                          const SessionShape& shape = {});

// Runs a shell command; its exit status.
int run_command(const std::string& command);

}  // namespace qv::bench
