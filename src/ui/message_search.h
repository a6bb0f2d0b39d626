#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "search/message_index.h"

class QTimer;

// The chats page's search in message texts: keeps the message index in
// line with the archive and answers the search field as the user types,
// both off the UI thread.
//
// The index is updated and queried on two threads of their own, each with
// its own connection to the index file (SQLite's write-ahead log lets a
// query read the last committed state while an update writes). Neither
// goes through the window's one-job runner: indexing after every discovery
// must not refuse the user's next job. Each thread keeps only the newest
// request that waits for it, so a burst of archive changes is indexed once
// and only the last of a burst of keystrokes is searched. Results come back
// to the UI thread by queued invocation; when this object goes, both
// threads are stopped (an update in progress is rolled back to its last
// batch) and joined.
namespace qv::ui {

inline constexpr std::string_view CONTENT_SEARCH_BOX_TEXT = "Mesaj içeriğinde ara";
inline constexpr std::string_view CONTENT_INDEXING_TEXT = "Mesajlar dizinleniyor…";

// The count line of a search in message texts: "{shown} / {total} sohbet ·
// {hits} mesajda bulundu", then " · ilk {shown} sohbet gösteriliyor" when
// more conversations match, then whether secrets were masked before they
// were indexed: " · gizli bilgiler maskelenerek dizinlendi" or " · gizli
// bilgiler maskelenmeden dizinlendi".
std::string content_count_text(std::size_t shown, std::size_t total, std::size_t hits, bool more,
                               bool masked);
// What the preview column of a found conversation shows: "{hits} eşleşme ·
// {snippet of the best message}".
std::string hit_cell_text(const search::ConversationHit& hit);

// Conversations a content search lists at most; the count line says when
// more match.
inline constexpr std::size_t CONTENT_SEARCH_LIMIT = 200;
// Keystrokes closer together than this are searched once.
inline constexpr int CONTENT_SEARCH_DEBOUNCE_MS = 80;

class MessageSearch final : public QObject {
    Q_OBJECT

  public:
    MessageSearch(std::filesystem::path index_file, QObject* parent);
    ~MessageSearch() override;
    MessageSearch(const MessageSearch&) = delete;
    MessageSearch& operator=(const MessageSearch&) = delete;

    // Brings the index in line with `archive` (a copy the worker owns),
    // masking secrets first when `mask`. An update that has not started yet
    // is replaced.
    void update_index(std::vector<Conversation> archive, bool mask);
    // Searches for `text` after a pause in typing; an empty text clears the
    // result at once. Before the first update is done, the query waits for
    // it; after every update it runs again.
    void search(const std::string& text);

    // Whether an update has completed since this object was made.
    bool ready() const { return ready_; }
    // Whether an update is queued or running.
    bool updating() const { return updates_done_ != updates_posted_; }
    // Whether the last completed update masked secrets.
    bool masked() const { return masked_; }
    // The answer to `result_query()`, the newest query answered.
    const search::SearchResult& result() const { return result_; }
    const std::string& result_query() const { return result_query_; }

  signals:
    void index_updated();
    void results_changed();
    // The index could not be opened, updated or read.
    void failed(const QString& message);

  private:
    struct Workers;
    void run_query();
    void on_updated(std::uint64_t serial, bool mask);
    void on_answer(std::uint64_t serial, const std::string& query,
                   const search::SearchResult& result);

    std::filesystem::path index_file_;
    QTimer* debounce_ = nullptr;
    std::string query_;
    std::uint64_t serial_ = 0;
    // Updates asked for and the last one finished (a replaced one never
    // runs; the one that replaced it finishes with its own number).
    std::uint64_t updates_posted_ = 0;
    std::uint64_t updates_done_ = 0;
    std::uint64_t generation_ = 0;
    bool ready_ = false;
    bool masked_ = true;
    search::SearchResult result_;
    std::string result_query_;
    std::unique_ptr<Workers> workers_;
};

}  // namespace qv::ui
