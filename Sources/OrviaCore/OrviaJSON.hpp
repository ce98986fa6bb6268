#pragma once

// The one set of JSON rules every document of ours follows: records are
// objects keyed by field name, absent optionals are left out (and read back
// from a missing key or null), dates are whole-second UTC, plain enumerations
// are their case name, and tagged unions are one-member objects.

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// A parsed JSON value. Objects keep their members sorted by key (code point
/// order), so every output lists keys in order.
using Json = nlohmann::json;

/// A document that could not be read or written. `what()` says why.
class JSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Specialise with `static Json encode(const T&)` and `static T decode(const Json&)`.
template <class T>
struct JSONCoder;

template <class T>
Json toJSON(const T& value) {
    return JSONCoder<T>::encode(value);
}

template <class T>
T fromJSON(const Json& value) {
    return JSONCoder<T>::decode(value);
}

// ---------------------------------------------------------------------------
// Plain enumerations whose JSON form is their case name.

/// Specialise with `static constexpr std::array<std::pair<E, std::string_view>, N> cases`,
/// listed in declaration order.
template <class E>
struct EnumCases;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumCases<E>::cases; };

template <NamedEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [item, name] : EnumCases<E>::cases)
        if (item == value) return name;
    return {};
}

/// The case whose name equals `text` exactly, or nothing.
template <NamedEnum E>
constexpr std::optional<E> enumFromRawValue(std::string_view text) {
    for (const auto& [item, name] : EnumCases<E>::cases)
        if (name == text) return item;
    return std::nullopt;
}

template <NamedEnum E>
struct JSONCoder<E> {
    static Json encode(E value) { return std::string(rawValue(value)); }
    static E decode(const Json& value) {
        if (!value.is_string()) throw JSONError("expected a string for an enumeration value");
        auto item = enumFromRawValue<E>(value.get_ref<const std::string&>());
        if (!item) throw JSONError("cannot initialize from invalid value " + value.get<std::string>());
        return *item;
    }
};

// ---------------------------------------------------------------------------
// Scalars and containers.

template <>
struct JSONCoder<Json> {
    static Json encode(const Json& value) { return value; }
    static Json decode(const Json& value) { return value; }
};

template <>
struct JSONCoder<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& value) {
        if (!value.is_string()) throw JSONError("expected a string");
        return value.get<std::string>();
    }
};

template <>
struct JSONCoder<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& value) {
        if (!value.is_boolean()) throw JSONError("expected a boolean");
        return value.get<bool>();
    }
};

/// Whole numbers are checked: a value out of the type's range, or with a
/// fraction, fails instead of wrapping or rounding.
template <class I>
    requires(std::integral<I> && !std::same_as<I, bool>)
struct JSONCoder<I> {
    static Json encode(I value) { return value; }
    static I decode(const Json& value) {
        using limits = std::numeric_limits<I>;
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(limits::max())) throw outOfRange();
            return static_cast<I>(number);
        }
        if (value.is_number_integer()) {
            auto number = value.get<std::int64_t>();
            if constexpr (std::is_signed_v<I>) {
                if (number < static_cast<std::int64_t>(limits::min()) ||
                    number > static_cast<std::int64_t>(limits::max()))
                    throw outOfRange();
            } else {
                if (number < 0 || static_cast<std::uint64_t>(number) > limits::max()) throw outOfRange();
            }
            return static_cast<I>(number);
        }
        if (value.is_number_float()) {
            double number = value.get<double>();
            // 2^63 and beyond do not fit a signed 64-bit number, so compare
            // against the exclusive upper bound as a double.
            double upper = std::ldexp(1.0, std::numeric_limits<I>::digits);
            if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(limits::min()) ||
                number >= upper)
                throw outOfRange();
            return static_cast<I>(number);
        }
        throw JSONError("expected a whole number");
    }

private:
    static JSONError outOfRange() { return JSONError("number does not fit the expected whole-number type"); }
};

/// Durations and other real numbers; any JSON number reads. Not-a-number and
/// infinities cannot be written.
template <>
struct JSONCoder<double> {
    static Json encode(double value) {
        if (!std::isfinite(value)) throw JSONError("cannot write a non-finite number");
        return value;
    }
    static double decode(const Json& value) {
        if (!value.is_number()) throw JSONError("expected a number");
        return value.get<double>();
    }
};

template <>
struct JSONCoder<Date> {
    static Json encode(Date value) { return formatISODate(value); }
    static Date decode(const Json& value) {
        if (!value.is_string()) throw JSONError("expected a date string");
        auto date = parseISODate(value.get_ref<const std::string&>());
        if (!date) throw JSONError("Expected date string to be ISO8601-formatted.");
        return *date;
    }
};

