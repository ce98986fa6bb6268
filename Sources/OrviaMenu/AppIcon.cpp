#include "OrviaMenu/AppIcon.hpp"

#include <system_error>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "OrviaMenu/OrviaGlyph.hpp"

namespace orvia::AppIcon {

namespace {

const QColor tileColour = QColor::fromRgbF(0.24f, 0.17f, 0.13f);
const QColor glyphColour = QColor::fromRgbF(0.96f, 0.91f, 0.84f);

void writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw RenderError("could not create " + path.parent_path().string() + ": " + error.message());
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw RenderError("could not write " + path.string() + ": " + file.errorString().toStdString());
}

} // namespace

void paint(QPainter& painter, qreal side) {
    // The tile of a 1024 canvas is 824 wide; the mark sits a little right and up.
    const qreal tile = side * 824.0 / 1024.0;
    const QRectF tileRect((side - tile) / 2, (side - tile) / 2, tile, tile);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileColour);
    painter.drawRoundedRect(tileRect, 0.225 * tile, 0.225 * tile);
    const qreal glyph = 0.7 * tile;
    QRectF glyphRect((side - glyph) / 2, (side - glyph) / 2, glyph, glyph);
    glyphRect.translate(0.03 * tile, -0.01 * tile);
    OrviaGlyph::draw(painter, glyphRect, true, 0.055 * tile, glyphColour);
    painter.restore();
}

QImage image(int size) {
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) return result;
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, size);
    return result;
}

void renderIconSet(const std::filesystem::path& folder) {
    const std::filesystem::path hicolor = folder / "hicolor";
    for (const int size : sizes) {
        const QImage picture = image(size);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (picture.isNull() || !picture.save(&buffer, "PNG"))
            throw RenderError("could not render the " + std::to_string(size) + " pixel image");
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        writeFile(hicolor / name / "apps" / "orvia.png", png);
    }
    QByteArray svg;
    QBuffer buffer(&svg);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(1024, 1024));
    generator.setViewBox(QRect(0, 0, 1024, 1024));
    generator.setTitle(QStringLiteral("Orvia"));
    {
        QPainter painter;
        if (!painter.begin(&generator)) throw RenderError("could not render the scalable image");
        paint(painter, 1024);
    }
    writeFile(hicolor / "scalable" / "apps" / "orvia.svg", svg);
}

} // namespace orvia::AppIcon
