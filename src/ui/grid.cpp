/*
 * Places a widget into a grid cell and returns what the layout holds. Any non-zero padding wraps
 * the widget in a named holder, whose layout margins make up the padding, and grid_item finds that
 * holder again by its object name.
 */
#include "ui/grid.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace qv::ui {

QWidget* grid(QGridLayout* layout, QWidget* widget, const GridPlace& place) {
    const Padding& p = place.pad;
    // With all four sides zero, no holder is made and the widget itself takes the cell and its
    // alignment.
    if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0) {
        layout->addWidget(widget, place.row, place.column, place.row_span, place.column_span,
                          place.align);
        return widget;
    }
    // A plain widget draws no background, so the parent shows through the
    // padding.
    auto* holder = new QWidget(layout->parentWidget());
    holder->setObjectName(QString::fromLatin1(PADDING_HOLDER));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(p.left, p.top, p.right, p.bottom);
    box->setSpacing(0);
    box->addWidget(widget, 0, place.align);
    // The holder takes on the widget's size policy, so the cell grows and shrinks as the bare
    // widget would.
    holder->setSizePolicy(widget->sizePolicy());
    layout->addWidget(holder, place.row, place.column, place.row_span, place.column_span);
    return holder;
}

QWidget* grid_item(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    return parent != nullptr && parent->objectName() == QLatin1String(PADDING_HOLDER) ? parent
                                                                                      : widget;
}

}  // namespace qv::ui
