/*
 * Opens an XLSX package from memory and reads its sheet list, its date-format styles and its
 * shared strings, then replays one worksheet at a time as rows of typed cells. Opening reads the
 * workbook relationships first, because they map each sheet's id to its part, then workbook.xml,
 * then styles and shared strings. Each worksheet is streamed through a handler into a RawSheet:
 * one flat text buffer plus a record per cell holding its position, style, kind and text slice.
 * for_each_row takes that RawSheet, either one handed to open or one read now, and resolves shared
 * strings, escapes, booleans, numbers and dates before passing each row to the visitor. A rule
 * break in the XML still lets the cells before it be visited, and only then raises
 * invalid_workbook.
 */
#include "roundtrip/workbook/xlsx_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/xml/xml_parser.h"
#include "roundtrip/workbook/cell_ref.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/ooxml.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {

namespace {

// Every structural failure in this file ends here as invalid_workbook; being noreturn, it can
// follow a null check directly.
[[noreturn]] void unreadable() { throw RoundTripWorkbookError(WorkbookFault::invalid_workbook); }

// Part names may hold backslashes, so they are compared in forward-slash form, as in
// "xl/workbook.xml".
std::string slashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Replacing backslashes never changes the length, so comparing lengths first avoids copying
// entries that cannot match. The first matching entry wins.
const zip::Entry* entry_named(const zip::Archive& archive, std::string_view name) {
    for (const zip::Entry& entry : archive.entries()) {
        if (entry.name.size() == name.size() && slashed(entry.name) == name) return &entry;
    }
    return nullptr;
}

// A malformed escape is reported as cell_escape_malformed, not invalid_workbook, so callers can
// tell bad cell text from a bad package.
std::string decoded(std::string_view text) {
    std::string out;
    if (!unescape_ooxml_text(text, out)) {
        throw RoundTripWorkbookError(WorkbookFault::cell_escape_malformed);
    }
    return out;
}

// The target of a workbook relationship as a part name.
std::string resolve_workbook_target(std::string_view target) {
    const std::string t = slashed(target);
    if (t.starts_with('/')) return t.substr(1);
    return "xl/" + t;
}

// Shared strings: the texts of each <si>, runs joined, phonetic runs left out.
class SharedStrings final : public xml::Handler {
  public:
    // Items are appended in the order their <si> elements close, so a shared string's index is its
    // position in `out`.
    explicit SharedStrings(std::vector<std::string>& out) : out_(out) {}

    void start(const xml::Name& name, const xml::Attributes&) override {
        if (name.local == "si") {
            in_item_ = true;
            current_.clear();
        } else if (name.local == "rPh") {
            // A counter rather than a flag, so the text of nested phonetic runs is skipped until
            // the outermost one closes.
            ++phonetic_;
        } else if (name.local == "t" && in_item_ && phonetic_ == 0) {
            in_text_ = true;
        }
    }
    void end(const xml::Name& name) override {
        if (name.local == "si") {
            in_item_ = false;
            // Pushed even when the item held no <t>, so an empty item still takes its index and
            // later indexes stay aligned.
            out_.push_back(decoded(current_));
        } else if (name.local == "rPh") {
            --phonetic_;
        } else if (name.local == "t") {
            in_text_ = false;
        }
    }
    void text(std::string_view piece) override {
        // One <t> can arrive in several pieces, which are joined here.
        if (in_text_) current_.append(piece);
    }

  private:
    std::vector<std::string>& out_;
    std::string current_;
    bool in_item_ = false;
    bool in_text_ = false;
    int phonetic_ = 0;
};

// Accepts only an optional leading '-' followed by digits, so "+5", "1.0", "1e3" and "-" are
// rejected. from_chars then rejects values outside int64, such as a 20-digit number, which the
// caller parses as a double instead.
bool parse_integer(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    const std::size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size()) return false;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Collects the cells of a worksheet as they stream past, and notes the
// first formula.
class RawSheetBuilder final : public xml::Handler {
  public:
    explicit RawSheetBuilder(RawSheet& out) : out_(out) {}

