/*
 * Declares one factory for each concrete format reader. Each call returns a new reader that the
 * caller owns. FormatRegistry's constructor calls every one of them once, in its own order, and
 * that order, not the order here, decides which reader is asked first.
 */
#pragma once

#include <memory>

#include "discovery/formats/format_reader.h"

// The readers of the concrete formats, one per file of this folder. The
// registry (registry.h) holds one of each.
namespace qv::discovery::formats {

// Both Claude Code readers and both Codex readers are declared in pairs, one for session
// transcripts and one for history.
std::unique_ptr<FormatReader> make_claude_code_transcript_reader();
std::unique_ptr<FormatReader> make_claude_code_history_reader();
std::unique_ptr<FormatReader> make_codex_rollout_reader();
std::unique_ptr<FormatReader> make_codex_history_reader();
std::unique_ptr<FormatReader> make_gemini_cli_reader();
std::unique_ptr<FormatReader> make_copilot_cli_session_state_reader();
std::unique_ptr<FormatReader> make_copilot_cli_events_reader();
std::unique_ptr<FormatReader> make_cline_task_reader();
std::unique_ptr<FormatReader> make_cline_sdk_session_reader();
std::unique_ptr<FormatReader> make_continue_session_reader();
std::unique_ptr<FormatReader> make_aider_chat_history_reader();
std::unique_ptr<FormatReader> make_aider_input_history_reader();
std::unique_ptr<FormatReader> make_aider_llm_history_reader();
std::unique_ptr<FormatReader> make_opencode_storage_reader();
std::unique_ptr<FormatReader> make_openhands_events_reader();
// Declared here, but registered after the pi and JetBrains readers, so it is asked later than its
// place suggests.
std::unique_ptr<FormatReader> make_cursor_transcript_reader();
std::unique_ptr<FormatReader> make_prompt_history_reader();
std::unique_ptr<FormatReader> make_antigravity_transcript_reader();
std::unique_ptr<FormatReader> make_goose_session_reader();
std::unique_ptr<FormatReader> make_zed_text_thread_reader();
std::unique_ptr<FormatReader> make_shell_gpt_chat_reader();
// Defined in pi_session.cpp; it recognises pi and OpenClaw sessions alike.
std::unique_ptr<FormatReader> make_pi_session_reader();
std::unique_ptr<FormatReader> make_jetbrains_ai_chat_reader();

}  // namespace qv::discovery::formats
