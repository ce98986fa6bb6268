#include <QHBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/ApprovalCard.hpp"
#include "OrviaMenu/ProminentButton.hpp"
#include "OrviaMenu/SetupCard.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

using testing::contrastRatio;

class ProminentButtonTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureWidgetApplication(); }
};

/// The most common colour of a row through the middle of `image`: the
/// button's fill, since the title covers less of it than the fill does.
QColor fillOf(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, image.height() / 2) | 0xff000000];
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first);
}

/// The pixel of `image` that stands out most from `fill`.
double strongestContrast(const QImage& image, const QColor& fill) {
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), fill));
    return best;
}

// Drawn as a person sees it: the title on the fill reads at 4.5:1, and the
// fill stands apart from an ordinary button beside it, in both palettes.
TEST_F(ProminentButtonTest, TitleReadsOnAFillThatStandsOutInBothPalettes) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::dark ? "dark" : "light";
        QWidget card;
        card.setPalette(AppPalette::palette(scheme));
        auto* row = new QHBoxLayout(&card);
        auto* plain = new QPushButton(QStringLiteral("Deny"), &card);
        auto* prominent = new ProminentButton(QStringLiteral("Allow"), &card);
        row->addWidget(plain);
        row->addWidget(prominent);
        card.resize(240, 40);
        testing::rendered(card);
        EXPECT_TRUE(prominent->isDefault()) << name;

        const QImage drawn = testing::rendered(*prominent);
        const QColor fill = fillOf(drawn);
        EXPECT_GE(strongestContrast(drawn, fill), 4.5) << name << ": the title on " << fill.name().toStdString();
        EXPECT_GE(testing::pixelsStandingOut(drawn, fill, drawn.rect(), 4.5), 20) << name << ": the title is drawn";
        const QColor plainFill = fillOf(testing::rendered(*plain));
        // A coloured fill beside a grey one.
        EXPECT_GT(fill.hsvSaturation(), 128) << name << ": " << fill.name().toStdString();
        EXPECT_LT(plainFill.hsvSaturation(), 40) << name << ": " << plainFill.name().toStdString();
    }
}

TEST_F(ProminentButtonTest, AllowAndSetUpAreTheirCardsProminentButtons) {
    auto model = StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt);
    SetupCard setup(*model);
    auto* setUp = qobject_cast<ProminentButton*>(setup.findChild<QPushButton*>(QStringLiteral("setupButton")));
    ASSERT_NE(setUp, nullptr);
    EXPECT_EQ(setUp->text(), QStringLiteral("Set Up"));

    ApprovalTicket ticket{"a1b2c3d4e5", RunKey{AgentKind::claude(), "s"}, "Bash", "ls", std::nullopt, std::nullopt};
    ApprovalCard approval(ticket, *model);
    auto* allow = qobject_cast<ProminentButton*>(approval.findChild<QPushButton*>(QStringLiteral("allowButton")));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), QStringLiteral("Allow"));
    EXPECT_EQ(qobject_cast<ProminentButton*>(approval.findChild<QPushButton*>(QStringLiteral("denyButton"))), nullptr);
}

} // namespace
} // namespace orvia