    // depth_ rises before anything else, so start_cell records the depth of <c> itself. Its f, v
    // and is children sit at cell_depth_ + 1, and inline runs sit deeper.
    void start(const xml::Name& name, const xml::Attributes& attributes) override {
        ++depth_;
        const std::string_view local = name.local;
        // Inside a cell only its own children matter, and deeper elements only within <is>. The
        // early return keeps a nested "row" or "c" from being taken for a real one.
        if (in_cell_) {
            if (depth_ == cell_depth_ + 1) {
                if (local == "f") {
                    has_formula_ = true;
                    // Stays true only while every <f> of the cell carries plain attributes; one
                    // non-plain <f> rules out the boolean-literal shortcut.
                    plain_formula_ = plain_formula_ && ooxml::plain_formula_attributes(attributes);
                    collect_ = &formula_;
                } else if (local == "v") {
                    has_value_ = true;
                    collect_ = &value_;
                } else if (local == "is") {
                    has_inline_ = true;
                    in_inline_ = true;
                }
            } else if (in_inline_) {
                if (local == "rPh") {
                    ++phonetic_;
                } else if (local == "t" && phonetic_ == 0) {
                    collect_ = &inline_;
                }
            }
            return;
        }
        if (local == "c") {
            start_cell(attributes);
        } else if (local == "row") {
            start_row(attributes);
        } else if (local == "dimension") {
            // For "A1:D20" the part after the colon gives a hint of 20. A single reference is
            // parsed whole, and an unparsable one leaves the hint at 0.
            const std::string_view ref = attributes.get("ref").value_or("");
            const std::size_t colon = ref.find(':');
            const auto last = parse_cell_reference(colon == ref.npos ? ref : ref.substr(colon + 1));
            if (last) out_.last_row_hint = last->row;
        }
    }

    void end(const xml::Name& name) override {
        if (in_cell_) {
            // depth_ drops only after these checks, so it still holds the depth of the element
            // being closed: equal to cell_depth_ means </c> itself.
            if (depth_ == cell_depth_) {
                finish_cell();
            } else if (depth_ == cell_depth_ + 1) {
                // Closing f, v or is stops collection; this also ends an inline string's run
                // handling.
                collect_ = nullptr;
                in_inline_ = false;
            } else if (name.local == "rPh") {
                --phonetic_;
            } else if (name.local == "t") {
                collect_ = nullptr;
            }
        } else if (name.local == "row") {
            in_row_ = false;
        }
        --depth_;
    }

    void text(std::string_view piece) override {
        if (collect_ != nullptr) collect_->append(piece);
    }

  private:
    // Once broken, cells are no longer stored, but parsing goes on, so the rest of the XML is
    // still checked to its end.
    bool storing() const noexcept { return out_.broken_at == RawSheet::INTACT; }
    void broken() {
        // Records the number of cells stored at the first break only; later breaks leave it
        // unchanged.
        if (storing()) out_.broken_at = out_.cells.size();
    }

    void start_row(const xml::Attributes& attributes) {
        in_row_ = true;
        last_column_ = 0;
        // A row without r is taken to be the row after the previous one.
        std::uint32_t number = row_ + 1;
        if (const auto r = attributes.get("r")) {
            std::uint32_t parsed = 0;
            const auto [end, ec] = std::from_chars(r->data(), r->data() + r->size(), parsed);
            // r must be a positive decimal with nothing after it. A bad r marks the sheet broken
            // and leaves row_ unchanged.
            if (ec != std::errc() || end != r->data() + r->size() || parsed == 0) {
                broken();
                return;
            }
            number = parsed;
        }
        // Row numbers must strictly increase: rows 3 then 3, or 4 then 2, mark the sheet broken.
        if (number <= row_) broken();
        row_ = number;
    }

    void start_cell(const xml::Attributes& attributes) {
        in_cell_ = true;
        cell_depth_ = depth_;
        ref_.assign(attributes.get("r").value_or(""));
        // A cell without r takes the next column, so a cell after one at B lands in C.
        column_ = last_column_ + 1;
        if (!ref_.empty()) {
            const auto position = parse_cell_reference(ref_);
            if (position) {
                column_ = position->column;
            } else {
                broken();
            }
        }
        // A cell outside any row, or not to the right of the previous cell, breaks the ordering
        // rule.
        if (!in_row_ || column_ <= last_column_) broken();
        last_column_ = column_;
        type_.assign(attributes.get("t").value_or("n"));
        style_ = 0;
        // The result is not checked, so an unparsable s leaves style 0.
        if (const auto s = attributes.get("s"))
            std::from_chars(s->data(), s->data() + s->size(), style_);
        // The builder is reused for every cell, so all per-cell state is reset here.
        has_formula_ = has_value_ = has_inline_ = in_inline_ = false;
        plain_formula_ = true;
        phonetic_ = 0;
        formula_.clear();
        value_.clear();
        inline_.clear();
        collect_ = nullptr;
    }

