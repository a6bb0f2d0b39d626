#pragma once

#include <array>
#include <string_view>

#include "ui/widget_kit.h"

// The five pages: sidebar entries and the headings the header shows.
namespace qv::ui {

struct NavItem {
    std::string_view key;
    std::string_view icon;
    std::string_view label;
};

inline constexpr std::array<NavItem, 5> NAV_ITEMS = {{
    {"dashboard", "⌂", "Genel Bakış"},
    {"tools", "◫", "Araçlar"},
    {"chats", "◌", "Sohbetler"},
    {"transfer", "⇄", "Aktarım"},
    {"export", "⇩", "Dışa Aktar"},
}};

// The sidebar entry of the page on show, and every other one; show_page
// recolours them through the kit.
inline constexpr Look NAV_ACTIVE_LOOK = {
    .fill = "surface_2", .text = "text", .border = "border", .border_width = 1};
inline constexpr Look NAV_IDLE_LOOK = {
    .fill = TRANSPARENT_COLOR, .text = "muted", .border = "sidebar", .border_width = 0};

struct PageHeading {
    std::string_view key;
    std::string_view title;
    std::string_view subtitle;
};

// The 118 of the tools subtitle is fixed text, not a count of the catalog.
inline constexpr std::array<PageHeading, 5> PAGE_HEADINGS = {{
    {"dashboard", "Genel Bakış",
     "Kurulu AI geliştirme araçlarını ve sohbet aktarım durumunu yönetin."},
    {"tools", "Araçlar",
     "Windows kayıt defteri, PATH ve bilinen veri yollarından 118 araç profilini tarayın."},
    {"chats", "Sohbetler",
     "Yerel geçmişleri bulun, manuel dosya alın veya incelenecek Quenvarro paketini açın."},
    {"transfer", "Aktarım",
     "Birden fazla sohbeti bir veya daha fazla hedef araca güvenli paketle taşıyın."},
    {"export", "Dışa Aktar",
     "Düzenlenebilir Excel, Quenvarro paketi ve eski rapor çıktıları oluşturun."},
}};

}  // namespace qv::ui
