#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/progress.h"
#include "transfer/transfer_log.h"
#include "transfer/transfer_options.h"

namespace qv {

// Hands conversations over to target tools. The program never writes into
// a tool's own storage: each target gets a package folder in a new batch
// folder ("HANDOFF.md" for its assistant, every conversation as Markdown and
// JSON, "manifest.json", "OPEN_TARGET.bat"), optionally a ZIP of it, a
// pointer in the project and a record in the transfer log, and may be
// started on the project. Keeps no state between calls; one transfer at a
// time.
class TransferService {
  public:
    // Records go to the log at `log_path`; `clock` tells the time of each
    // transfer (the system clock when empty).
    explicit TransferService(std::filesystem::path log_path = transfer_log_path(),
                             Clock clock = {});

    // Writes the batch: one package per target, in target order, each
    // complete in its folder before the next begins (built beside and
    // renamed into place). Throws ValueError "Aktarılacak en az bir sohbet
    // seçilmelidir." / "En az bir hedef araç seçilmelidir." for an empty
    // selection, and any error of the file system; packages finished before
    // an error stay, with their log records. A target that cannot be
    // started only adds to `launch_errors`.
    TransferResult transfer(const std::vector<Conversation>& conversations,
                            const std::vector<DetectedTool>& targets,
                            const TransferOptions& options = {},
                            const ProgressCallback& progress = {}) const;

    // Starts the target on the project folder; empty text on success, else
    // a message for the user.
    std::string launch_target(const DetectedTool& target,
                              const std::filesystem::path& workspace) const;

  private:
    std::filesystem::path log_path_;
    Clock clock_;
};

}  // namespace qv
