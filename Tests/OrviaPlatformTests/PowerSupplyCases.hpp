/*
 * Holds a shared table of fake power-supply trees, each with the power source and battery percent
 * it should give. Every case maps a supply folder name to the files inside it. writeTo puts those
 * files under a fake tree, and tests then run the readers over that tree and compare. Judged by
 * these cases, the percent comes from all system batteries together, and batteries whose scope is
 * Device never count.
 */
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OrviaCore/PowerSource.hpp"
#include "OrviaPlatformTests/FakeMachine.hpp"

namespace orvia {
// Failures name the source rather than its bytes.
inline void PrintTo(PowerSource source, std::ostream* out) { *out << rawValue(source); }
} // namespace orvia

// Power-supply trees as laptops, desktops and docks show them, and what the
// machine runs on by each: the service and the helper must read them alike.
struct PowerSupplyCase {
    const char* label;
    std::map<std::string, std::map<std::string, std::string>> supplies; // none at all: no folder
    // What the machine runs on by this tree; it is unknown only when the power_supply folder is
    // absent.
    orvia::PowerSource source;
    // Empty when no system battery gives a reading.
    std::optional<int> percent;

    // Writes the case's supplies under the tree's /sys/class/power_supply.
    void writeTo(FakeMachineTree& tree) const {
        const std::string folder = "sys/class/power_supply/";
        // folder is called before write, so a supply with no files still exists. The case naming
        // the empty string creates just the power_supply folder, while an empty map writes nothing
        // and leaves the folder out.
        for (const auto& [name, files] : supplies) tree.folder(folder + name).write(folder + name, files);
    }
};

// The source rule these cases keep: if any mains or USB supply exists, the source is ac exactly
// when one is online, so an idle battery with mains offline still means battery. With no external
// supply, the source is battery exactly when a system battery reports Discharging, so a missing
// status or Not charging means ac.
inline std::vector<PowerSupplyCase> powerSupplyCases() {
    using orvia::PowerSource;
    const std::map<std::string, std::string> mainsOnline{{"type", "Mains"}, {"online", "1"}};
    const std::map<std::string, std::string> mainsOffline{{"type", "Mains"}, {"online", "0"}};
    // Energy readings win over the kernel's rounded capacity, so 2/3 gives 67 rather than 66, and
    // halves round up. Several batteries are summed as now over full: 54/70 gives 77, 3.5/6 gives
    // 58 and 50/80 gives 63. Bare capacities average evenly, so 90 and 30 give 60, unless
    // energy_full weighs them: 100 times 60 plus 10 times 20, over 80, gives 78. A battery with no
    // reading drops out, and 0 of 0 gives no percent.
    return {
        {"no power supply folder", {}, PowerSource::unknown, std::nullopt},
        {"no supplies (desktop, virtual machine)", {{"", {}}}, PowerSource::ac, std::nullopt},
        {"mains online", {{"AC", mainsOnline}}, PowerSource::ac, std::nullopt},
        {"mains offline", {{"AC", mainsOffline}}, PowerSource::battery, std::nullopt},
        {"one of mains and USB online",
         {{"AC", mainsOffline}, {"usb", {{"type", "USB"}, {"online", "1"}}}},
         PowerSource::ac,
         std::nullopt},

        // One battery.
        {"one battery discharging by percentage",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "87"}, {"status", "Discharging"}}}, {"AC", mainsOffline}},
         PowerSource::battery,
         87},
        {"one battery charging by energy",
         {{"BAT0",
           {{"type", "Battery"}, {"energy_now", "49000000"}, {"energy_full", "98000000"}, {"status", "Charging"}}}},
         PowerSource::ac,
         50},
        {"energy rather than the kernel's rounded percentage",
         {{"BAT0",
           {{"type", "Battery"}, {"capacity", "66"}, {"energy_now", "2"}, {"energy_full", "3"}, {"status", "Charging"}}},
          {"AC", mainsOnline}},
         PowerSource::ac,
         67},
        {"one battery full by charge",
         {{"BAT1", {{"type", "Battery"}, {"charge_now", "1"}, {"charge_full", "3"}, {"status", "Full"}}}},
         PowerSource::ac,
         33},
        {"one battery without status", {{"BAT0", {{"type", "Battery"}, {"capacity", "55"}}}}, PowerSource::ac, 55},
        {"one idle battery with mains offline",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "70"}, {"status", "Not charging"}}}, {"AC", mainsOffline}},
         PowerSource::battery,
         70},
        {"one battery without readings",
         {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         std::nullopt},
        {"one empty battery",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "0"}, {"energy_full", "0"}}}},
         PowerSource::ac,
         std::nullopt},
        {"a mouse's battery is no system battery",
         {{"hid-mouse-battery",
           {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}, {"status", "Discharging"}}},
          {"AC", mainsOnline}},
         PowerSource::ac,
         std::nullopt},
        {"the system battery beside a device battery",
         {{"BAT0", {{"type", "Battery"}, {"scope", "System"}, {"capacity", "64"}, {"status", "Discharging"}}},
          {"AAA-hid", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}},
         PowerSource::battery,
         64},

        // Two batteries: their energy together, so the larger weighs more.
        {"two, the first idle and the second discharging",
         {{"AC", mainsOffline},
          {"BAT0",
           {{"type", "Battery"}, {"energy_now", "50000000"}, {"energy_full", "50000000"}, {"status", "Unknown"}}},
          {"BAT1",
           {{"type", "Battery"}, {"energy_now", "4000000"}, {"energy_full", "20000000"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         77},
        {"two both discharging, by charge",
         {{"AC", mainsOffline},
          {"BAT0",
           {{"type", "Battery"}, {"charge_now", "3000000"}, {"charge_full", "4000000"}, {"status", "Discharging"}}},
          {"BAT1",
           {{"type", "Battery"}, {"charge_now", "500000"}, {"charge_full", "2000000"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         58},
        {"one charging and one idle on mains",
         {{"AC", mainsOnline},
          {"BAT0",
           {{"type", "Battery"}, {"energy_now", "30000000"}, {"energy_full", "60000000"}, {"status", "Charging"}}},
          {"BAT1",
           {{"type", "Battery"}, {"energy_now", "20000000"}, {"energy_full", "20000000"}, {"status", "Not charging"}}}},
         PowerSource::ac,
         63},
        {"no mains supply at all, one discharging",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "90"}, {"status", "Unknown"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "30"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         60},
        {"no mains supply at all, none discharging",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "90"}, {"status", "Unknown"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "30"}, {"status", "Not charging"}}}},
         PowerSource::ac,
         60},
        {"a USB-C supply online while mains is offline",
         {{"AC", mainsOffline},
          {"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "40"}, {"status", "Charging"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Unknown"}}}},
         PowerSource::ac,
         70},
        {"two idle with every external supply offline",
         {{"AC", mainsOffline},
          {"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "40"}, {"status", "Unknown"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Unknown"}}}},
         PowerSource::battery,
         70},
        {"percentages only, weighed by full energy",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"energy_full", "60000000"}, {"status", "Unknown"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "10"}, {"energy_full", "20000000"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         78},
        {"a battery without readings beside one with them",
         {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "45"}, {"status", "Discharging"}}}},
         PowerSource::battery,
         45},
    };
}
