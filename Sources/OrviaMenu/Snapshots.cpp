#include "OrviaMenu/Snapshots.hpp"

#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/MenuBarIcon.hpp"
#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/PanelWindow.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenu/SettingsEnvironment.hpp"
#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenu/SnapshotSamples.hpp"
#include "OrviaMenuModel/SettingsPane.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia::Snapshots {

namespace {

constexpr qreal pixelRatio = 2;

struct Models {
    std::unique_ptr<StatusModel> sample;
    std::unique_ptr<StatusModel> empty;
    std::unique_ptr<StatusModel> offline;
};

/// How a view is framed: the menu panel at its own size on a rounded card
/// with a margin, a window at a fixed size.
struct Frame {
    bool menu = false;
    QSize size;
};

/// One screen and how to make its view.
struct Shot {
    std::string name;
    Frame frame;
    std::function<std::unique_ptr<QWidget>(const Models&)> make;
};

constexpr Frame menuFrame{true, {}};
constexpr Frame settingsFrame{false, {760, 580}};
constexpr Frame reportFrame{false, {600, 520}};

std::vector<Shot> shots() {
    std::vector<Shot> list;
    // The panel with runs, with nothing running, and without a service (its setup card).
    const std::pair<const char*, std::unique_ptr<StatusModel> Models::*> menus[] = {
        {"menu", &Models::sample}, {"menu-empty", &Models::empty}, {"menu-setup", &Models::offline}};
    for (const auto& [name, which] : menus)
        list.push_back({name, menuFrame, [which](const Models& models) -> std::unique_ptr<QWidget> {
                            // In the window the tray opens, which gives it its size.
                            auto window = std::make_unique<PanelWindow>(PanelWindow::Mode::anchored);
                            window->setContent(new MenuPanel(*(models.*which), MenuPanelActions()));
                            return window;
                        }});
    for (const SettingsPane pane : SettingsPanes::all())
        list.push_back({"settings-" + std::string(SettingsPanes::id(pane)), settingsFrame,
                        [pane](const Models& models) -> std::unique_ptr<QWidget> {
                            return std::make_unique<SettingsWindow>(*models.sample, SettingsEnvironment::preview(),
                                                                    pane);
                        }});
    // The empty model's default configuration has no phone channel set up.
    list.push_back({"settings-phone-setup", settingsFrame, [](const Models& models) -> std::unique_ptr<QWidget> {
                        return std::make_unique<SettingsWindow>(*models.empty, SettingsEnvironment::preview(),
                                                                SettingsPane::phone);
                    }});
    list.push_back({"report", reportFrame, [](const Models& models) -> std::unique_ptr<QWidget> {
                        return std::make_unique<ReportWindow>(*models.sample, 12);
                    }});
    return list;
}

const char* appearanceName(bool dark) {
    return dark ? "dark" : "light";
}

QColor grey(qreal white) {
    return QColor::fromRgbF(float(white), float(white), float(white), 1);
}

/// Lets the view lay itself out and take in what the model published.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QImage canvas(QSizeF points, const QColor& background) {
    QImage image((points * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(background);
    return image;
}

/// Shows `view` off screen at the size it is drawn at: a window at its
/// frame's size, the panel's window at the size it takes itself.
void layOut(QWidget& view, Frame frame) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    if (!frame.menu) view.resize(frame.size);
    view.show();
    settle();
}

Models sampleModels(Date now) {
    return Models{
        StatusModel::preview(SnapshotSamples::sampleStatus(now), SnapshotSamples::sampleConfig(),
                             SnapshotSamples::sampleIntegrations(), SnapshotSamples::sampleReport(now)),
        StatusModel::preview(SnapshotSamples::emptyStatus(now), OrviaConfig(), SnapshotSamples::sampleIntegrations(),
                             std::nullopt),
        StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt),
    };
}

QImage shoot(QWidget& view, Frame frame, bool dark) {
    const QColor background = grey(dark ? 0.12 : 0.93);
    layOut(view, frame);
    if (!frame.menu) {
        QImage image = canvas(frame.size, background);
        view.render(&image);
        return image;
    }
    // The panel at its own size, on its card, with the margin around it.
    const QSize size = view.size();
    QImage panel = canvas(size, view.palette().color(QPalette::Window));
    view.render(&panel);
    const qreal margin = 20;
    QImage image = canvas(QSizeF(size) + QSizeF(2 * margin, 2 * margin), background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(size)), 10, 10);
    painter.setClipPath(card);
    painter.drawImage(QPointF(margin, margin), panel);
    return image;
}

/// The three menu-bar images side by side, as the bar shows them, at six
/// times the pixels.
QImage menuBarStrip(bool dark) {
    constexpr qreal scale = 6, pad = 10, spacing = 14, height = 24;
    const qreal side = MenuBarIcon::points;
    const QSizeF points(2 * pad + 3 * side + 2 * spacing, height);
    QImage image((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(grey(dark ? 0.15 : 0.92));
    QPainter painter(&image);
    painter.scale(scale, scale);
    qreal x = pad;
    for (const auto state : {MenuBarIconState::idle, MenuBarIconState::awake, MenuBarIconState::attention}) {
        painter.save();
        painter.translate(x, (height - side) / 2);
        MenuBarIcon::paint(painter, state, dark ? Qt::white : Qt::black);
        painter.restore();
        x += side + spacing;
    }
    return image;
}

/// Writes `image` as `dir`/`name`; the reason when it cannot.
std::optional<std::string> write(const QImage& image, const std::filesystem::path& file) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return "could not encode the image";
    try {
        AtomicFile::write(file, std::string_view(png.constData(), std::size_t(png.size())));
    } catch (const std::system_error& error) {
        return error.code().message();
    }
    return std::nullopt;
}

} // namespace

int render(const std::filesystem::path& dir, Date now, std::ostream& out, std::ostream& err) {
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        err << "snapshot: " << dir.string() << ": " << made.message() << std::endl;
        return 1;
    }
    bool failed = false;
    auto save = [&](const QImage& image, const std::string& name) {
        if (auto reason = write(image, dir / name)) {
            err << "snapshot: " << (dir / name).string() << ": " << *reason << std::endl;
            failed = true;
        }
    };

    for (const bool dark : {false, true}) {
        AppPalette::apply(dark ? ColorScheme::dark : ColorScheme::light);
        // Made anew for each appearance, so every view starts from its palette.
        const Models models = sampleModels(now);
        for (const auto& shot : shots()) {
            std::unique_ptr<QWidget> view = shot.make(models);
            save(shoot(*view, shot.frame, dark), shot.name + "-" + appearanceName(dark) + ".png");
        }
    }
    for (const bool dark : {false, true}) save(menuBarStrip(dark), std::string("menubar-") + appearanceName(dark) + ".png");

    if (failed) return 1;
    out << "snapshots written to " << dir.string() << std::endl;
    return 0;
}

void forEachScreen(Date now, bool dark, const std::function<void(const std::string&, QWidget&)>& visit) {
    AppPalette::apply(dark ? ColorScheme::dark : ColorScheme::light);
    const Models models = sampleModels(now);
    for (const auto& shot : shots()) {
        std::unique_ptr<QWidget> view = shot.make(models);
        layOut(*view, shot.frame);
        visit(shot.name, *view);
    }
}

} // namespace orvia::Snapshots
