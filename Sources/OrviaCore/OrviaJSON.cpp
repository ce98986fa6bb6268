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

Json parse(std::string_view text) {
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
