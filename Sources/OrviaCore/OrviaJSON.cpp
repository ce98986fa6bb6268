#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

JSONReader::JSONReader(const Json& value) : object_(&value) {
    if (!value.is_object()) throw JSONError("Expected to decode a dictionary but found another value.");
}

const Json* JSONReader::find(std::string_view key) const {
    auto it = object_->find(key);
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

namespace OrviaJSON {

namespace {

void requireFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) throw JSONError("cannot write a non-finite number");
        break;
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& element : value) requireFinite(element);
        break;
    default:
        break;
    }
}

// Counts bracket nesting outside strings. Malformed text is left for the
// parser to report; this only guards the depth.
void requireShallow(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) throw JSONError("The document is nested too deeply.");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

/// The value of the four hex digits at `at`, or -1.
int hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

/// Rewrites each "\uD800"–"\uDFFF" escape that is not half of a pair into
/// "\uFFFD" (the same length), in a copy made only when there is one; true
/// when it made one. Escapes are taken two characters at a time, so an
/// escaped backslash followed by "u" is no escape. A single pass that never
/// throws: the hook runs it on every payload.
bool replacingLoneSurrogates(std::string_view text, std::string& out) {
    bool changed = false;
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        if (text[at + 1] != 'u') {
            at = text.find('\\', at + 2);
            continue;
        }
        const int unit = hexUnit(text, at + 2);
        if (unit < 0xD800 || unit > 0xDFFF) {
            at = text.find('\\', at + 2);
            continue;
        }
        if (unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
            const int low = hexUnit(text, at + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at = text.find('\\', at + 12);
                continue;
            }
        }
        if (!changed) out.assign(text);
        changed = true;
        out.replace(at + 2, 4, "FFFD");
        at = text.find('\\', at + 6);
    }
    return changed;
}

} // namespace

Json taggedCase(std::string_view name, Json payload) {
    Json object = Json::object();
    object[std::string(name)] = std::move(payload);
    return object;
}

TaggedCase readTaggedCase(const Json& value, std::initializer_list<std::string_view> caseNames) {
    JSONReader outer(value);
    const Json* payload = nullptr;
    std::string found;
    int count = 0;
    for (auto name : caseNames) {
        auto it = value.find(name);
        if (it == value.end()) continue;
        ++count;
        found = std::string(name);
        payload = &*it;
    }
    if (count != 1) throw JSONError(std::string(kInvalidKeyCount));
    return TaggedCase{found, JSONReader(*payload)};
}

std::string encode(const Json& value, bool pretty) {
    requireFinite(value);
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

Json parse(std::string_view text, LoneSurrogates lone) {
    std::string repaired;
    if (lone == LoneSurrogates::replaced && replacingLoneSurrogates(text, repaired)) text = repaired;
    requireShallow(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // The parser's own message quotes the bytes it stopped at, which may
        // be a secret (a cut-short configuration holds the bot token): name
        // only the position.
        throw JSONError("The given data was not valid JSON (at byte " + std::to_string(error.byte) + ").");
    } catch (const Json::exception&) {
        throw JSONError("The given data was not valid JSON.");
    }
}

Json deepMerge(const Json& base, const Json& overlay) {
    if (!base.is_object() || !overlay.is_object()) return overlay;
    Json result = base;
    for (const auto& [key, value] : overlay.items()) {
        auto it = result.find(key);
        if (it != result.end()) *it = deepMerge(*it, value);
        else result[key] = value;
    }
    return result;
}

} // namespace OrviaJSON

} // namespace orvia