    void finish_cell() {
        in_cell_ = false;
        collect_ = nullptr;
        using Kind = RawSheet::Kind;
        Kind kind;
        const std::string* text = &value_;
        if (has_formula_) {
            // A recognised literal keeps its cached value as text and is not counted as a formula.
            const auto literal = plain_formula_
                                     ? ooxml::boolean_literal_formula(type_, formula_, value_)
                                     : std::nullopt;
            if (literal) {
                kind = *literal ? Kind::true_literal : Kind::false_literal;
            } else {
                // Recorded before the storing check, so a formula after a break still counts.
                if (!out_.first_formula) out_.first_formula = ref_;
                kind = Kind::formula;
                text = &formula_;
            }
        } else if (type_ == "s") {
            kind = Kind::shared;
        } else if (type_ == "inlineStr") {
            // A cell with no content for its type is dropped without a record, as is a numeric
            // cell with an empty <v>.
            if (!has_inline_) return;
            kind = Kind::inline_text;
            text = &inline_;
        } else if (type_ == "str") {
            if (!has_value_) return;
            kind = Kind::text;
        } else if (type_ == "b") {
            if (!has_value_) return;
            kind = Kind::boolean;
        } else if (type_ == "e") {
            // Error and shared-string cells are kept even without <v>, with empty text;
            // for_each_row rejects an empty shared index.
            kind = Kind::error;
        } else if (type_ == "d") {
            if (!has_value_) return;
            kind = Kind::date;
        } else if (type_ == "n") {
            if (!has_value_ || value_.empty()) return;
            kind = Kind::number;
        } else {
            broken();
            return;
        }
        // Reached after classifying, so an unknown type in a broken sheet is still noticed.
        if (!storing()) return;
        const auto offset = static_cast<std::uint32_t>(out_.text.size());
        out_.text.append(*text);
        out_.cells.push_back(RawSheet::Cell{row_, column_, static_cast<std::uint32_t>(style_),
                                            offset, static_cast<std::uint32_t>(text->size()),
                                            kind});
    }

    RawSheet& out_;
    int depth_ = 0;
    int cell_depth_ = 0;
    bool in_row_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::uint32_t last_column_ = 0;
    std::string ref_;
    std::string type_;
    std::size_t style_ = 0;
    bool has_formula_ = false;
    bool plain_formula_ = true;
    bool has_value_ = false;
    bool has_inline_ = false;
    int phonetic_ = 0;
    std::string formula_;
    std::string value_;
    std::string inline_;
    std::string* collect_ = nullptr;
};

}  // namespace

// Keeps only a view of `bytes`.
XlsxWorkbook::XlsxWorkbook(std::string_view bytes, zip::Archive archive)
    : bytes_(bytes), archive_(std::move(archive)) {}

