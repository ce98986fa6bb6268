#include <gtest/gtest.h>

#include <QPainter>

#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/BrandLogo.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

using testing::inkBounds;
using testing::inkIn;

class SymbolIconTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(SymbolIconTest, EverySymbolThePanelNamesShipsAndDraws) {
    const char* names[] = {"powerplug", "battery.0percent", "battery.25percent", "battery.50percent",
                           "battery.75percent", "battery.100percent", "battery.100percent.bolt",
                           "thermometer.medium", "laptopcomputer", "laptopcomputer.slash", "moon", "wifi",
                           "wifi.slash", "play.fill", "pause.fill", "ellipsis.circle", "xmark.circle.fill",
                           "exclamationmark.triangle.fill", "terminal"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SymbolIcon::exists(name));
        const QImage image = SymbolIcon::image(name, Qt::black, 15, 2);
        EXPECT_EQ(image.size(), QSize(30, 30));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(15, 15));
        EXPECT_GT(inkIn(image, image.rect()), 20);
    }
}

TEST_F(SymbolIconTest, BatteryLevelsDrawDifferentFills) {
    QImage previous;
    for (const char* name : {"battery.0percent", "battery.25percent", "battery.50percent", "battery.75percent",
                             "battery.100percent"}) {
        const QImage image = SymbolIcon::image(name, Qt::black, 24);
        EXPECT_GT(inkIn(image, image.rect()), inkIn(previous, previous.rect())) << name;
        previous = image;
    }
}

TEST_F(SymbolIconTest, TakesTheTintWhateverItsFileSays) {
    const QImage red = SymbolIcon::image("moon", QColor(Qt::red), 24);
    const QImage blue = SymbolIcon::image("moon", QColor(Qt::blue), 24);
    EXPECT_NE(red, blue);
    int opaque = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const QRgb pixel = red.pixel(x, y);
            if (qAlpha(pixel) < 255) continue;
            ++opaque;
            EXPECT_EQ(QColor(pixel), QColor(Qt::red));
        }
    EXPECT_GT(opaque, 0);
}

TEST_F(SymbolIconTest, IsMadeOncePerNameColourAndSize) {
    const QImage first = SymbolIcon::image("wifi", Qt::black, 20);
    EXPECT_EQ(SymbolIcon::image("wifi", Qt::black, 20).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::image("wifi", Qt::white, 20).cacheKey(), first.cacheKey());
    EXPECT_NE(SymbolIcon::image("wifi", Qt::black, 20, 2).cacheKey(), first.cacheKey());
}

TEST_F(SymbolIconTest, UnknownNameDrawsNothing) {
    EXPECT_FALSE(SymbolIcon::exists("no.such.symbol"));
    EXPECT_TRUE(SymbolIcon::image("no.such.symbol", Qt::black, 20).isNull());
    EXPECT_TRUE(SymbolIcon::icon("no.such.symbol", Qt::black, 20).isNull());
    EXPECT_FALSE(SymbolIcon::icon("moon", Qt::black, 20).isNull());
}

TEST_F(SymbolIconTest, LogosAreCachedAndOnlyThePredefinedKindsHaveOne) {
    const BrandLogo::Mark* claude = BrandLogo::image(AgentKind::claude());
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(BrandLogo::image(AgentKind::claude()), claude);
    EXPECT_FALSE(claude->isTemplate);
    ASSERT_NE(BrandLogo::image(AgentKind::codex()), nullptr);
    EXPECT_TRUE(BrandLogo::image(AgentKind::codex())->isTemplate);
    ASSERT_NE(BrandLogo::image(AgentKind::grok()), nullptr);
    EXPECT_TRUE(BrandLogo::image(AgentKind::grok())->isTemplate);

    const std::size_t cached = BrandLogo::cacheSize();
    EXPECT_EQ(BrandLogo::image(AgentKind("aider")), nullptr);
    EXPECT_EQ(BrandLogo::cacheSize(), cached);
}

TEST_F(SymbolIconTest, TemplateLogosTakeTheTextColourClaudesKeepsItsOwn) {
    for (const AgentKind& kind : {AgentKind::claude(), AgentKind::codex(), AgentKind::grok()}) {
        SCOPED_TRACE(kind.rawValue);
        const QImage dark = AgentLogo::image(kind, 20, Qt::black, 2);
        const QImage light = AgentLogo::image(kind, 20, Qt::white, 2);
        EXPECT_EQ(dark.size(), QSize(40, 40));
        EXPECT_GT(inkIn(dark, dark.rect()), 100);
        if (kind == AgentKind::claude())
            EXPECT_EQ(dark, light);
        else
            EXPECT_NE(dark, light);
    }
    // Each agent has a mark of its own.
    EXPECT_NE(AgentLogo::image(AgentKind::codex(), 20, Qt::black), AgentLogo::image(AgentKind::grok(), 20, Qt::black));
}

TEST_F(SymbolIconTest, OtherKindsShowTheTerminalSymbolAtFourFifthsOfTheSide) {
    const QImage logo = AgentLogo::image(AgentKind("aider"), 40, Qt::black);
    EXPECT_EQ(logo.size(), QSize(40, 40));
    const QRect ink = inkBounds(logo);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(4, 4, 32, 32).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width();
    EXPECT_GE(ink.width(), 28);

    QImage expected(40, 40, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    SymbolIcon::paint(painter, QRectF(4, 4, 32, 32), "terminal", Qt::black);
    painter.end();
    EXPECT_EQ(logo, expected);
}

} // namespace
} // namespace orvia
