/*
 * Walks a value depth first to prove it is plain JSON, throwing ValueError on a non-finite float
 * or on nesting past MAX_DEPTH. Checker keeps a stack of steps from the root to the item being
 * visited, pushing one before each child and popping it after, and turns that stack into path text
 * only when it throws.
 */
#include "core/json/compat.h"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text/unicode.h"

namespace qv::json {

namespace {

// A step from a container to one of its items; the path text is built only
// when the walk fails.
using Step = std::variant<std::size_t, const std::string*>;

class Checker {
  public:
    explicit Checker(std::string_view root) : root_(root) {}

    void visit(const Value& value) {
        switch (value.kind()) {
            case Kind::floating:
                if (!std::isfinite(value.as_float()))
                    fail("Non-finite float at ", " is not JSON-compatible");
                return;
            case Kind::array: {
                enter();
                const Array& array = value.as_array();
                for (std::size_t i = 0; i < array.size(); ++i) {
                    steps_.emplace_back(i);
                    visit(array[i]);
                    steps_.pop_back();
                }
                return;
            }
            case Kind::object:
                visit(value.as_object());
                return;
            // Text, integers, booleans and null hold nothing that can fail.
            default:
                return;
        }
    }

    void visit(const Object& object) {
        enter();
        for (const auto& [key, item] : object) {
            // The key is kept by address, so pushing a step copies no string.
            steps_.emplace_back(&key);
            visit(item);
            steps_.pop_back();
        }
    }

  private:
    void enter() {
        // steps_ holds one step per enclosing container, so the root container enters at size 0
        // and a container at depth d (root 1) at d - 1; it fails once d exceeds MAX_DEPTH.
        if (steps_.size() >= MAX_DEPTH)
            fail("Nesting deeper than 512 levels at ", " is not JSON-compatible");
    }

    [[noreturn]] void fail(std::string_view before, std::string_view after) const {
        // Steps run from the root outward: root $, index 0, then key a give $[0].a.
        std::string place(root_);
        for (const Step& step : steps_) {
            if (const auto* index = std::get_if<std::size_t>(&step)) {
                place += '[' + std::to_string(*index) + ']';
            } else {
                append_key_step(*std::get<const std::string*>(step), place);
            }
        }
        throw ValueError(std::string(before) + place + std::string(after));
    }

    std::string_view root_;
    std::vector<Step> steps_;
};

}  // namespace

void append_key_step(std::string_view key, std::string& out) {
    // An identifier key reads as .key; any other, such as x y, goes in brackets, quoted by
    // append_string_literal.
    if (text::is_identifier(key)) {
        out += '.';
        out += key;
    } else {
        out += '[';
        append_string_literal(key, out);
        out += ']';
    }
}

void check_json_compatible(const Value& value, std::string_view root) {
    Checker(root).visit(value);
}

void check_json_compatible(const Object& object, std::string_view root) {
    Checker(root).visit(object);
}

Value ensure_json_compatible(const Value& value, std::string_view root) {
    check_json_compatible(value, root);
    return value;
}

Value ensure_json_compatible(Value&& value, std::string_view root) {
    check_json_compatible(value, root);
    return std::move(value);
}

}  // namespace qv::json
