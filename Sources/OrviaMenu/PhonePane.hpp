#pragma once

#include <optional>
#include <string>

#include <QPointer>

#include "OrviaMenu/PaneView.hpp"

class QLabel;

namespace orvia {

/// When and how alerts reach the phone: routing, approvals from the phone,
/// the wait before sleep, finish notifications, Telegram, ntfy and a test.
class PhonePane : public PaneView {
public:
    PhonePane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    /// The service's answer to the last test notification.
    const std::optional<std::string>& testResult() const { return testResult_; }

private:
    void addNtfySection();
    void copySubscriptionURL();
    void sendTest();

    std::optional<std::string> testResult_;
    QLabel* testLabel_ = nullptr;
};

} // namespace orvia
