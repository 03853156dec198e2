/*
 * Works out the geometry of a control's face and focus ring and paints both. The face and the ring
 * share one inset rule, so neither stroke reaches past the bounds.
 */
#include "lumen/face_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace lumen {

QRectF FXFaceRect(const QRectF& bounds, double borderWidth) {
  const double half = std::max(0.0, borderWidth) / 2.0;
  // A border of 2 insets each side by 1; a negative width counts as 0.
  return bounds.adjusted(half, half, -half, -half);
}

QPainterPath FXPaintFace(QPainter& painter, const FXFaceStyle& style) {
  const QRectF face = FXFaceRect(style.Bounds, style.BorderWidth);
  QPainterPath path;
  path.addRoundedRect(face, style.Radius, style.Radius);
  if (style.Fill.isValid()) painter.fillPath(path, style.Fill);
  if (style.BorderWidth > 0 && style.Border.isValid()) {
    // Saved because the caller goes on drawing with this painter and its own pen and brush.
    painter.save();
    painter.setPen(QPen(style.Border, style.BorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
  }
  return path;
}

QRectF FXFocusCueRect(const QRectF& bounds) { return FXFaceRect(bounds, kFXFocusCueWidth); }

// A face radius of 10 gives 9; a radius under 1 gives 0, not a negative one.
double FXFocusCueRadius(double faceRadius) { return std::max(0.0, faceRadius - kFXFocusCueWidth / 2.0); }

void FXPaintFocusCue(QPainter& painter, const QRectF& bounds, double faceRadius, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(color, kFXFocusCueWidth));
  painter.setBrush(Qt::NoBrush);
  const double radius = FXFocusCueRadius(faceRadius);
  painter.drawRoundedRect(FXFocusCueRect(bounds), radius, radius);
  painter.restore();
}

}  // namespace lumen
