#include <QPalette>

#include <gtest/gtest.h>

#include "OrviaMenu/AppPalette.hpp"

namespace orvia {
namespace {

QPalette withWindow(QColor colour) {
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    return palette;
}

TEST(AppPaletteTest, SchemeFollowsTheDesktop) {
    const QPalette lightDesktop = withWindow(QColor(0xee, 0xee, 0xee));
    const QPalette darkDesktop = withWindow(QColor(0x30, 0x30, 0x30));
    const struct {
        const char* gtkTheme;
        const QPalette& platform;
        ColorScheme scheme;
    } cases[] = {
        {"", lightDesktop, ColorScheme::light},
        {"", darkDesktop, ColorScheme::dark},
        {"Adwaita:dark", lightDesktop, ColorScheme::dark},
        {"Adwaita:DARK", lightDesktop, ColorScheme::dark},
        {"Adwaita:light", darkDesktop, ColorScheme::light},
        {"Yaru-dark", lightDesktop, ColorScheme::dark},
        {"Adwaita", darkDesktop, ColorScheme::dark},
        {"darkness:hc", lightDesktop, ColorScheme::light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppPalette::schemeFrom(QString::fromUtf8(c.gtkTheme), c.platform), c.scheme) << c.gtkTheme;
}

TEST(AppPaletteTest, LightAndDarkAreReadable) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette palette = AppPalette::palette(scheme);
        const bool dark = scheme == ColorScheme::dark;
        EXPECT_EQ(palette.color(QPalette::Window).lightnessF() < 0.5, dark);
        for (const auto& [background, text] : {std::pair{QPalette::Window, QPalette::WindowText},
                                              std::pair{QPalette::Base, QPalette::Text},
                                              std::pair{QPalette::Button, QPalette::ButtonText},
                                              std::pair{QPalette::Highlight, QPalette::HighlightedText}}) {
            const double gap = std::abs(palette.color(background).lightnessF() - palette.color(text).lightnessF());
            EXPECT_GT(gap, 0.4) << "scheme " << dark << " role " << text;
        }
        // Disabled text stands apart from enabled text.
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Active, QPalette::Text));
    }
}

} // namespace
} // namespace orvia
