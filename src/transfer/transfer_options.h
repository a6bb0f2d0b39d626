#pragma once

#include <string>
#include <vector>

#include "core/models/transfer_record.h"

namespace qv {

// What a handoff transfer does besides writing the packages.
struct TransferOptions {
    // The project folder the conversations belong to; blank: the current
    // folder. A leading "~" and environment references are expanded.
    std::string workspace_path;
    // Where batch folders are made; blank: "Quenvarro Studio/Transfers" in
    // the user's Documents folder (the home folder without one).
    std::string output_root;
    // Mask secrets in every text written, and in the names built from them.
    bool redact_sensitive_data = true;
    // A ZIP archive of each package beside it.
    bool create_zip = true;
    // Start each target tool after its package is written.
    bool launch_targets = true;
    // "latest-<target>.md" in the project's ".quenvarro" folder.
    bool write_project_pointer = true;
    // Append each target's record to the transfer log.
    bool persist_log = true;
};

// What a transfer made, in target order; paths as UTF-8 text.
struct TransferResult {
    // The batch folder.
    std::string root_path;
    std::vector<std::string> package_paths;
    // Empty when no archives were made.
    std::vector<std::string> zip_paths;
    std::vector<TransferRecord> records;
    // A short summary for the clipboard.
    std::string clipboard_text;
    // One message per target that could not be started.
    std::vector<std::string> launch_errors;
};

}  // namespace qv
