/*
 * Builds the fixed set of cell formats the reports use. Each entry of ReportStyles starts as a
 * Look, a plain description whose defaults mean "leave unset", and add turns it into a new format
 * made on the given XlsxBook, so the pointers go with that book's sheets.
 */
#include "export/report_styles.h"

#include <xlsxwriter.h>

#include <cstdint>

#include "export/xlsx_book.h"

namespace qv::exports {

namespace {

struct Look {
    bool bold = false;
    double size = 0;  // 0: the workbook's default size
    std::uint32_t color = 0;
    std::uint32_t fill = 0;
    bool border = false;
    // LXW_ALIGN_NONE in align or vertical means add sets no alignment of that kind.
    std::uint8_t align = LXW_ALIGN_NONE;
    std::uint8_t vertical = LXW_ALIGN_NONE;
    bool wrap = false;
};

constexpr std::uint32_t BORDER_COLOR = 0xE2E5F2;

// Bold, size, border, alignment and wrap are set only when the Look asks for them; font and fill
// color are always set.
lxw_format* add(XlsxBook& book, const Look& look) {
    lxw_format* f = book.add_format();
    if (look.bold) format_set_bold(f);
    if (look.size > 0) format_set_font_size(f, look.size);
    format_set_font_color(f, look.color);
    format_set_bg_color(f, look.fill);
    if (look.border) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, BORDER_COLOR);
    }
    if (look.align != LXW_ALIGN_NONE) format_set_align(f, look.align);
    // format_set_align takes horizontal and vertical values alike, so this second call adds the
    // vertical alignment beside the horizontal one rather than replacing it.
    if (look.vertical != LXW_ALIGN_NONE) format_set_align(f, look.vertical);
    if (look.wrap) format_set_text_wrap(f);
    return f;
}

}  // namespace

// Each call adds ten new formats to the book, so a second call gives a second, separate set.
ReportStyles add_report_styles(XlsxBook& book) {
    constexpr std::uint8_t LEFT = LXW_ALIGN_LEFT;
    constexpr std::uint8_t CENTER = LXW_ALIGN_CENTER;
    constexpr std::uint8_t MIDDLE = LXW_ALIGN_VERTICAL_CENTER;
    constexpr std::uint8_t TOP = LXW_ALIGN_VERTICAL_TOP;
    ReportStyles s;
    // Designated initializers must follow Look's member order; members left out keep Look's
    // defaults, as size does for header, which therefore takes the workbook's default size.
    s.title = add(book, {.bold = true,
                         .size = 20,
                         .color = 0xFFFFFF,
                         .fill = 0x15162B,
                         .align = LEFT,
                         .vertical = MIDDLE});
    s.subtitle = add(book, {.size = 10,
                            .color = 0xCBD0E8,
                            .fill = 0x15162B,
                            .align = LEFT,
                            .vertical = MIDDLE,
                            .wrap = true});
    s.section = add(book, {.bold = true,
                           .size = 12,
                           .color = 0xFFFFFF,
                           .fill = 0x5F4BD8,
                           .align = LEFT,
                           .vertical = MIDDLE});
    s.header = add(book, {.bold = true,
                          .color = 0xFFFFFF,
                          .fill = 0x5F4BD8,
                          .align = LEFT,
                          .vertical = MIDDLE,
                          .wrap = true});
    s.body = add(book, {.color = 0x22263A, .fill = 0xFFFFFF, .border = true, .vertical = TOP});
    s.wrap = add(
        book, {.color = 0x22263A, .fill = 0xFFFFFF, .border = true, .vertical = TOP, .wrap = true});
    s.kpi_label = add(book, {.bold = true,
                             .size = 10,
                             .color = 0x6D7289,
                             .fill = 0xF4F5FB,
                             .align = CENTER,
                             .vertical = MIDDLE});
    s.kpi_value = add(book, {.bold = true,
                             .size = 22,
                             .color = 0x2E3150,
                             .fill = 0xF4F5FB,
                             .align = CENTER,
                             .vertical = MIDDLE});
    // success and danger carry only font and fill colors, with no border, size or alignment.
    s.success = add(book, {.color = 0x147A46, .fill = 0xDDF7E9});
    s.danger = add(book, {.color = 0xB42332, .fill = 0xFFE3E5});
    return s;
}

}  // namespace qv::exports
