#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/AppStyle.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {
namespace {

/// Our look for one test; the plain Fusion look the other tests draw with
/// comes back afterwards.
class AppStyleTest : public ::testing::TestWithParam<ColorScheme> {
protected:
    void SetUp() override {
        ensureWidgetApplication();
        saved_ = QApplication::palette();
        AppPalette::apply(GetParam());
        window_ = QApplication::palette().color(QPalette::Window);
    }
    void TearDown() override {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(saved_);
    }

    QColor window_;

private:
    QPalette saved_;
};

TEST_P(AppStyleTest, EdgesOfBoxesAndFieldsStandOutFromTheWindow) {
    QCheckBox box(QStringLiteral("Start at login"));
    box.setChecked(false);
    box.resize(box.sizeHint());
    const QImage boxImage = rendered(box);
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    ASSERT_GT(indicator.width(), 8);
    // The box's edge goes all the way round (its inside is the field colour).
    const int edge = 2 * (indicator.width() + indicator.height()) - 4;
    EXPECT_GE(pixelsStandingOut(boxImage, window_, indicator), edge * 3 / 4)
        << "edge " << AppStyle::controlBorder(box.palette()).name().toStdString();

    QLineEdit field;
    field.resize(160, field.sizeHint().height());
    const QImage fieldImage = rendered(field);
    EXPECT_GE(pixelsStandingOut(fieldImage, window_, fieldImage.rect()), 2 * 160 * 3 / 4);
}

TEST_P(AppStyleTest, ChosenPeriodOfTheReportStandsOutAndTheOthersDoNot) {
    auto model = StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt);
    ReportWindow window(*model);
    window.resize(600, 520);
    const QImage image = rendered(window);
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->objectName().startsWith(QStringLiteral("period-"))) continue;
        SCOPED_TRACE(button->objectName().toStdString());
        const QRect area(button->mapTo(&window, QPoint(0, 0)), button->size());
        // Inside its edge, leaving the label aside: the button's own fill.
        const QRect fill(area.left() + 3, area.top() + 3, 4, area.height() - 6);
        const int filled = pixelsStandingOut(image, window_, fill);
        if (button->isChecked())
            EXPECT_EQ(filled, fill.width() * fill.height());
        else
            EXPECT_EQ(filled, 0);
    }
    EXPECT_EQ(window.findChild<QAbstractButton*>(QStringLiteral("period-12"))->isChecked(), true);
}

INSTANTIATE_TEST_SUITE_P(BothPalettes, AppStyleTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

} // namespace
} // namespace orvia::testing
