// The operations that talk to the service and edit the configuration. They
// run one after another on the command worker, so an edit never overtakes
// another, and each ends with a fresh poll.

#include <filesystem>
#include <system_error>

#include "OrviaKit/ConfigStore.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

void applyChange(const StatusModel::Change& change, OrviaConfig& config) {
    change(config);
    config.policy = config.policy.sanitized();
}

// The service reads this file when it starts; it holds the bot token, so its
// folder is the user's alone.
void saveToFile(const OrviaConfig& config, const std::filesystem::path& file) {
    try {
        std::error_code ignored;
        if (std::filesystem::create_directories(file.parent_path(), ignored))
            std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ignored);
        ConfigStore::save(config, file);
    } catch (...) {
        // Nowhere to report it: the next start reads whatever the file holds.
    }
}

} // namespace

void StatusModel::send(const UserCommand& command) {
    if (isPreview_) return;
    commands_.enqueue([self = this, client = client_, timeout = deps_.requestTimeout, inbox = inbox_, command] {
        exchange(client, DaemonRequest::Command{command}, timeout);
        inbox->post([self] { self->refresh(); });
    });
}

void StatusModel::remote(const std::string& text) {
    if (isPreview_) return;
    commands_.enqueue([self = this, client = client_, timeout = deps_.requestTimeout, inbox = inbox_, text] {
        exchange(client, DaemonRequest::RemoteCommand{text}, timeout);
        inbox->post([self] { self->refresh(); });
    });
}

// The period travels with the report, so a view can tell a report of its
// own period from one loaded for another.
void StatusModel::loadReport(double hours) {
    if (isPreview_) {
        // The preview's one report stands for every period.
        if (report_) {
            reportHours_ = hours;
            emit changed();
        }
        emit reportLoadFinished(hours, report_.has_value());
        return;
    }
    const Date since = addingSeconds(deps_.now(), -hours * 3600);
    commands_.enqueue([self = this, client = client_, timeout = deps_.requestTimeout, inbox = inbox_, since, hours] {
        auto reply = exchange(client, DaemonRequest::Report{since}, timeout);
        auto* report = reply ? std::get_if<DaemonResponse::Report>(&*reply) : nullptr;
        if (!report) {
            inbox->post([self, hours] { emit self->reportLoadFinished(hours, false); });
            return;
        }
        inbox->post([self, hours, report = std::move(report->report)]() mutable {
            self->report_ = std::move(report);
            self->reportHours_ = hours;
            emit self->changed();
            emit self->reportLoadFinished(hours, true);
        });
    });
}

void StatusModel::refreshConfig() {
    if (isPreview_) return;
    commands_.enqueue([self = this, client = client_, timeout = deps_.requestTimeout, inbox = inbox_,
                       file = deps_.configFile] {
        auto reply = exchange(client, DaemonRequest::GetConfig{}, timeout);
        auto* held = reply ? std::get_if<DaemonResponse::Config>(&*reply) : nullptr;
        OrviaConfig config = held ? std::move(held->config) : ConfigStore::load(file);
        inbox->post([self, config = std::move(config)]() mutable { self->publishConfig(std::move(config)); });
    });
}

// The edit is shown at once. It is then made again on the configuration the
// service holds now, not on this copy, which may be older: the phone can have
// changed a setting meanwhile, and sending the copy would undo that. Only when
// the service does not answer does the copy go to the file.
void StatusModel::update(Change change) {
    OrviaConfig local = config_;
    applyChange(change, local);
    config_ = local;
    emit changed();
    if (isPreview_) return;

    const uint64_t id = ++editsStarted_;
    pendingEdits_.push_back({id, change});
    commands_.enqueue([self = this, client = client_, timeout = deps_.requestTimeout, inbox = inbox_,
                       file = deps_.configFile, change, local = std::move(local), id] {
        std::optional<OrviaConfig> taken;
        if (auto current = exchange(client, DaemonRequest::GetConfig{}, timeout)) {
            OrviaConfig edited = local;
            if (auto* held = std::get_if<DaemonResponse::Config>(&*current)) {
                edited = held->config;
                applyChange(change, edited);
            }
            auto reply = exchange(client, DaemonRequest::SetConfig{edited}, timeout);
            if (auto* config = reply ? std::get_if<DaemonResponse::Config>(&*reply) : nullptr)
                taken = std::move(config->config);
            else
                saveToFile(edited, file);
        } else {
            saveToFile(local, file);
        }
        inbox->post([self, id, taken = std::move(taken)]() mutable { self->landEdit(id, std::move(taken)); });
    });
}

void StatusModel::landEdit(uint64_t id, std::optional<OrviaConfig> serviceConfig) {
    std::erase_if(pendingEdits_, [id](const PendingEdit& edit) { return edit.id == id; });
    if (serviceConfig) publishConfig(std::move(*serviceConfig));
    refresh();
}

void StatusModel::publishConfig(OrviaConfig base) {
    for (const auto& edit : pendingEdits_) applyChange(edit.change, base);
    config_ = std::move(base);
    emit changed();
}

void StatusModel::enableNtfy() {
    // The topic is made now, so the shown copy and the one sent agree.
    std::optional<std::string> topic;
    if (config_.remote.ntfy.topic.empty() && deps_.newNtfyTopic) topic = deps_.newNtfyTopic();
    update([topic](OrviaConfig& config) {
        config.remote.ntfy.enabled = true;
        if (config.remote.ntfy.topic.empty() && topic) config.remote.ntfy.topic = *topic;
    });
}

void StatusModel::setLastError(std::string message) {
    lastError_ = std::move(message);
    errorCommand_.reset();
    emit changed();
}

} // namespace orvia
