#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTextDocument>

#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {

/// A menu panel over a model that polls a fake service on a real socket,
/// with the panel's outside actions recorded.
class PanelFixture : public WidgetApplicationFirst, public ModelFixture {
protected:
    MenuPanelActions recordingActions() {
        MenuPanelActions actions;
        actions.openWindow = [this](const std::string& id) { events.push_back("open " + id); };
        actions.dismiss = [this] { events.push_back("dismiss"); };
        actions.quit = [this] { events.push_back("quit"); };
        actions.now = [this] { return now; };
        actions.openTerminal = [this](const RunKey& run, const std::optional<std::string>& cwd) {
            events.push_back("terminal " + run.description() + " " + cwd.value_or("(none)"));
            if (terminalFails) throw std::runtime_error("no terminal here");
        };
        actions.showFolder = [this](const std::filesystem::path& folder) { events.push_back("folder " + folder.string()); };
        actions.copyText = [this](const QString& text) { events.push_back("copy " + text.toStdString()); };
        return actions;
    }

    /// The panel, made once, over a model that has seen `status` (none: the
    /// service has not answered).
    MenuPanel& panel() {
        if (!panel_) panel_ = std::make_unique<MenuPanel>(*model, recordingActions());
        return *panel_;
    }

    /// Hands `status` to the service and waits until the model shows it.
    void showStatus(const DaemonStatus& status) {
        daemon.setStatus(status);
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return model->status() == status && model->daemonReachable(); }));
    }

    /// The requests of one kind that have reached the service so far.
    template <typename Case> std::vector<Case> sent() {
        std::vector<Case> found;
        for (const auto& line : daemon.lines()) {
            auto request = OrviaJSON::decode<DaemonRequest>(line);
            if (auto* match = std::get_if<Case>(&request)) found.push_back(*match);
        }
        return found;
    }
    std::vector<UserCommand> commands() {
        std::vector<UserCommand> found;
        for (const auto& command : sent<DaemonRequest::Command>()) found.push_back(command.command);
        return found;
    }
    std::vector<std::string> remoteTexts() {
        std::vector<std::string> found;
        for (const auto& remote : sent<DaemonRequest::RemoteCommand>()) found.push_back(remote.text);
        return found;
    }

    template <typename T> T* find(const char* name) { return panel().findChild<T*>(QString::fromLatin1(name)); }

    FakeDaemon daemon{socketPath()};
    std::unique_ptr<StatusModel> model = makeModel();
    std::vector<std::string> events;
    bool terminalFails = false;

private:
    std::unique_ptr<MenuPanel> panel_;

protected:
    ~PanelFixture() override { panel_.reset(); }
};

/// Whether `widget` is shown in its window.
inline bool shown(QWidget* widget) {
    return widget && !widget->isHidden() && widget->isVisibleTo(widget->window());
}

/// The text a tooltip shows once its markup is read.
inline QString shownToolTip(const QString& toolTip) {
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

/// A run of `agent` with session `session`.
inline DaemonStatus::RunView runView(const AgentKind& agent, const std::string& session, RunStatus status,
                                     std::optional<std::string> cwd = std::nullopt, std::optional<int32_t> pid = 42) {
    Run run(RunKey{agent, session}, dateFromSeconds(1'800'000'000));
    run.status = status;
    run.cwd = std::move(cwd);
    run.pid = pid;
    return {run, std::nullopt};
}

inline ApprovalTicket ticket(const std::string& id, const std::string& tool = "Bash", const std::string& summary = "ls",
                             std::optional<std::string> cwd = std::nullopt) {
    ApprovalTicket result;
    result.id = id;
    result.run = RunKey{AgentKind::claude(), "s1"};
    result.toolName = tool;
    result.summary = summary;
    result.cwd = std::move(cwd);
    result.form = ApprovalTicket::currentForm;
    return result;
}

/// A request whose call takes `steps` + 1 lines: "step: 1" and so on, each
/// a field of its own, then "then: rm -rf /".
inline ApprovalTicket longCall(const std::string& id, int steps) {
    ApprovalTicket result = ticket(id, "mcp__shell__run", "");
    for (int i = 1; i <= steps; ++i) result.fields.push_back({"step", std::to_string(i)});
    result.fields.push_back({"then", "rm -rf /"});
    return result;
}

} // namespace orvia::testing
