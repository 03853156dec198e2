#include "lumen/picture_view.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "lumen/clock.h"

namespace lumen {

namespace {

// Many GIFs give their frames a delay of 0 or 10 ms meaning "as fast as you
// like"; browsers show those at 100 ms, and so do we, rather than spinning
// the UI thread.
constexpr int kShortestFrameDelay = 20;
constexpr int kDefaultFrameDelay = 100;

// The classic transparent bitmap: the colour of the bottom-left pixel is left
// out. Pictures that carry an alpha channel already say what is transparent.
QImage KeyOutCorner(const QImage& source) {
  if (source.isNull() || source.hasAlphaChannel()) return source;
  QImage keyed = source.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = keyed.pixel(0, keyed.height() - 1) | 0xFF000000u;
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
  }
  return keyed;
}

// Floor division for the tile search (the first tile may lie left of or
// above the clip, so the numerator can be negative).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The columns (or rows) of tiles that reach into [clipStart, clipEnd).
void TileRange(int64_t first, int64_t extent, int64_t step, int count, int64_t clipStart, int64_t clipEnd,
               int& from, int& to) {
  if (step <= 0) {
    from = 0;
    to = count - 1;
    return;
  }
  // Tile i covers [first + i * step, first + i * step + extent).
  const int64_t low = FloorDiv(clipStart - first - extent, step) + 1;
  const int64_t high = FloorDiv(clipEnd - 1 - first, step);
  from = static_cast<int>(std::clamp<int64_t>(low, 0, count));
  to = static_cast<int>(std::clamp<int64_t>(high, -1, count - 1));
}

}  // namespace

CImage::CImage(QWidget* parent, FXClock* clock)
    : FXControl(parent), FClock(clock != nullptr ? *clock : DefaultClock()) {
  FFrameTimer = FClock.CreateTimer();
  FFrameTimer->SetSingleShot(true);
  FFrameTimer->OnTimeout = [this] { NextFrame(); };
  resize(150, 100);
  UpdateOpaque();
}

CImage::~CImage() = default;

void CImage::SetPicture(const QImage& picture) {
  ResetAnimation();
  FSource = picture;
  PictureChanged();
}

bool CImage::LoadFromData(const QByteArray& data) {
  ResetAnimation();
  FSource = QImage();
  FData = data;
  FBuffer = std::make_unique<QBuffer>(&FData);
  FBuffer->open(QIODevice::ReadOnly);
  FReader = std::make_unique<QImageReader>(FBuffer.get());
  FReader->setDecideFormatFromContent(true);
  // Scanning the frames of a GIF only walks its blocks, it decodes nothing.
  FAnimated = FReader->supportsAnimation() && FReader->imageCount() > 1;
  FLoopsLeft = FAnimated ? FReader->loopCount() : 0;
  const bool read = ReadFrame();
  if (!read || !FAnimated) {
    FReader.reset();
    FBuffer.reset();
    FData.clear();
    FAnimated = false;
  }
  PictureChanged();
  ScheduleFrame();
  return read;
}

bool CImage::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ClearPicture();
    return false;
  }
  return LoadFromData(file.readAll());
}

void CImage::ClearPicture() { SetPicture(QImage()); }

void CImage::ResetAnimation() {
  FFrameTimer->Stop();
  FReader.reset();
  FBuffer.reset();
  FData.clear();
  FAnimated = false;
  FFrameIndex = 0;
  FFrameDelay = 0;
  FLoopsLeft = 0;
}

// Reads the next frame of the open reader into FSource; false at the end or
// on a frame that cannot be decoded.
bool CImage::ReadFrame() {
  if (!FReader) return false;
  QImage frame;
  if (!FReader->read(&frame) || frame.isNull()) return false;
  FSource = frame;
  FFrameDelay = FReader->nextImageDelay();
  return true;
}

void CImage::NextFrame() {
  if (!FAnimated || !FReader) return;
  if (ReadFrame()) {
    ++FFrameIndex;
  } else {
    // The end (or a damaged frame): start over while loops are left.
    if (FLoopsLeft == 0 || FFrameIndex == 0) {
      FFrameTimer->Stop();
      return;
    }
    if (FLoopsLeft > 0) --FLoopsLeft;
    FBuffer->seek(0);
    FReader = std::make_unique<QImageReader>(FBuffer.get());
    FReader->setDecideFormatFromContent(true);
    if (!ReadFrame()) {
      FFrameTimer->Stop();
      return;
    }
    FFrameIndex = 0;
  }
  FShown = FTransparentGraphic ? KeyOutCorner(FSource) : FSource;
  UpdateOpaque();
  update();
  ScheduleFrame();
}

void CImage::ScheduleFrame() {
  if (!FAnimated || !FGifSettings.Enable || FGifSettings.AnimationSpeed <= 0) {
    FFrameTimer->Stop();
    return;
  }
  const int64_t delay = FFrameDelay < kShortestFrameDelay ? kDefaultFrameDelay : FFrameDelay;
  const int64_t interval = delay * 100 / FGifSettings.AnimationSpeed;
  FFrameTimer->Start(static_cast<int>(std::clamp<int64_t>(interval, 1, INT_MAX)));
}

void CImage::PictureChanged() {
  FShown = FTransparentGraphic ? KeyOutCorner(FSource) : FSource;
  if (FAutoSize && HasPicture()) resize(FShown.size());
  UpdateOpaque();
  update();
}

