// What a round-trip import review of a large file costs once the file is
// read: the review (an independent copy, its validation and its difference
// from the archive) on the worker, then the review window built and shown
// on the UI thread and its list of changed fields scrolled to the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/models/roundtrip_document.h"
#include "roundtrip/document/import_modes.h"
#include "ui/import_review_window.h"
#include "ui/widget_kit.h"
#include "ui_bench_support.h"

namespace {

using qv::bench::ensure_application;

// Eight hex digits of kind, then 24 of n: 32 characters plus the terminator. For example, uid(2,
// 14) is 00000002 followed by 23 zeros and e. The kind prefix keeps conversation uids and message
// uids apart.
std::string uid(int kind, int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%08x%024x", kind, n);
    return text;
}

// 20,000 conversations of four messages: 100,000 records.
qv::RoundTripDocument document(int conversations) {
    qv::RoundTripDocument d;
    d.conversations.reserve(static_cast<std::size_t>(conversations));
    for (int i = 0; i < conversations; ++i) {
        qv::Conversation c;
        c.id = "conv-" + std::to_string(i);
        c.title = "Sohbet " + std::to_string(i);
        c.source_tool_id = "claude-code";
        c.source_tool_name = "Claude Code";
        c.started_at = "2026-01-01T10:00:00+00:00";
        c.updated_at = "2026-01-01T11:00:00+00:00";
        c.record_uid = uid(1, i);
        for (int m = 0; m < 4; ++m) {
            qv::ChatMessage message;
            message.index = m;
            message.role = m % 2 == 0 ? "user" : "assistant";
            message.content = "İleti " + std::to_string(m) + " — " + std::string(200, 'x');
            message.timestamp = "2026-01-01T10:00:00+00:00";
            // i * 4 + m numbers the messages across the whole document, so conversation 3, message
            // 2 gets 14, and no two messages share a uid.
            message.record_uid = uid(2, i * 4 + m);
            c.messages.push_back(std::move(message));
        }
        d.conversations.push_back(std::move(c));
    }
    return d;
}

struct Documents {
    // Declared before imported, whose initializer copies it. Members are built in declaration
    // order, so swapping the two would copy a document that is not yet built.
    qv::RoundTripDocument current = document(20000);
    qv::RoundTripDocument imported = [this] {
        qv::RoundTripDocument edited = current;
        // One record in a hundred changed.
        for (std::size_t i = 0; i < edited.conversations.size(); i += 20) {
            edited.conversations[i].title += " (düzenlendi)";
            edited.conversations[i].messages[0].content += " düzenlendi";
            edited.conversations[i].messages[1].content += " düzenlendi";
            edited.conversations[i].messages[2].content += " düzenlendi";
            edited.conversations[i].messages[3].content += " düzenlendi";
        }
        return edited;
    }();
};

const Documents& documents() {
    // Built once, on the first call, and shared by both benchmarks. Each benchmark calls this
    // before its loop, so the construction is never timed.
    static const Documents d;
    return d;
}

void BM_ImportReviewOnTheWorker(benchmark::State& state) {
    const Documents& d = documents();
    for (auto _ : state) {
        auto review = qv::roundtrip::build_import_review(d.current, d.imported);
        benchmark::DoNotOptimize(review.diff.changed_conversations);
    }
    // Fixed to match document(20000): 20,000 conversations and 80,000 messages.
    state.counters["records"] = 100000;
}
BENCHMARK(BM_ImportReviewOnTheWorker)->Unit(benchmark::kMillisecond);

void BM_ImportReviewWindowShownAndScrolled(benchmark::State& state) {
    ensure_application();
    const Documents& d = documents();
    // The review is built once, outside the loop, so only the window is timed here.
    auto review = std::make_shared<const qv::roundtrip::RoundTripImportResult>(
        qv::roundtrip::build_import_review(d.current, d.imported));
    // A file with many issues as well: the table holds at most the
    // collector's limit.
    auto issues = std::make_shared<std::vector<qv::roundtrip::RoundTripIssue>>(200);
    for (auto& issue : *issues) {
        issue.code = "FIELD_TYPE";
        issue.severity = "warning";
        issue.message = "Alan beklenen türde değil.";
        issue.location = "conversations[12].messages[3].content";
    }
    const auto kit = qv::ui::make_widget_kit(qv::ui::KitKind::rich);
    for (auto _ : state) {
        qv::ui::ImportReview content;
        content.title = QStringLiteral("İçe Aktarım İncelemesi");
        content.text = QStringLiteral("...");
        content.issues = issues;
        content.field_changes =
            std::shared_ptr<const std::vector<std::string>>(review, &review->diff.field_changes);
        // Made and destroyed inside the loop, so each iteration times a fresh window.
        qv::ui::ImportReviewWindow window(nullptr, *kit, std::move(content));
        window.show();
        // Runs the shown window's pending layout and paint so they are counted; the second call
        // does the same for the scroll.
        QApplication::processEvents();
        window.field_changes_list()->scrollToBottom();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.field_changes_list()->model()->rowCount());
    }
    state.counters["field_changes"] = static_cast<double>(review->diff.field_changes.size());
}
BENCHMARK(BM_ImportReviewWindowShownAndScrolled)->Unit(benchmark::kMillisecond);

}  // namespace
