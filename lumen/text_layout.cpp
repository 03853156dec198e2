/*
 * Turns strings and plain numbers into line breaks, box geometry, formatted captions and marquee
 * positions, keeping no state between calls. For the marquee, FXLayoutScrollText yields the
 * rectangles and the cycle's lengths, which the caller carries over into an FXScrollMotion.
 * FXScrollRest then gives the starting position, and FXScrollTick moves it on step by step,
 * falling back to FXScrollRest when a cycle is complete. The position belongs to the caller, who
 * passes it in again with every tick.
 */
#include "lumen/text_layout.h"

#include <algorithm>
#include <cmath>

namespace lumen {

namespace {

// Halves round to the even neighbour, as the layouts these lines were
// designed with did (a one-pixel difference on odd slack).
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Exclusive edges: QRect::right() and bottom() name the last pixel inside, one less than these
// sums.
int RightEdge(const QRect& r) { return r.x() + r.width(); }
int BottomEdge(const QRect& r) { return r.y() + r.height(); }

}  // namespace

QString FXNormalizeLineBreaks(const QString& text) {
  QString result = text;
  // CR LF has to go first; replacing LF first would turn the pair into two CRs and so into two
  // line ends.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  result.replace(QChar('\n'), QChar('\r'));
  return result;
}

QStringList FXBreakTextLines(const QString& text, int width, const FXTextWidth& widthOf) {
  QStringList words = FXNormalizeLineBreaks(text).split(QChar(' '));
  // The space taken by split() goes back on, so runs of spaces survive and the space counts
  // towards the width. At 10 pixels a character and a width of 50, "ab cd ef" becomes "ab " and
  // "cd ef": 30 + 30 overflows, 30 + 20 just fits.
  for (qsizetype i = 0; i + 1 < words.size(); ++i) words[i] += QChar(' ');

  QStringList lines{QString()};
  int lineWidth = 0;
  for (const QString& word : words) {
    const QStringList parts = word.split(QChar('\r'));
    for (qsizetype k = 0; k < parts.size(); ++k) {
      if (k > 0) {
        lines.append(QString());
        lineWidth = 0;
      }
      const QString& part = parts[k];
      // The line for this part is already open, so "a\r\rb" still gives three lines with an empty
      // one in the middle.
      if (part.isEmpty()) continue;
      const int partWidth = widthOf(part);
      // A word wider than the whole line stays on the line it starts rather
      // than leaving an empty line above itself.
      if (!lines.last().isEmpty() && lineWidth + partWidth > width) {
        lines.append(QString());
        lineWidth = 0;
      }
      lines.last() += part;
      lineWidth += partWidth;
    }
  }
  return lines;
}

int FXLayoutOffset(TLayout layout, int space, int size) {
  switch (layout) {
    case TLayout::Beginning: return 0;
    // A space of 30 and a size of 25 give 2.5, rounded to 2. Content larger than its space gets a
    // negative offset, so it overhangs on both sides: 20 and 50 give -15.
    case TLayout::Center: return RoundEven(space / 2.0 - size / 2.0);
    case TLayout::Ending: return space - size;
  }
  return 0;
}

QRect FXAutoSizeBounds(const FXAutoSizeRequest& request) {
  const QRect& bounds = request.Bounds;
  int width = request.Content.width() + request.Frame.width();
  int height = request.Content.height() + request.Frame.height();
  switch (request.Align) {
    case FXAlign::Client: return bounds;
    case FXAlign::Top:
    case FXAlign::Bottom: width = bounds.width(); break;
    case FXAlign::Left:
    case FXAlign::Right: height = bounds.height(); break;
    case FXAlign::None: break;
  }
  if (width == bounds.width() && height == bounds.height()) return bounds;

  // `change` is positive when the control grows. Growing from 80 to 100 at x = 100 leaves x at
  // 100, 90 or 80 for the three layouts. The halving truncates towards zero, so growing by 5 and
  // shrinking by 5 again returns a centred control to where it was.
  auto anchored = [](TLayout layout, int start, int change) {
    switch (layout) {
      case TLayout::Beginning: return start;
      case TLayout::Center: return start - change / 2;
      case TLayout::Ending: return start - change;
    }
    return start;
  };
  return QRect(anchored(request.Horizontal, bounds.x(), width - bounds.width()),
               anchored(request.Vertical, bounds.y(), height - bounds.height()), width, height);
}

QString FXFormatValue(const QString& format, const QString& name, const QString& value, bool flipOrder) {
  const QString args[2] = {flipOrder ? value : name, flipOrder ? name : value};
  QString result;
  int next = 0;
  qsizetype i = 0;
  const qsizetype n = format.size();
  // Only `format` is scanned, so a "%" inside the name or value is copied through untouched. With
  // "Size" and "12", "%-6s%s" gives "Size", two spaces and "12".
  while (i < n) {
    const QChar c = format[i];
    if (c != QChar('%')) {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == QChar('%')) {
      result += QChar('%');
      i += 2;
      continue;
    }
    // "%" [index ":"] ["-"] [width] ["." precision] type
    qsizetype j = i + 1;
    // Resets `number` even when no digit follows, so "%.s" has precision 0 and yields empty text.
    // The limit of six digits keeps the sum within an int.
    auto readNumber = [&](int& number) {
      const qsizetype start = j;
      number = 0;
      while (j < n && format[j].isDigit() && j - start < 6) number = number * 10 + format[j++].digitValue();
      return j > start;
    };
    int index = next;
    int number = 0;
    const qsizetype afterPercent = j;
    // Leading digits are an index only if a colon follows; otherwise j goes back and the same
    // digits are read as the width, as in "%8s".
    if (readNumber(number) && j < n && format[j] == QChar(':')) {
      index = number;
      ++j;
    } else {
      j = afterPercent;
    }
    bool leftJustify = false;
    if (j < n && format[j] == QChar('-')) {
      leftJustify = true;
      ++j;
    }
    int width = 0;
    readNumber(width);
    int precision = -1;
    if (j < n && format[j] == QChar('.')) {
      ++j;
      readNumber(precision);
    }
    if (j < n && (format[j] == QChar('s') || format[j] == QChar('S')) && index >= 0 && index < 2) {
      QString piece = precision >= 0 ? args[index].left(precision) : args[index];
      if (piece.size() < width) {
        const QString pad(width - piece.size(), QChar(' '));
        piece = leftJustify ? piece + pad : pad + piece;
      }
      result += piece;
      // An explicit index moves the sequence too: after "%1:s" a plain "%s" has no argument left.
      next = index + 1;
      i = j + 1;
    } else {
      // Only the "%" is copied here; scanning resumes right behind it, so in "5% %s" the later
      // placeholder still works.
      result += c;
      ++i;
    }
  }
  return result;
}

QString FXAnimatedItemText(const QStringList& items, int index, bool adderMode, const QString& adderText) {
  if (index < 0 || index >= items.size()) return QStringLiteral("No items");
  return adderMode ? adderText + items[index] : items[index];
}

FXScrollTextLayout FXLayoutScrollText(const FXScrollTextLayoutRequest& request) {
  const QRect& draw = request.DrawRect;
  FXScrollTextLayout layout;
  const int iconSize = request.ShowImage ? RoundEven(request.TextHeight * request.ImageScale) : 0;
  const int spacing = request.ShowImage ? request.TextSpacing : 0;
  layout.ImageSize = iconSize;

  // The icon's slot has spacing on both sides, and the text starts one more spacing after it. An
  // icon of 16 with spacing 6 makes a slot of 28 and puts the text at 34.
  QRect image(draw.x(), draw.y(), iconSize + 2 * spacing, draw.height());
  switch (request.Vertical) {
    case TLayout::Beginning: image.setHeight(image.width()); break;
    // setTop keeps the bottom edge, which leaves a square slot at the bottom.
    case TLayout::Ending: image.setTop(BottomEdge(draw) - image.width()); break;
    case TLayout::Center: break;
  }
  QRect text(RightEdge(image) + spacing, draw.y(), request.TextWidth, draw.height());

  const int slack = RightEdge(draw) - RightEdge(text);
  if (slack > 0) {
    int shift = 0;
    if (request.Horizontal == TLayout::Center) shift = slack / 2;
    if (request.Horizontal == TLayout::Ending) shift = slack;
    image.translate(shift, 0);
    text.translate(shift, 0);
  }
  layout.ImageRect = image;
  layout.TextRect = text;
  layout.AnimateWidth = request.TextWidth;
  // The product is formed in 64 bits so that a large percentage can't overflow it. A right edge of
  // 200 at 75 percent gives 150; with a text of 300 the cycle is 450.
  layout.AnimateSpace = static_cast<int>(static_cast<long long>(RightEdge(draw)) * request.SpacePercent / 100);
  layout.AnimateMax = layout.AnimateWidth + layout.AnimateSpace;
  layout.Scrolls = slack <= 0;
  return layout;
}

FXScrollPosition FXScrollRest(int delay) {
  FXScrollPosition rest;
  rest.AnimateValue = -delay;
  return rest;
}

bool FXScrollTick(FXScrollPosition& position, const FXScrollMotion& motion) {
  bool repaint = false;
  if (position.AnimateValue > 0) {
    // Uses the value from before this tick's increment. The copies stay AnimateMax apart: in a
    // cycle of 450, value 100 puts them at -100 and 350.
    position.Offset = -position.AnimateValue;
    position.OffsetEnd = motion.AnimateSpace + motion.AnimateWidth - position.AnimateValue;
    position.FadeLeft = position.OffsetEnd > motion.FadeSize;
    repaint = true;
  }
  // By now the second copy has reached the first one's starting place, so jumping back to the rest
  // position doesn't show.
  if (position.AnimateValue >= motion.AnimateMax) {
    position = FXScrollRest(motion.AnimationDelay);
    repaint = true;
  }
  // Resting counts up at the same speed, so a delay of 150 at speed 2 takes 75 ticks to reach
  // zero.
  position.AnimateValue += motion.AnimationSpeed;
  return repaint;
}

FXScrollPosition FXScrollAfter(FXScrollPosition start, const FXScrollMotion& motion, int ticks) {
  for (int i = 0; i < ticks; ++i) FXScrollTick(start, motion);
  return start;
}

int FXFadeOpacity(int e, int size) {
  if (size <= 0) return 0;
  // With a size of 30, column 1 gets 247, column 15 gets 128 and column 30 gets 0.
  return 255 - static_cast<int>(static_cast<long long>(e) * 255 / size);
}

}  // namespace lumen
