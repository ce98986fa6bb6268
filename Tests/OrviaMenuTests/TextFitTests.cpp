#include <climits>
#include <chrono>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/Snapshots.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {
namespace {

/// How `label` cuts its text, or "" when the whole text shows (or is
/// shortened with "…", which a one-line label does by itself).
std::string cutOf(const QLabel& label) {
    if (label.text().isEmpty()) return {};
    if (const auto* plain = qobject_cast<const PlainLabel*>(&label); plain && plain->isOneLine()) return {};
    const int margin = label.margin();
    const QRect area = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    const int flags = Qt::TextExpandTabs | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label.fontMetrics().boundingRect(QRect(0, 0, area.width(), INT_MAX / 2), flags, label.text());
    if (needed.width() <= area.width() && needed.height() <= area.height()) return {};
    return "needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
           std::to_string(area.width()) + "x" + std::to_string(area.height());
}

/// A button draws its whole title only at its hinted width or wider.
std::string cutOf(const QAbstractButton& button) {
    if (button.text().isEmpty()) return {};
    const QSize hint = button.sizeHint();
    if (button.width() >= hint.width()) return {};
    return "needs " + std::to_string(hint.width()) + " wide, has " + std::to_string(button.width());
}

std::string pathOf(const QWidget& widget, const QWidget& top) {
    std::string path;
    for (const QWidget* at = &widget; at && at != &top; at = at->parentWidget())
        if (!at->objectName().isEmpty()) path = "/" + at->objectName().toStdString() + path;
    return path.empty() ? std::string(widget.metaObject()->className()) : path;
}

template <typename Shown>
void collectCuts(const QWidget& screen, const std::string& name, std::vector<std::string>& cuts) {
    for (const Shown* widget : screen.findChildren<const Shown*>()) {
        if (!widget->isVisibleTo(&screen)) continue;
        const std::string cut = cutOf(*widget);
        if (!cut.empty())
            cuts.push_back(name + " " + pathOf(*widget, screen) + " \"" + widget->text().toStdString() + "\": " + cut);
    }
}

TEST(TextFitTest, NoScreenCutsATextWithoutSayingSo) {
    ensureWidgetApplication();
    const auto now = std::chrono::system_clock::now();
    for (const bool dark : {false, true}) {
        std::vector<std::string> cuts;
        std::size_t screens = 0;
        Snapshots::forEachScreen(now, dark, [&](const std::string& name, QWidget& screen) {
            ++screens;
            collectCuts<QLabel>(screen, name, cuts);
            collectCuts<QAbstractButton>(screen, name, cuts);
        });
        EXPECT_EQ(screens, 13u);
        for (const auto& cut : cuts) ADD_FAILURE() << (dark ? "dark " : "light ") << cut;
    }
}

// The panel is drawn at the height its window gives it: every part of it at
// its own preferred height, none stretched to fill a taller shot.
TEST(TextFitTest, MenuShotsHaveThePanelsOwnHeight) {
    ensureWidgetApplication();
    const auto now = std::chrono::system_clock::now();
    std::size_t menus = 0;
    Snapshots::forEachScreen(now, false, [&](const std::string& name, QWidget& screen) {
        auto* menu = qobject_cast<MenuPanel*>(&screen);
        if (!menu) menu = screen.findChild<MenuPanel*>();
        if (!menu) return;
        ++menus;
        EXPECT_EQ(screen.size(), menu->size()) << name;
        // The panel's parts, and the sections inside its top, its lists and its bottom.
        QObjectList children = menu->children();
        for (const char* holder : {"panelTop", "panelLists", "panelBottom"})
            if (auto* found = menu->findChild<QWidget*>(holder)) children += found->children();
        for (QObject* child : children) {
            auto* part = qobject_cast<QWidget*>(child);
            if (!part || !part->isVisibleTo(menu)) continue;
            const int wanted =
                part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
            EXPECT_EQ(part->height(), std::max(wanted, part->minimumHeight()))
                << name << " " << part->metaObject()->className() << " " << part->objectName().toStdString();
        }
    });
    EXPECT_EQ(menus, 3u);
}

} // namespace
} // namespace orvia::testing
