#include "ui/background_release.h"

#include <system_error>
#include <thread>
#include <utility>

namespace qv::ui {

namespace {

// Below this many messages freeing takes well under a frame.
constexpr std::size_t FREED_HERE_MESSAGES = 20000;

}  // namespace

void release_in_background(std::vector<Conversation> records) {
    std::size_t messages = 0;
    for (const Conversation& c : records) messages += c.messages.size();
    if (messages < FREED_HERE_MESSAGES) return;
    try {
        std::thread([gone = std::move(records)]() mutable {
            std::vector<Conversation> freed = std::move(gone);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the records go with the closure that held
        // them, here.
    }
}

}  // namespace qv::ui
