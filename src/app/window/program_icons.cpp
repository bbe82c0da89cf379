/*
 * Paints the two icons with QPainter on a transparent square pixmap and returns each wrapped in a
 * QIcon. Both functions start from the same blank pixmap and paint back to front, so a later shape
 * covers an earlier one where they overlap.
 */
#include "app/window/program_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qor3::window {
namespace {

// The coordinates below are plain pixels written for this side, so changing it alone would crop
// the drawings or leave a margin, not scale them.
constexpr int kSide = 64;

QPixmap blankPixmap() {
    QPixmap pixmap(kSide, kSide);
    // A new QPixmap has undefined contents, so the fill must come before painting.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QIcon programIcon() {
    QPixmap pixmap = blankPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(30, 40, 60);

    // Customer display on its post.
    p.setPen(QPen(outline, 2));
    p.setBrush(QColor(90, 100, 120));
    // The post runs from y 18 to 28; the display, painted next, ends at y 20 and hides its top.
    p.drawRect(29, 18, 6, 10);
    p.setBrush(QColor(190, 235, 190));
    p.drawRoundedRect(QRectF(12, 4, 40, 16), 3, 3);

    // Body with its keys.
    p.setBrush(QColor(45, 85, 140));
    p.drawRoundedRect(QRectF(4, 28, 56, 32), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 245));
    // Keys start at x 11, 23, 35 and 47 and at y 34 and 44; the last ends at y 50, above the
    // drawer line at 55.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) p.drawRect(11 + col * 12, 34 + row * 10, 7, 6);

    // Drawer line.
    p.setPen(QPen(QColor(235, 240, 245), 2));
    p.drawLine(10, 55, 54, 55);
    return QIcon(pixmap);
}

QIcon exitIcon() {
    QPixmap pixmap = blankPixmap();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(60, 40, 20);

    // Door frame and the open door leaf.
    p.setPen(QPen(outline, 2));
    p.setBrush(QColor(250, 245, 235));
    p.drawRect(8, 6, 30, 52);
    QPainterPath leaf;
    leaf.moveTo(8, 6);
    leaf.lineTo(26, 12);
    leaf.lineTo(26, 62);
    leaf.lineTo(8, 58);
    leaf.closeSubpath();
    p.setBrush(QColor(160, 100, 50));
    p.drawPath(leaf);

    // Arrow leaving through the door.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    QPainterPath arrow;
    // The arrow is symmetric about y 32 and starts inside the frame, whose right edge is at x 38.
    arrow.moveTo(30, 27);
    arrow.lineTo(46, 27);
    arrow.lineTo(46, 19);
    arrow.lineTo(60, 32);
    arrow.lineTo(46, 45);
    arrow.lineTo(46, 37);
    arrow.lineTo(30, 37);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return QIcon(pixmap);
}

}  // namespace qor3::window
