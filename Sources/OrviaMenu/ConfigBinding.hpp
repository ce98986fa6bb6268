#pragma once

#include <functional>
#include <utility>

#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

/// One field of the configuration: how to read it and how to set it.
template <class T>
struct ConfigField {
    std::function<T(const OrviaConfig&)> get;
    std::function<void(OrviaConfig&, const T&)> set;
};

template <class T>
ConfigField<T> configField(T OrviaConfig::*member) {
    return {[member](const OrviaConfig& config) { return config.*member; },
            [member](OrviaConfig& config, const T& value) { config.*member = value; }};
}

template <class T>
ConfigField<T> policyField(T PolicySettings::*member) {
    return {[member](const OrviaConfig& config) { return config.policy.*member; },
            [member](OrviaConfig& config, const T& value) { config.policy.*member = value; }};
}

template <class T>
ConfigField<T> remoteField(T RemoteSettings::*member) {
    return {[member](const OrviaConfig& config) { return config.remote.*member; },
            [member](OrviaConfig& config, const T& value) { config.remote.*member = value; }};
}

/// A two-way binding of one configuration field: reading gives the model's
/// value, writing is one `StatusModel::update`, also for an unchanged value.
template <class T>
class Binding {
public:
    Binding(StatusModel& model, ConfigField<T> field) : model_(&model), field_(std::move(field)) {}

    T read() const { return field_.get(model_->config()); }
    void write(const T& value) const {
        model_->update([set = field_.set, value](OrviaConfig& config) { set(config, value); });
    }

private:
    StatusModel* model_;
    ConfigField<T> field_;
};

template <class T>
Binding<T> bind(StatusModel& model, ConfigField<T> field) {
    return Binding<T>(model, std::move(field));
}

} // namespace orvia
