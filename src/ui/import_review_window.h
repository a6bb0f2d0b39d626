#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "roundtrip/document/issue.h"

class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;

// The review of a round-trip file before anything is imported: the summary
// text, every validation issue (errors first, with code, message and
// location) and every changed field, in a window of its own. Both lists are
// views over shared, immutable copies, so a review of a large file opens at
// once and the field list fills as it is scrolled.
namespace qv::ui {

class Tree;
class WidgetKit;

struct ImportReview {
    // A review with a blocking error: nothing can be imported, and the
    // window's only button closes it.
    bool blocking = false;
    QString title;
    QString text;
    std::shared_ptr<const std::vector<roundtrip::RoundTripIssue>> issues;
    std::shared_ptr<const std::vector<std::string>> field_changes;
};

// What the issues table shows for a severity: "Hata" for "error", "Uyarı"
// for anything else.
QString issue_severity_label(const std::string& severity);

class ImportReviewWindow final : public QDialog {
  public:
    ImportReviewWindow(QWidget* parent, const WidgetKit& kit, ImportReview review);

    const ImportReview& review() const { return review_; }
    QPlainTextEdit* text_box() const { return text_box_; }
    Tree* issues_table() const { return issues_table_; }
    QListView* field_changes_list() const { return field_changes_list_; }
    QLabel* issues_caption() const { return issues_caption_; }
    QLabel* field_changes_caption() const { return field_changes_caption_; }
    QPushButton* close_button() const { return close_button_; }

  private:
    ImportReview review_;
    QPlainTextEdit* text_box_ = nullptr;
    QLabel* issues_caption_ = nullptr;
    Tree* issues_table_ = nullptr;
    QLabel* field_changes_caption_ = nullptr;
    QListView* field_changes_list_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

}  // namespace qv::ui
