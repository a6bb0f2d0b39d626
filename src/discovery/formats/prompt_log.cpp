/*
 * Groups a prompt history's prompts into conversations, one ConversationBuilder per session id or
 * project, created when a key is first seen. Any number of prompt calls may come first. finish,
 * callable only on an rvalue, then consumes every builder against the source file. The log keeps a
 * reference to the DetectedTool it was given.
 */
#include "discovery/formats/prompt_log.h"

namespace qv::discovery::formats {

PromptLog::PromptLog(const DetectedTool& tool, std::string_view format)
    : tool_(tool), format_(format) {}

// Keys are, for example, "session:s1" when a session is given, or "project:/src/app" when only a
// project is. With both empty every prompt shares "project:". The prefixes keep a session id equal
// to a project text from merging.
void PromptLog::prompt(std::string_view session, std::string_view project, std::string_view text,
                       std::string time) {
    std::string key =
        !session.empty() ? "session:" + std::string(session) : "project:" + std::string(project);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) {
        auto builder = std::make_unique<ConversationBuilder>(tool_, format_);
        if (!session.empty()) {
            builder->session_id(session);
        } else if (!project.empty()) {
            builder->key(project);
        }
        builder->workspace(project);
        // The map holds the builder's index, taken before push_back, so groups_ keeps
        // first-appearance order.
        it = by_key_.emplace(std::move(key), groups_.size()).first;
        groups_.push_back(std::move(builder));
    }
    groups_[it->second]->user(text, std::move(time));
}

std::vector<Conversation> PromptLog::finish(const std::filesystem::path& source) && {
    std::vector<Conversation> out;
    // Both are computed once for all groups. A group whose finish yields nothing is dropped.
    const std::optional<std::int64_t> mtime = mtime_of(source);
    const std::string fallback = stem_text(source);
    for (auto& group : groups_) {
        if (auto c = std::move(*group).finish(source, fallback, mtime))
            out.push_back(std::move(*c));
    }
    return out;
}

}  // namespace qv::discovery::formats