XlsxWorkbook XlsxWorkbook::open(std::string_view bytes, const zip::Policy& policy,
                                std::map<std::string, RawSheet> read) {
    auto archive = zip::Archive::open(bytes, policy);
    if (!archive) unreadable();
    XlsxWorkbook workbook(bytes, std::move(archive).value());
    workbook.read_ = std::move(read);
    zip::Archive& zip = workbook.archive_;

    // Throws invalid_workbook when the part is missing, cannot be read, or is not well-formed XML.
    auto read_tree = [&](std::string_view name) {
        const zip::Entry* entry = entry_named(zip, name);
        if (entry == nullptr) unreadable();
        auto data = zip.read(*entry);
        if (!data) unreadable();
        auto tree = xml::parse_tree(data.value());
        if (!tree) unreadable();
        return std::move(tree).value();
    };

    std::map<std::string, std::pair<std::string, std::string>> targets;  // id -> type, part
    for (const xml::Element& rel : read_tree("xl/_rels/workbook.xml.rels").children) {
        const std::string* id = rel.attribute("Id");
        const std::string* type = rel.attribute("Type");
        const std::string* target = rel.attribute("Target");
        if (id == nullptr || type == nullptr || target == nullptr) unreadable();
        // With a repeated Id, the later relationship replaces the earlier one.
        targets[*id] = {*type, resolve_workbook_target(*target)};
    }

    const xml::Element root = read_tree("xl/workbook.xml");
    if (root.local != "workbook" || root.ns != ooxml::SPREADSHEET_NS) unreadable();
    for (const xml::Element& section : root.children) {
        if (section.local == "workbookPr") {
            const std::string* d1904 = section.attribute("date1904");
            // Only "1" or "true" turn on the 1904 date system; if workbookPr repeats, the last one
            // wins.
            workbook.date1904_ = d1904 != nullptr && (*d1904 == "1" || *d1904 == "true");
        }
        if (section.local != "sheets") continue;
        for (const xml::Element& sheet : section.children) {
            if (sheet.local != "sheet") continue;
            const std::string* name = sheet.attribute("name");
            const std::string* id = sheet.attribute(ooxml::RELATIONSHIPS_NS, "id");
            if (name == nullptr || id == nullptr) unreadable();
            const auto target = targets.find(*id);
            // Each listed sheet must point through a worksheet relationship to a part present in
            // the package; anything else makes the workbook unreadable.
            if (target == targets.end() || target->second.first != ooxml::REL_WORKSHEET ||
                entry_named(zip, target->second.second) == nullptr) {
                unreadable();
            }
            const std::string* state = sheet.attribute("state");
            workbook.sheets_.push_back(
                SheetInfo{*name, state != nullptr ? *state : "visible", target->second.second});
        }
    }

    // The map is walked in id order, so with several styles relationships the last id wins, while
    // several shared-string parts all append to one vector.
    for (const auto& [id, target] : targets) {
        if (target.first == ooxml::REL_STYLES) {
            workbook.date_styles_ = DateStyles(read_tree(target.second));
            continue;
        }
        if (target.first != ooxml::REL_SHARED_STRINGS) continue;
        const zip::Entry* entry = entry_named(zip, target.second);
        if (entry == nullptr) unreadable();
        SharedStrings handler(workbook.shared_strings_);
        xml::Parser parser(handler);
        bool malformed = false;
        auto inflated = zip.inflate(*entry, [&](std::string_view piece) {
            // After the first parse failure the remaining pieces are ignored, but inflation runs
            // to the end so a damaged stream is still noticed.
            if (!malformed && !parser.feed(piece).ok()) malformed = true;
        });
        if (!inflated || malformed || !parser.finish().ok()) unreadable();
    }
    return workbook;
}

// Linear search; the comparison is exact and case-sensitive, and the first sheet with the name
// wins.
const SheetInfo* XlsxWorkbook::find(std::string_view name) const noexcept {
    for (const SheetInfo& sheet : sheets_) {
        if (sheet.name == name) return &sheet;
    }
    return nullptr;
}

