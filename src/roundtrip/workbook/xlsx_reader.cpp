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

[[noreturn]] void unreadable() { throw RoundTripWorkbookError(WorkbookFault::invalid_workbook); }

std::string slashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

const zip::Entry* entry_named(const zip::Archive& archive, std::string_view name) {
    for (const zip::Entry& entry : archive.entries()) {
        if (entry.name.size() == name.size() && slashed(entry.name) == name) return &entry;
    }
    return nullptr;
}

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
    explicit SharedStrings(std::vector<std::string>& out) : out_(out) {}

    void start(const xml::Name& name, const xml::Attributes&) override {
        if (name.local == "si") {
            in_item_ = true;
            current_.clear();
        } else if (name.local == "rPh") {
            ++phonetic_;
        } else if (name.local == "t" && in_item_ && phonetic_ == 0) {
            in_text_ = true;
        }
    }
    void end(const xml::Name& name) override {
        if (name.local == "si") {
            in_item_ = false;
            out_.push_back(decoded(current_));
        } else if (name.local == "rPh") {
            --phonetic_;
        } else if (name.local == "t") {
            in_text_ = false;
        }
    }
    void text(std::string_view piece) override {
        if (in_text_) current_.append(piece);
    }

  private:
    std::vector<std::string>& out_;
    std::string current_;
    bool in_item_ = false;
    bool in_text_ = false;
    int phonetic_ = 0;
};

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

class RowReader final : public xml::Handler {
  public:
    RowReader(const std::vector<std::string>& shared, const std::function<void(const Row&)>& visit)
        : shared_(shared), visit_(visit) {}

    void start(const xml::Name& name, const xml::Attributes& attributes) override {
        const std::string_view local = name.local;
        if (in_cell_) {
            if (local == "f") {
                has_formula_ = true;
                plain_formula_ = plain_formula_ && ooxml::plain_formula_attributes(attributes);
                collect_ = &formula_;
            } else if (local == "v") {
                has_value_ = true;
                collect_ = &value_;
            } else if (local == "is") {
                has_inline_ = true;
            } else if (local == "rPh") {
                ++phonetic_;
            } else if (local == "t" && has_inline_ && phonetic_ == 0) {
                collect_ = &inline_;
            }
            return;
        }
        if (local == "c" && in_row_) {
            start_cell(attributes);
        } else if (local == "row") {
            start_row(attributes);
        } else if (local == "dimension") {
            const std::string_view ref = attributes.get("ref").value_or("");
            const std::size_t colon = ref.find(':');
            const auto last = parse_cell_reference(colon == ref.npos ? ref : ref.substr(colon + 1));
            if (last) row_.last_row_hint = last->row;
        }
    }

    void end(const xml::Name& name) override {
        const std::string_view local = name.local;
        if (in_cell_) {
            if (local == "c") {
                finish_cell();
            } else if (local == "rPh") {
                --phonetic_;
            } else {
                collect_ = nullptr;
            }
            return;
        }
        if (local == "row" && in_row_) {
            in_row_ = false;
            visit_(row_);
        }
    }

    void text(std::string_view piece) override {
        if (collect_ != nullptr) collect_->append(piece);
    }

  private:
    void start_row(const xml::Attributes& attributes) {
        std::uint32_t number = row_.number + 1;
        if (const auto r = attributes.get("r")) {
            std::uint32_t parsed = 0;
            const auto [end, ec] = std::from_chars(r->data(), r->data() + r->size(), parsed);
            if (ec != std::errc() || end != r->data() + r->size() || parsed == 0) unreadable();
            number = parsed;
        }
        if (number <= row_.number) unreadable();
        row_.number = number;
        row_.cells.clear();
        in_row_ = true;
        last_column_ = 0;
    }

