// The XML parser on any bytes: fed whole and fed in small slices, it must
// report the same events and the same verdict, in both naming modes; the
// tree parser must hold to its depth limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/xml/xml_parser.h"

namespace {

// A running digest of the events, so two parses can be compared without
// keeping them.
class Digest final : public qv::xml::Handler {
  public:
    void start(const qv::xml::Name& name, const qv::xml::Attributes& attributes) override {
        add('<');
        add(name.ns);
        add(name.local);
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const qv::xml::Name attribute = attributes.name(i);
            add(attribute.ns);
            add(attribute.local);
            add(attributes.value(i));
        }
    }
    void end(const qv::xml::Name& name) override {
        add('>');
        add(name.local);
    }
    // Text may arrive in pieces wherever a slice ends: only its bytes count.
    void text(std::string_view piece) override {
        for (const char c : piece) mix(static_cast<unsigned char>(c));
    }

    std::uint64_t value() const noexcept { return hash_; }

  private:
    void mix(unsigned char c) noexcept { hash_ = (hash_ ^ c) * 1099511628211ull; }
    void add(char c) noexcept { mix(static_cast<unsigned char>(c) ^ 0x80u); }
    void add(std::string_view text) noexcept {
        for (const char c : text) mix(static_cast<unsigned char>(c));
        add('|');
    }
    std::uint64_t hash_ = 14695981039346656037ull;
};

struct Outcome {
    bool ok = false;
    std::uint64_t digest = 0;
};

Outcome run(std::string_view document, qv::xml::Names names, std::size_t slice) {
    Digest digest;
    qv::xml::Parser parser(digest, names);
    bool ok = true;
    for (std::size_t at = 0; ok && at < document.size(); at += slice) {
        ok = parser.feed(document.substr(at, slice)).ok();
    }
    ok = ok && parser.finish().ok();
    return Outcome{ok, digest.value()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t slice = 1 + (data[0] & 0x3f);
    const auto names = (data[0] & 0x40) != 0 ? qv::xml::Names::local : qv::xml::Names::namespaced;
    const std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);

    const Outcome whole = run(document, names, document.size() + 1);
    const Outcome sliced = run(document, names, slice);
    // Events before a failure may differ with where the slices end; a
    // document that parses must give the same events however it is fed.
    if (whole.ok != sliced.ok) std::abort();
    if (whole.ok && whole.digest != sliced.digest) std::abort();

    (void)qv::xml::parse_tree(document, 1 + (data[0] >> 7) * 16);
    return 0;
}
