#include <gtest/gtest.h>

#include "OrviaMenu/AppIcon.hpp"
#include "OrviaMenu/MenuBarIcon.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

int inkIn(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

class MenuBarIconTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(MenuBarIconTest, EachStateIsEighteenPointsAtTwiceThePixelsAndDiffers) {
    const QImage& idle = MenuBarIcon::image(MenuBarIconState::idle);
    const QImage& awake = MenuBarIcon::image(MenuBarIconState::awake);
    const QImage& attention = MenuBarIcon::image(MenuBarIconState::attention);
    for (const QImage* image : {&idle, &awake, &attention}) {
        EXPECT_EQ(image->size(), QSize(36, 36));
        EXPECT_EQ(image->devicePixelRatio(), 2.0);
        EXPECT_EQ(image->deviceIndependentSize(), QSizeF(18, 18));
    }
    // Steam rises above the cup's rim only when something is held awake.
    const QRect steam(12, 3, 10, 10);
    EXPECT_EQ(inkIn(idle, steam), 0);
    EXPECT_GT(inkIn(awake, steam), 0);
    // The dot sits at the upper right only for attention.
    const QRect dot(26, 5, 8, 8);
    EXPECT_EQ(inkIn(awake, dot), 0);
    EXPECT_GT(inkIn(attention, dot), 0);
}

TEST_F(MenuBarIconTest, ImagesAreMadeOncePerStateAndColour) {
    const QImage& first = MenuBarIcon::image(MenuBarIconState::awake);
    EXPECT_EQ(&MenuBarIcon::image(MenuBarIconState::awake), &first);
    const QImage& white = MenuBarIcon::image(MenuBarIconState::awake, Qt::white);
    EXPECT_NE(&white, &first);
    EXPECT_NE(white, first);
}

TEST_F(MenuBarIconTest, BadgeMarksTheRunningCount) {
    const QImage& base = MenuBarIcon::image(MenuBarIconState::awake);
    EXPECT_EQ(MenuBarIcon::withBadge(base, ""), base);
    const QImage badged = MenuBarIcon::withBadge(base, "3");
    EXPECT_EQ(badged.size(), base.size());
    EXPECT_EQ(badged.devicePixelRatio(), 2.0);
    EXPECT_NE(badged, base);
    EXPECT_NE(MenuBarIcon::withBadge(base, "12"), badged);
}

TEST_F(MenuBarIconTest, AppIconHasTheTileAndTheMarkAtEverySize) {
    for (const int size : AppIcon::sizes) {
        const QImage image = AppIcon::image(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Corners lie outside the rounded tile; the middle is covered.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}

} // namespace
} // namespace orvia
