/*
 * Tests parse_json and json_excerpt from json_text. parse_json must refuse any text nested more
 * than 64 levels before building it, counting only brackets outside strings, and otherwise answer
 * what nlohmann parsing gives. json_excerpt must show the first 80 bytes of a value's own
 * serialisation, made valid UTF-8 and followed by an ellipsis, without serialising a value too
 * deep to serialise whole.
 */
#include <gtest/gtest.h>

#include "json_text.hpp"

namespace voxa_plena {
namespace {

using nlohmann::json;

// Builds depth opening characters, the inner text, then depth closing characters, e.g. nested(2,
// '[', ']') is "[[]]"; a space as close gives text that never closes.
std::string nested(size_t depth, char open, char close, std::string_view inner = "") {
    return std::string(depth, open) + std::string(inner) + std::string(depth, close);
}

// A value nested `depth` levels, built without recursion.
json nested_value(size_t depth) {
    // Each step wraps the previous value in a one-element array, so nested_value(2) is [[1]], and
    // no recursion is needed even for 200000 levels.
    json value = 1;
    for (size_t i = 0; i < depth; ++i) {
        json outer = json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

struct ParseCase {
    std::string name;
    std::string text;
    std::string error;  // empty when the text is accepted
};

class ParseJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJson, WhenTextIsParsedThenNestingPastTheBoundIsRefusedWithoutBuildingIt) {
    // Accepted texts must match nlohmann's own parse; refused texts must give exactly the expected
    // message.
    auto parsed = parse_json(GetParam().text);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed.value(), json::parse(GetParam().text));
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), GetParam().error);
    }
}

// The bound is 64: 64 levels pass, 65 are refused.
const std::string too_deep = "JSON aninhado em mais de 64 níveis";

INSTANTIATE_TEST_SUITE_P(Cases, ParseJson,
                         ::testing::Values(ParseCase{"flat", R"({"kind":"invoke","args":{"contents":"[[["}})", ""},
                                           ParseCase{"arrays_at_the_bound", nested(64, '[', ']'), ""},
                                           ParseCase{"arrays_past_the_bound", nested(65, '[', ']'), too_deep},
                                           ParseCase{"objects_past_the_bound",
                                                     [] {
                                                         // Builds {"a":{"a":...1}...} with 65 objects, to
                                                         // show objects count toward the bound like arrays.
                                                         std::string text;
                                                         for (int i = 0; i < 65; ++i) text += "{\"a\":";
                                                         return text + "1" + std::string(65, '}');
                                                     }(),
                                                     too_deep},
                                           ParseCase{"page_message_100000_deep",
                                                     R"({"kind":"invoke","command":"config_save","args":{"contents":)" +
                                                         nested(100000, '[', ']') + "}}",
                                                     too_deep},
                                           ParseCase{"unclosed_100000_deep", nested(100000, '[', ' '), too_deep},
                                           ParseCase{"brackets_inside_text", "[\"" + nested(1000, '[', ']') + "\"]",
                                                     ""},
                                           ParseCase{"not_json", "{\"kind\":", "JSON inválido"}),
                         [](const auto& row) { return row.param.name; });

TEST(JsonExcerpt, WhenAValueIsShownThenItIsTheStartOfItsOwnSerialisationCutAtTheLimit) {
    // The first key is 90 letters long, so this object's serialisation is cut inside its key.
    json object = {{std::string(90, 'k'), 1}, {"b", {1.5, nullptr, true}}};
    const std::vector<json> values{
        json(nullptr),
        json(-12.25),
        json("curto"),
        json(std::string(200, 'a')),
        json(std::string(79, 'a') + "ção"),  // a letter cut across the limit
        json("aspas \" e \\ e \n quebra " + std::string(100, 'x')),
        json::array({1, "dois", json::object(), json::array(), std::string(100, 'z')}),
        object,
        json::parse(R"({"a":{"b":{"c":[1,2,3]}},"d":"e"})"),
        nested_value(30),
    };
    // For each value the expected text is built from json_text: whole if at most 80 bytes, else
    // its first 80 bytes passed through lossy_utf8 and followed by "…".
    for (const auto& value : values) {
        std::string whole = json_text(value);
        // Example: a string of 200 'a' serialises to 202 bytes, so the excerpt is a quote, 79 'a'
        // and the ellipsis.
        std::string expected = whole.size() > 80 ? lossy_utf8(whole.substr(0, 80)) + "…" : whole;
        EXPECT_EQ(json_excerpt(value), expected) << whole;
    }
}

TEST(JsonExcerpt, WhenAValueIsNestedFarDeeperThanTheSerialiserCanGoThenOnlyItsStartIsBuilt) {
    // The expected text is 80 opening brackets and the ellipsis, so the excerpt must stop after 80
    // bytes instead of walking all 200000 levels.
    EXPECT_EQ(json_excerpt(nested_value(200000)), std::string(80, '[') + "…");
}

}  // namespace
}  // namespace voxa_plena
