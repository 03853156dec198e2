// The face every drawn control stands on, and the one focus cue of the
// library.
//
// A face is a rounded rectangle filled with the control's face colour and
// outlined by its border; the button and the edit box draw theirs here, and
// draw their details (an underline, an outline) over the outline path it
// returns. The focus cue is a ring in the text colour of the theme, drawn
// just inside the control's edge over whatever the control painted: black on
// light, white on dark, visible on a plain face, an accent face and the
// window background alike. Every control that takes the keyboard focus draws
// it last in its paint event while it has the focus (FXControl::PaintFocusCue).
//
// The geometry is pure functions, so it can be checked without painting.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace lumen {

// The rectangle whose outline, stroked with a pen of `borderWidth`, lies
// wholly inside `bounds`: inset by half the width on every side.
QRectF FXFaceRect(const QRectF& bounds, double borderWidth);

struct FXFaceStyle {
  QRectF Bounds;
  double Radius = 0;
  QColor Fill;   // invalid: the face is not filled
  QColor Border;
  double BorderWidth = 1;  // 0: no border
};

// Paints the face and returns its outline (in FXFaceRect of the bounds).
QPainterPath FXPaintFace(QPainter& painter, const FXFaceStyle& style);

// The width of the focus ring.
inline constexpr double kFXFocusCueWidth = 2;
// The ring's centre line: inside `bounds` by half its width, so the whole
// ring shows however tightly the control is laid out.
QRectF FXFocusCueRect(const QRectF& bounds);
// The ring's corner radius for a control whose face has `faceRadius`: the
// same curve, a little tighter as the ring is inside the face's edge.
double FXFocusCueRadius(double faceRadius);
void FXPaintFocusCue(QPainter& painter, const QRectF& bounds, double faceRadius, const QColor& color);

}  // namespace lumen
