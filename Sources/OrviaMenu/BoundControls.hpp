#pragma once

#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

#include "OrviaMenu/ConfigBinding.hpp"
#include "OrviaMenu/PaneView.hpp"

namespace orvia {

/// One choice of a picker: what it shows and the value it stands for.
template <class T>
struct PickerOption {
    QString label;
    T value;
};

/// The options of `minuteOptions`: the label, and the seconds as the value.
std::vector<PickerOption<double>> minutePickerOptions(const std::vector<int>& minutes);

/// A switch showing a Boolean field; only the user's click writes it.
QCheckBox* boundSwitch(PaneView& pane, Binding<bool> binding, const QString& name);

/// A picker showing which option holds the field's value, none when the
/// stored value is not among them (it is shown as stored, not replaced).
/// Only the user's choice writes, also when it is the option already shown.
template <class T>
QComboBox* boundPicker(PaneView& pane, Binding<T> binding, std::vector<PickerOption<T>> options,
                       const QString& name) {
    auto* picker = new QComboBox;
    picker->setObjectName(name);
    for (const auto& option : options) picker->addItem(option.label);
    QObject::connect(picker, &QComboBox::activated, picker, [binding, options](int index) {
        if (index >= 0 && index < static_cast<int>(options.size())) binding.write(options[index].value);
    });
    pane.onRefresh([picker, binding, options] {
        const QSignalBlocker quiet(picker);
        const T value = binding.read();
        int shown = -1;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].value == value) shown = static_cast<int>(i);
        picker->setCurrentIndex(shown);
    });
    return picker;
}

} // namespace orvia
