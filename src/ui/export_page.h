#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "ui/page.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The export page: seven exports of the archive and "open the last output",
// as cards of two columns under a line that summarises the selection.
namespace qv::ui {

struct ExportCard {
    std::string_view key;  // the action's name
    std::string_view title;
    std::string_view description;
    std::string_view badge;
    // Colour token (or literal colour name, theme.h) of the badge.
    std::string_view badge_color;
};

inline constexpr std::array<ExportCard, 8> EXPORT_CARDS = {{
    {"roundtrip_workbook", "Düzenlenebilir Excel",
     "Yalnızca seçili sohbetleri düzenleyip güvenli inceleme akışıyla yeniden açabileceğiniz "
     "round-trip .xlsx dosyası.",
     "EDIT", "accent"},
    {"quenvarro_package", "Quenvarro Paketi",
     "Yalnızca seçili sohbetleri, araç anlık görüntüsünü ve aktarım geçmişini bütünlük "
     "denetimli .quenvarro paketine yazar.",
     "PKG", "info_blue"},
    {"excel_report", "Excel Raporu",
     "Özet paneli, sohbetler, mesajlar, araçlar ve aktarım geçmişi içeren biçimlendirilmiş "
     ".xlsx dosyası.",
     "XLSX", "success"},
    {"excel_form", "Excel Aktarım Formu · Eski Planlama",
     "Ekip planlaması için eski biçimdir; düzenlenebilir round-trip içe aktarım dosyası "
     "değildir.",
     "LEGACY", "muted"},
    {"json", "Kanonik JSON",
     "Seçili sohbetleri; seçim yoksa tüm sohbetleri kanonik Quenvarro şemasıyla dışa aktarır.",
     "JSON", "warning"},
    {"markdown", "Markdown Birleşik",
     "İnsan tarafından okunabilir tek bir Markdown dosyasında bütün seçili sohbetleri "
     "birleştirir.",
     "MD", "info_blue"},
    {"csv", "CSV Paketi",
     "Excel ile açılabilen sohbetler, mesajlar, araçlar ve aktarım günlüklerini ayrı CSV "
     "dosyaları halinde ZIP'ler.",
     "CSV", "csv_pink"},
    {"open_last_output", "Son Çıktıyı Aç",
     "En son oluşturulan aktarım veya dışa aktarım dosyasının bulunduğu klasörü açar.", "OPEN",
     "muted"},
}};

inline constexpr std::string_view EXPORT_SUMMARY_AT_START =
    "Düzenlenebilir Excel / Quenvarro Paketi yalnızca seçili sohbetleri kullanır; Kanonik JSON "
    "ve eski çıktılar seçim yoksa tüm sohbetlere döner.";

// The summary line for a selection of `selected` conversations holding
// `messages` messages, in an archive of `total`.
QString export_summary_text(std::size_t selected, std::size_t messages, std::size_t total);

// The folder "open the last output" shows: the path itself when it is a
// folder (a transfer's batch), else the folder holding it.
std::filesystem::path last_output_folder(const std::filesystem::path& path);

class ExportPage final : public Page {
  public:
    using Page::Page;

    QFrame* build() override;
    void on_shown() override { update_summary(); }
    void on_selection_changed(const SelectionSummary&) override { update_summary(); }

    // The summary line's refresh; nothing before the page is built.
    void update_summary();

    // The card's button; null for an unknown key.
    QPushButton* button(std::string_view key) const;
    QFrame* card(std::string_view key) const;
    QLabel* summary_label() const { return summary_label_; }

    // The actions behind the cards. The round-trip documents (editable
    // workbook, package, canonical JSON) join when their service does; their
    // cards stay disabled until then.
    void export_excel_report();
    void export_excel_form();
    void export_markdown();
    void export_csv();
    void open_last_output();
    void on_export_complete(const std::string& path);

  private:
    QWidget* build_card(QWidget* parent, const ExportCard& card);
    // The selected conversations, or all with none selected; warns and
    // gives none for an empty archive.
    std::vector<Conversation> export_conversations();
    bool redact() const;

    QLabel* summary_label_ = nullptr;
    std::array<QPushButton*, EXPORT_CARDS.size()> buttons_{};
    std::array<QFrame*, EXPORT_CARDS.size()> cards_{};
};

}  // namespace qv::ui
