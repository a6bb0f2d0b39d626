#pragma once

#include <string>

namespace qv::test {

// Two JSON Lines records of a Claude-Code-shaped transcript: the question
// and a fixed answer.
inline std::string chat(const std::string& question) {
    return R"({"type":"user","message":{"role":"user","content":")" + question +
           "\"}}\n"
           R"({"type":"assistant","message":{"role":"assistant","content":"An answer."}})"
           "\n";
}

}  // namespace qv::test
