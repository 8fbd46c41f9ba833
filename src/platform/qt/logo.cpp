/*
 * Draws the agent's mark with QPainter instead of loading image files. PaintMark lays out a
 * rounded navy tile, a white T and a triangle in units of one tenth of any square box. Logo puts
 * the mark beside the bold name on a white 180 by 49 pixmap, and AppIcon renders it at five sizes
 * into one QIcon.
 */
#include "platform/qt/logo.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace tessary::qt {
namespace {

const QColor kNavy(0, 0, 128);

// A navy tile with a white "T" and an arrow running down through it: a document going out and back.
void PaintMark(QPainter& painter, const QRectF& box) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kNavy);
  painter.drawRoundedRect(box, box.width() * 0.18, box.width() * 0.18);
  // Every shape is placed in these units so the mark scales; in the logo's 37-pixel tile u is 3.7,
  // making the crossbar 22.2 pixels wide.
  const qreal u = box.width() / 10.0;
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(box.left() + 2 * u, box.top() + 2 * u, 6 * u, 1.4 * u));
  painter.drawRect(QRectF(box.left() + 4.3 * u, box.top() + 2 * u, 1.4 * u, 4.6 * u));
  QPainterPath arrow;
  arrow.moveTo(box.left() + 3 * u, box.top() + 6.4 * u);
  arrow.lineTo(box.left() + 7 * u, box.top() + 6.4 * u);
  arrow.lineTo(box.left() + 5 * u, box.top() + 8.6 * u);
  arrow.closeSubpath();
  painter.drawPath(arrow);
}

}  // namespace

QPixmap Logo() {
  QPixmap pixmap(180, 49);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  PaintMark(painter, QRectF(2, 6, 37, 37));
  QFont font("Arial");
  font.setPixelSize(24);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kNavy);
  painter.drawText(QRectF(46, 0, 134, 49), Qt::AlignLeft | Qt::AlignVCenter, "Tessary");
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    // Transparent, so the corners outside the rounded tile take the colour of whatever is behind
    // the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintMark(painter, QRectF(0, 0, size, size));
    // Painting ends before the pixmap is handed to the icon, while the painter is still in scope.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tessary::qt
