/*
 * Carries a round-trip file from choice to a changed archive, in stages joined by callbacks.
 * import_roundtrip_file picks the file. inspect_file copies the archive on the calling thread and
 * hands the copy to a job that reads and compares the file. review_roundtrip_import shows the
 * review window, whose closing leads to ask_mode. ask_mode asks the mode questions, start_preview
 * runs the chosen mode in a second job, and confirm_and_apply_import asks for the last
 * confirmation before apply_roundtrip_document swaps the state. The epoch and selection captured
 * in the snapshot travel through every stage, and archive_moved_on is checked again after each
 * asynchronous step.
 */
#include "ui/roundtrip_import.h"

#include <QString>
#include <QStringList>
#include <utility>

#include "roundtrip/roundtrip_service.h"
#include "ui/chat_selection.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/dialogs.h"
#include "ui/import_review_window.h"
#include "ui/quenvarro_app.h"

namespace qv::ui {

namespace {

namespace stdfs = std::filesystem;

// Window title shared by the stale-review warning, the error dialogs and the blocking review.
const QString APP_TITLE = QStringLiteral("Quenvarro Studio");
constexpr std::string_view MODE_TITLE = "İçe Aktarım Modu";
constexpr std::string_view UID_NOTE =
    "Sabit mesaj record_uid değerlerinin sohbet record_uid sahipliği değişimine göre hesaplanır.";
constexpr std::string_view OVERLAP_NOTE =
    "Kategoriler çakışabilir; bu değerler benzersiz etkilenmiş kayıt toplamı değildir.";

// Passes the view's length explicitly, so the text need not be null-terminated.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Joins the four counts in the column order of the "eklenen / değişen / silinen / sırası değişen"
// headings; for example 3, 1, 0, 2 gives "3 / 1 / 0 / 2".
std::string counts(std::size_t added, std::size_t changed, std::size_t deleted,
                   std::size_t reordered) {
    return std::to_string(added) + " / " + std::to_string(changed) + " / " +
           std::to_string(deleted) + " / " + std::to_string(reordered);
}

// The four record kinds of a difference, each with its heading in the
// review and in the confirmation.
struct DiffRow {
    std::string_view review_heading;
    std::string_view confirmation_heading;
    std::size_t added, changed, deleted, reordered;
};

// The order here fixes the line order in both texts: conversations, messages, tools, transfers.
// The confirmation heading ends in " — " because the column heading is appended after it.
std::vector<DiffRow> diff_rows(const roundtrip::RoundTripDiff& d) {
    return {
        {"Sohbet: ", "Sohbet — ", d.added_conversations, d.changed_conversations,
         d.deleted_conversations, d.reordered_conversations},
        {"Mesaj: ", "Mesaj — ", d.added_messages, d.changed_messages, d.deleted_messages,
         d.reordered_messages},
        {"Araç anlık görüntüsü: ", "Araç — ", d.added_tools, d.changed_tools, d.deleted_tools,
         d.reordered_tools},
        {"Aktarım kaydı: ", "Aktarım — ", d.added_transfers, d.changed_transfers,
         d.deleted_transfers, d.reordered_transfers},
    };
}

// Has no trailing newline; each caller adds its own separation.
std::string merge_lines(const roundtrip::RoundTripDiff& diff) {
    return "Birleşen sohbet: " + std::to_string(diff.merged_conversations) +
           "\nBölünen sohbet: " + std::to_string(diff.split_conversations) + "\n" +
           std::string(UID_NOTE) + "\n" + std::string(OVERLAP_NOTE);
}

// Sums message_count over the list; an empty list gives 0.
std::size_t count_messages(const std::vector<Conversation>& conversations) {
    std::size_t total = 0;
    for (const Conversation& c : conversations) total += c.message_count();
    return total;
}

const char* word(bool flag) { return flag ? "True" : "False"; }

}  // namespace

// Changing only the selection also counts as moved on, even when the epoch is unchanged.
bool archive_moved_on(const QuenvarroApp& app, std::int64_t epoch, const SelectionSet& selection) {
    return app.state.archive_epoch != epoch || app.state.selected_uids != selection;
}

// Only reports to the user; it leaves the state and any staged data untouched.
void warn_archive_moved_on(QuenvarroApp& app) {
    app.set_status(QStringLiteral(
        "İçe aktarım incelemesi sırasında arşiv durumu değişti; yeniden inceleme gerekiyor."));
    app.dialogs().show_warning(
        &app, APP_TITLE,
        QStringLiteral("İnceleme sırasında canlı arşiv durumu değişti. Eski seçim uygulanmadı; "
                       "güncel farkları görmek için içe aktarımı yeniden başlatın."));
}

// Any unrecognised or empty kind falls back to the generic label.
std::string roundtrip_source_label(std::string_view source_kind) {
    if (source_kind == "package") return "Quenvarro paketi";
    if (source_kind == "workbook") return "Düzenlenebilir Excel";
    if (source_kind == "json") return "Kanonik JSON";
    if (source_kind == "staged") return "Hazırlanmış belge";
    return "Quenvarro belgesi";
}

std::string import_review_text(const roundtrip::RoundTripImportResult& result) {
    std::size_t errors = 0;
    // Adds each issue's is_error result as 0 or 1; everything else is a warning, so 5 issues with
    // 2 errors gives "2 engelleyici hata, 3 uyarı".
    for (const roundtrip::RoundTripIssue& issue : result.issues) errors += issue.is_error();
    const std::size_t warnings = result.issues.size() - errors;
    std::string text = "Yapı / bütünlük: " + roundtrip_source_label(result.source_kind) +
                       " ön denetimi tamamlandı; taşınabilir kaynak imzasızdır.\n";
    text += std::string("Maskeleme / kayıp: redacted=") + word(result.redacted) +
            ", lossy=" + word(result.lossy) + "\n";
    text += "Doğrulama: " + std::to_string(errors) + " engelleyici hata, " +
            std::to_string(warnings) + " uyarı\n\n";
    text += "Eklenen / değişen / silinen / sırası değişen:\n";
    for (const DiffRow& row : diff_rows(result.diff))
        text += std::string(row.review_heading) +
                counts(row.added, row.changed, row.deleted, row.reordered) + "\n";
    // The merge and split lines follow the per-kind rows after a blank line.
    text += "\n" + merge_lines(result.diff);
    return text;
}

// The exact counts come from the previewed resulting document, while the per-kind lines describe
// the difference from the current archive.
std::string import_confirmation_text(std::string_view mode_label, const RoundTripDocument& preview,
                                     const roundtrip::RoundTripDiff& diff) {
    std::string text = "Mod: " + std::string(mode_label) + "\n";
    text += "Belgedeki kesin kayıt sayısı: " + std::to_string(preview.conversations.size()) +
            " sohbet, " + std::to_string(count_messages(preview.conversations)) + " mesaj, " +
            std::to_string(preview.tools.size()) + " araç, " +
            std::to_string(preview.transfers.size()) + " aktarım kaydı\n";
    for (const DiffRow& row : diff_rows(diff))
        text += std::string(row.confirmation_heading) +
                "eklenen / değişen / silinen / sırası değişen: " +
                counts(row.added, row.changed, row.deleted, row.reordered) + "\n";
    text += merge_lines(diff) + "\n\n";
    text +=
        "Bu işlem yalnızca Quenvarro Studio içindeki bağımsız bağlam kopyasını günceller; satıcı "
        "veritabanlarına yazılmaz ve hedef IDE'ler başlatılmaz. Devam edilsin mi?";
    return text;
}

RoundTripImport::RoundTripImport(QuenvarroApp& app) : app_(app) {}

RoundTripImport::~RoundTripImport() = default;

ImportReviewWindow* RoundTripImport::review_window() const { return review_window_; }

// Copies every list by value, so the worker never touches the live AppState. The selected flags
// are synchronised on the copy only, and the epoch is captured for the later staleness checks.
ArchiveSnapshot RoundTripImport::detached_archive_snapshot() const {
    const AppState& state = app_.state;
    ArchiveSnapshot snapshot;
    snapshot.selection = state.selected_uids;
    snapshot.conversations = state.conversations;
    roundtrip::synchronize_selected_flags(snapshot.conversations, snapshot.selection);
    snapshot.tools = state.imported_document_tools;
    snapshot.transfers = state.transfer_records;
    snapshot.carried = state.imported_document_state;
    snapshot.epoch = state.archive_epoch;
    return snapshot;
}

// Only the first chosen path is inspected; an empty list, as on cancel, starts nothing.
void RoundTripImport::import_roundtrip_file() {
    app_.dialogs().choose_files_to_open(
        &app_, QStringLiteral("Paket / Düzenlenebilir Excel / Kanonik JSON aç"),
        {QStringLiteral("Quenvarro round-trip dosyaları (*.quenvarro *.xlsx *.json)"),
         QStringLiteral("Quenvarro paketi (*.quenvarro)"),
         QStringLiteral("Düzenlenebilir Excel (*.xlsx)"), QStringLiteral("Kanonik JSON (*.json)")},
        [this](const QStringList& paths) {
            // Converts through UTF-16 so that paths with non-ASCII characters reach
            // std::filesystem intact.
            if (!paths.isEmpty()) inspect_file(stdfs::path(paths.front().toStdU16String()));
        });
}

bool RoundTripImport::inspect_file(const stdfs::path& path) {
    // Runs before the snapshot, so the captured selection matches what the tree shows.
    sync_selection_from_tree(app_);
    // The worker lambda holds the snapshot through this pointer and later moves its selection out
    // into the staged result.
    auto snapshot = std::make_shared<ArchiveSnapshot>(detached_archive_snapshot());
    return app_.start_job(
        QStringLiteral("Dosya güvenli alanda inceleniyor…"),
        [snapshot, path, report = app_.progress_reporter()] {
            const roundtrip::RoundTripService service;
            // The current archive rebuilt as a document: the baseline the file is read against and
            // compared with.
            RoundTripDocument current =
                service.build_document(snapshot->conversations, snapshot->tools,
                                       snapshot->transfers, false, {}, snapshot->carried);
            // Progress from the read is forwarded to the app's reporter as a fraction and a label.
            const roundtrip::RoundTripImportResult read =
                service.import_path(path, &current, [&report](double fraction, std::string_view label) {
                    report_progress(report, fraction, label);
                });
            StagedImportReview staged;
            // The review compares the baseline with the document that was read; the source kind is
            // then copied from the read result for the review's label.
            staged.result = roundtrip::build_import_review(current, read.document);
            staged.result.source_kind = read.source_kind;
            staged.current = std::move(current);
            // The captured epoch and selection travel with the result so that the completion can
            // test for staleness.
            staged.epoch = snapshot->epoch;
            staged.selection = std::move(snapshot->selection);
            return staged;
        },
        [this](StagedImportReview staged) { review_roundtrip_import(std::move(staged)); });
}

void RoundTripImport::review_roundtrip_import(StagedImportReview staged) {
    // The archive may have changed while the job ran; in that case no window is shown at all.
    if (archive_moved_on(app_, staged.epoch, staged.selection)) {
        warn_archive_moved_on(app_);
        return;
    }
    // Shared, so the window's views and the mode callbacks keep the staged review alive after this
    // function returns.
    auto shared = std::make_shared<const StagedImportReview>(std::move(staged));
    const roundtrip::RoundTripImportResult& result = shared->result;
    bool blocking = false;
    // A single error issue makes the whole review blocking.
    for (const roundtrip::RoundTripIssue& issue : result.issues) blocking |= issue.is_error();

    ImportReview review;
    review.blocking = blocking;
    review.text = qstr(import_review_text(result));
    // Views over the staged review itself: the window copies nothing.
    review.issues = std::shared_ptr<const std::vector<roundtrip::RoundTripIssue>>(
        shared, &shared->result.issues);
    review.field_changes = std::shared_ptr<const std::vector<std::string>>(
        shared, &shared->result.diff.field_changes);
    // A blocking review only shows the window; no mode question is connected below.
    if (blocking) {
        app_.set_status(QStringLiteral(
            "İçe aktarım engelleyici doğrulama hataları nedeniyle iptal edildi."));
        review.title = APP_TITLE;
        review.text += QStringLiteral(
            "\n\nEngelleyici hata bulundu; içe aktarım iptal edildi ve uygulama durumu "
            "değiştirilmedi.");
    } else {
        review.title = QStringLiteral("İçe Aktarım İncelemesi");
    }

    // review_window_ is a QPointer and becomes null once a closed window deletes itself, so only a
    // window that is still open reaches this branch.
    if (review_window_) {
        // An older review is stale: closing it must not ask for its mode.
        QObject::disconnect(review_window_, nullptr, &app_, nullptr);
        review_window_->close();
    }
    auto* window = new ImportReviewWindow(&app_, app_.kit(), std::move(review));
    // Deletes itself on close; the QPointer then reads null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    review_window_ = window;
    // Only a review without blocking errors goes on to the mode questions.
    if (!blocking) {
        // However the window is closed, the mode questions follow; each of
        // them can still cancel.
        QObject::connect(window, &QDialog::finished, &app_,
                         [this, shared](int) { ask_mode(shared); });
    }
    // open() returns at once; the rest of the flow continues from the finished signal.
    window->open();
}

void RoundTripImport::cancelled_by_user() {
    app_.set_status(QStringLiteral("İçe aktarım kullanıcı tarafından iptal edildi."));
}

// Three chained questions: replace, then merge, then copy. Yes chooses the mode, No moves to the
// next question, and any other answer cancels. On the last question, anything but Yes cancels.
void RoundTripImport::ask_mode(std::shared_ptr<const StagedImportReview> staged) {
    const QString title = qstr(MODE_TITLE);
    // Each answer arrives asynchronously, so staleness is checked again before the preview job
    // starts.
    auto chosen = [this, staged](std::string mode, std::string label) {
        if (archive_moved_on(app_, staged->epoch, staged->selection)) {
            warn_archive_moved_on(app_);
            return;
        }
        start_preview(staged, std::move(mode), std::move(label));
    };
    // Built before second, which captures it by value, just as second is built before the first
    // question captures it.
    auto third = [this, title, chosen] {
        app_.dialogs().ask(&app_, title,
                    QStringLiteral("Belge yeni ve bağımsız bir bağlam kopyası olarak eklensin mi?"),
                    false, [this, chosen](Answer answer) {
                        if (answer == Answer::yes)
                            chosen("copy", "Kopya olarak ekle");
                        else
                            cancelled_by_user();
                    });
    };
    auto second = [this, title, chosen, third] {
        app_.dialogs().ask(&app_, title,
                    QStringLiteral("Aynı record_uid değerine sahip kayıtlar güncellensin; yalnızca "
                                   "mevcut olan kayıtlar korunsun ve silinmez sayılsın mı?\n\n"
                                   "Evet: Birleştir · Hayır: Kopya ekleme seçeneğine geç · İptal: "
                                   "Vazgeç"),
                    true, [this, chosen, third](Answer answer) {
                        if (answer == Answer::yes)
                            chosen("merge", "Birleştir");
                        else if (answer == Answer::no)
                            third();
                        else
                            cancelled_by_user();
                    });
    };
    app_.dialogs().ask(&app_, title,
                QStringLiteral("Mevcut Quenvarro arşivi doğrulanmış belgeyle tamamen değiştirilsin "
                               "mi?\n\nEvet: Değiştir · Hayır: Birleştirme seçeneğine geç · İptal: "
                               "Vazgeç"),
                true, [this, chosen, second](Answer answer) {
                    if (answer == Answer::yes)
                        chosen("replace", "Değiştir");
                    else if (answer == Answer::no)
                        second();
                    else
                        cancelled_by_user();
                });
}

void RoundTripImport::start_preview(std::shared_ptr<const StagedImportReview> staged,
                                    std::string mode, std::string mode_label) {
    const bool started = app_.start_job(
        QStringLiteral("Mod önizlemesi doğrulanıyor…"),
        [staged, mode, mode_label] {
            StagedModePreview out;
            out.mode = mode;
            out.mode_label = mode_label;
            // A failure is this flow's to report, not the job runner's.
            try {
                RoundTripDocument preview =
                    roundtrip::apply_import_mode(staged->current, staged->result.document, mode);
                out.diff = roundtrip::diff_documents(staged->current, preview);
                out.preview = std::move(preview);
            } catch (const std::exception& e) {
                out.error = e.what();
            } catch (...) {
                out.error = "bilinmeyen hata";
            }
            return out;
        },
        [this, staged](StagedModePreview previewed) {
            confirm_and_apply_import(staged, std::move(previewed));
        });
    // When the runner refuses the job, nothing else runs, and the staged review is released with
    // the lambdas.
    if (!started)
        app_.set_status(
            QStringLiteral("İçe aktarım iptal edildi; başka bir işlem devam ediyor."));
}

void RoundTripImport::confirm_and_apply_import(std::shared_ptr<const StagedImportReview> staged,
                                               StagedModePreview previewed) {
    // A result with neither a preview nor a diff is also treated as a failure, shown with the
    // fallback text "önizleme yok".
    if (previewed.error || !previewed.preview || !previewed.diff) {
        const QString error = qstr(previewed.error.value_or("önizleme yok"));
        app_.set_status(QStringLiteral("İçe aktarım mod önizlemesi oluşturulamadı: ") + error);
        app_.dialogs().show_error(&app_, APP_TITLE,
                                  QStringLiteral("Seçilen mod için doğrulanmış önizleme "
                                                 "oluşturulamadı; hiçbir değişiklik "
                                                 "uygulanmadı.\n\n") +
                                      error);
        return;
    }
    // Checked only after the preview succeeded, since a failed preview has already been reported.
    if (archive_moved_on(app_, staged->epoch, staged->selection)) {
        warn_archive_moved_on(app_);
        return;
    }
    const QString text = qstr(
        import_confirmation_text(previewed.mode_label, *previewed.preview, *previewed.diff));
    // Moved into a shared pointer so the copyable dialog callback can hold it; it is moved out
    // again when the document is applied.
    auto preview = std::make_shared<RoundTripDocument>(std::move(*previewed.preview));
    app_.dialogs().ask(
        &app_, QStringLiteral("Son Onay"), text, false, [this, staged, preview](Answer answer) {
            // Any answer other than Yes cancels here.
            if (answer != Answer::yes) {
                app_.set_status(QStringLiteral("İçe aktarım son onayda iptal edildi."));
                return;
            }
            // The confirmation dialog is asynchronous, so the archive is checked one last time
            // just before the swap.
            if (archive_moved_on(app_, staged->epoch, staged->selection)) {
                warn_archive_moved_on(app_);
                return;
            }
            try {
                apply_roundtrip_document(std::move(*preview));
            } catch (const std::exception& e) {
                // Chooses one of three messages: a general one for a foreign exception, or one of
                // two depending on whether the window could be restored.
                const auto* ui_error = dynamic_cast<const RoundTripUIApplyError*>(&e);
                const QString detail =
                    ui_error == nullptr ? QStringLiteral("Belge uygulanamadı; hiçbir doğrulanmış "
                                                         "değişiklik tamamlanmadı.")
                    : ui_error->rollback_succeeded()
                        ? QStringLiteral("Uygulama başarısız oldu; önceki durum başarıyla geri "
                                         "yüklendi.")
                        : QStringLiteral("Uygulama başarısız oldu ve arayüz geri yüklenemedi. "
                                         "Bellek durumu geri alındı, ancak ekranla "
                                         "uyuşmayabilir.");
                const QString message = QString::fromStdString(e.what());
                app_.set_status(QStringLiteral("İçe aktarım uygulanamadı: ") + message);
                app_.dialogs().show_error(&app_, APP_TITLE, detail + QStringLiteral("\n\n") + message);
            }
        });
}

// When a replacement is set it stands in for the whole default path, dashboard included.
void RoundTripImport::refresh_window(const SelectionSet& selection) {
    if (refresh_) {
        refresh_(selection);
        return;
    }
    app_.show_archive(selection);
    // The dashboard page may be absent, in which case only the archive view is refreshed.
    if (DashboardPage* dashboard = app_.dashboard_page()) {
        dashboard->set_counter("transfers", app_.state.transfer_records.size());
        dashboard->refresh_recent_transfers();
    }
}

// Order: move the old state aside, derive the new selection, install the new lists, mark the
// archive changed, refresh the window. If the refresh throws, the old lists come back and the
// window is refreshed with them.
void RoundTripImport::apply_roundtrip_document(RoundTripDocument applied) {
    AppState& state = app_.state;
    // The previous state, moved aside rather than copied: the swap below
    // refills every member, and a failure moves them back.
    std::vector<Conversation> old_conversations = std::move(state.conversations);
    std::vector<DetectedTool> old_tools = std::move(state.imported_document_tools);
    std::vector<TransferRecord> old_transfers = std::move(state.transfer_records);
    roundtrip::CarriedState old_carried = std::move(state.imported_document_state);
    const bool old_has_snapshot = state.has_imported_document_snapshot;
    std::vector<bool> old_flags;
    old_flags.reserve(old_conversations.size());
    // The old selected flags are kept by position, so they can be written back over whatever the
    // rollback refresh sets.
    for (const Conversation& c : old_conversations) old_flags.push_back(c.selected);
    const SelectionSet old_selection = state.selected_uids;

    SelectionSet new_selection;
    // The new selection is the record_uid of every conversation the applied document marks as
    // selected.
    for (const Conversation& c : applied.conversations)
        if (c.selected) new_selection.insert(c.record_uid);

    state.conversations = std::move(applied.conversations);
    state.imported_document_tools = std::move(applied.tools);
    state.transfer_records = std::move(applied.transfers);
    // The carried state is rebuilt from the document's extensions and its redacted and lossy
    // flags.
    state.imported_document_state = {std::move(applied.extensions), applied.redacted,
                                     applied.lossy};
    state.has_imported_document_snapshot = true;
    // Called before the refresh and never undone, so any review staged against the earlier epoch
    // fails archive_moved_on even after a rollback.
    app_.mark_archive_changed();

    try {
        refresh_window(new_selection);
    } catch (...) {
        // Captured before the nested try, so the original failure travels inside the thrown
        // RoundTripUIApplyError.
        const std::exception_ptr cause = std::current_exception();
        state.conversations = std::move(old_conversations);
        state.imported_document_tools = std::move(old_tools);
        state.transfer_records = std::move(old_transfers);
        state.imported_document_state = std::move(old_carried);
        state.has_imported_document_snapshot = old_has_snapshot;
        auto restore_flags = [&] {
            // Limited by both sizes, so a mismatch in length cannot index out of range.
            for (std::size_t i = 0; i < state.conversations.size() && i < old_flags.size(); ++i)
                state.conversations[i].selected = old_flags[i];
        };
        restore_flags();
        // Becomes false only when the refresh with the old selection throws as well.
        bool restored = true;
        try {
            refresh_window(old_selection);
        } catch (...) {
            restored = false;
        }
        // Restored whether or not the refresh succeeded, followed by the flags, so memory matches
        // the previous state even when the screen does not.
        state.selected_uids = old_selection;
        restore_flags();
        // The epoch stays raised: whatever was staged against the old value
        // must be reviewed again.
        if (restored)
            throw RoundTripUIApplyError("İçe aktarım başarısız oldu; önceki durum geri yüklendi",
                                        true, cause);
        throw RoundTripUIApplyError("İçe aktarım başarısız oldu; arayüz geri yüklenemedi", false,
                                    cause);
    }
    // Reached only on success; it reports the counts of the newly installed archive.
    app_.set_status(QStringLiteral("İçe aktarım uygulandı: %1 sohbet, %2 mesaj.")
                        .arg(static_cast<qulonglong>(state.conversations.size()))
                        .arg(static_cast<qulonglong>(count_messages(state.conversations))));
}

}  // namespace qv::ui
