#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ui/page.h"

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

// The dashboard: four counters, the introduction with its two shortcuts,
// the compatibility layers and the table of recent transfers, in a frame
// that scrolls when the window is too small for it.
namespace qv::ui {

class Tree;

struct CounterCard {
    std::string_view key;
    std::string_view caption;
    // Colour token (or literal colour name) of the card's bar.
    std::string_view color;
};

inline constexpr std::array<CounterCard, 4> COUNTERS = {{
    {"catalog", "Katalog", "accent"},
    {"installed", "Yüklü / Kullanılmış", "success"},
    {"chats", "Bulunan Sohbet", "warning"},
    {"transfers", "Aktarım Geçmişi", "info_blue"},
}};

// The catalog counter shows this fixed text until the first scan counts.
inline constexpr std::string_view CATALOG_COUNTER_AT_START = "118";

struct CompatibilityLayer {
    std::string_view color;
    std::string_view text;
};

inline constexpr std::array<CompatibilityLayer, 4> COMPATIBILITY_LAYERS = {{
    {"success", "Yerel geçmiş adaptörü"},
    {"accent", "SQLite / JSON / JSONL"},
    {"warning", "Evrensel handoff paketi"},
    {"info_blue", "Excel / CSV / JSON / MD"},
}};

// The table lists the newest transfers only; the counter counts them all.
inline constexpr std::size_t RECENT_TRANSFER_LIMIT = 25;

inline constexpr std::string_view RECENT_EMPTY_TEXT =
    "Henüz aktarım yapılmadı\n\nBir sohbet seçip “Aktarım” sayfasından hedef araca gönderin.";

class DashboardPage final : public Page {
  public:
    using Page::Page;

    QFrame* build() override;
    // The catalog and installed counters follow the scan.
    void on_tools_scanned() override;

    // Shows a counter's value; std::out_of_range for a key that names no
    // counter.
    void set_counter(std::string_view key, std::size_t value);
    // Lists the first RECENT_TRANSFER_LIMIT records of the transfer history
    // (held newest first). Nothing happens before the page is built.
    void refresh_recent_transfers();

    // The label showing a counter's value (kpi_values); null for an unknown
    // key.
    QLabel* kpi_value(std::string_view key) const;
    const std::map<std::string, QLabel*, std::less<>>& kpi_values() const { return kpi_values_; }
    // The card of a counter; null for an unknown key.
    QFrame* counter_card(std::string_view key) const;
    Tree* recent_tree() const { return recent_tree_; }
    QLabel* recent_placeholder() const { return recent_placeholder_; }
    QScrollArea* scroll_area() const { return scroll_area_; }
    QPushButton* find_chats_button() const { return find_chats_button_; }
    QPushButton* prepare_transfer_button() const { return prepare_transfer_button_; }

  private:
    QWidget* build_counter(QWidget* parent, const CounterCard& counter);
    QWidget* build_introduction(QWidget* parent);
    QWidget* build_compatibility(QWidget* parent);
    QWidget* build_recent_transfers(QWidget* parent);

    std::map<std::string, QLabel*, std::less<>> kpi_values_;
    std::map<std::string, QFrame*, std::less<>> counter_cards_;
    Tree* recent_tree_ = nullptr;
    QLabel* recent_placeholder_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QPushButton* find_chats_button_ = nullptr;
    QPushButton* prepare_transfer_button_ = nullptr;
};

}  // namespace qv::ui
