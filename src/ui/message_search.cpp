#include "ui/message_search.h"

#include <QMetaObject>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "search/word_tokens.h"

namespace qv::ui {

namespace {

// Thrown from an update's progress callback to abandon it when the page
// goes; the index rolls the open batch back.
struct Stopped {};

// One thread that runs the newest task posted to it, one task at a time.
class LatestTaskThread {
  public:
    using Task = std::function<void(std::stop_token)>;

    LatestTaskThread() : thread_([this](std::stop_token stop) { loop(stop); }) {}
    // The thread is stopped and joined by its own destructor (jthread).

    void post(Task task) {
        {
            const std::lock_guard lock(mutex_);
            pending_ = std::move(task);
        }
        wake_.notify_one();
    }

  private:
    void loop(std::stop_token stop) {
        while (true) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait(lock, stop, [this] { return static_cast<bool>(pending_); })) return;
                task = std::move(pending_);
                pending_ = nullptr;
            }
            task(stop);
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    Task pending_;
    // Last, so it starts once the rest exists and is joined before it goes.
    std::jthread thread_;
};

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

std::string content_count_text(std::size_t shown, std::size_t total, std::size_t hits, bool more,
                               bool masked) {
    std::string out = std::to_string(shown) + " / " + std::to_string(total) + " sohbet · " +
                      std::to_string(hits) + " mesajda bulundu";
    if (more) out += " · ilk " + std::to_string(shown) + " sohbet gösteriliyor";
    out += masked ? " · gizli bilgiler maskelenerek dizinlendi"
                  : " · gizli bilgiler maskelenmeden dizinlendi";
    return out;
}

std::string hit_cell_text(const search::ConversationHit& hit) {
    return std::to_string(hit.hits) + " eşleşme · " + hit.snippet;
}

// Each index connection is touched only by its own thread; the threads are
// declared after them, so they are joined before the connections close.
struct MessageSearch::Workers {
    std::unique_ptr<search::MessageIndex> writer;
    std::unique_ptr<search::MessageIndex> reader;
    std::uint64_t reader_generation = 0;
    LatestTaskThread indexer;
    LatestTaskThread searcher;
};

MessageSearch::MessageSearch(std::filesystem::path index_file, QObject* parent)
    : QObject(parent),
      index_file_(std::move(index_file)),
      debounce_(new QTimer(this)),
      workers_(std::make_unique<Workers>()) {
    debounce_->setSingleShot(true);
    debounce_->setInterval(CONTENT_SEARCH_DEBOUNCE_MS);
    connect(debounce_, &QTimer::timeout, this, [this] { run_query(); });
}

MessageSearch::~MessageSearch() {
    // Joins both threads while this object can still take their posts;
    // what they posted is dropped with it.
    workers_.reset();
}

void MessageSearch::update_index(std::vector<Conversation> archive, bool mask) {
    const std::uint64_t serial = ++updates_posted_;
    auto texts = std::make_shared<const std::vector<Conversation>>(std::move(archive));
    workers_->indexer.post(
        [this, w = workers_.get(), file = index_file_, texts, mask, serial](std::stop_token stop) {
            const auto stop_check = [&stop](double, std::string_view) {
                if (stop.stop_requested()) throw Stopped{};
            };
            try {
                if (!w->writer) w->writer = std::make_unique<search::MessageIndex>(file);
                w->writer->update(*texts, mask, stop_check);
                QMetaObject::invokeMethod(
                    this, [this, serial, mask] { on_updated(serial, mask); }, Qt::QueuedConnection);
            } catch (const Stopped&) {
            } catch (const std::exception& e) {
                // The next update opens the file afresh.
                w->writer.reset();
                QMetaObject::invokeMethod(
                    this,
                    [this, serial, message = error_text(e)] {
                        updates_done_ = serial;
                        emit failed(message);
                    },
                    Qt::QueuedConnection);
            }
        });
}

void MessageSearch::search(const std::string& text) {
    query_ = text;
    ++serial_;
    if (search::folded_words(text).empty()) {
        debounce_->stop();
        result_ = {};
        result_query_ = text;
        emit results_changed();
        return;
    }
    debounce_->start();
}

void MessageSearch::run_query() {
    // Before the first update there is nothing to read; the update runs
    // the query when it is done.
    if (!ready_ || search::folded_words(query_).empty()) return;
    workers_->searcher.post([this, w = workers_.get(), file = index_file_, generation = generation_,
                             serial = serial_, query = query_](std::stop_token) {
        try {
            // A new connection after each update: an update may have built
            // the file anew under the old one.
            if (!w->reader || w->reader_generation != generation) {
                w->reader.reset();
                w->reader = std::make_unique<search::MessageIndex>(file);
                w->reader_generation = generation;
            }
            search::SearchResult result =
                w->reader->search(query, {.tool_id = {}, .limit = CONTENT_SEARCH_LIMIT});
            QMetaObject::invokeMethod(
                this, [this, serial, query, result] { on_answer(serial, query, result); },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            w->reader.reset();
            QMetaObject::invokeMethod(
                this, [this, message = error_text(e)] { emit failed(message); },
                Qt::QueuedConnection);
        }
    });
}

void MessageSearch::on_updated(std::uint64_t serial, bool mask) {
    updates_done_ = serial;
    ready_ = true;
    masked_ = mask;
    ++generation_;
    emit index_updated();
    // What matched before the update may not any more, and the reverse.
    debounce_->stop();
    run_query();
}

void MessageSearch::on_answer(std::uint64_t serial, const std::string& query,
                              const search::SearchResult& result) {
    // A keystroke came after this query: its answer is on the way.
    if (serial != serial_) return;
    result_ = result;
    result_query_ = query;
    emit results_changed();
}

}  // namespace qv::ui
