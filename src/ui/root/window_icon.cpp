/*
 * Paints the icon into a transparent image in fixed pixel coordinates, back to front: body, dial,
 * hands, then two arcs, so later shapes cover earlier ones.
 */
#include "ui/root/window_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace zud::ui::root {

QImage window_icon_image() {
    QImage image(kWindowIconWidth, kWindowIconHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The terminal's body.
    QRectF body(170, 40, 800, 1045);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1a, 0x6f, 0xcf));
    p.drawRoundedRect(body, 120, 120);
    // Its dial.
    QPointF centre(570, 430);
    p.setBrush(QColor(0xf0, 0xec, 0xd9));
    p.drawEllipse(centre, 270, 270);
    QPen hand(QColor(0x25, 0x25, 0x25), 46, Qt::SolidLine, Qt::RoundCap);
    p.setPen(hand);
    p.drawLine(centre, QPointF(570, 250));
    p.drawLine(centre, QPointF(700, 500));
    // The reader field below the dial.
    p.setPen(QPen(QColor(0xf0, 0xec, 0xd9), 40, Qt::SolidLine, Qt::RoundCap));
    // Without this the dial's brush would fill the area each arc encloses.
    p.setBrush(Qt::NoBrush);
    for (int r : {90, 170}) {
        QPainterPath arc;
        // Angles run counter-clockwise from three o'clock, so 35 plus a sweep of 110 ends at 145:
        // both arcs are centred on the top of their circle.
        arc.arcMoveTo(QRectF(570 - r, 900 - r, 2 * r, 2 * r), 35);
        arc.arcTo(QRectF(570 - r, 900 - r, 2 * r, 2 * r), 35, 110);
        p.drawPath(arc);
    }
    p.end();
    return image;
}

}  // namespace zud::ui::root
