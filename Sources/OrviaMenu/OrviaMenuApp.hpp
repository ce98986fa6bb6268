#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "OrviaMenu/WindowHost.hpp"

namespace orvia {

class StatusModel;

/// The running application: the one status model every view reads and the
/// windows it opens, by request of the launch, of a later launch or of the
/// views themselves.
class OrviaMenuApp : public QObject {
    Q_OBJECT
public:
    explicit OrviaMenuApp(std::unique_ptr<StatusModel> model, QObject* parent = nullptr);
    ~OrviaMenuApp() override;

    StatusModel& model() { return *model_; }
    WindowHost& windows() { return windows_; }

    /// Opens window `id` and, a second later, prints the visible windows'
    /// lines on standard output.
    void openWindow(const std::string& id);
    /// A request handed over by a later launch: "open <id>", or "reopen",
    /// which opens the settings when no window shows.
    void handle(const QString& message);

private:
    std::unique_ptr<StatusModel> model_;
    WindowHost windows_;
};

} // namespace orvia
