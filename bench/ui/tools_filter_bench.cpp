// What a keystroke in a table's search field costs on the UI thread: the
// tools page over the full catalog, and a bare table of many rows filtered
// the same way (the size the chats page must handle).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "ui/quenvarro_app.h"
#include "ui/tools_page.h"
#include "ui/tree.h"
#include "ui_bench_support.h"

namespace {

using qv::bench::ensure_application;

// Queries as a user types them, then clears the field.
const std::array<const char*, 6> KEYSTROKES = {"c", "co", "cod", "code", "vs", ""};

void BM_ToolsSearchKeystroke(benchmark::State& state) {
    ensure_application();
    qv::ui::QuenvarroApp::Options options;
    options.initial_scan = false;
    qv::ui::QuenvarroApp window(options);
    window.show_page(QStringLiteral("tools"));
    QLineEdit* field = window.tools_page()->search_field();
    std::size_t i = 0;
    for (auto _ : state) {
        field->setText(QString::fromUtf8(KEYSTROKES[i++ % KEYSTROKES.size()]));
        benchmark::DoNotOptimize(window.tools_page()->tools_tree()->row_count());
    }
    state.counters["tools"] = static_cast<double>(window.state.detected_tools.size());
    window.close();
}
BENCHMARK(BM_ToolsSearchKeystroke)->Unit(benchmark::kMicrosecond);

// A table of N rows filtered by a case-folded substring over texts folded
// once, then re-striped: the whole work of one keystroke.
void BM_TreeFilterKeystroke(benchmark::State& state) {
    ensure_application();
    const int rows = static_cast<int>(state.range(0));
    QWidget parent;
    qv::ui::Tree* tree =
        qv::ui::make_tree(&parent, {{"title", "Başlık", 300}, {"source", "Kaynak", 160}}, 18);
    std::vector<qv::ui::TreeRow> model_rows;
    std::vector<std::string> folded;
    const std::array<const char*, 4> sources = {"Claude Code", "Codex CLI", "Cursor", "Zed"};
    for (int r = 0; r < rows; ++r) {
        const QString title = QStringLiteral("Sohbet %1 — dosya düzenleme ve test").arg(r);
        const QString source =
            QString::fromUtf8(sources[static_cast<std::size_t>(r) % sources.size()]);
        model_rows.push_back({QString::number(r), {title, source}, {}});
        folded.push_back(qv::text::casefold((title + QLatin1Char(' ') + source).toStdString()));
    }
    tree->rows().set_rows(std::move(model_rows));
    std::string query;
    tree->set_filter([&](int row) {
        return query.empty() ||
               folded[static_cast<std::size_t>(row)].find(query) != std::string::npos;
    });
    std::size_t i = 0;
    for (auto _ : state) {
        query = qv::text::casefold(KEYSTROKES[i++ % KEYSTROKES.size()]);
        tree->refilter();
        qv::ui::stripe_rows(tree);
        benchmark::DoNotOptimize(tree->row_count());
    }
}
BENCHMARK(BM_TreeFilterKeystroke)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
