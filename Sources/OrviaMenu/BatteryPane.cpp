#include "OrviaMenu/BatteryPane.hpp"

#include <QFontDatabase>
#include <QSignalBlocker>
#include <QSlider>

#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenuModel/PaneText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {
constexpr int lowestFloor = 10;
constexpr int highestFloor = 60;
// The floor is stored in steps of 5, so the keys move it by whole steps:
// a smaller step would be rounded back on the next refresh.
constexpr int floorStep = 5;
constexpr int floorPage = 10;
} // namespace

BatteryPane::BatteryPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("batteryPane"));

    addReadingSection(QStringLiteral("currentBattery"), QStringLiteral("Current battery"), [](const StatusModel& shown) {
        return PaneText::currentBattery(shown.status());
    });

    FormSection* floorSection = addSection();
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("batteryFloor"));
    slider->setRange(lowestFloor, highestFloor);
    slider->setSingleStep(floorStep);
    slider->setPageStep(floorPage);
    slider->setFixedWidth(200);
    connect(slider, &QSlider::valueChanged, this, [this](int value) { setFloor(value); });
    QLabel* value = plainLabel(QString());
    value->setObjectName(QStringLiteral("batteryFloorValue"));
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    value->setFixedWidth(36);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    floorSection->addRow(QStringLiteral("Let the computer sleep at"), hRow({slider, value}, 8));
    floorSection->setFooter(QStringLiteral("On battery, Orvia stops keeping the computer awake at this level so it "
                                           "never runs flat. The lid-closed helper also forces sleep at 7%."));
    // A stored floor outside the slider's range is shown as stored in the
    // text; the slider only rests at its end until the user moves it.
    onRefresh([this, &model, slider, value] {
        const QSignalBlocker quiet(slider);
        slider->setValue(static_cast<int>(floor()));
        value->setText(QString::fromStdString(PaneText::percent(model.config().policy.batteryFloorPercent)));
    });
}

double BatteryPane::floor() const {
    return static_cast<double>(model().config().policy.batteryFloorPercent);
}

void BatteryPane::setFloor(double value) {
    const int64_t floor = PaneText::batteryFloor(value);
    if (floor == model().config().policy.batteryFloorPercent) return;
    model().update([floor](OrviaConfig& config) { config.policy.batteryFloorPercent = floor; });
}

} // namespace orvia
