#include "ui/run_app.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __linux__
#include <time.h>
#include <unistd.h>
#endif

#include "core/fs/files.h"
#include "core/version.h"
#include "ui/chats_page.h"
#include "ui/kit_choice.h"
#include "ui/navigation.h"
#include "ui/qt_translations.h"
#include "ui/quenvarro_app.h"
#include "ui/tree.h"

namespace qv::ui {

namespace {

constexpr const char* NO_DISPLAY_LINE =
    "quenvarro-studio: no display to open the window on (DISPLAY is not set or cannot be reached); "
    "the command line `quenvarro` offers the program without a window.\n";

// The initial scan starts 250 ms after start; a picture taken before it
// could miss its job.
constexpr int SETTLE_MS = 300;
constexpr int IDLE_POLL_MS = 50;

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    // An explicit platform (offscreen, a VNC server...) is Qt's to judge.
    return env_set("QT_QPA_PLATFORM") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#endif
}

// While the toolkit starts, its platform warnings are held back: when no
// platform can be opened they would only precede a fatal error, which is
// replaced by one line of our own.
QtMessageHandler g_previous_handler = nullptr;
std::vector<std::pair<QtMsgType, QString>>* g_held_back = nullptr;

void startup_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(NO_DISPLAY_LINE, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0 &&
        g_held_back != nullptr) {
        g_held_back->emplace_back(type, message);
        return;
    }
    if (g_previous_handler != nullptr) g_previous_handler(type, context, message);
}

std::unique_ptr<QApplication> start_toolkit(int& argc, char** argv) {
    std::vector<std::pair<QtMsgType, QString>> held_back;
    g_held_back = &held_back;
    g_previous_handler = qInstallMessageHandler(startup_handler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previous_handler);
    g_held_back = nullptr;
    // The toolkit started after all: the warnings were real ones.
    for (const auto& [type, message] : held_back) {
        const QByteArray text = message.toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
    }
    return app;
}

bool is_page(std::string_view key) {
    for (const NavItem& item : NAV_ITEMS) {
        if (item.key == key) return true;
    }
    return false;
}

// Calls `on_shown` once, when the window's first frame is on screen.
class ShownWatcher final : public QObject {
  public:
    ShownWatcher(QWindow* window, std::function<void()> on_shown)
        : QObject(window), on_shown_(std::move(on_shown)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() &&
            on_shown_) {
            // The expose event paints the window; what follows it runs after.
            QTimer::singleShot(0, this, [fn = std::move(on_shown_)] { fn(); });
            on_shown_ = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> on_shown_;
};

#ifdef __linux__
// Milliseconds since the kernel started this process (10 ms steps), so the
// start-up time includes loading the libraries before main.
long ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto comm_end = line.rfind(')');
    if (comm_end == std::string::npos) return -1;
    std::istringstream fields(line.substr(comm_end + 2));
    std::string field;
    // After the command come the state (field 3) and, 19 fields on, the
    // start time (field 22) in clock ticks since boot.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    long long start_ticks = 0;
    if (!(fields >> start_ticks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return static_cast<long>(now_ms - start_ticks * 1000 / sysconf(_SC_CLK_TCK));
}
#else
long ms_since_process_start() { return -1; }
#endif

long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

// Prepares the picture the options ask for, step by step, each step once the
// window is idle: the start-up scan had its chance, the files are imported,
// rows are selected and their preview is drawn. Then saves the picture and
// quits.
class ScreenshotTaker final : public QObject {
  public:
    ScreenshotTaker(QuenvarroApp* window, const StudioOptions& options, int* exit_code)
        : QObject(window),
          window_(window),
          path_(QString::fromStdString(options.screenshot)),
          import_files_(options.import_files),
          select_rows_(options.select_rows),
          exit_code_(exit_code),
          shown_at_(std::chrono::steady_clock::now()) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (!step()) return;
            poll->stop();
            QTimer::singleShot(0, this, [this] { save(); });
        });
        poll->start(IDLE_POLL_MS);
    }

  private:
    // True once the window shows what the picture needs.
    bool step() {
        if (window_->busy() || elapsed_ms(shown_at_) < SETTLE_MS) return false;
        ChatsPage* chats = window_->chats_page();
        if (!import_files_.empty() && chats != nullptr) {
            std::vector<std::filesystem::path> paths;
            for (const std::string& file : import_files_) paths.push_back(fs::path_from_text(file));
            import_files_.clear();
            chats->import_files(paths);
            return false;
        }
        if (select_rows_ > 0 && chats != nullptr) {
            std::vector<int> positions;
            for (int i = 0; i < std::min(select_rows_, chats->chats_tree()->row_count()); ++i)
                positions.push_back(i);
            select_rows_ = 0;
            chats->chats_tree()->select_positions(positions);
            return false;
        }
        return chats == nullptr || !chats->preview_pending();
    }

    void save() {
        const QPixmap picture = window_->grab();
        if (!picture.save(path_, "PNG")) {
            const QByteArray name = path_.toLocal8Bit();
            std::fprintf(stderr, "quenvarro-studio: cannot save the screenshot to %s\n",
                         name.constData());
            *exit_code_ = 1;
        }
        // exit(), unlike quit(), closes no window: the settings stay as they
        // were.
        QApplication::exit(0);
    }

    QuenvarroApp* window_;
    QString path_;
    std::vector<std::string> import_files_;
    int select_rows_;
    int* exit_code_;
    std::chrono::steady_clock::time_point shown_at_;
};

}  // namespace

