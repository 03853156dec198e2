// CImage: one picture shown inside a rectangle, placed by a draw mode (the
// cover pictures of the editor and the results window, the About box's
// banner, the uninstaller's logo).
//
// Where the picture goes is decided by FXPictureDestinations
// (picture_layout.h) alone, for every draw mode; this control only draws the
// picture into the rectangles it is given, mirrored and faded as asked.
// Animated pictures (GIF) step their frames on an FXTimer of the control's
// clock, so tests move them on with FXManualClock.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

#include "lumen/control.h"
#include "lumen/picture_layout.h"

class QBuffer;
class QImageReader;
class QPainter;

namespace lumen {

class FXClock;
class FXTimer;

// How an animated picture plays.
struct FXGifSettings {
  bool Enable = false;       // step the frames; off shows the frame reached
  int AnimationSpeed = 100;  // per cent of the picture's own frame timing
  bool operator==(const FXGifSettings&) const = default;
};

class CImage : public FXControl {
  Q_OBJECT

 public:
  // Frame timers come from `clock`, DefaultClock() when none is given.
  explicit CImage(QWidget* parent = nullptr, FXClock* clock = nullptr);
  ~CImage() override;

  // The picture. SetPicture takes a still image; LoadFromData and
  // LoadFromFile take anything the image readers know (PNG, JPEG, BMP, GIF,
  // ICO, ...) and keep an animated picture animated. A picture that cannot
  // be read leaves the view empty and returns false.
  void SetPicture(const QImage& picture);
  bool LoadFromData(const QByteArray& data);
  bool LoadFromFile(const QString& path);
  void ClearPicture();
  // The image drawn now: the still picture or the current frame (with
  // TransparentGraphic applied); null when the view is empty.
  const QImage& Picture() const { return FShown; }
  bool HasPicture() const { return !FShown.isNull() && !FShown.size().isEmpty(); }
  // Whether the picture has more than one frame, and which one is shown (0
  // for a still picture).
  bool Animated() const { return FAnimated; }
  int FrameIndex() const { return FFrameIndex; }

  TDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDrawMode mode);
  int Opacity() const { return FOpacity; }
  void SetOpacity(int opacity);  // 0-255, clamped
  bool Smooth() const { return FSmooth; }
  void SetSmooth(bool smooth);
  // A transparent view paints no background of its own: what lies behind it
  // shows around and through the picture.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);
  // A picture without an alpha channel (a bitmap, a JPEG) is drawn with the
  // colour of its bottom-left pixel left out, as the classic transparent
  // bitmaps were made. Pictures with an alpha channel keep their own.
  bool TransparentGraphic() const { return FTransparentGraphic; }
  void SetTransparentGraphic(bool transparent);
  bool FlipX() const { return FFlipX; }
  void SetFlipX(bool flip);
  bool FlipY() const { return FFlipY; }
  void SetFlipY(bool flip);
  // Every destination grows by this on each side (negative shrinks).
  int InflationValue() const { return FInflationValue; }
  void SetInflationValue(int value);
  const FXGifSettings& GifSettings() const { return FGifSettings; }
  void SetGifSettings(const FXGifSettings& settings);
  // Keep a copy of what was last drawn, the size of the control.
  bool DrawCache() const { return FDrawCache; }
  void SetDrawCache(bool enabled);
  const QImage& DrawCacheImage() const { return FCache; }
  // The control takes the picture's size whenever the picture changes.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool enabled);
  // Pictures are decoded whole before they are shown, so there is never a
  // partly loaded picture to repaint; the setting is kept for callers.
  bool IncrementalDisplay() const { return FIncrementalDisplay; }
  void SetIncrementalDisplay(bool enabled) { FIncrementalDisplay = enabled; }

  // Grows the control's bounds by the given amounts on each side.
  void Inflate(int up, int right, int down, int left);
  void InvalidateControl();

  // Where the picture is drawn in the control now (the layout of the draw
  // mode, inflated and mirrored).
  FXPictureLayout Destinations() const;
  // True when the picture alone covers the whole control without any
  // transparency, so the control repaints without clearing behind it.
  bool Opaque() const;

  QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }
  QString AccessibleName() const override;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PictureChanged();
  void UpdateOpaque();
  void ResetAnimation();
  void ScheduleFrame();
  void NextFrame();
  bool ReadFrame();
  void TakeFrame(const QImage& frame);
  void DrawPicture(QPainter& painter, const QRect& clip) const;

  FXClock& FClock;
  std::unique_ptr<FXTimer> FFrameTimer;

  QImage FSource;  // the still picture or current frame as read
  QImage FShown;   // the same with TransparentGraphic applied
  // An animated picture is read frame by frame from its bytes, so a long
  // animation never sits in memory whole.
  QByteArray FData;
  std::unique_ptr<QBuffer> FBuffer;
  std::unique_ptr<QImageReader> FReader;
  bool FAnimated = false;
  int FFrameIndex = 0;
  int FFrameDelay = 0;    // of the frame shown, in the picture's own ms
  int FLoopsLeft = 0;     // further runs through the frames; -1 forever

  TDrawMode FDrawMode = TDrawMode::CenterFit;
  int FOpacity = 255;
  bool FSmooth = true;
  bool FTransparent = true;
  bool FTransparentGraphic = false;
  bool FFlipX = false;
  bool FFlipY = false;
  int FInflationValue = 0;
  FXGifSettings FGifSettings;
  bool FDrawCache = false;
  QImage FCache;
  bool FAutoSize = false;
  bool FIncrementalDisplay = false;
};

}  // namespace lumen