template <class T>
struct JSONCoder<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json array = Json::array();
        for (const auto& value : values) array.push_back(toJSON(value));
        return array;
    }
    static std::vector<T> decode(const Json& value) {
        if (!value.is_array()) throw JSONError("expected an array");
        std::vector<T> values;
        values.reserve(value.size());
        for (const auto& element : value) values.push_back(fromJSON<T>(element));
        return values;
    }
};

template <class T>
struct JSONCoder<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values) {
        Json object = Json::object();
        for (const auto& [key, value] : values) object[key] = toJSON(value);
        return object;
    }
    static std::map<std::string, T> decode(const Json& value) {
        if (!value.is_object()) throw JSONError("expected an object");
        std::map<std::string, T> values;
        for (const auto& [key, element] : value.items()) values.emplace(key, fromJSON<T>(element));
        return values;
    }
};

// ---------------------------------------------------------------------------
// Records.

/// Reads the members of one JSON object by the record rules.
class JSONReader {
public:
    /// Fails unless `value` is an object. The reader refers to `value`, which
    /// must outlive it.
    explicit JSONReader(const Json& value);

    /// The member must be present and not null.
    template <class T>
    T required(std::string_view key) const {
        const Json* member = find(key);
        if (!member) throw JSONError("No value associated with key \"" + std::string(key) + "\".");
        return fromJSON<T>(*member);
    }

    /// A missing member and null both read as absent.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* member = find(key);
        if (!member) return std::nullopt;
        return fromJSON<T>(*member);
    }

    /// The member's value when present and not null.
    const Json* find(std::string_view key) const;

    const Json& json() const { return *object_; }

private:
    const Json* object_;
};

/// Builds one JSON object by the record rules.
class JSONWriter {
public:
    template <class T>
    JSONWriter& add(std::string_view key, const T& value) {
        object_[std::string(key)] = toJSON(value);
        return *this;
    }

    /// Absent optionals are left out, never written as null.
    template <class T>
    JSONWriter& add(std::string_view key, const std::optional<T>& value) {
        if (value) object_[std::string(key)] = toJSON(*value);
        return *this;
    }

    /// Moves the object out (a large one is never copied); the writer is
    /// done with afterwards.
    Json json() { return std::move(object_); }

private:
    Json object_ = Json::object();
};

// ---------------------------------------------------------------------------
// Tagged unions: {"caseName": {payload}}.

/// The one member of a tagged union that names a case, with its payload.
struct TaggedCase {
    std::string name;
    JSONReader payload;
};

namespace OrviaJSON {

/// The exact text of a union that does not hold exactly one case member.
inline constexpr std::string_view kInvalidKeyCount = "Invalid number of keys found, expected one.";

/// {"name": payload}; a case without payload writes {}.
Json taggedCase(std::string_view name, Json payload = Json::object());

/// Finds the single member of `value` whose key is one of `caseNames`
/// (other members are ignored); its value must be an object.
TaggedCase readTaggedCase(const Json& value, std::initializer_list<std::string_view> caseNames);

// ---------------------------------------------------------------------------
// Documents.

/// Compact output is one line without whitespace; pretty output is indented.
/// Object members are always sorted by key. Invalid UTF-8 in strings is
/// replaced; a non-finite number makes writing fail.
std::string encode(const Json& value, bool pretty);

template <class T>
std::string encode(const T& value, bool pretty) {
    return encode(toJSON(value), pretty);
}

/// How `parse` takes the escape of one half of a UTF-16 surrogate pair
/// without its other half ("\ud83d" alone, what JavaScript writes for a
/// string cut inside an emoji), which the JSON grammar allows and the
/// parser refuses.
enum class LoneSurrogates {
    /// The document is not valid JSON.
    refused,
    /// Each reads as U+FFFD; for what agents hand their hooks.
    replaced,
};

/// Parses one document. Nesting deeper than `kMaxDepth` is refused before
/// parsing, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;
Json parse(std::string_view text, LoneSurrogates lone = LoneSurrogates::refused);

template <class T>
T decode(std::string_view text) {
    return fromJSON<T>(parse(text));
}

/// Objects merge member by member at every depth; anything else in the
/// overlay (arrays, scalars, null) replaces what the base held.
Json deepMerge(const Json& base, const Json& overlay);

/// Reads `text` merged over the JSON form of `defaults`. The document's top
/// level must be an object or an array.
template <class T>
T decode(std::string_view text, const T& defaults) {
    Json base = parse(encode(toJSON(defaults), false));
    Json overlay = parse(text);
    if (!overlay.is_object() && !overlay.is_array())
        throw JSONError("The given data was not a JSON object or array.");
    return decode<T>(encode(deepMerge(base, overlay), false));
}

} // namespace OrviaJSON

} // namespace orvia
