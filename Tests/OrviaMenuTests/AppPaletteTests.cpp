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
    using Preference = ColorSchemePreference;
    const struct {
        Preference desktop;
        const char* gtkTheme;
        const QPalette& platform;
        ColorScheme scheme;
    } cases[] = {
        // The user's choice wins over any theme.
        {Preference::dark, "Adwaita:light", lightDesktop, ColorScheme::dark},
        {Preference::light, "Yaru-dark", darkDesktop, ColorScheme::light},
        // Without one, the theme's name, then the theme's colours.
        {Preference::none, "", lightDesktop, ColorScheme::light},
        {Preference::none, "", darkDesktop, ColorScheme::dark},
        {Preference::none, "Adwaita:dark", lightDesktop, ColorScheme::dark},
        {Preference::none, "Adwaita:DARK", lightDesktop, ColorScheme::dark},
        {Preference::none, "Adwaita:light", darkDesktop, ColorScheme::light},
        {Preference::none, "Yaru-dark", lightDesktop, ColorScheme::dark},
        {Preference::none, "Adwaita", darkDesktop, ColorScheme::dark},
        {Preference::none, "darkness:hc", lightDesktop, ColorScheme::light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppPalette::schemeFrom(c.desktop, QString::fromUtf8(c.gtkTheme), c.platform), c.scheme)
            << int(c.desktop) << " " << c.gtkTheme;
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
