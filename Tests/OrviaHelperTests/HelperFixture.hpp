#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OrviaHelper/Helper.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia::testing {

/// A machine whose readings the test sets and whose changes it records as
/// "disable", "enable" and "sleep".
struct FakeMachine : HelperMachine {
    ThermalLevel thermal = ThermalLevel::nominal;
    PowerSource source = PowerSource::ac;
    std::optional<int> percent;
    bool lid = false;
    /// How many of the next releases of lid sleep fail.
    int failingReleases = 0;
    /// How many of the next lid locks logind refuses.
    int refusedLocks = 0;
    std::vector<std::string> calls;

    ThermalLevel thermalLevel() override { return thermal; }
    std::pair<PowerSource, std::optional<int>> powerSource() override { return {source, percent}; }
    bool lidClosed() override { return lid; }
    void setLidSleepDisabled(bool disabled) override {
        calls.push_back(disabled ? "disable" : "enable");
        if (disabled && refusedLocks > 0) {
            --refusedLocks;
            throw std::runtime_error("logind did not grant the handle-lid-switch lock: Access denied");
        }
        if (!disabled && failingReleases > 0) {
            --failingReleases;
            throw std::runtime_error("the lock would not go");
        }
    }
    void sleepNow() override { calls.push_back("sleep"); }
};

/// An update setting that records "read", "defer", "restore <original>" and
/// "remove leftover". It reads "0" while deferred unless another source
/// overrides the deferral, and the user's own value otherwise.
struct FakeUpdates : UpdateSetting {
    std::optional<std::string> value = "1";
    bool deferred = false;
    /// Whether something wins over the deferral, and what, when known.
    bool overridden = false;
    std::optional<std::string> overridingFile;
    /// How many of the next restores fail.
    int failingRestores = 0;
    bool failingDefer = false;
    std::vector<std::string> calls;

    std::optional<std::string> read() override {
        calls.push_back("read");
        if (deferred && !overridden) return "0";
        return value;
    }
    void deferUpdates() override {
        calls.push_back("defer");
        if (failingDefer) throw std::runtime_error("read-only file system");
        deferred = true;
    }
    void restore(const std::string& original) override {
        calls.push_back("restore " + original);
        if (failingRestores > 0) {
            --failingRestores;
            throw std::runtime_error("read-only file system");
        }
        deferred = false;
    }
    bool removeLeftover() override {
        calls.push_back("remove leftover");
        return std::exchange(deferred, false);
    }
    std::optional<std::string> overridingSource() override { return overridingFile; }
};

/// A helper over fakes, a state folder of its own, clocks the test moves and
/// the log's messages without their time.
class HelperTest : public ::testing::Test {
protected:
    HelperTest() { makeHelper({501}); }

    void makeHelper(std::set<uint32_t> uids) {
        helper = std::make_unique<Helper>(
            std::move(uids),
            Helper::Parts{machine, updates, HelperStateFile(stateFolder()),
                          HelperLog([this] { return wallNow; },
                                    [this](const std::string& line) { lines.push_back(line); }),
                          [this] { return wallNow; }, [this] { return tickNow; }});
    }

    std::filesystem::path stateFolder() const { return directory.path() / "state"; }
    std::filesystem::path stateFile() const { return stateFolder() / "helper-state.json"; }

    void advance(double seconds) {
        const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
        wallNow += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        tickNow += step;
    }

    /// The log's messages, each without the time and the newline.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.substr(21, line.size() - 22));
        return out;
    }

    /// Sends `request` from uid 501 and decodes the answer.
    HelperResponse send(const HelperRequest& request) {
        return OrviaJSON::decode<HelperResponse>(helper->respond(OrviaJSON::encode(request, false), 501));
    }

    void clearRecords() {
        machine.calls.clear();
        updates.calls.clear();
        lines.clear();
    }

    TemporaryDirectory directory;
    FakeMachine machine;
    FakeUpdates updates;
    std::vector<std::string> lines;
    Date wallNow = *parseISODate("2026-05-01T07:30:00Z");
    std::chrono::steady_clock::time_point tickNow{std::chrono::hours(1000)};
    std::unique_ptr<Helper> helper;
};

} // namespace orvia::testing
