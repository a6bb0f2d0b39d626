#pragma once

#include <functional>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/progress.h"
#include "transfer/transfer_options.h"

namespace qv::ui {

// What a transfer job runs on its worker thread: the transfer service's
// transfer, unless a test gives its own.
using TransferRun = std::function<TransferResult(
    const std::vector<Conversation>& conversations, const std::vector<DetectedTool>& targets,
    const TransferOptions& options, const ProgressCallback& progress)>;

// The transfer service, writing its records to the transfer log in the
// state folder. Shared by the copies of the function, so a running worker
// keeps it alive.
TransferRun make_transfer_service_run();

}  // namespace qv::ui