void XlsxWorkbook::for_each_row(const SheetInfo& sheet,
                                const std::function<void(const Row&)>& visit) {
    RawSheet raw;
    const auto kept = read_.find(sheet.part);
    if (kept != read_.end()) {
        // A sheet handed to open is moved out and erased, so a second call for it reads the part
        // from the archive again.
        raw = std::move(kept->second);
        read_.erase(kept);
    } else {
        const zip::Entry* entry = entry_named(archive_, sheet.part);
        if (entry == nullptr) unreadable();
        // Any outcome other than ok becomes invalid_workbook, and the zip fault is not passed on.
        if (read_raw_sheet(archive_, *entry, raw).read != RawSheetRead::ok) unreadable();
    }

    using Kind = RawSheet::Kind;
    Row row;
    row.last_row_hint = raw.last_row_hint;
    // Decoded texts of the current row; views are taken once it is full.
    std::string arena;
    // Parallel to row.cells: each span gives a cell's text in arena, or -1 when its text lies in
    // raw.text or the shared strings. Views into arena are taken only in flush, because appending
    // can reallocate arena and invalidate views taken earlier.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::string_view all(raw.text);
    const auto flush = [&] {
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            if (spans[i].first != static_cast<std::size_t>(-1)) {
                row.cells[i].value.text =
                    std::string_view(arena).substr(spans[i].first, spans[i].second);
            }
        }
        visit(row);
        row.cells.clear();
        spans.clear();
        arena.clear();
    };
    // min turns INTACT into the full cell count; otherwise only the cells before the break are
    // visited.
    const std::size_t end = std::min(raw.broken_at, raw.cells.size());
    for (std::size_t i = 0; i < end; ++i) {
        const RawSheet::Cell& c = raw.cells[i];
        // A change of row number sends the finished row first, so only rows holding cells are
        // visited.
        if (!row.cells.empty() && c.row != row.number) flush();
        row.number = c.row;
        const std::string_view text = all.substr(c.offset, c.size);
        CellValue value;
        std::pair<std::size_t, std::size_t> span{static_cast<std::size_t>(-1), 0};
        const auto keep = [&](std::string_view kept_text) {
            span = {arena.size(), kept_text.size()};
            arena.append(kept_text);
        };
        switch (c.kind) {
            case Kind::shared: {
                std::size_t index = 0;
                const auto [stop, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), index);
                // The index must be a complete decimal below the number of shared strings.
                if (ec != std::errc() || stop != text.data() + text.size() ||
                    index >= shared_strings_.size()) {
                    unreadable();
                }
                value.type = CellType::text;
                value.text = shared_strings_[index];
                break;
            }
            case Kind::inline_text:
            case Kind::text:
                value.type = CellType::text;
                // Text without "_x" cannot hold an escape, so it is viewed in raw.text without
                // copying.
                if (text.find("_x") == std::string_view::npos) {
                    value.text = text;
                } else {
                    keep(decoded(text));
                }
                break;
            case Kind::boolean:
                // "1" or "true" mean true and "0" or "false" mean false; anything else is
                // unreadable.
                if (text == "1" || text == "true") {
                    value.boolean = true;
                } else if (text != "0" && text != "false") {
                    unreadable();
                }
                value.type = CellType::boolean;
                break;
            case Kind::error:
                value.type = CellType::error;
                value.text = text;
                break;
            case Kind::date:
                value.type = CellType::date_time;
                value.text = text;
                break;
            case Kind::number: {
                // Integer first, so "42" stays an exact int64; "42.5", "1e3" or an out-of-range
                // integer fall back to double. "inf" and "nan" parse as doubles but are rejected
                // as not finite.
                if (parse_integer(text, value.integer)) {
                    value.type = CellType::integer;
                } else {
                    const auto [stop, ec] =
                        std::from_chars(text.data(), text.data() + text.size(), value.number);
                    if (ec != std::errc() || stop != text.data() + text.size() ||
                        !std::isfinite(value.number)) {
                        unreadable();
                    }
                    value.type = CellType::number;
                }
                // The cell's style index decides whether a number is a date. When serial_to_iso
                // gives nothing, the cell stays a plain number.
                if (date_styles_.is_date(c.style)) {
                    const double serial = value.type == CellType::integer
                                              ? static_cast<double>(value.integer)
                                              : value.number;
                    if (auto iso = serial_to_iso(serial, date1904_)) {
                        value.type = CellType::date_time;
                        keep(*iso);
                    }
                }
                break;
            }
            case Kind::formula:
                value.type = CellType::formula;
                value.text = text;
                break;
            case Kind::true_literal:
            case Kind::false_literal:
                value.type = CellType::boolean;
                // The value comes from the kind alone; the stored cached text is not read.
                value.boolean = c.kind == Kind::true_literal;
                break;
        }
        row.cells.push_back(Cell{c.column, value});
        spans.push_back(span);
    }
    if (!row.cells.empty()) flush();
    // Raised only after every intact cell was visited, so the visitor may already have seen part
    // of a broken sheet.
    if (raw.broken_at != RawSheet::INTACT) unreadable();
}

RawSheetOutcome read_raw_sheet(zip::Archive& archive, const zip::Entry& entry, RawSheet& out) {
    // Reset first, so nothing from an earlier read survives in `out`.
    out = RawSheet{};
    // Cell text is at most the part's size; pages reserved and never
    // written cost nothing, and the text is never moved while it grows.
    out.text.reserve(static_cast<std::size_t>(entry.uncompressed_size));
    RawSheetBuilder builder(out);
    // Cells go by local names: the namespaces of a worksheet say nothing a
    // cell reader needs.
    xml::Parser parser(builder, xml::Names::local);
    bool malformed = false;
    auto inflated = archive.inflate(entry, [&](std::string_view piece) {
        if (!malformed && !parser.feed(piece).ok()) malformed = true;
    });
    // Inflation is checked before parsing, so a damaged stream is reported as damaged, with its
    // zip fault, even when the XML also failed.
    if (!inflated) return RawSheetOutcome{RawSheetRead::damaged, inflated.error().fault};
    if (malformed || !parser.finish().ok()) return RawSheetOutcome{RawSheetRead::malformed};
    return RawSheetOutcome{};
}

}  // namespace qv::roundtrip