int run_app(int& argc, char** argv, const StudioOptions& options) {
    if (!is_page(options.page)) {
        std::fprintf(
            stderr,
            "quenvarro-studio: unknown page '%s' (dashboard, tools, chats, transfer, export)\n",
            options.page.c_str());
        return 2;
    }
    if (!display_available()) {
        std::fputs(NO_DISPLAY_LINE, stderr);
        return 1;
    }
    std::unique_ptr<QApplication> app = start_toolkit(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenvarro Studio"));
    QApplication::setApplicationVersion(
        QString::fromUtf8(VERSION.data(), static_cast<qsizetype>(VERSION.size())));

    install_qt_translations(*app);
    // Once, before anything is built: the rich kit unless it cannot load.
    const KitChoice kit_choice = choose_widget_kit(read_kit_facts());
    std::fprintf(stderr, "quenvarro-studio: %s\n", kit_choice_line(kit_choice).c_str());
    std::fflush(stderr);
    QuenvarroApp::Options window_options;
    window_options.kit = make_widget_kit(kit_choice.kind);

    std::unique_ptr<QuenvarroApp> window;
    try {
        window = std::make_unique<QuenvarroApp>(std::move(window_options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvarro-studio: cannot start: %s\n", e.what());
        return 1;
    }
    window->show_page(QString::fromStdString(options.page));
    if (options.width > 0 && options.height > 0) window->resize(options.width, options.height);
    window->show();

    int exit_code = 0;
    if (options.exit_when_shown || !options.screenshot.empty()) {
        const QString screenshot = QString::fromStdString(options.screenshot);
        new ShownWatcher(window->windowHandle(), [&, w = window.get(), screenshot] {
            if (options.exit_when_shown) {
                std::printf(
                    "quenvarro-studio: window shown %ld ms after main, %ld ms after the process "
                    "started\n",
                    elapsed_ms(options.started), ms_since_process_start());
                std::fflush(stdout);
                if (screenshot.isEmpty()) QApplication::exit(0);
            }
            if (!screenshot.isEmpty()) new ScreenshotTaker(w, options, &exit_code);
        });
    }

    const int loop_code = QApplication::exec();
    window.reset();
    const int code = exit_code != 0 ? exit_code : loop_code;
    if (JobRunner::live_workers() > 0) {
        // An abandoned worker may still be inside the core; tearing down the
        // libraries under it could crash it. The user's data is safe: what
        // must be whole is written atomically.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace qv::ui
