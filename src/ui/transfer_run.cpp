/*
 * Builds the default transfer job function, a lambda that captures one const transfer service and
 * passes each job's conversations, targets, options and progress callback straight to its
 * transfer.
 */
#include "ui/transfer_run.h"

#include <memory>

#include "transfer/transfer_service.h"

namespace qv::ui {

TransferRun make_transfer_service_run() {
    auto service = std::make_shared<const TransferService>();
    return [service](const std::vector<Conversation>& conversations,
                     const std::vector<DetectedTool>& targets, const TransferOptions& options,
                     const ProgressCallback& progress) {
        return service->transfer(conversations, targets, options, progress);
    };
}

}  // namespace qv::ui
