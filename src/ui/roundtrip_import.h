#pragma once

#include <QPointer>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/roundtrip_document.h"
#include "core/models/transfer_record.h"
#include "roundtrip/carried_state.h"
#include "roundtrip/document/import_modes.h"
#include "ui/selection_set.h"

// The road from a round-trip file back into the live archive: the file is
// read, validated and compared on a worker, the user reads the review,
// picks a mode, sees the exact result and confirms; only then does the
// archive change, in one step that is undone if the window cannot show it.
// Every stage first checks that the archive has not moved on since the file
// was opened (an epoch and the selection, compared cheaply), so a review is
// never applied over changes it did not see.
namespace qv::ui {

class ImportReviewWindow;
class QuenvarroApp;

// A detached copy of the archive, taken on the UI thread for the worker.
struct ArchiveSnapshot {
    std::vector<Conversation> conversations;  // `selected` set from the selection
    std::vector<DetectedTool> tools;          // the last applied import's tools
    std::vector<TransferRecord> transfers;
    roundtrip::CarriedState carried;
    std::int64_t epoch = 0;
    SelectionSet selection;
};

// What the inspection worker hands back.
struct StagedImportReview {
    RoundTripDocument current;
    roundtrip::RoundTripImportResult result;
    std::int64_t epoch = 0;
    SelectionSet selection;
};

// What the mode-preview worker hands back; a failure travels in `error`.
struct StagedModePreview {
    std::string mode;
    std::string mode_label;
    std::optional<RoundTripDocument> preview;
    std::optional<roundtrip::RoundTripDiff> diff;
    std::optional<std::string> error;
};

// An apply the window could not show; the archive's previous lists are
// back, and `rollback_succeeded` tells whether the window shows them again.
class RoundTripUIApplyError : public std::runtime_error {
  public:
    RoundTripUIApplyError(const std::string& message, bool rollback_succeeded,
                          std::exception_ptr cause)
        : std::runtime_error(message), rollback_succeeded_(rollback_succeeded),
          cause_(std::move(cause)) {}
    bool rollback_succeeded() const noexcept { return rollback_succeeded_; }
    // The failure that started the rollback.
    const std::exception_ptr& cause() const noexcept { return cause_; }

  private:
    bool rollback_succeeded_;
    std::exception_ptr cause_;
};

// Whether the archive changed (its epoch) or the selection differs since
// they were captured.
bool archive_moved_on(const QuenvarroApp& app, std::int64_t epoch, const SelectionSet& selection);
// Tells the user the review is stale and nothing was applied.
void warn_archive_moved_on(QuenvarroApp& app);

// "Quenvarro paketi", "Düzenlenebilir Excel", "Kanonik JSON", "Hazırlanmış
// belge" by the read result's source kind, else "Quenvarro belgesi".
std::string roundtrip_source_label(std::string_view source_kind);
// The review's text: integrity, masking, validation counts, the difference
// counts by record kind, merges and splits.
std::string import_review_text(const roundtrip::RoundTripImportResult& result);
// The final confirmation's text for a previewed mode.
std::string import_confirmation_text(std::string_view mode_label, const RoundTripDocument& preview,
                                     const roundtrip::RoundTripDiff& diff);

class RoundTripImport {
  public:
    explicit RoundTripImport(QuenvarroApp& app);
    ~RoundTripImport();
    RoundTripImport(const RoundTripImport&) = delete;
    RoundTripImport& operator=(const RoundTripImport&) = delete;

    ArchiveSnapshot detached_archive_snapshot() const;
    // Asks for the file, then inspects it.
    void import_roundtrip_file();
    // Takes the snapshot and starts the inspection job; false when the job
    // runner refused it.
    bool inspect_file(const std::filesystem::path& path);
    // The inspection's completion: the review, the mode, the preview job.
    void review_roundtrip_import(StagedImportReview staged);
    // The preview's completion: the final confirmation, then the apply.
    void confirm_and_apply_import(std::shared_ptr<const StagedImportReview> staged,
                                  StagedModePreview previewed);
    // Swaps the live archive over to a confirmed preview. Throws
    // RoundTripUIApplyError after restoring the previous state when the
    // window cannot show the new one.
    void apply_roundtrip_document(RoundTripDocument applied);

    // The open review window, null when none is open.
    ImportReviewWindow* review_window() const;

    // Shows the archive after an apply (the chats table with the given
    // selection, the dashboard's counters and recent transfers). Replaceable
    // so that tests can make it fail.
    using Refresh = std::function<void(const SelectionSet& selection)>;
    void set_refresh(Refresh refresh) { refresh_ = std::move(refresh); }

  private:
    void ask_mode(std::shared_ptr<const StagedImportReview> staged);
    void start_preview(std::shared_ptr<const StagedImportReview> staged, std::string mode,
                       std::string mode_label);
    void refresh_window(const SelectionSet& selection);
    void cancelled_by_user();

    QuenvarroApp& app_;
    Refresh refresh_;
    QPointer<ImportReviewWindow> review_window_;
};

}  // namespace qv::ui
