// The arithmetic of the text lines: line breaking, the auto-size bounds, the
// value format, the animated line's item text and the marquee's layout and
// motion. All of it is pure (text widths come in through a function), so the
// controls in text_lines.h only measure, paint and run timers.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "lumen/icon_select.h"

namespace lumen {

// How a control sits in its parent: docked to an edge, filling the parent's
// client area, or placed freely. The auto-size step keeps the docked extent.
enum class FXAlign { None, Top, Bottom, Left, Right, Client };

// The width of a piece of text in pixels.
using FXTextWidth = std::function<int(const QString&)>;

// CR LF, LF and CR all become one CR, so that every line end counts once.
QString FXNormalizeLineBreaks(const QString& text);

// Breaks `text` into the lines that fill `width`: words (each but the last
// keeping one trailing space) are put on the current line until the next one
// would overflow it; a line end always starts a new line. Never empty: an
// empty text is one empty line.
QStringList FXBreakTextLines(const QString& text, int width, const FXTextWidth& widthOf);

// Where a piece of `size` starts in a space of `space`: 0, centred
// (round(space / 2 - size / 2)) or at the far end.
int FXLayoutOffset(TLayout layout, int space, int size);

struct FXAutoSizeRequest {
  QRect Bounds;     // the control's present geometry in its parent
  QSize Content{0, 0};  // the measured text, inner margins included
  QSize Frame{0, 0};    // outer size minus the content area
  FXAlign Align = FXAlign::None;
  TLayout Horizontal = TLayout::Beginning;
  TLayout Vertical = TLayout::Center;
};

// The geometry an auto-sized text control takes: its content plus frame,
// keeping the docked extent, with the edge that `Horizontal`/`Vertical` names
// staying put (the centre for Center, the right or bottom edge for Ending).
QRect FXAutoSizeBounds(const FXAutoSizeRequest& request);

// `format` with its two string placeholders filled by name and value (value
// and name with `flipOrder`). A placeholder is "%s" or "%S", optionally with
// an index ("%1:s") and a width ("%-8s", "%8s"); "%%" is a percent sign. A
// placeholder without an argument left, and anything else after "%", stays as
// written.
QString FXFormatValue(const QString& format, const QString& name, const QString& value, bool flipOrder);

// What an animated line shows for item `index`: the item, prefixed by
// `adderText` in adder mode; "No items" when there is no such item.
QString FXAnimatedItemText(const QStringList& items, int index, bool adderMode, const QString& adderText);

// The marquee's input: the content area, the font's text height and the
// text's width, the icon settings and the placement.
struct FXScrollTextLayoutRequest {
  QRect DrawRect;
  int TextHeight = 0;
  int TextWidth = 0;
  bool ShowImage = false;
  double ImageScale = 1.0;
  int TextSpacing = 6;
  int SpacePercent = 75;
  TLayout Horizontal = TLayout::Beginning;
  TLayout Vertical = TLayout::Center;
};

struct FXScrollTextLayout {
  QRect ImageRect;
  QRect TextRect;
  int ImageSize = 0;
  int AnimateWidth = 0;
  int AnimateSpace = 0;
  int AnimateMax = 0;
  // The text does not fit (or just fits): the line scrolls and its right
  // edge fades.
  bool Scrolls = false;
};

FXScrollTextLayout FXLayoutScrollText(const FXScrollTextLayoutRequest& request);

// Where the marquee is in its cycle.
struct FXScrollPosition {
  int Offset = 0;        // shift of the first copy (negative: to the left)
  int OffsetEnd = 0;     // shift of the following copy
  int AnimateValue = 0;  // pixels scrolled; negative while resting
  bool FadeLeft = false;

  bool operator==(const FXScrollPosition&) const = default;
};

struct FXScrollMotion {
  int AnimateMax = 0;
  int AnimateSpace = 0;
  int AnimateWidth = 0;
  int FadeSize = 30;
  int AnimationSpeed = 1;
  int AnimationDelay = 150;
};

// The rest at the start of every cycle: `delay` ticks before it moves.
FXScrollPosition FXScrollRest(int delay);
// One timer tick; true when the line has to be repainted.
bool FXScrollTick(FXScrollPosition& position, const FXScrollMotion& motion);
// Where a line that was at `start` is after `ticks` ticks.
FXScrollPosition FXScrollAfter(FXScrollPosition start, const FXScrollMotion& motion, int ticks);

// The opacity (0-255) of the background drawn over the e-th faded column
// (1-based, counted from the edge) of a fade `size` columns wide.
int FXFadeOpacity(int e, int size);

}  // namespace lumen
