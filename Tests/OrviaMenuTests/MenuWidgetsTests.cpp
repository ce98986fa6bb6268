/*
 * Tests the menu widgets by what they do and what they draw. Synthetic enter and leave events
 * drive hover highlights, and QTest clicks drive actions. Images from `rendered` are compared to
 * catch visual changes. Each test first makes sure a widget application exists, then builds
 * widgets directly, sizes them to the menu metrics and checks text, tooltips, layout widths and
 * animation state.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "OrviaMenu/BusyIndicator.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/HoverHighlight.hpp"
#include "OrviaMenu/MenuDivider.hpp"
#include "OrviaMenu/MenuItem.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SectionHeader.hpp"
#include "OrviaMenu/StatusTile.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

using testing::rendered;

// Sends the enter event synchronously at (2, 2) in local, window and screen coordinates, so hover
// state changes without a real pointer.
void pointerEnters(QWidget& widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &enter);
}

void pointerLeaves(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

/// The text a tooltip shows once its markup is read.
QString shownToolTip(const QString& toolTip) {
    // Parsing the tooltip as HTML and reading plain text back gives what a user sees. An escaped
    // tooltip therefore comes back equal to its source text.
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

class MenuWidgetsTest : public ::testing::Test {
protected:
    // Runs before every test, because no widget can be built without an application object.
    void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(MenuWidgetsTest, MenuItemActsOnlyWhileEnabledAndLightsOnlyThen) {
    int calls = 0;
    MenuItem item("Sleep Now", std::nullopt, true, [&] { ++calls; });
    item.resize(Metrics::menuWidth, MenuItem::rowHeight);
    EXPECT_EQ(item.height(), 22);
    // Clicks 20 pixels from the right edge at mid-height of the 22-pixel row, well away from the
    // title, to prove the whole row is clickable.
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(Metrics::menuWidth - 20, 11));
    EXPECT_EQ(calls, 1) << "the whole row reacts, not only the title";

    const QImage plain = rendered(item);
    pointerEnters(item);
    EXPECT_TRUE(item.highlight().isLit());
    EXPECT_NE(rendered(item), plain);
    pointerLeaves(item);
    EXPECT_FALSE(item.highlight().isLit());

    // Disabling must change the picture and keep the row unlit, even though hovering is still
    // tracked.
    item.setItemEnabled(false);
    const QImage disabled = rendered(item);
    EXPECT_NE(disabled, plain);
    pointerEnters(item);
    EXPECT_TRUE(item.highlight().hovering());
    EXPECT_FALSE(item.highlight().isLit());
    EXPECT_EQ(rendered(item), disabled);
    // Neither a mouse click nor a programmatic click may reach the callback, so `calls` stays at
    // 1.
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(20, 11));
    item.click();
    EXPECT_EQ(calls, 1);
}

TEST_F(MenuWidgetsTest, MenuItemShowsItsShortcutAtTheRightEdgeAndAmpersandsAsWritten) {
    MenuItem with("Settings", QString("⌘,"), true, {});
    MenuItem without("Settings", std::nullopt, true, {});
    for (MenuItem* item : {&with, &without}) item->resize(Metrics::menuWidth, MenuItem::rowHeight);
    // A 24-pixel-wide strip ending `rowHPad` from the right edge, where the shortcut is expected
    // to be drawn.
    const QRect rightEdge(Metrics::menuWidth - Metrics::rowHPad - 24, 0, 24, MenuItem::rowHeight);
    const QImage shown = rendered(with);
    const QImage bare = rendered(without);
    EXPECT_NE(shown.copy(rightEdge), bare.copy(rightEdge));
    // The left 100 by 22 pixels must match, so the shortcut leaves the title untouched.
    EXPECT_EQ(shown.copy(0, 0, 100, 22), bare.copy(0, 0, 100, 22));

    MenuItem ampersand("Tom & Jerry", std::nullopt, true, {});
    EXPECT_EQ(ampersand.title(), "Tom & Jerry");
    // The base class's shortcut is asked directly: the ampersand must not create a mnemonic.
    EXPECT_TRUE(ampersand.QAbstractButton::shortcut().isEmpty()) << "no mnemonic is made of the title";
}

TEST_F(MenuWidgetsTest, HighlightForgetsThePointerWhenTheRowHides) {
    QWidget row;
    HoverHighlight highlight(&row, true);
    QSignalSpy changes(&highlight, &HoverHighlight::hoveringChanged);
    row.show();
    pointerEnters(row);
    EXPECT_TRUE(highlight.isLit());
    row.hide();
    EXPECT_FALSE(highlight.hovering());
    // Two changes: entering turns hovering on, and hiding turns it off.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MenuWidgetsTest, StatusTileDrawsItsTintAndEscapesItsTooltip) {
    StatusTile tile("moon", "Can sleep", Tint::none, "a <b>bold</b> & plain\nsecond line");
    tile.resize(70, tile.sizeHint().height());
    // Tags, the ampersand and the newline must survive HTML parsing literally, which proves the
    // tooltip is escaped.
    EXPECT_EQ(shownToolTip(tile.toolTip()), "a <b>bold</b> & plain\nsecond line");
    const QImage primary = rendered(tile);
    // Only the tint changes here, and below only the icon name. Each change alone must alter the
    // image.
    tile.set("moon", "Can sleep", Tint::red, tile.help());
    EXPECT_EQ(tile.tint(), Tint::red);
    EXPECT_NE(rendered(tile), primary);
    tile.set("wifi", "Can sleep", Tint::none, tile.help());
    EXPECT_NE(rendered(tile), primary);
}

TEST_F(MenuWidgetsTest, TilesInARowShareItsWidth) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    std::vector<StatusTile*> tiles;
    for (const char* title : {"100%", "Cool", "A rather long title for a tile", "Online"}) {
        tiles.push_back(new StatusTile("moon", title, Tint::none, ""));
        layout->addWidget(tiles.back());
    }
    // With 6-pixel spacing, 302 pixels leave (302 - 18) / 4 = 71 per tile. The tolerance of 1
    // allows rounding, and the long title must not widen its tile.
    row.resize(302, 80);
    row.show();
    layout->activate();
    for (StatusTile* tile : tiles) EXPECT_NEAR(tile->width(), tiles.front()->width(), 1);
}

TEST_F(MenuWidgetsTest, LabelsShowOutsideTextAsWritten) {
    PlainLabel label("<b>bold</b> &amp; <a href=\"x\">link</a>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    SectionHeader header("<i>Agents</i>");
    EXPECT_EQ(header.textFormat(), Qt::PlainText);
    EXPECT_TRUE(plainToolTip("").isEmpty());
    EXPECT_EQ(shownToolTip(plainToolTip("x < y && z")), "x < y && z");
}

TEST_F(MenuWidgetsTest, OneLineLabelCutsItsTextToFitButKeepsIt) {
    const QString text = "a-very-long-project-folder-name-that-cannot-fit";
    PlainLabel label(text, 13);
    label.setOneLine(true);
    label.resize(60, 20);
    EXPECT_EQ(label.text(), text);
    // The full text is kept, yet the minimum width drops below 60, so the label can shrink inside
    // a narrow menu.
    EXPECT_LT(label.minimumSizeHint().width(), 60);
    PlainLabel wide(text, 13);
    wide.setOneLine(true);
    wide.resize(600, 20);
    // If the label were only clipped, the narrow picture would equal the wide one's left 60
    // pixels.
    EXPECT_NE(rendered(label), rendered(wide).copy(0, 0, 60, 20));
}

TEST_F(MenuWidgetsTest, DividerIsALinePaddedLikeARow) {
    MenuDivider divider;
    divider.resize(100, divider.sizeHint().height());
    EXPECT_EQ(divider.height(), 11);
    const QImage image = rendered(divider);
    // At x = 2, inside the left padding, the middle row y = 5 stays background. Past `rowHPad`,
    // the line is drawn at y = 5 but not at y = 2.
    const QRgb background = image.pixel(2, 0);
    EXPECT_EQ(image.pixel(2, 5), background);
    EXPECT_NE(image.pixel(Metrics::rowHPad + 5, 5), background);
    EXPECT_EQ(image.pixel(Metrics::rowHPad + 5, 2), background);
}

} // namespace
} // namespace orvia

namespace orvia {
namespace {

// A busy row shows a turning arc: ink and empty space within its square, a
// picture that moves on while shown, and nothing turning while hidden.
TEST_F(MenuWidgetsTest, BusyIndicatorIsATurningArcNotABlock) {
    QWidget row;
    auto* indicator = new BusyIndicator(14, &row);
    row.resize(40, 20);
    row.show();
    // The animation is only expected to run once the row is actually exposed on screen.
    ASSERT_TRUE(testing::waitForExposed(&row));
    const QImage first = rendered(*indicator);
    const int ink = testing::inkIn(first, first.rect());
    const int pixels = first.width() * first.height();
    // For a 14 by 14 image (196 pixels), ink must exceed 19 and stay under 147.
    EXPECT_GT(ink, pixels / 10) << "the arc is drawn";
    EXPECT_LT(ink, pixels * 3 / 4) << "not a filled square";

    const int angle = indicator->angle();
    ASSERT_TRUE(testing::eventually([&] {
        // Processing events lets the animation's timer fire while polling.
        QCoreApplication::processEvents();
        return indicator->angle() != angle;
    }));
    EXPECT_NE(rendered(*indicator), first) << "it turns";

    row.hide();
    QCoreApplication::processEvents();
    const int stopped = indicator->angle();
    // After hiding, 200 ms pass with event processing, and the angle must not move.
    QTest::qWait(200);
    EXPECT_EQ(indicator->angle(), stopped) << "hidden, it rests";
}

TEST_F(MenuWidgetsTest, SettingsSpinnerIsTheTurningArc) {
    // The unique_ptr owns the parentless spinner. `qobject_cast` yields null unless it is a
    // BusyIndicator.
    std::unique_ptr<QWidget> spinner(smallSpinner());
    EXPECT_NE(qobject_cast<BusyIndicator*>(spinner.get()), nullptr);
}

} // namespace
} // namespace orvia
