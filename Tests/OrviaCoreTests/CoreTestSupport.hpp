#pragma once

// Small helpers shared by the core model's tests.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia::testing {

/// A Claude run, for tests that need any one.
inline const RunKey kKey{AgentKind::claude(), "s1"};

/// A whole-second date from its JSON text.
inline Date date(const char* iso) {
    auto parsed = parseISODate(iso);
    if (!parsed) throw std::invalid_argument(std::string("bad test date ") + iso);
    return *parsed;
}

/// Through compact text and back, as on the wire.
template <class T>
T roundTrip(const T& value) {
    return OrviaJSON::decode<T>(OrviaJSON::encode(value, false));
}

/// The member names of a JSON object.
inline std::set<std::string> keysOf(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

/// `document` with `key` removed, or set to null.
inline Json without(Json document, const std::string& key) {
    document.erase(key);
    return document;
}
inline Json withNull(Json document, const std::string& key) {
    document[key] = nullptr;
    return document;
}

/// Every required key must be present and not null: dropping or nulling any
/// one of them fails the read.
template <class T>
void expectEveryKeyRequired(const Json& complete, std::initializer_list<const char*> keys) {
    EXPECT_NO_THROW(fromJSON<T>(complete));
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_THROW(fromJSON<T>(without(complete, key)), JSONError);
        EXPECT_THROW(fromJSON<T>(withNull(complete, key)), JSONError);
    }
}

} // namespace orvia::testing
