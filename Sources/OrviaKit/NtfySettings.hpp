#pragma once

#include <string>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// The ntfy channel: alerts are published on `topic`, commands come back on
/// `controlTopic()`.
struct NtfySettings {
    bool enabled = false;
    /// Base address of the ntfy server; the public service by default.
    std::string server = "https://ntfy.sh";
    std::string topic;

    /// Turned on with a topic; the server plays no part.
    bool isConfigured() const { return enabled && !topic.empty(); }
    /// The topic on which the phone sends commands back.
    std::string controlTopic() const { return topic + "-ctl"; }

    bool operator==(const NtfySettings&) const = default;
};

template <>
struct JSONCoder<NtfySettings> {
    static Json encode(const NtfySettings& settings);
    static NtfySettings decode(const Json& value);
};

} // namespace orvia
