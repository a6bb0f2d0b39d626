/*
 * Runs the streaming XML parser through a recording handler and checks its events, namespace
 * resolution, entity handling, refusals and tree building. Recorder turns each start, end and text
 * callback into one string, so a whole parse can be compared as a vector. Text is buffered in
 * pending and written out only when the next start or end arrives, so text the parser splits
 * across several callbacks shows as one line. Tests either call parse on a whole document or feed
 * a Parser slice by slice and then call finish.
 */
#include "core/xml/xml_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::xml {
namespace {

// Writes the events as one line each: "<ns|local a=v", ">local", "'text".
class Recorder final : public Handler {
  public:
    void start(const Name& name, const Attributes& attributes) override {
        // Text seen before this tag is written out first, so it keeps its place ahead of the
        // element in the event list.
        flush();
        std::string line = "<" + std::string(name.ns) + "|" + std::string(name.local);
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const Name a = attributes.name(i);
            // The "|" separator is printed only when the attribute has a namespace, so an
            // unprefixed attribute appears as "r=A1" and a prefixed one as "ns|id=...".
            line += " " + std::string(a.ns) + (a.ns.empty() ? "" : "|") + std::string(a.local) +
                    "=" + std::string(attributes.value(i));
        }
        events.push_back(line);
    }
    void end(const Name& name) override {
        flush();
        events.push_back(">" + std::string(name.local));
    }
    // Pieces are only collected here; one text run may arrive as several calls, for example when a
    // fed slice ends inside it.
    void text(std::string_view piece) override { pending += piece; }
    // Called by start and end, and by tests after finish, because text after the last end tag
    // would otherwise stay in pending.
    void flush() {
        if (!pending.empty()) events.push_back("'" + pending);
        pending.clear();
    }

    std::vector<std::string> events;
    std::string pending;
};

const char* const SHEET =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<c r="A1" t="inlineStr"><is><t>a&amp;b&#9;&#x1F600;</t></is></c><drawing r:id="rId1"/></worksheet>)";

// Elements take the default namespace, but the unprefixed attributes r and t stay without one. The
// three references in the t element become "&", a tab and a four-byte UTF-8 character in a single
// text event.
TEST(XmlParser, ResolvesNamespacesAndEntitiesOfTheLanguageItself) {
    Recorder recorder;
    ASSERT_TRUE(parse(SHEET, recorder).ok());
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{
                  "<" + main + "|worksheet", "<" + main + "|c r=A1 t=inlineStr", "<" + main + "|is",
                  "<" + main + "|t", "'a&b\t\xf0\x9f\x98\x80", ">t", ">is", ">c",
                  "<" + main + "|drawing " + rel + "|id=rId1", ">drawing", ">worksheet"}));
}

TEST(XmlParser, LocalNamesDropElementPrefixesButKeepAttributePrefixes) {
    Recorder recorder;
    // With Names::local, elements report an empty namespace, while attributes keep their prefix as
    // namespace, and the xmlns declarations come through as ordinary attributes.
    Parser parser(recorder, Names::local);
    ASSERT_TRUE(
        parser.feed(R"(<x:sheet xmlns:x="urn:a" xmlns:r="urn:b"><x:c r="A1" r:id="7"/></x:sheet>)")
            .ok());
    ASSERT_TRUE(parser.finish().ok());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"<|sheet xmlns|x=urn:a xmlns|r=urn:b",
                                                         "<|c r=A1 r|id=7", ">c", ">sheet"}));
}

TEST(XmlParser, SlicesFedInAnySizeGiveTheSameEvents) {
    Recorder whole;
    ASSERT_TRUE(parse(SHEET, whole).ok());
    const std::string doc = SHEET;
    // Slices of 1, 3 and 7 bytes cut inside tags, entity references and multi-byte characters; the
    // events must still match the whole-document parse exactly.
    for (std::size_t slice : {1u, 3u, 7u, 64u}) {
        Recorder recorder;
        Parser parser(recorder);
        for (std::size_t at = 0; at < doc.size(); at += slice) {
            ASSERT_TRUE(parser.feed(std::string_view(doc).substr(at, slice)).ok());
        }
        ASSERT_TRUE(parser.finish().ok());
        recorder.flush();
        EXPECT_EQ(recorder.events, whole.events) << "slice " << slice;
    }
}

TEST(XmlParser, RefusesEveryDocumentTypeDeclaration) {
    const std::vector<std::string> hostile = {
        R"(<!DOCTYPE r [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><r>&b;</r>)",
        R"(<!DOCTYPE r SYSTEM "http://example.invalid/evil.dtd"><r/>)",
        R"(<!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)",
        R"(<!DOCTYPE r><r/>)",
    };
    // Each DOCTYPE must be refused, whether it is internal, external or empty, with a message
    // naming the document type and before any event reaches the handler.
    for (const std::string& doc : hostile) {
        Recorder recorder;
        auto status = parse(doc, recorder);
        ASSERT_FALSE(status.ok()) << doc;
        EXPECT_NE(status.error().message.find("document type"), std::string::npos) << doc;
        EXPECT_TRUE(recorder.events.empty()) << doc;
    }
}

TEST(XmlParser, ReportsMalformedAndEmptyDocuments) {
    // These are an empty input, a mismatched end tag, an undefined entity, two root elements, and
    // two documents with characters XML does not allow.
    const std::vector<std::string> bad = {"",         "<a><b></a>",          "<a>&undefined;</a>",
                                          "<a/><b/>", "<a>\xef\xbf\xbe</a>", "<a>\x01</a>"};
    for (const std::string& doc : bad) {
        Recorder recorder;
        EXPECT_FALSE(parse(doc, recorder).ok()) << doc;
    }
}

TEST(XmlParser, AHandlerExceptionStopsTheParseAndPassesThrough) {
    class Throwing final : public Handler {
      public:
        void start(const Name& name, const Attributes&) override {
            if (name.local == "stop") throw std::runtime_error("stop here");
            ++starts;
        }
        void end(const Name&) override {}
        void text(std::string_view) override {}
        int starts = 0;
    } handler;
    // The throw on the third start ends the parse, so c is never started and only a and b are
    // counted.
    EXPECT_THROW((void)parse("<a><b/><stop/><c/></a>", handler), std::runtime_error);
    EXPECT_EQ(handler.starts, 2);
}

TEST(XmlParser, TreeHoldsAttributesTextAndBoundedDepth) {
    auto tree = parse_tree(SHEET);
    ASSERT_TRUE(tree.ok());
    const Element& root = tree.value();
    EXPECT_EQ(root.local, "worksheet");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(*root.children[0].attribute("t"), "inlineStr");
    EXPECT_EQ(root.children[0].children[0].children[0].text, "a&b\t\xf0\x9f\x98\x80");
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    EXPECT_EQ(*root.children[1].attribute(rel, "id"), "rId1");
    // The one-argument lookup matches only attributes without a namespace, so r:id is not found by
    // its local name alone.
    EXPECT_EQ(root.children[1].attribute("id"), nullptr);

    std::string deep;
    for (int i = 0; i < 70; ++i) deep += "<a>";
    for (int i = 0; i < 70; ++i) deep += "</a>";
    // Seventy nested elements exceed the default depth limit of parse_tree, while an explicit
    // limit of 80 lets the same input through.
    EXPECT_FALSE(parse_tree(deep).ok());
    EXPECT_TRUE(parse_tree(deep, 80).ok());
}

}  // namespace
}  // namespace qv::xml
