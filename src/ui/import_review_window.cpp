/*
 * Builds a dialog for a round-trip import review, stacked top to bottom: a read-only summary text,
 * a table of validation issues, a lazily filled list of changed field paths and one button that
 * accepts the dialog. FieldChangeModel serves the shared change vector to its QListView through
 * Qt's canFetchMore/fetchMore protocol, inserting rows in batches of 512 only as the view asks for
 * them. Stretch factors 4, 2 and 2 give the summary twice the spare height of each list.
 */
#include "ui/import_review_window.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>

#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 820;
// Rows the field list adds per fetch: a review of a large file lists
// hundreds of thousands of paths, and the view asks only for what it shows.
constexpr int FIELD_CHANGES_BATCH = 512;

QString qstr(const std::string& text) { return QString::fromStdString(text); }

// The changed fields, handed to the view in batches as it scrolls.
class FieldChangeModel final : public QAbstractListModel {
  public:
    FieldChangeModel(std::shared_ptr<const std::vector<std::string>> changes, QObject* parent)
        : QAbstractListModel(parent), changes_(std::move(changes)) {}

    // Only the rows fetched so far are counted. The list is flat, so any valid parent has no
    // children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : shown_;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Rows at or past shown_ have not been inserted yet, so they get no data.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shown_) return {};
        return qstr((*changes_)[static_cast<std::size_t>(index.row())]);
    }

    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && static_cast<std::size_t>(shown_) < total();
    }

    void fetchMore(const QModelIndex& parent) override {
        if (parent.isValid()) return;
        // With 1,300 changes, successive fetches add 512, 512 and then min(512, 276) = 276 rows,
        // after which canFetchMore turns false.
        const int more = static_cast<int>(
            std::min<std::size_t>(FIELD_CHANGES_BATCH, total() - static_cast<std::size_t>(shown_)));
        // When every row is already shown, more is zero. Returning here keeps beginInsertRows from
        // getting an empty or inverted range.
        if (more <= 0) return;
        beginInsertRows({}, shown_, shown_ + more - 1);
        shown_ += more;
        endInsertRows();
    }

  private:
    std::size_t total() const {
        // Qt counts rows in int, so the size is capped at INT_MAX. A null pointer counts as zero
        // changes.
        return changes_ ? std::min<std::size_t>(changes_->size(), INT_MAX) : 0;
    }

    std::shared_ptr<const std::vector<std::string>> changes_;
    int shown_ = 0;
};

}  // namespace

QString issue_severity_label(const std::string& severity) {
    // Only the exact string "error" maps to "Hata". Any other value, the empty string included,
    // shows as a warning.
    return severity == "error" ? QStringLiteral("Hata") : QStringLiteral("Uyarı");
}

ImportReviewWindow::ImportReviewWindow(QWidget* parent, const WidgetKit& kit, ImportReview review)
    : QDialog(parent), review_(std::move(review)) {
    setWindowTitle(review_.title);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    kit.configure(this, {.fill = "bg"});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(0);

    text_box_ = kit.text_box(this, {.font_step = "body", .fill = "surface", .radius = 14,
                                    .read_only = true});
    text_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_box_->setPlainText(review_.text);
    // The whole summary without scrolling: its fourteen lines, and the
    // blocking sentence under them.
    text_box_->setMinimumHeight(text_box_->fontMetrics().lineSpacing() * 17 + 24);
    layout->addWidget(text_box_, 4);

    const std::size_t issue_count = review_.issues ? review_.issues->size() : 0;
    layout->addSpacing(14);
    issues_caption_ = kit.label(
        this,
        issue_count == 0 ? QStringLiteral("Sorunlar: doğrulama sorun bulmadı")
                         : QStringLiteral("Sorunlar (%1)").arg(static_cast<qulonglong>(issue_count)),
        "label", "muted");
    layout->addWidget(issues_caption_);
    layout->addSpacing(6);
    issues_table_ = make_tree(this,
                             {{"severity", "Önem", 80, true},
                              {"code", "Kod", 220},
                              {"message", "Mesaj", 360},
                              {"location", "Konum", 200}},
                              6, Tree::Selection::single);
    if (review_.issues) {
        std::vector<TreeRow> rows;
        rows.reserve(issue_count);
        // Each row's key is its position in the issue vector as text ("0", "1", …), so the keys
        // follow the vector's order.
        int i = 0;
        for (const roundtrip::RoundTripIssue& issue : *review_.issues) {
            rows.push_back({QString::number(i++),
                            {issue_severity_label(issue.severity), qstr(issue.code),
                             qstr(issue.message), qstr(issue.location)},
                            {}});
        }
        issues_table_->rows().set_rows(std::move(rows));
        stripe_rows(issues_table_);
    }
    layout->addWidget(issues_table_, 2);

    const std::size_t change_count = review_.field_changes ? review_.field_changes->size() : 0;
    layout->addSpacing(14);
    field_changes_caption_ = kit.label(
        this,
        change_count == 0
            ? QStringLiteral("Değişen alanlar: yok")
            : QStringLiteral("Değişen alanlar (%1)").arg(static_cast<qulonglong>(change_count)),
        "label", "muted");
    layout->addWidget(field_changes_caption_);
    layout->addSpacing(6);
    field_changes_list_ = new QListView(this);
    field_changes_list_->setUniformItemSizes(true);
    field_changes_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model is parented to the list view, so Qt deletes it along with the view. Its copy of
    // the shared pointer keeps the change vector alive for as long as the model exists.
    auto* changes = new FieldChangeModel(review_.field_changes, field_changes_list_);
    // The first batch at once, so the list is filled when the window shows.
    changes->fetchMore({});
    field_changes_list_->setModel(changes);
    layout->addWidget(field_changes_list_, 2);

    layout->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    close_button_ = kit.button(this,
                               review_.blocking ? QStringLiteral("Kapat") : QStringLiteral("Devam"),
                               review_.blocking ? ButtonTone::secondary : ButtonTone::primary, 12);
    close_button_->setFixedHeight(40);
    close_button_->setMinimumWidth(140);
    buttons->addWidget(close_button_);
    layout->addLayout(buttons);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);
    close_button_->setFocus();
}

}  // namespace qv::ui