void CImage::SetDrawMode(TDrawMode mode) {
  if (mode == FDrawMode) return;
  FDrawMode = mode;
  UpdateOpaque();
  update();
}

void CImage::SetOpacity(int opacity) {
  opacity = std::clamp(opacity, 0, 255);
  if (opacity == FOpacity) return;
  FOpacity = opacity;
  UpdateOpaque();
  update();
}

void CImage::SetSmooth(bool smooth) {
  if (smooth == FSmooth) return;
  FSmooth = smooth;
  update();
}

void CImage::SetTransparent(bool transparent) {
  if (transparent == FTransparent) return;
  FTransparent = transparent;
  UpdateOpaque();
  update();
}

void CImage::SetTransparentGraphic(bool transparent) {
  if (transparent == FTransparentGraphic) return;
  FTransparentGraphic = transparent;
  PictureChanged();
}

void CImage::SetFlipX(bool flip) {
  if (flip == FFlipX) return;
  FFlipX = flip;
  update();
}

void CImage::SetFlipY(bool flip) {
  if (flip == FFlipY) return;
  FFlipY = flip;
  update();
}

void CImage::SetInflationValue(int value) {
  if (value == FInflationValue) return;
  FInflationValue = value;
  UpdateOpaque();
  update();
}

void CImage::SetGifSettings(const FXGifSettings& settings) {
  if (settings == FGifSettings) return;
  FGifSettings = settings;
  ScheduleFrame();
}

void CImage::SetDrawCache(bool enabled) {
  FDrawCache = enabled;
  if (!enabled) FCache = QImage();
  update();
}

void CImage::SetAutoSize(bool enabled) {
  FAutoSize = enabled;
  if (FAutoSize && HasPicture()) resize(FShown.size());
}

void CImage::Inflate(int up, int right, int down, int left) {
  setGeometry(x() - left, y() - up, std::max(0, width() + left + right), std::max(0, height() + up + down));
}

void CImage::InvalidateControl() { update(); }

FXPictureLayout CImage::Destinations() const {
  const QSize size = HasPicture() ? FShown.size() : QSize();
  return FXPictureDestinations(rect(), size, FDrawMode, FInflationValue, FFlipX, FFlipY);
}

// An opaque control paints every pixel itself, so Qt need not draw what lies
// behind it first. That holds when the control fills its own background, or
// when one fully opaque picture drawn at full strength covers it.
bool CImage::Opaque() const {
  if (!FTransparent) return true;
  return HasPicture() && FOpacity == 255 && !FShown.hasAlphaChannel() && Destinations().CoversAlone(rect());
}

// A hidden widget hears of its new size only when it is shown, so painting
// checks again.
void CImage::UpdateOpaque() { setAttribute(Qt::WA_OpaquePaintEvent, Opaque()); }

QString CImage::AccessibleName() const {
  return accessibleName().isEmpty() ? accessibleDescription() : accessibleName();
}

QSize CImage::sizeHint() const { return FAutoSize && HasPicture() ? FShown.size() : QSize(150, 100); }

void CImage::resizeEvent(QResizeEvent* event) {
  FXControl::resizeEvent(event);
  UpdateOpaque();
}

void CImage::DrawPicture(QPainter& painter, const QRect& clip) const {
  if (!HasPicture()) return;  // an empty picture draws nothing
  const FXPictureLayout layout = Destinations();
  if (layout.Empty()) return;
  painter.save();
  painter.setOpacity(FOpacity / 255.0);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FSmooth);
  // A tiny picture tiled over a large view makes many tiles: visit only those
  // that reach into the area being painted.
  int columnFrom = 0, columnTo = 0, rowFrom = 0, rowTo = 0;
  TileRange(layout.First.x(), layout.First.width(), layout.Step.width(), layout.Columns, clip.x(),
            int64_t{clip.x()} + clip.width(), columnFrom, columnTo);
  TileRange(layout.First.y(), layout.First.height(), layout.Step.height(), layout.Rows, clip.y(),
            int64_t{clip.y()} + clip.height(), rowFrom, rowTo);
  const QRectF source(FShown.rect());
  for (int row = rowFrom; row <= rowTo; ++row) {
    for (int column = columnFrom; column <= columnTo; ++column) {
      const FXDrawRect destination = layout.Destination(column, row);
      const QRect bounds = destination.Bounds();
      if (bounds.isEmpty() || !bounds.intersects(clip)) continue;
      if (!destination.MirroredX() && !destination.MirroredY()) {
        painter.drawImage(QRectF(bounds), FShown, source);
        continue;
      }
      // Drawn from its far edge back: mirror about the rectangle's centre.
      painter.save();
      const QPointF centre = QRectF(bounds).center();
      painter.translate(centre);
      painter.scale(destination.MirroredX() ? -1.0 : 1.0, destination.MirroredY() ? -1.0 : 1.0);
      painter.translate(-centre);
      painter.drawImage(QRectF(bounds), FShown, source);
      painter.restore();
    }
  }
  painter.restore();
}

void CImage::paintEvent(QPaintEvent* event) {
  UpdateOpaque();
  QPainter painter(this);
  if (!FTransparent) painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  DrawPicture(painter, event->rect());
  if (FDrawCache) {
    if (FCache.size() != size()) FCache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    FCache.fill(Qt::transparent);
    QPainter cache(&FCache);
    if (!FTransparent) cache.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
    DrawPicture(cache, rect());
  }
}

}  // namespace lumen
