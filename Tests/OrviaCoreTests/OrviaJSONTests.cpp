#include <gtest/gtest.h>

#include <cstdint>
#include <variant>

#include "OrviaCore/OrviaJSON.hpp"

using namespace orvia;

namespace {

// A small record with a nested record, an optional, an array and a date,
// enough to show every rule of reading over defaults.
struct Inner {
    int32_t count = 3;
    std::string name = "inner";
    bool operator==(const Inner&) const = default;
};

struct Outer {
    Inner inner;
    std::optional<std::string> note = "default note";
    std::vector<int64_t> list{1, 2, 3};
    double seconds = 1.5;
    bool operator==(const Outer&) const = default;
};

enum class Shape { circle, square };

} // namespace

namespace orvia {
template <>
struct JSONCoder<Inner> {
    static Json encode(const Inner& v) { return JSONWriter().add("count", v.count).add("name", v.name).json(); }
    static Inner decode(const Json& j) {
        JSONReader r(j);
        return {r.required<int32_t>("count"), r.required<std::string>("name")};
    }
};
template <>
struct JSONCoder<Outer> {
    static Json encode(const Outer& v) {
        return JSONWriter().add("inner", v.inner).add("note", v.note).add("list", v.list).add("seconds", v.seconds).json();
    }
    static Outer decode(const Json& j) {
        JSONReader r(j);
        return {r.required<Inner>("inner"), r.optional<std::string>("note"), r.required<std::vector<int64_t>>("list"),
                r.required<double>("seconds")};
    }
};
template <>
struct EnumCases<Shape> {
    static constexpr std::array cases{std::pair{Shape::circle, std::string_view("circle")},
                                      std::pair{Shape::square, std::string_view("square")}};
};
} // namespace orvia

