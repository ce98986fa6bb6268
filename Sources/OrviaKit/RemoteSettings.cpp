#include "OrviaKit/RemoteSettings.hpp"

namespace orvia {

Json JSONCoder<RemoteSettings>::encode(const RemoteSettings& settings) {
    return JSONWriter()
        .add("telegram", settings.telegram)
        .add("ntfy", settings.ntfy)
        .add("notifyWhen", settings.notifyWhen)
        .add("deliverBeforeSleep", settings.deliverBeforeSleep)
        .add("notifyOnFinish", settings.notifyOnFinish)
        .add("finishMinSeconds", settings.finishMinSeconds)
        .add("remoteApprovals", settings.remoteApprovals)
        .add("approvalTimeout", settings.approvalTimeout)
        .json();
}

RemoteSettings JSONCoder<RemoteSettings>::decode(const Json& value) {
    JSONReader reader(value);
    return RemoteSettings{
        .telegram = reader.required<TelegramSettings>("telegram"),
        .ntfy = reader.required<NtfySettings>("ntfy"),
        .notifyWhen = reader.required<RemoteSettings::NotifyWhen>("notifyWhen"),
        .deliverBeforeSleep = reader.required<TimeInterval>("deliverBeforeSleep"),
        .notifyOnFinish = reader.required<bool>("notifyOnFinish"),
        .finishMinSeconds = reader.required<TimeInterval>("finishMinSeconds"),
        .remoteApprovals = reader.required<bool>("remoteApprovals"),
        .approvalTimeout = reader.required<TimeInterval>("approvalTimeout"),
    };
}

} // namespace orvia
