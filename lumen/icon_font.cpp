#include "lumen/icon_font.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <array>

#include "resources/embedded_files.h"

namespace lumen {

namespace {

// The dot in the middle of a checked radio button. The shipped font has no
// dot alone, only a ring with a dot (which would not let the dot grow and
// shrink on its own under the mouse). Its diameter is 10/24 of the em, half
// the 20/24 of the font's full circle it sits on.
void DrawRadioBullet(QPainter& painter, const QRectF& em, const QColor& color) {
  const double radius = em.width() * 5.0 / 24.0;
  painter.setBrush(color);
  painter.drawEllipse(em.center(), radius, radius);
}

// Font code points are those of Material Design Icons 1.6.50 (the names in
// the comments are that font's names for them).
constexpr std::array kGlyphs{
    FXGlyph{U'\uE001', "check mark (\"Copied!\")", U'\uF12C'},                   // check
    FXGlyph{U'\uE003', "check box frame", U'\uF131'},                            // checkbox-blank-outline
    FXGlyph{U'\uE005', "checked check box", U'\uF132'},                          // checkbox-marked
    FXGlyph{U'\uE107', "delete (uninstalling)", U'\uF1C0'},                      // delete
    FXGlyph{U'\uE10A', "close", U'\uF156'},                                      // close
    FXGlyph{U'\uE118', "download", U'\uF1DA'},                                   // download
    FXGlyph{U'\uE16F', "copy (\"Copy error\")", U'\uF18F'},                      // content-copy
    FXGlyph{U'\uE70D', "chevron down (more rows below)", U'\uF140'},             // chevron-down
    FXGlyph{U'\uE70E', "chevron up (more rows above)", U'\uF143'},               // chevron-up
    FXGlyph{U'\uE711', "cancel", U'\uF156'},                                     // close
    FXGlyph{U'\uE73B', "check box filled", U'\uF12E'},                           // checkbox-blank
    FXGlyph{U'\uE73C', "indeterminate dash of a check box", U'\uF374'},          // minus
    FXGlyph{U'\uE73E', "check mark (success)", U'\uF12C'},                       // check
    FXGlyph{U'\uE76C', "chevron right (sub-menu)", U'\uF142'},                   // chevron-right
    FXGlyph{U'\uE8C8', "copy", U'\uF18F'},                                       // content-copy
    FXGlyph{U'\uE91F', "full circle (checked radio button)", U'\uF12F'},         // checkbox-blank-circle
    FXGlyph{U'\uEA39', "error badge", U'\uF15A'},                                // close-circle-outline
    FXGlyph{U'\uEA3A', "circle ring (success badge)", U'\uF130'},                // checkbox-blank-circle-outline
    FXGlyph{U'\uECCA', "radio button off", U'\uF43D'},                           // radiobox-blank
    FXGlyph{U'\uECCC', "radio button dot", 0, &DrawRadioBullet},                 // drawn
    FXGlyph{U'\uECE4', "blocked (\"Halt\")", U'\uF0AD'},                         // block-helper
    FXGlyph{U'\uF259', "running programs (close running copies)", U'\uF614'},    // application
    FXGlyph{U'\uF2A8', "snooze", U'\uF020'},                                     // alarm
    FXGlyph{U'\uF2B7', "language", U'\uF5CA'},                                   // translate
    FXGlyph{U'\uE8C6', "cut (edit box menu)", U'\uF190'},                       // content-cut
    FXGlyph{U'\uE77F', "paste (edit box menu)", U'\uF192'},                     // content-paste
    FXGlyph{U'\uE7A7', "undo (edit box menu, editor window)", U'\uF54C'},       // undo
    FXGlyph{U'\uE7A6', "redo (editor window)", U'\uF44E'},                      // redo
    FXGlyph{U'\uE8B3', "select all (edit box menu)", U'\uF486'},                // select-all
    FXGlyph{U'\uE890', "view (preview a picture)", U'\uF208'},                  // eye
    FXGlyph{U'\uE76B', "chevron left (previous)", U'\uF141'},                   // chevron-left
    FXGlyph{U'\uE710', "add", U'\uF415'},                                       // plus
    FXGlyph{U'\uE946', "information (About)", U'\uF2FD'},                       // information-outline
};

// Glyph outlines are taken at this size and scaled, which keeps one raw font
// for every size asked for.
constexpr double kReferencePixelSize = 256.0;

struct LoadedFont {
  QString Family;
  QRawFont Raw;
};

const LoadedFont& IconFont() {
  static const LoadedFont font = [] {
    LoadedFont loaded;
    const std::span<const unsigned char> bytes = velloro::resources::IconFontData();
    // The bytes are static, so the font database may keep pointing at them.
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id >= 0) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) loaded.Family = families.front();
    }
    loaded.Raw.loadFromData(data, kReferencePixelSize, QFont::PreferNoHinting);
    return loaded;
  }();
  return font;
}

