#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "transfer/transfer_options.h"
#include "ui/page.h"
#include "ui/transfer_run.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// The transfer page: the user ticks target tools, sets the project and
// output folders and four options, and hands the chats page's selection
// over as one background job of the transfer service. Its masking option
// also governs every export.
namespace qv::ui {

class TargetListModel;
class TargetListView;

inline constexpr std::string_view TARGETS_EMPTY_TEXT = "Filtreye uyan hedef bulunamadı.";
inline constexpr std::string_view NO_CONVERSATION_TEXT =
    "Sohbetler sayfasından en az bir sohbet seçin.";
inline constexpr std::string_view NO_TARGET_TEXT = "En az bir hedef araç seçin.";
inline constexpr std::string_view TRANSFER_JOB_STATUS = "Aktarım paketleri hazırlanıyor…";
inline constexpr std::string_view OUTPUT_ROOT_PLACEHOLDER =
    "Varsayılan: Belgeler/Quenvarro Studio/Transfers";

// A target's text: the name and " · yüklü" when installed, else " · " and
// its kind.
std::string target_text(const DetectedTool& tool);
// What the target search looks in: name, kind, vendor and status, joined
// with single blanks and case-folded.
std::string target_search_text(const DetectedTool& tool);
// "Aktarım tamamlandı: {records} hedef paketi · {root}".
std::string transfer_done_status(const TransferResult& result);
// The completion dialog's text: the batch folder, the clipboard note and
// any launch errors.
std::string transfer_done_message(const TransferResult& result);

class TransferPage final : public Page {
  public:
    explicit TransferPage(QuenvarroApp& app);
    ~TransferPage() override;

    QFrame* build() override;
    void on_shown() override;
    void on_tools_scanned() override;
    void on_selection_changed(const SelectionSummary& summary) override;

    // Rebuilds the list from the detected tools under the two filters;
    // ticks are kept.
    void refresh_target_checkboxes();
    // The ticked tools in detected order, shown or hidden by the filters.
    std::vector<DetectedTool> selected_targets() const;
    // Ticks or clears a target by tool id (as a click on it does).
    void set_target_checked(const std::string& id, bool checked);
    void choose_workspace();
    void choose_output_root();
    // The options the fields and boxes set.
    TransferOptions transfer_options() const;
    // Starts the transfer job; warns without conversations or targets.
    void transfer_async();
    // The job's completion (UI thread).
    void on_transfer_complete(TransferResult result);
    // The masking option, which every export follows.
    bool redact_sensitive_data() const;

    QLineEdit* target_search_field() const { return target_search_; }
    QCheckBox* installed_only_box() const { return installed_only_; }
    TargetListView* target_list() const { return target_list_; }
    QLabel* targets_empty_label() const { return targets_empty_; }
    QLabel* summary_label() const { return summary_label_; }
    QLineEdit* workspace_field() const { return workspace_field_; }
    QLineEdit* output_root_field() const { return output_root_field_; }
    QPushButton* workspace_button() const { return workspace_button_; }
    QPushButton* output_root_button() const { return output_root_button_; }
    QCheckBox* redact_box() const { return redact_box_; }
    QCheckBox* zip_box() const { return zip_box_; }
    QCheckBox* launch_box() const { return launch_box_; }
    QCheckBox* pointer_box() const { return pointer_box_; }
    QPushButton* transfer_button() const { return transfer_button_; }
    QScrollArea* scroll_area() const { return scroll_area_; }

  private:
    QWidget* build_target_card(QWidget* parent);
    QWidget* build_options_card(QWidget* parent);
    bool shows(int model_row) const;
    void show_empty_text();

    QLineEdit* target_search_ = nullptr;
    QCheckBox* installed_only_ = nullptr;
    TargetListModel* target_model_ = nullptr;
    TargetListView* target_list_ = nullptr;
    QLabel* targets_empty_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLineEdit* workspace_field_ = nullptr;
    QLineEdit* output_root_field_ = nullptr;
    QPushButton* workspace_button_ = nullptr;
    QPushButton* output_root_button_ = nullptr;
    QCheckBox* redact_box_ = nullptr;
    QCheckBox* zip_box_ = nullptr;
    QCheckBox* launch_box_ = nullptr;
    QCheckBox* pointer_box_ = nullptr;
    QPushButton* transfer_button_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;

    // Per model row: the folded search text and whether it is installed.
    struct RowFacts {
        std::string search_text;
        bool installed = false;
    };
    std::vector<RowFacts> facts_;
    std::string query_;
    bool installed_only_flag_ = true;
};

}  // namespace qv::ui
