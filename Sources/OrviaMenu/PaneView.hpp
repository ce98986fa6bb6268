#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "OrviaMenu/SettingsEnvironment.hpp"

class QVBoxLayout;

namespace orvia {

class FormSection;
class StatusModel;

/// The base of every settings pane: a scrolling column of form sections over
/// the model. The pane's controls are made once; each publication of the
/// model updates them in place through the refreshers, which never write
/// the configuration back.
class PaneView : public QWidget {
public:
    PaneView(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    StatusModel& model() const { return model_; }
    const SettingsEnvironment& environment() const { return environment_; }

    /// A new section at the bottom of the form.
    FormSection* addSection(const QString& header = QString());
    /// A section of one row, `title` and the reading `read` gives of the
    /// model's status, hidden while there is no reading. Its label is named
    /// `name`, the section `name` + "Section".
    void addReadingSection(const QString& name, const QString& title,
                           std::function<std::optional<std::string>(const StatusModel&)> read);
    /// A section made elsewhere, at the bottom of the form.
    void addSectionWidget(QWidget* section);
    /// Runs `refresher` now and after every change of the model.
    void onRefresh(std::function<void()> refresher);
    void refresh();

    /// Whether the lid-closed helper is installed: as the service reports it,
    /// else by its unit file while the service is silent.
    bool helperInstalled() const;

private:
    StatusModel& model_;
    const SettingsEnvironment& environment_;
    QVBoxLayout* sections_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace orvia