TEST(OrviaJSON, DecodeOverDefaults) {
    const Outer defaults;
    struct Case {
        const char* document;
        Outer expected;
    };
    Outer nestedOne = defaults;
    nestedOne.inner.count = 9;
    Outer noteAbsent = defaults;
    noteAbsent.note.reset();
    Outer emptyList = defaults;
    emptyList.list.clear();
    Outer shorter = defaults;
    shorter.list = {7};
    Outer integerSeconds = defaults;
    integerSeconds.seconds = 2;
    const Case cases[] = {
        {"{}", defaults},
        {R"({"inner":{"count":9}})", nestedOne},
        {R"({"unknown":{"deep":[1]},"inner":{"extra":true}})", defaults},
        {R"({"note":null})", noteAbsent},
        {R"({"list":[]})", emptyList},
        {R"({"list":[7]})", shorter},
        {R"({"seconds":2})", integerSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(OrviaJSON::decode<Outer>(c.document, defaults), c.expected);
    }
}

TEST(OrviaJSON, DecodeOverDefaultsFailures) {
    const char* documents[] = {
        R"({"inner":{"count":null}})", // null for a required field replaces the default, then fails
        R"({"inner":null})",
        "[1,2]", "5", "", "{\"inner\":", "\"text\"",
        R"({"inner":{"count":4294967296}})", R"({"inner":{"count":1.5}})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_THROW(OrviaJSON::decode<Outer>(document, Outer{}), JSONError);
    }
}

TEST(OrviaJSON, CheckedIntegers) {
    EXPECT_EQ(fromJSON<int32_t>(Json::parse("2147483647")), INT32_MAX);
    EXPECT_EQ(fromJSON<int32_t>(Json::parse("-2147483648")), INT32_MIN);
    EXPECT_EQ(fromJSON<int32_t>(Json::parse("12.0")), 12);
    EXPECT_EQ(fromJSON<int64_t>(Json::parse("9223372036854775807")), INT64_MAX);
    for (const char* text : {"2147483648", "-2147483649", "4294967296", "1.5", "\"1\"", "true", "1e300"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<int32_t>(Json::parse(text)), JSONError);
    }
    for (const char* text : {"9223372036854775808", "18446744073709551615", "9.3e18"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<int64_t>(Json::parse(text)), JSONError);
    }
}

TEST(OrviaJSON, Dates) {
    Date date = *parseISODate("2026-03-01T10:00:00Z") + std::chrono::milliseconds(900);
    EXPECT_EQ(toJSON(date), "2026-03-01T10:00:00Z");
    EXPECT_EQ(fromJSON<Date>(toJSON(date)), *parseISODate("2026-03-01T10:00:00Z"));
    EXPECT_EQ(formatISODate(Date{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatISODate(Date{} - std::chrono::milliseconds(1)), "1969-12-31T23:59:59Z");
    // Valid texts beyond the clock's range read as its nearest end, never
    // wrapped around: the last whole second late, the first instant early.
    // Either end writes a text that reads back as the same date.
    const Date lastWholeSecond = std::chrono::floor<std::chrono::seconds>(Date::max());
    struct Edge {
        const char* text;
        Date expected;
    };
    const Edge edges[] = {
        {"9999-12-31T23:59:59Z", lastWholeSecond},
        {"2262-04-11T23:47:17Z", lastWholeSecond},
        {"2262-04-11T23:47:16Z", Date{std::chrono::seconds(9'223'372'036)}},
        {"0001-01-01T00:00:00Z", Date::min()},
        {"1677-09-21T00:12:43Z", Date::min()},
        {"1677-09-21T00:12:44Z", Date{std::chrono::seconds(-9'223'372'036)}},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.text);
        const Date decoded = fromJSON<Date>(Json(edge.text));
        EXPECT_EQ(decoded, edge.expected);
        EXPECT_EQ(fromJSON<Date>(toJSON(decoded)), decoded);
    }
    for (Date extreme : {Date::max(), Date::min()}) {
        const Date decoded = fromJSON<Date>(toJSON(extreme));
        EXPECT_EQ(fromJSON<Date>(toJSON(decoded)), decoded);
    }
    EXPECT_DOUBLE_EQ(secondsBetween(Date::min(), Date::max()), 18'446'744'073.709553);
    EXPECT_DOUBLE_EQ(secondsBetween(Date::max(), Date::min()), -18'446'744'073.709553);
    EXPECT_DOUBLE_EQ(secondsBetween(date, date + std::chrono::nanoseconds(1500)), 1.5e-6);

    for (const char* text : {"2026-03-01T10:00:00.5Z", "2026-03-01T10:00:00+00:00", "2026-03-01T10:00:00",
                             "2026-02-30T10:00:00Z", "2026-03-01 10:00:00Z", "2026-03-01T24:00:00Z", ""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<Date>(Json(text)), JSONError);
    }
}

TEST(OrviaJSON, Writing) {
    Json document = {{"b", 1}, {"a", {{"z", "/Users/a/b"}, {"y", Json::array({1, 2})}}}};
    EXPECT_EQ(OrviaJSON::encode(document, false), R"({"a":{"y":[1,2],"z":"/Users/a/b"},"b":1})");
    EXPECT_EQ(OrviaJSON::encode(document, true),
              "{\n  \"a\": {\n    \"y\": [\n      1,\n      2\n    ],\n    \"z\": \"/Users/a/b\"\n  },\n  \"b\": 1\n}");
    EXPECT_THROW(OrviaJSON::encode(Json{{"x", std::nan("")}}, false), JSONError);
    EXPECT_THROW(OrviaJSON::encode(Json::array({INFINITY}), false), JSONError);
    EXPECT_THROW(toJSON(std::nan("")), JSONError);
    EXPECT_EQ(OrviaJSON::encode(Json(std::string("a\xff" "b")), false), "\"a\xEF\xBF\xBD" "b\"");
    Outer noNote;
    noNote.note.reset();
    EXPECT_FALSE(toJSON(noNote).contains("note"));
}

TEST(OrviaJSON, Enumerations) {
    EXPECT_EQ(toJSON(Shape::square), "square");
    EXPECT_EQ(fromJSON<Shape>(Json("circle")), Shape::circle);
    EXPECT_THROW(fromJSON<Shape>(Json("Circle")), JSONError);
    EXPECT_THROW(fromJSON<Shape>(Json(0)), JSONError);
}

TEST(OrviaJSON, TaggedUnions) {
    auto names = {std::string_view("first"), std::string_view("second")};
    struct Case {
        const char* document;
        const char* expectedCase; // nullptr: reading fails with the key-count text
    };
    const Case cases[] = {
        {"{}", nullptr},
        {R"({"first":{},"second":{}})", nullptr},
        {R"({"other":{}})", nullptr},
        {R"({"first":{"_0":1},"other":5})", "first"},
        {R"({"second":{}})", "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Json document = Json::parse(c.document);
        if (c.expectedCase) {
            EXPECT_EQ(OrviaJSON::readTaggedCase(document, names).name, c.expectedCase);
        } else {
            try {
                OrviaJSON::readTaggedCase(document, names);
                ADD_FAILURE() << "expected a failure";
            } catch (const JSONError& error) {
                EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
            }
        }
    }
    EXPECT_THROW(OrviaJSON::readTaggedCase(Json::parse(R"({"first":null})"), names), JSONError);
    EXPECT_THROW(OrviaJSON::readTaggedCase(Json::parse(R"({"first":[]})"), names), JSONError);
    EXPECT_EQ(OrviaJSON::encode(OrviaJSON::taggedCase("first"), false), R"({"first":{}})");
}

TEST(OrviaJSON, DeepMerge) {
    struct Case {
        const char* base;
        const char* overlay;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"a":{"b":1,"c":2}})", R"({"a":{"c":3}})", R"({"a":{"b":1,"c":3}})"},
        {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
        {R"({"a":[1,2,3]})", R"({"a":[]})", R"({"a":[]})"},
        {R"({"a":1})", R"({"b":2})", R"({"a":1,"b":2})"},
        {R"([1])", R"({"b":2})", R"({"b":2})"},
        {R"({"a":1})", R"(7)", R"(7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlay);
        EXPECT_EQ(OrviaJSON::deepMerge(Json::parse(c.base), Json::parse(c.overlay)), Json::parse(c.expected));
    }
}

TEST(OrviaJSON, NestingIsCapped) {
    std::string deep(100000, '[');
    EXPECT_THROW(OrviaJSON::parse(deep), JSONError);
    std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(OrviaJSON::parse(fine));
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(OrviaJSON::parse("\"" + std::string(1000, '[') + "\""));
}

TEST(OrviaJSON, LoneSurrogatesAreReplacedOnlyWhenAsked) {
    const std::string lone = R"({"a":"x\ud83d","b":["\uDC00y"],"c":"\\ud83d","d":"\ud83d\ude00"})";
    EXPECT_THROW(OrviaJSON::parse(lone), JSONError);
    const Json read = OrviaJSON::parse(lone, OrviaJSON::LoneSurrogates::replaced);
    EXPECT_EQ(read["a"], "x\xEF\xBF\xBD");
    EXPECT_EQ(read["b"][0], "\xEF\xBF\xBD" "y");
    EXPECT_EQ(read["c"], "\\ud83d");
    EXPECT_EQ(read["d"], "\U0001F600");
    // What is broken otherwise stays broken.
    EXPECT_THROW(OrviaJSON::parse(R"({"a":"\ud83d)", OrviaJSON::LoneSurrogates::replaced), JSONError);
}
