/*
 * Paints the five state pictures with QPainter rather than loading files, each at 16 and 32 pixels
 * in one QIcon, and builds them on the first call to StateIcon. The order of the drawing functions
 * in MakeIcons is the state index. The icons are dropped when the application object is destroyed.
 */
#include "gui/StateIcons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace vesk {
namespace {

constexpr int kSize = 16;

// Drawn at twice the size for high-density screens; Qt picks the one that fits.
QPixmap Paint(int Scale, void (*Draw)(QPainter&)) {
    // The painter is scaled so every drawing uses 16-unit coordinates. At Scale 2 the pixmap is
    // 32×32 pixels with a device pixel ratio of 2, so it still counts as 16 logical pixels.
    QPixmap pixmap(kSize * Scale, kSize * Scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(Scale, Scale);
    Draw(painter);
    // Painting ends before the pixmap's ratio is set and it is returned by value.
    painter.end();
    pixmap.setDevicePixelRatio(Scale);
    return pixmap;
}

void DrawGlobe(QPainter& P) {
    // Half-pixel offsets put the 1-pixel outline on pixel centres, so the 13-unit circle draws
    // crisp inside the 16-unit box.
    const QRectF ball(1.5, 1.5, 13, 13);
    QRadialGradient sea(QPointF(6, 5), 9);
    sea.setColorAt(0, QColor(140, 200, 250));
    sea.setColorAt(1, QColor(30, 110, 200));
    P.setPen(QPen(QColor(20, 80, 160), 1));
    P.setBrush(sea);
    P.drawEllipse(ball);
    // Meridian and parallels.
    P.setBrush(Qt::NoBrush);
    P.setPen(QPen(QColor(235, 245, 255, 200), 0.9));
    P.drawEllipse(QRectF(5, 1.5, 6, 13));
    P.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    P.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    // Arc angles count sixteenths of a degree: 0 to 180 degrees is the upper half of the flat
    // ellipse above the equator, and 180 to 360 the lower half of the one below it.
    P.drawArc(QRectF(2.5, 3.5, 11, 3), 0, 180 * 16);
    P.drawArc(QRectF(2.5, 9.5, 11, 3), 180 * 16, 180 * 16);
}

void DrawPlay(QPainter& P) {
    QPainterPath triangle;
    triangle.moveTo(4, 2);
    triangle.lineTo(14, 8);
    triangle.lineTo(4, 14);
    triangle.closeSubpath();
    QLinearGradient fill(QPointF(4, 2), QPointF(4, 14));
    fill.setColorAt(0, QColor(90, 150, 255));
    fill.setColorAt(1, QColor(20, 70, 200));
    P.setPen(QPen(QColor(15, 50, 150), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(fill);
    P.drawPath(triangle);
}

void DrawFailed(QPainter& P) {
    P.setPen(QPen(QColor(150, 10, 10), 1));
    P.setBrush(QColor(220, 30, 30));
    P.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    P.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
    P.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
}

void DrawDone(QPainter& P) {
    P.setPen(QPen(QColor(40, 130, 190), 1));
    P.setBrush(QColor(120, 200, 240));
    P.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QPainterPath triangle;
    triangle.moveTo(5, 4.5);
    triangle.lineTo(10, 8);
    triangle.lineTo(5, 11.5);
    triangle.closeSubpath();
    P.setPen(Qt::NoPen);
    P.setBrush(Qt::white);
    P.drawPath(triangle);
    P.drawRect(QRectF(10.2, 4.5, 1.8, 7));
}

void DrawStopped(QPainter& P) {
    P.setPen(QPen(QColor(90, 90, 90), 1));
    P.setBrush(QColor(190, 190, 190));
    P.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    P.setPen(Qt::NoPen);
    P.setBrush(Qt::white);
    P.drawRect(QRectF(5, 5, 6, 6));
}

std::array<QIcon, kStateIconCount> MakeIcons() {
    using TDraw = void (*)(QPainter&);
    // Must stay in StateIndex order: 0 globe, 1 play, 2 failed, 3 done, 4 stopped.
    const std::array<TDraw, kStateIconCount> draw{DrawGlobe, DrawPlay, DrawFailed, DrawDone,
                                                  DrawStopped};
    std::array<QIcon, kStateIconCount> icons;
    for (int i = 0; i < kStateIconCount; ++i) {
        icons[i].addPixmap(Paint(1, draw[i]));
        icons[i].addPixmap(Paint(2, draw[i]));
    }
    return icons;
}

} // namespace

const QIcon& StateIcon(int StateIndex) {
    // Built on the first call only; the post routine resets the array, after which every index
    // gives an empty icon.
    static std::array<QIcon, kStateIconCount> icons = [] {
        // Pixmaps must go before the application object does, not at process exit.
        qAddPostRoutine([] { icons = {}; });
        return MakeIcons();
    }();
    // A static null icon, so the returned reference stays valid for any index.
    static const QIcon none;
    if (StateIndex < 0 || StateIndex >= kStateIconCount)
        return none;
    return icons[StateIndex];
}

} // namespace vesk
