/*
 * Turns a power-source list into a power source and a battery percentage. The first description
 * whose Type is "InternalBattery" decides both: its state picks battery or AC, and its capacities
 * give the percent. Without one, the list's providing type decides and no percent is given. No
 * list at all gives unknown.
 */
#include "OrviaPlatform/PowerSourceSensor.hpp"

#include <cmath>

namespace orvia::PowerSourceSensor {

namespace {

std::optional<int64_t> integerValue(const Json& description, const char* key) {
    auto value = description.find(key);
    if (value == description.end() || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto number = value->get<uint64_t>();
        // Unsigned values above INT64_MAX give no value instead of wrapping to negative.
        if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return value->get<int64_t>();
}

bool textEquals(const Json& description, const char* key, const char* expected) {
    auto value = description.find(key);
    return value != description.end() && value->is_string() && value->get<std::string>() == expected;
}

std::optional<int64_t> percent(const Json& battery) {
    int64_t current = integerValue(battery, "Current Capacity").value_or(0);
    auto maximum = integerValue(battery, "Max Capacity");
    // A missing current counts as 0. A missing maximum counts as 100, so a bare current reads as a
    // percentage. A maximum of 0 or below gives no reading rather than dividing by it.
    if (maximum && *maximum <= 0) return std::nullopt;
    // For example, current 45 of max 60 gives 75; 1 of 3 gives 33.3, rounded to 33.
    double ratio = static_cast<double>(current) / static_cast<double>(maximum.value_or(100)) * 100;
    // Halves away from zero; a ratio beyond the integer range is no reading.
    double rounded = std::round(ratio);
    // The bound sits just under INT64_MAX; the negated comparison also turns away NaN before the
    // cast.
    if (!(std::fabs(rounded) < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(rounded);
}

} // namespace

std::pair<PowerSource, std::optional<int64_t>> read(const std::filesystem::path& root) {
    return fromList(PowerSourceList::read(root));
}

std::pair<PowerSource, std::optional<int64_t>> fromList(const std::optional<PowerSourceList>& list) {
    if (!list) return {PowerSource::unknown, std::nullopt};
    for (const Json& description : list->sources) {
        // Non-objects, empty objects and entries without a string Type are skipped, not treated as
        // errors.
        if (!description.is_object() || description.empty()) continue;
        auto type = description.find("Type");
        if (type == description.end() || !type->is_string()) continue;
        if (type->get<std::string>() != "InternalBattery") continue;
        PowerSource source =
            textEquals(description, "Power Source State", "Battery Power") ? PowerSource::battery : PowerSource::ac;
        return {source, percent(description)};
    }
    // An empty optional never equals the string, so a list with no providing type reads as AC.
    PowerSource source = list->providingType == "Battery Power" ? PowerSource::battery : PowerSource::ac;
    return {source, std::nullopt};
}

} // namespace orvia::PowerSourceSensor
