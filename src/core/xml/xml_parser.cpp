/*
 * Wraps expat behind the Handler interface. The constructor registers static callbacks in Impl
 * that split expat's raw names according to the chosen Names mode and pass start tags, end tags
 * and text to the Handler. feed() hands bytes to expat in FEED_BYTES slices and finish() ends the
 * document. Both go through parse(), which rethrows a handler's exception and turns a refused
 * doctype or an expat error into a Failure. TreeBuilder is one such Handler; parse_tree uses it to
 * return an Element tree.
 */
#include "core/xml/xml_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace qv::xml {

namespace {

// Separates a namespace URI from the local name in the names expat reports.
constexpr char NS_SEPARATOR = '\x01';

// Splits at the separator expat inserts when it processes namespaces, otherwise at the first
// colon. In local mode the prefix is dropped, so "w:t" gives local "t" with an empty ns. A name
// without a separator is all local. The returned views point into expat's string.
Name split_name(const char* raw, Names names) noexcept {
    const std::string_view full(raw);
    const std::size_t sep = full.find(names == Names::namespaced ? NS_SEPARATOR : ':');
    if (sep == std::string_view::npos) return Name{{}, full};
    if (names == Names::local) return Name{{}, full.substr(sep + 1)};
    return Name{full.substr(0, sep), full.substr(sep + 1)};
}

// Without namespace processing an attribute keeps its prefix (xmlns:r,
// r:id) as its namespace, so that it never passes for an unprefixed one.
Name split_attribute(const char* raw, Names names) noexcept {
    // With namespaces processed, expat has already resolved prefixes, so the element rule applies.
    if (names == Names::namespaced) return split_name(raw, names);
    const std::string_view full(raw);
    const std::size_t sep = full.find(':');
    if (sep == std::string_view::npos) return Name{{}, full};
    return Name{full.substr(0, sep), full.substr(sep + 1)};
}

}  // namespace

// Expat's array alternates names and values and ends with a null name, so counting stops at the
// first null at an even index; each call rescans the array.
std::size_t Attributes::size() const noexcept {
    std::size_t n = 0;
    while (raw_[2 * n] != nullptr) ++n;
    return n;
}

Name Attributes::name(std::size_t i) const noexcept { return split_attribute(raw_[2 * i], names_); }

std::string_view Attributes::value(std::size_t i) const noexcept { return raw_[2 * i + 1]; }

std::optional<std::string_view> Attributes::get(std::string_view local,
                                                std::string_view ns) const noexcept {
    // Skips split_attribute for the common lookup of an unprefixed attribute in local mode.
    if (names_ == Names::local && ns.empty()) {
        // An unprefixed name is its whole raw name; a prefixed one holds ":".
        for (std::size_t i = 0; raw_[2 * i] != nullptr; ++i) {
            if (std::string_view(raw_[2 * i]) == local) return std::string_view(raw_[2 * i + 1]);
        }
        return std::nullopt;
    }
    // Compares both parts: ns is the URI in namespaced mode and the prefix in local mode.
    for (std::size_t i = 0; raw_[2 * i] != nullptr; ++i) {
        const Name n = split_attribute(raw_[2 * i], names_);
        if (n.local == local && n.ns == ns) return std::string_view(raw_[2 * i + 1]);
    }
    return std::nullopt;
}

// State shared by Parser and the static expat callbacks, which reach it through expat's user-data
// pointer.
struct Parser::Impl {
    Handler& handler;
    Names names = Names::namespaced;
    XML_Parser parser = nullptr;
    // The first exception a handler threw, held until parse() rethrows it.
    std::exception_ptr thrown;
    // Set by the doctype or entity-declaration callbacks. parse() checks it before expat's status,
    // because stopping the parser also makes expat report an error.
    bool refused_dtd = false;

    explicit Impl(Handler& h) : handler(h) {}

    // Exceptions must not cross expat's C frames: keep the first one, stop
    // the parser, and throw it again once expat has returned.
    template <class F>
    void guarded(F&& f) {
        // Once an exception is held, later callbacks are skipped, so only the first exception
        // survives.
        if (thrown) return;
        try {
            f();
        } catch (...) {
            thrown = std::current_exception();
            // XML_FALSE makes the stop final, so the parse cannot be resumed.
            XML_StopParser(parser, XML_FALSE);
        }
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<Impl*>(data);
        self->guarded([&] {
            self->handler.start(split_name(name, self->names), Attributes(attributes, self->names));
        });
    }
    static void on_end(void* data, const XML_Char* name) {
        auto* self = static_cast<Impl*>(data);
        self->guarded([&] { self->handler.end(split_name(name, self->names)); });
    }
    static void on_text(void* data, const XML_Char* s, int len) {
        auto* self = static_cast<Impl*>(data);
        // Expat may deliver one text node in several calls, for example across slice boundaries.
        self->guarded(
            [&] { self->handler.text(std::string_view(s, static_cast<std::size_t>(len))); });
    }
    // Any DOCTYPE stops the parse, with or without an internal subset.
    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* self = static_cast<Impl*>(data);
        self->refused_dtd = true;
        XML_StopParser(self->parser, XML_FALSE);
    }
    // Any entity declaration also marks the document as refused.
    static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* self = static_cast<Impl*>(data);
        self->refused_dtd = true;
        XML_StopParser(self->parser, XML_FALSE);
    }
    static int on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                  const XML_Char*) {
        // Returning an error makes expat fail instead of reading the external entity.
        return XML_STATUS_ERROR;
    }
};

