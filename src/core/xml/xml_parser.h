#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

// Every XML the program reads goes through here: expat, fed in slices, with
// namespaces resolved. A document type declaration of any kind is refused,
// so no entity is ever declared, expanded or fetched.
namespace qv::xml {

// An element or attribute name: its namespace URI (empty when none) and its
// local name.
struct Name {
    std::string_view ns;
    std::string_view local;
};

// How element and attribute names are reported.
enum class Names {
    // Namespaces resolved: the URI in Name::ns, the local name apart.
    namespaced,
    // Elements by their local name alone (any prefix dropped, no
    // namespace); attributes keep their prefix as Name::ns ("r" for r:id,
    // "xmlns" for a declaration). Cheaper, for handlers that go by local
    // names alone.
    local,
};

// The attributes of one start tag, valid during the call only.
class Attributes {
  public:
    explicit Attributes(const char** raw, Names names = Names::namespaced) noexcept
        : raw_(raw), names_(names) {}

    std::size_t size() const noexcept;
    Name name(std::size_t i) const noexcept;
    std::string_view value(std::size_t i) const noexcept;
    // The value of the attribute with this local name and namespace.
    std::optional<std::string_view> get(std::string_view local,
                                        std::string_view ns = {}) const noexcept;

  private:
    const char** raw_;
    Names names_;
};

// Receives the document as it is parsed. A handler may throw to stop the
// parse; the exception reaches the caller of feed() or finish().
class Handler {
  public:
    virtual ~Handler() = default;
    virtual void start(const Name& name, const Attributes& attributes) = 0;
    virtual void end(const Name& name) = 0;
    // Character data, possibly in several pieces per text node.
    virtual void text(std::string_view piece) = 0;
};

using Status = Result<std::monostate>;

// An incremental parse of one document.
class Parser {
  public:
    // The largest slice handed to expat at once, so that a caller can do
    // other work between slices of a large document.
    static constexpr std::size_t FEED_BYTES = 262144;

    explicit Parser(Handler& handler, Names names = Names::namespaced);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next bytes of the document, of any length.
    Status feed(std::string_view bytes);
    // The end of the document; fails on an unfinished or empty one.
    Status finish();

  private:
    Status parse(const char* data, std::size_t size, bool last);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses a whole document, fed in FEED_BYTES slices.
Status parse(std::string_view document, Handler& handler, Names names = Names::namespaced);

// A small tree, for the short parts that are read whole (relationships,
// content types, the workbook's sheet list).
struct Element {
    std::string ns;
    std::string local;
    std::vector<std::pair<std::string, std::string>>
        attributes;  // local name (no namespace), value
    std::vector<std::pair<std::string, std::string>> ns_attributes;  // "uri local", value
    std::vector<Element> children;
    std::string text;  // character data directly inside this element

    // An attribute without namespace.
    const std::string* attribute(std::string_view local) const noexcept;
    // A namespaced attribute.
    const std::string* attribute(std::string_view ns, std::string_view local) const noexcept;
};

// Parses a whole document into a tree; nesting deeper than `max_depth` is
// refused.
Result<Element> parse_tree(std::string_view document, std::size_t max_depth = 64);

}  // namespace qv::xml