// The glyph cell at the reference size: the advance by the em. Icon fonts
// design every glyph in that square; the line height (ascent + descent) is
// usually a little taller and would shrink the icons for nothing.
QSizeF ReferenceCell(const QRawFont& raw, quint32 glyphIndex) {
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{glyphIndex});
  const double advance = advances.isEmpty() ? 0.0 : advances.front().x();
  return {advance > 0 ? advance : kReferencePixelSize, kReferencePixelSize};
}

}  // namespace

std::span<const FXGlyph> FXGlyphTable() { return kGlyphs; }

const FXGlyph* FXFindGlyph(char32_t codePoint) {
  const auto found = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                  [codePoint](const FXGlyph& glyph) { return glyph.CodePoint == codePoint; });
  return found == kGlyphs.end() ? nullptr : &*found;
}

QString FXIconFontFamily() { return IconFont().Family; }

std::optional<char32_t> FXMapGlyph(char32_t codePoint) {
  const FXGlyph* glyph = FXFindGlyph(codePoint);
  if (glyph == nullptr || glyph->FontCodePoint == 0) return std::nullopt;
  return glyph->FontCodePoint;
}

bool FXHasGlyph(char32_t codePoint) { return FXFindGlyph(codePoint) != nullptr; }

QString FXGlyphText(char32_t codePoint) {
  const std::optional<char32_t> mapped = FXMapGlyph(codePoint);
  return mapped ? QString::fromUcs4(&*mapped, 1) : QString();
}

bool FXDrawGlyph(QPainter& painter, const QRectF& rect, char32_t codePoint, const QColor& color) {
  const FXGlyph* glyph = FXFindGlyph(codePoint);
  if (glyph == nullptr || !rect.isValid() || rect.isEmpty()) return false;
  const QRawFont& raw = IconFont().Raw;

  QPainterPath path;
  QSizeF cell(kReferencePixelSize, kReferencePixelSize);
  if (glyph->FontCodePoint != 0) {
    if (!raw.isValid()) return false;
    const QList<quint32> indexes = raw.glyphIndexesForString(QString::fromUcs4(&glyph->FontCodePoint, 1));
    if (indexes.isEmpty() || indexes.front() == 0) return false;
    path = raw.pathForGlyph(indexes.front());
    cell = ReferenceCell(raw, indexes.front());
  }
  if (cell.width() <= 0 || cell.height() <= 0) return false;

  // The largest scale at which the whole cell fits, the cell centred.
  const double scale = std::min(rect.width() / cell.width(), rect.height() / cell.height());
  const QSizeF size = cell * scale;
  const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);

  painter.save();
  // Glyphs that fill their whole design cell would otherwise bleed a line of
  // antialiasing into the neighbour when the font's baseline is not exactly
  // where its em square says.
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  if (glyph->Draw != nullptr) {
    const double side = std::min(target.width(), target.height());
    glyph->Draw(painter, QRectF(target.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), color);
  } else {
    // Glyph outlines have their origin on the baseline; the em square sits
    // midway between the ascent above it and the descent below.
    painter.translate(target.center());
    painter.scale(scale, scale);
    painter.translate(-cell.width() / 2, (raw.ascent() - raw.descent()) / 2);
    painter.fillPath(path, color);
  }
  painter.restore();
  return true;
}

}  // namespace lumen
