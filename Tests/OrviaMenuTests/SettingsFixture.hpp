#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaMenu/PaneView.hpp"
#include "OrviaMenu/SettingsEnvironment.hpp"
#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

/// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace orvia::testing {

/// A live model over a fake service on a real socket, and a desktop whose
/// every action is recorded.
class SettingsFixture : public WidgetApplicationFirst, public ModelFixture {
protected:
    SettingsFixture() {
        environment.revealFile = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        environment.openFolder = [this](const std::filesystem::path& folder) { opened.push_back(folder); };
        environment.openURL = [this](const QUrl& url) { urls.push_back(url); };
        environment.clipboardText = [this] { return clipboard; };
        environment.setClipboardText = [this](const std::string& text) { clipboard = text; };
        environment.loginItemEnabled = [this] { return loginItem; };
        environment.setLoginItem = [this](bool on) {
            if (loginItemError) throw std::runtime_error(*loginItemError);
            loginItem = on;
        };
        environment.socketPath = socketPath();
        environment.root = directory.path() / "root";
        environment.home = home();
        environment.journal = directory.path() / "state" / "journal.jsonl";
        environment.logsDir = directory.path() / "state";
    }

    /// Starts the fake service with `config` and `status` and waits until the
    /// model shows both.
    void serve(OrviaConfig config, DaemonStatus status = statusWith({})) {
        daemon.reset();
        daemon = std::make_unique<FakeDaemon>(socketPath());
        daemon->setConfig(config);
        daemon->setStatus(status);
        load();
        // The configuration asked for, too: a default one equals the model's
        // before any reply.
        ASSERT_TRUE(waitUntil([&] {
            return model->daemonReachable() && daemon->count("getConfig") > 0 && model->config() == config &&
                   model->status() == status;
        }));
    }
    /// No service: the model reads the configuration file.
    void serveNothing(const OrviaConfig& config) {
        std::filesystem::create_directories(configFile().parent_path());
        ConfigStore::save(config, configFile());
        load();
        ASSERT_TRUE(waitUntil([&] { return model->config() == config; }));
        ASSERT_FALSE(model->daemonReachable());
    }
    void load() {
        model->refresh();
        model->refreshConfig();
    }

    /// The pane alone, as the window would show it.
    template <class Pane>
    std::unique_ptr<Pane> open() {
        return std::make_unique<Pane>(*model, environment);
    }

    std::size_t edits() const { return daemon ? daemon->count("setConfig") : 0; }
    /// Waits until `count` edits reached the service.
    bool waitForEdits(std::size_t count) {
        return waitUntil([&] { return edits() >= count && !model->busy(); });
    }

    std::unique_ptr<StatusModel> model = makeModel();
    std::unique_ptr<FakeDaemon> daemon;
    SettingsEnvironment environment;

    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> opened;
    std::vector<QUrl> urls;
    std::optional<std::string> clipboard;
    bool loginItem = false;
    std::optional<std::string> loginItemError;
};

template <class Widget = QWidget>
Widget* child(const QWidget& parent, const char* name) {
    Widget* found = parent.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline std::string textOf(const QWidget& parent, const char* name) {
    auto* label = child<QLabel>(parent, name);
    return label ? label->text().toStdString() : std::string();
}

/// The labels of a picker's options, in order.
inline std::vector<std::string> choices(const QComboBox& picker) {
    std::vector<std::string> labels;
    for (int i = 0; i < picker.count(); ++i) labels.push_back(picker.itemText(i).toStdString());
    return labels;
}

/// Whether the widget would show, its window shown: visible down to the pane.
inline bool shows(const QWidget* widget, const QWidget* top) {
    for (const QWidget* at = widget; at && at != top; at = at->parentWidget())
        if (at->isHidden()) return false;
    return widget != nullptr;
}

} // namespace orvia::testing