    void start_cell(const xml::Attributes& attributes) {
        in_cell_ = true;
        column_ = last_column_ + 1;
        if (const auto r = attributes.get("r")) {
            const auto position = parse_cell_reference(*r);
            if (!position) unreadable();
            column_ = position->column;
        }
        if (column_ <= last_column_) unreadable();
        last_column_ = column_;
        type_.assign(attributes.get("t").value_or("n"));
        has_formula_ = has_value_ = has_inline_ = false;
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
        CellValue value;
        if (has_formula_) {
            const auto literal = plain_formula_
                                     ? ooxml::boolean_literal_formula(type_, formula_, value_)
                                     : std::nullopt;
            if (literal) {
                value.type = CellType::boolean;
                value.boolean = *literal;
            } else {
                value.type = CellType::formula;
                value.text = formula_;
            }
        } else if (type_ == "s") {
            std::size_t index = 0;
            const auto [end, ec] =
                std::from_chars(value_.data(), value_.data() + value_.size(), index);
            if (!has_value_ || ec != std::errc() || end != value_.data() + value_.size() ||
                index >= shared_.size()) {
                unreadable();
            }
            value.type = CellType::text;
            value.text = shared_[index];
        } else if (type_ == "inlineStr") {
            if (!has_inline_) return;
            value.type = CellType::text;
            value.text = decoded(inline_);
        } else if (type_ == "str") {
            if (!has_value_) return;
            value.type = CellType::text;
            value.text = decoded(value_);
        } else if (type_ == "b") {
            if (!has_value_) return;
            if (value_ == "1" || value_ == "true") {
                value.boolean = true;
            } else if (value_ != "0" && value_ != "false") {
                unreadable();
            }
            value.type = CellType::boolean;
        } else if (type_ == "e") {
            value.type = CellType::error;
            value.text = value_;
        } else if (type_ == "d") {
            if (!has_value_) return;
            value.type = CellType::date_time;
            value.text = value_;
        } else if (type_ == "n") {
            if (!has_value_ || value_.empty()) return;
            if (parse_integer(value_, value.integer)) {
                value.type = CellType::integer;
            } else {
                const auto [end, ec] =
                    std::from_chars(value_.data(), value_.data() + value_.size(), value.number);
                if (ec != std::errc() || end != value_.data() + value_.size() ||
                    !std::isfinite(value.number)) {
                    unreadable();
                }
                value.type = CellType::number;
            }
        } else {
            unreadable();
        }
        row_.cells.push_back(Cell{column_, std::move(value)});
    }

    const std::vector<std::string>& shared_;
    const std::function<void(const Row&)>& visit_;
    Row row_;
    bool in_row_ = false;
    bool in_cell_ = false;
    std::uint32_t column_ = 0;
    std::uint32_t last_column_ = 0;
    std::string type_;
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

XlsxWorkbook::XlsxWorkbook(std::string_view bytes, zip::Archive archive)
    : bytes_(bytes), archive_(std::move(archive)) {}

XlsxWorkbook XlsxWorkbook::open(std::string_view bytes, const zip::Policy& policy) {
    auto archive = zip::Archive::open(bytes, policy);
    if (!archive) unreadable();
    XlsxWorkbook workbook(bytes, std::move(archive).value());
    zip::Archive& zip = workbook.archive_;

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
        targets[*id] = {*type, resolve_workbook_target(*target)};
    }

    const xml::Element root = read_tree("xl/workbook.xml");
    if (root.local != "workbook" || root.ns != ooxml::SPREADSHEET_NS) unreadable();
    for (const xml::Element& section : root.children) {
        if (section.local != "sheets") continue;
        for (const xml::Element& sheet : section.children) {
            if (sheet.local != "sheet") continue;
            const std::string* name = sheet.attribute("name");
            const std::string* id = sheet.attribute(ooxml::RELATIONSHIPS_NS, "id");
            if (name == nullptr || id == nullptr) unreadable();
            const auto target = targets.find(*id);
            if (target == targets.end() || target->second.first != ooxml::REL_WORKSHEET ||
                entry_named(zip, target->second.second) == nullptr) {
                unreadable();
            }
            const std::string* state = sheet.attribute("state");
            workbook.sheets_.push_back(
                SheetInfo{*name, state != nullptr ? *state : "visible", target->second.second});
        }
    }

    for (const auto& [id, target] : targets) {
        if (target.first != ooxml::REL_SHARED_STRINGS) continue;
        const zip::Entry* entry = entry_named(zip, target.second);
        if (entry == nullptr) unreadable();
        SharedStrings handler(workbook.shared_strings_);
        xml::Parser parser(handler);
        bool malformed = false;
        auto inflated = zip.inflate(*entry, [&](std::string_view piece) {
            if (!malformed && !parser.feed(piece).ok()) malformed = true;
        });
        if (!inflated || malformed || !parser.finish().ok()) unreadable();
    }
    return workbook;
}

const SheetInfo* XlsxWorkbook::find(std::string_view name) const noexcept {
    for (const SheetInfo& sheet : sheets_) {
        if (sheet.name == name) return &sheet;
    }
    return nullptr;
}

void XlsxWorkbook::for_each_row(const SheetInfo& sheet,
                                const std::function<void(const Row&)>& visit) {
    const zip::Entry* entry = entry_named(archive_, sheet.part);
    if (entry == nullptr) unreadable();
    RowReader reader(shared_strings_, visit);
    xml::Parser parser(reader);
    bool malformed = false;
    auto inflated = archive_.inflate(*entry, [&](std::string_view piece) {
        if (!malformed && !parser.feed(piece).ok()) malformed = true;
    });
    if (!inflated || malformed || !parser.finish().ok()) unreadable();
}

}  // namespace qv::roundtrip
