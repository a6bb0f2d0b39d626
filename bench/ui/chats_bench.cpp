// What the chats page costs on the UI thread with a large archive: a
// keystroke in its search field, "Tümünü Seç", one selection change in the
// table (an arrow key), rebuilding the table after the archive changed, and
// the bounded preview of a huge conversation.
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "ui/chat_preview.h"
#include "ui/chats_page.h"
#include "ui/quenvarro_app.h"
#include "ui/tree.h"
#include "ui_bench_support.h"

namespace {

using qv::bench::ensure_application;

const std::array<const char*, 4> SOURCES = {"Claude Code", "Codex CLI", "Cursor", "Zed"};
const std::array<const char*, 6> WORDS = {"düzenleme", "test", "hata", "derleme", "arayüz", "veri"};

// A conversation of four messages of a few hundred characters each, with
// the varied texts a real archive has.
qv::Conversation sample_conversation(int n) {
    qv::Conversation c;
    c.id = "conv-" + std::to_string(n);
    c.title =
        "Sohbet " + std::to_string(n) + " — " + WORDS[static_cast<std::size_t>(n) % WORDS.size()];
    c.source_tool_name = SOURCES[static_cast<std::size_t>(n) % SOURCES.size()];
    c.source_tool_id = "tool-" + std::to_string(n % 4);
    c.updated_at = "2025-" + std::to_string(10 + n % 3) + "-" + std::to_string(10 + n % 19) +
                   "T10:00:00+00:00";
    c.workspace_path = "C:/Users/dev/projeler/proje-" + std::to_string(n % 97);
    for (int m = 0; m < 4; ++m) {
        qv::ChatMessage message;
        message.index = m;
        message.role = m % 2 == 0 ? "user" : "assistant";
        message.timestamp = c.updated_at;
        std::string content;
        while (content.size() < 400) {
            content += WORDS[static_cast<std::size_t>(n + m + static_cast<int>(content.size())) %
                             WORDS.size()];
            content += ' ';
        }
        message.content = std::move(content);
        c.messages.push_back(std::move(message));
    }
    return c;
}

// A window whose archive holds `count` conversations, its chats page shown.
struct ChatsWindow {
    explicit ChatsWindow(int count) : window(options()) {
        window.show_page(QStringLiteral("chats"));
        window.state.conversations.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            window.state.conversations.push_back(sample_conversation(i));
        window.archive_changed();
    }
    ~ChatsWindow() { window.close(); }
    static qv::ui::QuenvarroApp::Options options() {
        qv::ui::QuenvarroApp::Options o;
        o.initial_scan = false;
        return o;
    }
    qv::ui::ChatsPage& page() { return *window.chats_page(); }

    qv::ui::QuenvarroApp window;
};

// Queries as a user types them, then clears the field. A third of the
// archive is selected, scattered, so that every keystroke shows a scattered
// selection again.
const std::array<const char*, 6> KEYSTROKES = {"d", "dü", "düz", "düze", "proje-4", ""};

void BM_ChatsSearchKeystroke(benchmark::State& state) {
    ensure_application();
    ChatsWindow chats(static_cast<int>(state.range(0)));
    std::vector<int> every_third;
    for (int i = 0; i < chats.page().chats_tree()->row_count(); i += 3) every_third.push_back(i);
    chats.page().chats_tree()->select_positions(every_third);
    QLineEdit* field = chats.page().search_field();
    std::size_t i = 0;
    for (auto _ : state) {
        field->setText(QString::fromUtf8(KEYSTROKES[i++ % KEYSTROKES.size()]));
        benchmark::DoNotOptimize(chats.page().chats_tree()->row_count());
    }
    state.counters["selected"] = static_cast<double>(chats.window.state.selected_uids.size());
}
BENCHMARK(BM_ChatsSearchKeystroke)->Arg(20000)->Unit(benchmark::kMillisecond);

// "Tümünü Seç" over every row; the clearing between runs is not timed.
void BM_ChatsSelectAll(benchmark::State& state) {
    ensure_application();
    ChatsWindow chats(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        chats.page().clear_chat_selection();
        state.ResumeTiming();
        chats.page().select_all_chats();
        benchmark::DoNotOptimize(chats.window.state.selected_uids.size());
    }
}
BENCHMARK(BM_ChatsSelectAll)->Arg(20000)->Unit(benchmark::kMillisecond);

// One change of the table's selection, as an arrow key makes it: the set
// is synchronised with every shown row, the summary recounted and the
// preview scheduled (not rendered).
void BM_ChatsSelectionChange(benchmark::State& state) {
    ensure_application();
    ChatsWindow chats(static_cast<int>(state.range(0)));
    qv::ui::Tree* tree = chats.page().chats_tree();
    int row = 0;
    for (auto _ : state) {
        tree->select_positions({row});
        row = (row + 1) % tree->row_count();
    }
}
BENCHMARK(BM_ChatsSelectionChange)->Arg(20000)->Unit(benchmark::kMillisecond);

// The table rebuilt after the archive changed (a discovery, an import, a
// paste), with its search texts folded again.
void BM_ChatsRebuild(benchmark::State& state) {
    ensure_application();
    ChatsWindow chats(static_cast<int>(state.range(0)));
    for (auto _ : state) chats.window.archive_changed();
}
BENCHMARK(BM_ChatsRebuild)->Arg(20000)->Unit(benchmark::kMillisecond);

// The inline preview of a conversation far beyond its limits: 5000
// messages of 50,000 characters each.
void BM_ChatPreviewOfAHugeConversation(benchmark::State& state) {
    qv::Conversation chat;
    for (int m = 0; m < 5000; ++m) {
        qv::ChatMessage message;
        message.role = "user";
        message.content.assign(50000, 'x');
        chat.messages.push_back(std::move(message));
    }
    for (auto _ : state) benchmark::DoNotOptimize(qv::ui::build_chat_preview_text(chat));
}
BENCHMARK(BM_ChatPreviewOfAHugeConversation)->Unit(benchmark::kMicrosecond);

}  // namespace
