/*
 * Runs JSON text through the parser, the two writers and typed field access, and compares the
 * outcome with literals. Failures come back as results that hold a message, so tests check the
 * state of a result before reading it, or call value() where the input is meant to parse. The
 * writer test builds its value by hand and so does not depend on the parser.
 */
#include <gtest/gtest.h>

#include "base/json.h"

using base::json::Value;

TEST(Json, StrictParseRejects)
{
    struct Case {
        char const* text;
        // An empty part is found at position 0 of any message, so those cases check only that the
        // text is refused.
        char const* error_part;
    };
    Case const cases[] = {
        { R"({"a":1,"a":2})", "duplicate key `a`" },
        { R"({"o":{"k":1,"k":1}})", "duplicate key `k`" },
        { R"({"a":1} x)", "" },
        { "", "" },
        { "[1,]", "" },
        { "\"\xff\"", "" },
    };
    for (auto const& c : cases) {
        auto r = base::json::parse(c.text);
        ASSERT_TRUE(r.is_error()) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
}

TEST(Json, ParseKeepsShapeAndKeyOrder)
{
    // These are already in compact form, so parsing and writing must give back the same bytes. The
    // keys z, a, m, k would come out reordered from a sorted map.
    char const* const texts[] = {
        R"({"z":1,"a":[{"y":null,"b":[[],{}]},true,"s",-2,1.5],"m":{"q":{"r":{}}},"k":18446744073709551615})",
        R"([[[1]],{"a":{"a":{"a":1}}}])",
        R"("top")",
        "7",
    };
    for (auto const* text : texts) {
        auto r = base::json::parse(text);
        ASSERT_TRUE(r.is_ok()) << r.error();
        EXPECT_EQ(base::json::compact(*r), text);
    }
    // A key found by lookup after a parse, and a duplicate far from its first.
    std::string many = "{";
    // The object is left unclosed so that both uses below can end it their own way.
    for (int i = 0; i < 5000; ++i)
        many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    auto parsed = base::json::parse(many + "}");
    ASSERT_TRUE(parsed.is_ok()) << parsed.error();
    EXPECT_EQ(parsed->at("k4999"), 4999);
    EXPECT_EQ(parsed->begin().key(), "k0");
    auto duplicate = base::json::parse("[" + many + ",\"k3\":0}]");
    ASSERT_TRUE(duplicate.is_error());
    EXPECT_NE(duplicate.error().find("duplicate key `k3`"), std::string::npos);
}

TEST(Json, SameKeyInSiblingObjectsIsFine)
{
    // Key `a` occurs three times but once per object, so seen keys must be tracked for each object
    // and not for the whole text.
    auto r = base::json::parse(R"([{"a":1},{"a":2},{"b":{"a":3}}])");
    ASSERT_TRUE(r.is_ok()) << r.error();
}

TEST(Json, NumberKinds)
{
    auto v = base::json::parse(R"({"i":3,"n":-3,"f":3.0,"e":1e3,"big":18446744073709551615})").value();
    EXPECT_TRUE(base::json::is_integer(v["i"]));
    EXPECT_TRUE(base::json::is_integer(v["n"]));
    // The spelling decides: 3.0 and 1e3 are whole numbers but count as fractions.
    EXPECT_TRUE(base::json::is_fraction(v["f"]));
    EXPECT_TRUE(base::json::is_fraction(v["e"]));
    EXPECT_TRUE(base::json::to_int<std::uint64_t>(v["big"], "big").is_ok());
    // Out of range is an error, not a wrap: -3 has no unsigned form and 256 is one past the
    // largest uint8_t.
    EXPECT_TRUE(base::json::to_int<std::uint32_t>(v["n"], "n").is_error());
    EXPECT_TRUE(base::json::to_int<std::uint8_t>(Value(256), "x").is_error());
    EXPECT_TRUE(base::json::to_int<std::int32_t>(v["f"], "f").is_error());
    EXPECT_DOUBLE_EQ(base::json::to_f64(v["i"], "i").value(), 3.0);
}

TEST(Json, WriterFormats)
{
    Value v = Value::object();
    v["b"] = 1;
    // 1.0 must keep its ".0", or it would read back as an integer, and -0.0 must keep its sign.
    v["a"] = Value::array({ 1.0, 0.1, 1e21, -0.0 });
    v["e"] = Value::array();
    v["o"] = Value::object();
    v["s"] = "é\n\x01";
    EXPECT_EQ(base::json::pretty(v),
        "{\n  \"b\": 1,\n  \"a\": [\n    1.0,\n    0.1,\n    1e+21,\n    -0.0\n  ],\n  \"e\": [],\n  \"o\": {},\n  \"s\": \"é\\n\\u0001\"\n}");
    EXPECT_EQ(base::json::compact(v), R"({"b":1,"a":[1.0,0.1,1e+21,-0.0],"e":[],"o":{},"s":"é\n\u0001"})");
}

TEST(Json, FieldsObjectAndArrayForm)
{
    // In the array form a name's index is its element's index: 0 is `at`, 1 is `tool`, 2 is
    // `path`.
    static constexpr std::string_view names[] = { "at", "tool", "path" };
    auto obj = base::json::parse(R"({"tool":"Read","at":5,"path":null,"extra":true})").value();
    auto arr = base::json::parse(R"([5,"Read"])").value();
    for (auto const* v : { &obj, &arr }) {
        auto f = base::json::Fields::object_or_array(*v, "trace", names).value();
        EXPECT_EQ(f.required<std::int64_t>("at").value(), 5);
        EXPECT_EQ(f.required<std::string>("tool").value(), "Read");
        // `path` is null in the object and past the end of the two-element array; both read as no
        // value.
        EXPECT_FALSE(f.optional<std::string>("path").value().has_value());
    }
    auto too_long = base::json::parse(R"([5,"Read","p","x"])").value();
    EXPECT_TRUE(base::json::Fields::object_or_array(too_long, "trace", names).is_error());
    auto f = base::json::Fields::object(obj, "trace").value();
    EXPECT_EQ(f.required<std::string>("missing").error(), "trace: missing field `missing`");
    EXPECT_TRUE(f.required<std::string>("at").is_error());
}
