#include "roundtrip/workbook/workbook_preflight.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "core/xml/xml_parser.h"
#include "roundtrip/workbook/ooxml.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_layout.h"

namespace qv::roundtrip {

namespace {

using F = WorkbookFault;
namespace stdfs = std::filesystem;

[[noreturn]] void refuse(F fault, std::string_view sheet = {}, std::string_view cell = {}) {
    throw RoundTripWorkbookError(fault, sheet, cell);
}

constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";
constexpr std::string_view ROOT_RELS = "_rels/.rels";
constexpr std::string_view WORKBOOK_RELS = "xl/_rels/workbook.xml.rels";
constexpr std::string_view SHARED_STRINGS = "xl/sharedStrings.xml";
constexpr std::string_view THEME = "xl/theme/theme1.xml";
constexpr std::string_view CUSTOM_PROPERTIES = "docProps/custom.xml";

constexpr std::array<std::string_view, 7> FIXED_MANDATORY = {
    CONTENT_TYPES, ROOT_RELS,       "docProps/app.xml", "docProps/core.xml",
    WORKBOOK_RELS, "xl/styles.xml", "xl/workbook.xml"};

constexpr std::array<std::string_view, 8> FORBIDDEN_FRAGMENTS = {
    "xl/vbaproject",   "xl/activex/",    "xl/embeddings/",  "xl/externallinks/",
    "xl/querytables/", "xl/connections", "xl/macrosheets/", "xl/dialogsheets/"};
constexpr std::array<std::string_view, 11> FORBIDDEN_ENDINGS = {
    ".exe", ".dll", ".com", ".scr", ".msi", ".bat", ".cmd", ".ps1", ".vbs", ".js", ".jar"};
constexpr std::array<std::string_view, 7> FORBIDDEN_MARKERS = {
    "macroenabled", "vbaproject", "oleobject",  "activex",
    "externallink", "querytable", "connections"};

constexpr std::string_view CT_RELATIONSHIPS =
    "application/vnd.openxmlformats-package.relationships+xml";
constexpr std::string_view CT_WORKSHEET =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Image defaults LibreOffice declares whether or not the workbook has an
// image (no image part can pass the allow-list anyway).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> IMAGE_DEFAULTS = {{
    {"png", "image/png"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tiff", "image/tiff"},
    {"emf", "image/x-emf"},
    {"wmf", "image/x-wmf"},
}};

std::string slashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The number n of "<prefix><n><suffix>" for n in 1..8, or 0.
int numbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() != 1 || digits[0] < '1' || digits[0] > '8') return 0;
    return digits[0] - '0';
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// xl/worksheets/sheet<digits>.xml: the parts parsed for formulas.
bool is_worksheet_part(std::string_view name) {
    constexpr std::string_view prefix = "xl/worksheets/sheet";
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) return false;
    return all_digits(name.substr(prefix.size(), name.size() - prefix.size() - 4));
}

std::string sheet_name_of_part(std::string_view name) {
    constexpr std::string_view prefix = "xl/worksheets/sheet";
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '8') {
        return std::string(REQUIRED_SHEETS[static_cast<std::size_t>(digits[0] - '1')]);
    }
    return "sheet" + std::string(digits);
}

bool is_drawing(std::string_view name) {
    return numbered(name, "xl/drawings/drawing", ".xml") != 0;
}
bool is_sheet_rels(std::string_view name) {
    return numbered(name, "xl/worksheets/_rels/sheet", ".xml.rels") != 0;
}

bool is_allowed(std::string_view name) {
    if (std::find(FIXED_MANDATORY.begin(), FIXED_MANDATORY.end(), name) != FIXED_MANDATORY.end()) {
        return true;
    }
    if (numbered(name, "xl/worksheets/sheet", ".xml") != 0) return true;
    return name == SHARED_STRINGS || name == THEME || name == CUSTOM_PROPERTIES ||
           is_drawing(name) || is_sheet_rels(name);
}