Parser::Parser(Handler& handler, Names names) : impl_(std::make_unique<Impl>(handler)) {
    impl_->names = names;
    // The namespace-aware parser joins URI and local name with NS_SEPARATOR. The plain parser
    // leaves names as written, and split_name splits them at ':'.
    impl_->parser = names == Names::namespaced ? XML_ParserCreateNS(nullptr, NS_SEPARATOR)
                                               : XML_ParserCreate(nullptr);
    if (impl_->parser == nullptr) throw std::bad_alloc();
    // The callbacks receive impl_.get(); Impl lives on the heap, so that address stays fixed.
    XML_SetUserData(impl_->parser, impl_.get());
    XML_SetElementHandler(impl_->parser, &Impl::on_start, &Impl::on_end);
    XML_SetCharacterDataHandler(impl_->parser, &Impl::on_text);
    XML_SetStartDoctypeDeclHandler(impl_->parser, &Impl::on_doctype);
    XML_SetEntityDeclHandler(impl_->parser, &Impl::on_entity);
    XML_SetExternalEntityRefHandler(impl_->parser, &Impl::on_external_entity);
    XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

Parser::~Parser() {
    if (impl_ && impl_->parser != nullptr) XML_ParserFree(impl_->parser);
}

Status Parser::parse(const char* data, std::size_t size, bool last) {
    // The size is cast to int, so each call must stay within int range; feed() keeps it at
    // FEED_BYTES.
    const XML_Status status = XML_Parse(impl_->parser, data, static_cast<int>(size), last);
    // A handler's exception takes precedence over any status expat returned after being stopped.
    if (impl_->thrown) std::rethrow_exception(impl_->thrown);
    if (impl_->refused_dtd) {
        // The offset is the byte index where expat stopped.
        return Failure{"document type declarations are not allowed",
                       static_cast<std::size_t>(XML_GetCurrentByteIndex(impl_->parser))};
    }
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(impl_->parser);
        const auto line = XML_GetCurrentLineNumber(impl_->parser);
        const auto column = XML_GetCurrentColumnNumber(impl_->parser);
        return Failure{std::string(XML_ErrorString(code)) + " at line " + std::to_string(line) +
                           ", column " + std::to_string(column),
                       static_cast<std::size_t>(XML_GetCurrentByteIndex(impl_->parser))};
    }
    return std::monostate{};
}

Status Parser::feed(std::string_view bytes) {
    // Example: 600000 bytes are fed as 262144, 262144 and 75712. Empty input feeds nothing, and
    // finish() then fails on the empty document.
    for (std::size_t at = 0; at < bytes.size(); at += FEED_BYTES) {
        const std::size_t n = std::min(FEED_BYTES, bytes.size() - at);
        auto status = parse(bytes.data() + at, n, false);
        // A failed slice ends the feed; the remaining bytes are never given to expat.
        if (!status) return status;
    }
    return std::monostate{};
}

// Null data with zero length and last set tells expat the document ends, so it reports unclosed
// elements or a missing root.
Status Parser::finish() { return parse(nullptr, 0, true); }

Status parse(std::string_view document, Handler& handler, Names names) {
    Parser parser(handler, names);
    auto status = parser.feed(document);
    if (!status) return status;
    return parser.finish();
}

const std::string* Element::attribute(std::string_view name) const noexcept {
    for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Keys have the form "uri local" and are compared in parts, so no key is built. Example: space
// "urn:a" and name "id" match the 8-byte key "urn:a id".
const std::string* Element::attribute(std::string_view space,
                                      std::string_view name) const noexcept {
    for (const auto& [key, value] : ns_attributes) {
        if (key.size() == space.size() + 1 + name.size() &&
            key.compare(0, space.size(), space) == 0 && key[space.size()] == ' ' &&
            key.compare(space.size() + 1, name.size(), name) == 0) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

class TreeBuilder final : public Handler {
  public:
    explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

    void start(const Name& name, const Attributes& attributes) override {
        // path_ holds the open elements. With max_depth 64, the 65th nested start tag throws, and
        // parse_tree turns that into a Failure.
        if (path_.size() >= max_depth_) throw std::length_error("XML nesting is too deep");
        Element* element = nullptr;
        // The first start tag fills root_; every later one becomes a child of the innermost open
        // element.
        if (path_.empty()) {
            element = &root_;
        } else {
            path_.back()->children.emplace_back();
            element = &path_.back()->children.back();
        }
        element->ns.assign(name.ns);
        element->local.assign(name.local);
        for (std::size_t i = 0, n = attributes.size(); i < n; ++i) {
            const Name a = attributes.name(i);
            // Namespaced attributes are keyed "ns local", joined by one space, which is the form
            // Element::attribute(ns, local) looks for.
            if (a.ns.empty()) {
                element->attributes.emplace_back(std::string(a.local), attributes.value(i));
            } else {
                std::string key(a.ns);
                key += ' ';
                key += a.local;
                element->ns_attributes.emplace_back(std::move(key), attributes.value(i));
            }
        }
        path_.push_back(element);
    }
    void end(const Name&) override { path_.pop_back(); }
    void text(std::string_view piece) override {
        // Text outside any element is dropped. Text on either side of a child is appended to the
        // same parent string, so mixed content is concatenated.
        if (!path_.empty()) path_.back()->text.append(piece);
    }

    // Public so that parse_tree can move the finished tree out.
    Element root_;

  private:
    std::size_t max_depth_;
    // Children vectors only grow at the innermost element, so pointers to
    // the outer ones stay valid.
    std::vector<Element*> path_;
};

}  // namespace

Result<Element> parse_tree(std::string_view document, std::size_t max_depth) {
    TreeBuilder builder(max_depth);
    try {
        // Uses namespaced names, so Element::ns holds URIs.
        auto status = parse(document, builder);
        if (!status) return status.error();
    } catch (const std::length_error& e) {
        return Failure{e.what()};
    }
    return std::move(builder.root_);
}

}  // namespace qv::xml
