/*
 * Lays a muted, centred label over an empty table in the table's own grid cell, then hides or
 * shows it from the table's row count.
 */
#include "ui/placeholder.h"

#include <QGridLayout>
#include <QLabel>

#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

QLabel* make_placeholder(const WidgetKit& kit, QGridLayout* layout, const QString& text,
                         const GridPlace& place) {
    QLabel* label = kit.label(layout->parentWidget(), text, "body", "muted");
    kit.configure(label, {.fill = "surface"});
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // With Ignored size policies, a long guidance text never widens or heightens the cell the
    // table sits in.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    GridPlace filling = place;
    // The alignment is cleared so the label stretches over the whole cell instead of shrinking to
    // its text.
    filling.align = {};
    grid(layout, label, filling);
    return label;
}

void update_placeholder(QLabel* placeholder, const Tree* tree, const std::optional<QString>& text) {
    if (placeholder == nullptr) return;
    if (text) placeholder->setText(*text);
    QWidget* item = grid_item(placeholder);
    // A null tree counts as having no rows, so the label is shown.
    if (tree != nullptr && tree->row_count() > 0) {
        item->hide();
        return;
    }
    item->show();
    item->raise();
}

}  // namespace qv::ui