WorkbookFault zip_fault(zip::ZipFault fault) {
    switch (fault) {
        case zip::ZipFault::too_many_entries:
            return F::too_many_zip_members;
        case zip::ZipFault::encrypted:
        case zip::ZipFault::local_encrypted:
            return F::encrypted_zip_member;
        case zip::ZipFault::entry_too_large:
        case zip::ZipFault::actual_entry_too_large:
            return F::part_too_large;
        case zip::ZipFault::total_too_large:
        case zip::ZipFault::actual_total_too_large:
            return F::content_too_large;
        case zip::ZipFault::name_too_long:
            return F::unexpected_part;
        default:
            return F::invalid_zip;
    }
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    const std::string* target_mode = nullptr;
};

// The relationships of a parsed part, or nullopt when a child is not a
// Relationship element.
std::optional<std::vector<Relationship>> relationships_of(const xml::Element& root) {
    std::vector<Relationship> out;
    for (const xml::Element& child : root.children) {
        if (child.local != "Relationship") return std::nullopt;
        Relationship r;
        if (const auto* id = child.attribute("Id")) r.id = *id;
        if (const auto* type = child.attribute("Type")) r.type = *type;
        if (const auto* target = child.attribute("Target")) r.target = *target;
        r.target_mode = child.attribute("TargetMode");
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        out.push_back(
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

class Preflight {
  public:
    explicit Preflight(std::string_view bytes) : bytes_(bytes) {}

    std::map<std::string, RawSheet> run() {
        open_archive();
        check_allow_list();
        check_relationships();
        check_worksheets();
        check_content_types_and_rels();
        return std::move(worksheets_);
    }

  private:
    void open_archive() {
        zip::Checks checks;
        checks.central = [this](const zip::Entry& entry) { check_entry(entry); };
        auto archive = zip::Archive::open(bytes_, workbook_zip_policy(), checks);
        if (!archive) refuse(zip_fault(archive.error().fault));
        archive_.emplace(std::move(archive).value());
        for (const zip::Entry& entry : archive_->entries()) {
            names_.push_back(slashed(entry.name));
            present_.insert(names_.back());
        }
    }

    void check_entry(const zip::Entry& entry) {
        const std::string name = slashed(entry.name);
        if (!seen_.insert(name).second || !folded_.insert(text::casefold(name)).second) {
            refuse(F::duplicate_zip_member);
        }
        if (entry.encrypted()) refuse(F::encrypted_zip_member);
        if (entry.uncompressed_size > MAX_PART_BYTES) refuse(F::part_too_large);
        declared_total_ += entry.uncompressed_size;
        if (declared_total_ > MAX_TOTAL_UNCOMPRESSED) refuse(F::content_too_large);
        const std::string lower = ascii_lower(name);
        for (const std::string_view fragment : FORBIDDEN_FRAGMENTS) {
            if (lower.find(fragment) != std::string::npos) refuse(F::active_content_forbidden);
        }
        for (const std::string_view ending : FORBIDDEN_ENDINGS) {
            if (lower.ends_with(ending)) refuse(F::active_content_forbidden);
        }
    }

    bool has(std::string_view name) const { return present_.count(std::string(name)) != 0; }

    void check_allow_list() const {
        bool unexpected = false;
        bool only_sheets = true;
        for (const std::string& name : names_) {
            if (is_allowed(name)) continue;
            unexpected = true;
            if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) only_sheets = false;
        }
        if (unexpected) refuse(only_sheets ? F::unexpected_sheet_part : F::unexpected_part);
        for (const std::string_view name : FIXED_MANDATORY) {
            if (!has(name)) refuse(F::missing_part);
        }
        for (int n = 1; n <= 8; ++n) {
            if (!has("xl/worksheets/sheet" + std::to_string(n) + ".xml")) refuse(F::missing_part);
        }
    }

    const zip::Entry& entry_of(std::string_view name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) return archive_->entries()[i];
        }
        refuse(F::missing_part);
    }

    // A small part, read whole; nullopt when it cannot be read or parsed.
    std::optional<xml::Element> parse_part(std::string_view name) {
        auto data = archive_->read(entry_of(name));
        if (!data) return std::nullopt;
        auto tree = xml::parse_tree(data.value());
        if (!tree) return std::nullopt;
        return std::move(tree).value();
    }

    const xml::Element& relationships_part(std::string_view name) {
        auto found = rels_.find(std::string(name));
        if (found == rels_.end()) {
            auto tree = parse_part(name);
            if (!tree) refuse(F::relationship_forbidden);
            found = rels_.emplace(std::string(name), std::move(*tree)).first;
        }
        return found->second;
    }

    // Relationship rules shared by every relationship part: the Relationship
    // element, a unique Id, no TargetMode, a non-empty Target.
    std::vector<Relationship> checked_relationships(std::string_view part) {
        const auto list = relationships_of(relationships_part(part));
        if (!list) refuse(F::relationship_forbidden);
        std::set<std::string> ids;
        for (const Relationship& r : *list) {
            if (r.id.empty() || !ids.insert(r.id).second) refuse(F::relationship_forbidden);
            if (r.target_mode != nullptr && !r.target_mode->empty())
                refuse(F::relationship_forbidden);
            if (r.target.empty()) refuse(F::relationship_forbidden);
        }
        return *list;
    }

    void check_main_relationships(std::string_view part,
                                  std::set<std::pair<std::string, std::string>> expected) {
        std::set<std::pair<std::string, std::string>> found;
        for (const Relationship& r : checked_relationships(part)) {
            const std::string target = slashed(r.target);
            std::string_view bare = target;
            while (bare.starts_with('/')) bare.remove_prefix(1);
            for (const std::string_view segment : segments(bare)) {
                if (segment.empty() || segment == "." || segment == "..") {
                    refuse(F::relationship_forbidden);
                }
            }
            std::string resolved;
            if (target.starts_with('/') || part == ROOT_RELS) {
                resolved = std::string(bare);
            } else {
                resolved = "xl/" + std::string(bare);
            }
            if (!found.emplace(r.type, resolved).second) refuse(F::relationship_forbidden);
        }
        if (found != expected) refuse(F::relationship_forbidden);
    }

    // LibreOffice gives worksheets a relationship part that points at an
    // empty drawing; nothing else may stand there.
    void check_sheet_relationships(std::string_view part) {
        for (const Relationship& r : checked_relationships(part)) {
            if (r.type != ooxml::REL_DRAWING) refuse(F::relationship_forbidden);
            const std::string target = slashed(r.target);
            std::vector<std::string_view> path;
            std::string_view rest = target;
            if (rest.starts_with('/')) {
                rest.remove_prefix(1);
            } else {
                path = {"xl", "worksheets"};
            }
            for (const std::string_view segment : segments(rest)) {
                if (segment.empty() || segment == ".") refuse(F::relationship_forbidden);
                if (segment == "..") {
                    if (path.empty()) refuse(F::relationship_forbidden);
                    path.pop_back();
                } else {
                    path.push_back(segment);
                }
            }
            std::string resolved;
            for (const std::string_view segment : path) {
                if (!resolved.empty()) resolved += '/';
                resolved += segment;
            }
            if (!is_drawing(resolved) || !has(resolved)) refuse(F::relationship_forbidden);
        }
    }

    void check_relationships() {
        std::set<std::pair<std::string, std::string>> root = {
            {std::string(ooxml::REL_OFFICE_DOCUMENT), "xl/workbook.xml"},
            {std::string(ooxml::REL_CORE_PROPERTIES), "docProps/core.xml"},
            {std::string(ooxml::REL_EXTENDED_PROPERTIES), "docProps/app.xml"},
        };
        if (has(CUSTOM_PROPERTIES)) {
            root.emplace(std::string(ooxml::REL_CUSTOM_PROPERTIES), std::string(CUSTOM_PROPERTIES));
        }
        check_main_relationships(ROOT_RELS, root);

        std::set<std::pair<std::string, std::string>> workbook = {
            {std::string(ooxml::REL_STYLES), "xl/styles.xml"},
        };
        for (int n = 1; n <= 8; ++n) {
            workbook.emplace(std::string(ooxml::REL_WORKSHEET),
                             "xl/worksheets/sheet" + std::to_string(n) + ".xml");
        }
        if (has(THEME)) workbook.emplace(std::string(ooxml::REL_THEME), std::string(THEME));
        if (has(SHARED_STRINGS)) {
            workbook.emplace(std::string(ooxml::REL_SHARED_STRINGS), std::string(SHARED_STRINGS));
        }
        check_main_relationships(WORKBOOK_RELS, workbook);

        for (const std::string& name : names_) {
            if (is_sheet_rels(name)) check_sheet_relationships(name);
        }
    }

    void check_worksheets() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (is_worksheet_part(names_[i])) check_worksheet(archive_->entries()[i], names_[i]);
        }
    }

    void check_worksheet(const zip::Entry& entry, const std::string& name);

    void check_content_types(const zip::Entry& entry) {
        auto data = archive_->read(entry);
        if (!data) refuse(zip_fault(data.error().fault));
        const std::string lower = ascii_lower(data.value());
        for (const std::string_view marker : FORBIDDEN_MARKERS) {
            if (lower.find(marker) != std::string::npos) refuse(F::active_content_forbidden);
        }
        auto tree = xml::parse_tree(data.value());
        if (!tree) refuse(F::content_types_invalid);
        std::map<std::string, std::string> defaults;
        std::map<std::string, std::string> overrides;
        for (const xml::Element& child : tree.value().children) {
            const std::string* content_type = child.attribute("ContentType");
            const std::string empty;
            const std::string& type = content_type != nullptr ? *content_type : empty;
            if (child.local == "Default") {
                const std::string* extension = child.attribute("Extension");
                if (!defaults.emplace(extension ? *extension : std::string(), type).second) {
                    refuse(F::content_types_invalid);
                }
            } else if (child.local == "Override") {
                const std::string* part = child.attribute("PartName");
                std::string_view bare = part ? std::string_view(*part) : std::string_view();
                if (bare.starts_with('/')) bare.remove_prefix(1);
                if (!overrides.emplace(std::string(bare), type).second) {
                    refuse(F::content_types_invalid);
                }
            } else {
                refuse(F::content_types_invalid);
            }
        }
        check_defaults(defaults);
        check_overrides(overrides);
    }

    static void check_defaults(const std::map<std::string, std::string>& defaults) {
        const auto rels = defaults.find("rels");
        const auto xml = defaults.find("xml");
        if (rels == defaults.end() || rels->second != CT_RELATIONSHIPS || xml == defaults.end() ||
            xml->second != "application/xml") {
            refuse(F::content_types_invalid);
        }
        for (const auto& entry : defaults) {
            const std::string& extension = entry.first;
            if (extension == "rels" || extension == "xml") continue;
            const bool image = std::any_of(
                IMAGE_DEFAULTS.begin(), IMAGE_DEFAULTS.end(),
                [&](const auto& d) { return d.first == extension && d.second == entry.second; });
            if (!image) refuse(F::content_types_invalid);
        }
    }

    void check_overrides(const std::map<std::string, std::string>& overrides) const {
        std::map<std::string, std::string> expected = {
            {"xl/workbook.xml",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
            {"xl/styles.xml",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
            {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
            {"docProps/app.xml",
             "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        };
        for (int n = 1; n <= 8; ++n) {
            expected.emplace("xl/worksheets/sheet" + std::to_string(n) + ".xml", CT_WORKSHEET);
        }
        if (has(THEME))
            expected.emplace(THEME, "application/vnd.openxmlformats-officedocument.theme+xml");
        if (has(SHARED_STRINGS)) {
            expected.emplace(
                SHARED_STRINGS,
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
        }
        if (has(CUSTOM_PROPERTIES)) {
            expected.emplace(CUSTOM_PROPERTIES,
                             "application/vnd.openxmlformats-officedocument.custom-properties+xml");
        }
        for (const std::string& name : names_) {
            if (is_drawing(name)) {
                expected.emplace(name, "application/vnd.openxmlformats-officedocument.drawing+xml");
            }
        }
        std::size_t matched = 0;
        for (const auto& [part, type] : overrides) {
            const auto want = expected.find(part);
            if (want != expected.end()) {
                if (want->second != type) refuse(F::content_types_invalid);
                ++matched;
                continue;
            }
            // LibreOffice also names each relationship part it wrote.
            if (part.ends_with(".rels") && has(part) && type == CT_RELATIONSHIPS) continue;
            refuse(F::content_types_invalid);
        }
        if (matched != expected.size()) refuse(F::content_types_invalid);
    }

    void check_external(const std::string& name) {
        const xml::Element* root = nullptr;
        const auto cached = rels_.find(name);
        std::optional<xml::Element> parsed;
        if (cached != rels_.end()) {
            root = &cached->second;
        } else {
            parsed = parse_part(name);
            if (!parsed) refuse(F::invalid_relationships);
            root = &*parsed;
        }
        for (const xml::Element& child : root->children) {
            const std::string* mode = child.attribute("TargetMode");
            if (mode != nullptr && ascii_lower(*mode) == "external") {
                refuse(F::external_relationship_forbidden);
            }
            const std::string* target = child.attribute("Target");
            if (target == nullptr) continue;
            const std::string folded = text::casefold(*target);
            for (const std::string_view scheme : {"http:", "https:", "ftp:", "file:", "\\\\"}) {
                if (folded.starts_with(scheme)) refuse(F::external_relationship_forbidden);
            }
        }
    }

    void check_content_types_and_rels() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            const std::string lower = ascii_lower(names_[i]);
            if (lower == "[content_types].xml") {
                check_content_types(archive_->entries()[i]);
            } else if (lower.ends_with(".rels")) {
                check_external(names_[i]);
            }
        }
    }

    std::string_view bytes_;
    std::optional<zip::Archive> archive_;
    std::vector<std::string> names_;  // slashed, in directory order
    std::unordered_set<std::string> present_;
    std::unordered_set<std::string> seen_;
    std::unordered_set<std::string> folded_;
    std::uint64_t declared_total_ = 0;
    std::map<std::string, xml::Element> rels_;
    std::map<std::string, RawSheet> worksheets_;
};

void Preflight::check_worksheet(const zip::Entry& entry, const std::string& name) {
    RawSheet& sheet = worksheets_[name];
    const RawSheetOutcome outcome = read_raw_sheet(*archive_, entry, sheet);
    if (outcome.read == RawSheetRead::damaged) refuse(zip_fault(outcome.fault));
    if (outcome.read == RawSheetRead::malformed) refuse(F::invalid_worksheet_xml);
    if (sheet.first_formula)
        refuse(F::formula_forbidden, sheet_name_of_part(name), *sheet.first_formula);
}

}  // namespace

zip::Policy workbook_zip_policy() {
    zip::Limits limits;
    limits.max_entries = MAX_ZIP_MEMBERS;
    limits.max_name_bytes = 1024;
    limits.max_entry_bytes = MAX_PART_BYTES;
    // Each part is inflated at most twice in a read: once by the preflight
    // and once by the reader, which opens the archive afresh.
    limits.max_total_bytes = MAX_TOTAL_UNCOMPRESSED;
    limits.max_ratio = 0;
    zip::Policy policy = zip::Policy::tolerant(limits);
    // Encryption is refused by the workbook's own rule, at its place.
    policy.refuse_encrypted = false;
    return policy;
}

std::string read_workbook_file(const stdfs::path& path) {
    std::error_code ec;
    const auto size = stdfs::file_size(path, ec);
    if (ec) refuse(F::workbook_read_failed);
    if (size > MAX_WORKBOOK_BYTES) refuse(F::workbook_too_large);
    auto bytes = fs::read_file(path, MAX_WORKBOOK_BYTES);
    if (!bytes) {
        if (bytes.error().message == "file is larger than the limit") refuse(F::workbook_too_large);
        refuse(F::workbook_read_failed);
    }
    check_workbook_size(bytes.value());
    return std::move(bytes).value();
}

void check_workbook_size(std::string_view bytes) {
    if (bytes.size() > MAX_WORKBOOK_BYTES) refuse(F::workbook_too_large);
}

std::map<std::string, RawSheet> preflight_workbook(std::string_view bytes) {
    return Preflight(bytes).run();
}

}  // namespace qv::roundtrip
