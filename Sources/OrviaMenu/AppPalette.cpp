#include "OrviaMenu/AppPalette.hpp"

#include <QApplication>

#include "OrviaBus/DesktopAppearance.hpp"
#include "OrviaMenu/AppStyle.hpp"

namespace orvia {

namespace {

struct Colours {
    QColor window, base, alternateBase, text, secondaryText, button, highlight, highlightedText, link, tooltip,
        tooltipText, light, mid, dark, shadow;
};

const Colours& colours(ColorScheme scheme) {
    static const Colours light{
        QColor(0xf5, 0xf5, 0xf7), QColor(0xff, 0xff, 0xff), QColor(0xf0, 0xf0, 0xf3), QColor(0x1d, 0x1d, 0x1f),
        QColor(0x86, 0x86, 0x8b), QColor(0xfb, 0xfb, 0xfd), QColor(0x0a, 0x64, 0xd6), QColor(0xff, 0xff, 0xff),
        QColor(0x0a, 0x64, 0xd6), QColor(0xff, 0xff, 0xff), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
        QColor(0xc7, 0xc7, 0xcc), QColor(0x8e, 0x8e, 0x93), QColor(0x3a, 0x3a, 0x3c)};
    static const Colours dark{
        QColor(0x2a, 0x2a, 0x2d), QColor(0x1e, 0x1e, 0x20), QColor(0x26, 0x26, 0x29), QColor(0xf2, 0xf2, 0xf7),
        QColor(0x98, 0x98, 0x9f), QColor(0x3a, 0x3a, 0x3d), QColor(0x0a, 0x84, 0xff), QColor(0xff, 0xff, 0xff),
        QColor(0x40, 0x9c, 0xff), QColor(0x3a, 0x3a, 0x3d), QColor(0xf2, 0xf2, 0xf7), QColor(0x4a, 0x4a, 0x4e),
        QColor(0x32, 0x32, 0x35), QColor(0x1a, 0x1a, 0x1c), QColor(0x00, 0x00, 0x00)};
    return scheme == ColorScheme::dark ? dark : light;
}

} // namespace

QPalette AppPalette::palette(ColorScheme scheme) {
    const Colours& c = colours(scheme);
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::PlaceholderText, c.secondaryText);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Link, c.link);
    palette.setColor(QPalette::LinkVisited, c.link);
    palette.setColor(QPalette::ToolTipBase, c.tooltip);
    palette.setColor(QPalette::ToolTipText, c.tooltipText);
    palette.setColor(QPalette::Light, c.light);
    palette.setColor(QPalette::Midlight, c.button);
    palette.setColor(QPalette::Mid, c.mid);
    palette.setColor(QPalette::Dark, c.dark);
    palette.setColor(QPalette::Shadow, c.shadow);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return palette;
}

ColorScheme AppPalette::schemeFrom(ColorSchemePreference desktop, const QString& gtkTheme,
                                   const QPalette& platformPalette) {
    if (desktop == ColorSchemePreference::dark) return ColorScheme::dark;
    if (desktop == ColorSchemePreference::light) return ColorScheme::light;
    // "Name:variant", or an older theme named "Name-dark".
    const QString name = gtkTheme.section(QLatin1Char(':'), 0, 0);
    const QString variant = gtkTheme.section(QLatin1Char(':'), 1);
    if (variant.compare(QStringLiteral("dark"), Qt::CaseInsensitive) == 0) return ColorScheme::dark;
    if (variant.compare(QStringLiteral("light"), Qt::CaseInsensitive) == 0) return ColorScheme::light;
    if (name.endsWith(QStringLiteral("-dark"), Qt::CaseInsensitive)) return ColorScheme::dark;
    const QColor window = platformPalette.color(QPalette::Window);
    return window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme AppPalette::desktopScheme() {
    return schemeFrom(DesktopAppearance::colorScheme(), qEnvironmentVariable("GTK_THEME"), QGuiApplication::palette());
}

void AppPalette::apply(ColorScheme scheme) {
    QApplication::setStyle(new AppStyle);
    QApplication::setPalette(palette(scheme));
}

} // namespace orvia
