#include <gtest/gtest.h>

#include <QPainter>

#include "OrviaMenu/AppIcon.hpp"
#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/MenuBarIcon.hpp"
#include "OrviaMenu/OrviaGlyph.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

using testing::inkIn;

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
    const QRect steam(12, 3, 10, 8);
    EXPECT_EQ(inkIn(idle, steam), 0);
    EXPECT_GT(inkIn(awake, steam), 0);
    // The dot sits at the upper right only for attention.
    const QRect dot(26, 4, 8, 7);
    EXPECT_EQ(inkIn(awake, dot), 0);
    EXPECT_GT(inkIn(attention, dot), 0);
}

/// The pixels of `area` that stand out from `background` by at least 3:1
/// once `icon` is drawn on it, as a tray draws it.
int visibleIn(const QImage& icon, const QColor& background, const QRect& area) {
    QImage tray(icon.size(), QImage::Format_RGB32);
    tray.setDevicePixelRatio(icon.devicePixelRatio());
    tray.fill(background);
    QPainter painter(&tray);
    painter.drawImage(QPoint(0, 0), icon);
    painter.end();
    return testing::pixelsStandingOut(tray, background, area);
}

TEST_F(MenuBarIconTest, EveryStateStandsOutOnLightAndDarkTrays) {
    // The pixels a bare cup stroke covers: what a user sees of the mark on a
    // tray that suits its colour. On any tray most of that must show (edge
    // pixels blend into the rim, so not quite all).
    QImage bare(36, 36, QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::transparent);
    QPainter painter(&bare);
    painter.scale(2, 2);
    OrviaGlyph::draw(painter, QRectF(0, 0, 18, 18), false, MenuBarIcon::lineWidth, Qt::black);
    painter.end();
    int stroke = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) stroke += qAlpha(bare.pixel(x, y)) >= 128;
    ASSERT_GT(stroke, 50);

    // The dot with its rim, clear of the steam and the handle.
    const QRect whole(0, 0, 36, 36), steam(12, 3, 10, 8), dot(23, 0, 13, 14);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QColor ink = AppPalette::palette(scheme).color(QPalette::WindowText);
        for (const QColor tray : {QColor(0x1f, 0x1f, 0x1f), QColor(0xf0, 0xf0, 0xf0)}) {
            for (const auto state : {MenuBarIconState::idle, MenuBarIconState::awake, MenuBarIconState::attention}) {
                SCOPED_TRACE(::testing::Message() << "ink " << ink.name().toStdString() << " tray "
                                                  << tray.name().toStdString() << " state " << int(state));
                const QImage& icon = MenuBarIcon::image(state, ink);
                EXPECT_GE(visibleIn(icon, tray, whole), stroke * 3 / 4);
                if (state != MenuBarIconState::idle) {
                    EXPECT_GT(visibleIn(icon, tray, steam), 10);
                }
                if (state == MenuBarIconState::attention) {
                    EXPECT_GT(visibleIn(icon, tray, dot), 20);
                }
            }
        }
    }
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
