#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/formats/conversation_builder.h"

namespace qv::discovery::formats {

// The prompts of a prompt history (a log of what the user typed, without
// answers), one conversation per session: by the tool's session id, else
// by project, else all of them together. Conversations keep the order in
// which their first prompt appears.
class PromptLog {
  public:
    PromptLog(const DetectedTool& tool, std::string_view format);

    // One prompt. `session` and `project` may be empty.
    void prompt(std::string_view session, std::string_view project, std::string_view text,
                std::string time);

    std::vector<Conversation> finish(const std::filesystem::path& source) &&;

  private:
    const DetectedTool& tool_;
    std::string format_;
    std::vector<std::unique_ptr<ConversationBuilder>> groups_;
    std::map<std::string, std::size_t, std::less<>> by_key_;
};

}  // namespace qv::discovery::formats
