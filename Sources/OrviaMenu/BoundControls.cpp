#include "OrviaMenu/BoundControls.hpp"

#include "OrviaMenuModel/SettingsPane.hpp"

namespace orvia {

std::vector<PickerOption<double>> minutePickerOptions(const std::vector<int>& minutes) {
    std::vector<PickerOption<double>> options;
    for (const auto& option : minuteOptions(minutes))
        options.push_back({QString::fromStdString(option.label), option.seconds});
    return options;
}

QCheckBox* boundSwitch(PaneView& pane, Binding<bool> binding, const QString& name) {
    auto* toggle = new QCheckBox;
    toggle->setObjectName(name);
    QObject::connect(toggle, &QCheckBox::clicked, toggle, [binding](bool on) { binding.write(on); });
    pane.onRefresh([toggle, binding] {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(binding.read());
    });
    return toggle;
}

} // namespace orvia
