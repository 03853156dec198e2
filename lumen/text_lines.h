// The text lines of the windows: FXTextBox (a label that can size itself to
// its text and wrap it), FXValueTextBox (a "name: value" line), FXAnimatedTextBox
// (a line stepping through a list of texts, "Loading", "Loading.", ...) and
// FXScrollText (a one-line marquee with an optional icon that scrolls a text
// too long for it). The arithmetic lives in text_layout.h; these classes
// measure with the control's font, paint and run their timers on the clock
// they were given (DefaultClock() otherwise).
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "lumen/clock.h"
#include "lumen/control.h"
#include "lumen/text_layout.h"

namespace lumen {

// What the text lines share with every drawn control of a window: how they
// dock, whether they paint their background, take the mouse, and how opaque
// they are drawn.
class FXTextLineControl : public FXControl {
  Q_OBJECT

 public:
  explicit FXTextLineControl(QWidget* parent = nullptr);

  FXAlign Align() const { return FAlign; }
  void SetAlign(FXAlign value);
  // Leave the background to what lies behind the control.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  // false: clicks go through the control to what lies below.
  bool HitTest() const { return FHitTest; }
  void SetHitTest(bool value);
  // 0 (invisible) to 255 (opaque).
  int Opacity() const { return FOpacity; }
  void SetOpacity(int value);

 protected:
  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  // Tells assistive technology that the text it reads has changed.
  void AnnounceTextChange();
  // Fills the background (unless transparent) and sets the opacity.
  void BeginPaint(QPainter& painter);
  // The colour the control blends into: its own background, or with
  // Transparent the colour behind it.
  FXColor BlendBackground() const;
  virtual void AlignChanged() {}

 private:
  FXAlign FAlign = FXAlign::None;
  bool FTransparent = false;
  bool FHitTest = true;
  int FOpacity = 255;
};

class FXCustomTextBox : public FXTextLineControl {
  Q_OBJECT

 public:
  explicit FXCustomTextBox(QWidget* parent = nullptr);

  QString Text() const { return FText; }
  void SetText(const QString& value);
  bool UseAccentAsForeground() const { return FUseAccentAsForeground; }
  void SetUseAccentAsForeground(bool value);
  TLayout LayoutHorizontal() const { return FHorzLayout; }
  void SetLayoutHorizontal(TLayout value);
  TLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(TLayout value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool value);
  bool Elipsis() const { return FElipsis; }
  void SetElipsis(bool value);
  int InnerMargin() const { return FInnerMargin; }
  void SetInnerMargin(int value);

  // Resizes the control to its text when AutoSize is on, keeping the edge
  // (or centre) that the layout names in place.
  void UpdateAutoSize();

  // Where the text is drawn: the content area.
  QRect TextRect() const { return contentsRect(); }
  // The lines the text is drawn in (one without WordWrap).
  QStringList Lines() const;
  // The text's size in the control's font, inner margins included.
  QSize MeasureText() const;
  // What the control needs for its text, for the layouts of a window.
  QSize sizeHint() const override;

 protected:
  QString AccessibleName() const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void AlignChanged() override { AutoSizeIfAble(); }
  // The layout changed: the text is drawn where the rectangles say again.
  void UpdateRects();

  QPoint FDrawOffset;

 private:
  bool CanUpdate() const { return parentWidget() != nullptr; }
  void AutoSizeIfAble();
  QRect InnerRect() const;
  int TextFlags() const;

  QString FText;
  bool FUseAccentAsForeground = false;
  TLayout FVertLayout = TLayout::Center;
  TLayout FHorzLayout = TLayout::Beginning;
  int FInnerMargin = 0;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FShowAccelChar = false;
  bool FElipsis = false;
  bool FSizing = false;
};

class FXTextBox : public FXCustomTextBox {
  Q_OBJECT

 public:
  using FXCustomTextBox::FXCustomTextBox;
};

// "Value: none": a name and a value through one format. Its text is always
// built from the four properties.
class FXValueTextBox : public FXCustomTextBox {
  Q_OBJECT

 public:
  explicit FXValueTextBox(QWidget* parent = nullptr);

  QString ValueFormat() const { return FValueFormat; }
  void SetValueFormat(const QString& value);
  QString ValueName() const { return FValueName; }
  void SetValueName(const QString& value);
  QString Value() const { return FValue; }
  void SetValue(const QString& value);
  bool FlipOrder() const { return FFlipOrder; }
  void SetFlipOrder(bool value);

 protected:
  QString AccessibleName() const override { return FValueName; }
  QString AccessibleValue() const override { return FValue; }

 private:
  using FXCustomTextBox::SetText;
  void UpdateValue();

  QString FValueFormat = QStringLiteral("%S: %S");
  QString FValueName = QStringLiteral("Value");
  QString FValue = QStringLiteral("none");
  bool FFlipOrder = false;
};

// The animated line's list of texts; every change is reported to the line.
class FXTextItems {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const QString& operator[](int index) const { return FItems[index]; }
  const QStringList& List() const { return FItems; }
  void Add(const QString& item);
  void Insert(int index, const QString& item);
  void Delete(int index);
  void Put(int index, const QString& item);
  void Clear();
  void Assign(const QStringList& items);

  std::function<void()> OnChange;

 private:
  void Changed();
  QStringList FItems;
};

class FXAnimatedTextBox : public FXCustomTextBox {
  Q_OBJECT

 public:
  explicit FXAnimatedTextBox(QWidget* parent = nullptr, FXClock* clock = nullptr);
  ~FXAnimatedTextBox() override;

  FXTextItems& Items() { return FItems; }
  const FXTextItems& Items() const { return FItems; }
  // Replaces the list and starts again from its first item.
  void SetItems(const QStringList& items);
  int Count() const { return FItems.Count(); }
  bool Animating() const { return FAnimating; }
  void SetAnimating(bool value);
  int Delay() const { return FDelay; }
  void SetDelay(int value);
  bool AdderMode() const { return FAdderMode; }
  void SetAdderMode(bool value);
  QString AdderText() const { return FAdderText; }
  void SetAdderText(const QString& value);
  // The index of the item the next step shows.
  int Position() const { return FPosition; }

 private:
  void ItemsChanged();
  void ShowItem();
  void Step();
  void UpdateTimer();

  FXTextItems FItems;
  bool FAnimating = true;
  int FDelay = 1000;
  std::unique_ptr<FXTimer> FTimer;
  int FPosition = 0;
  bool FAdderMode = false;
  QString FAdderText;
};

// A one-line marquee: a text that fits stays put; a longer one rests, then
// slides left with a second copy following at a gap, its edges faded.
class FXScrollText : public FXTextLineControl {
  Q_OBJECT

 public:
  // One step of the marquee. The line was designed for a "1 ms" timer on a
  // system whose timers tick at most about 64 times a second, so that a
  // speed of one pixel per tick reads comfortably and the rest of 150 ticks
  // lasts over two seconds; a true 1 ms timer would scroll 15 times faster
  // than anyone can read. The step keeps the pace users know.
  static constexpr int kTickMs = 16;

  explicit FXScrollText(QWidget* parent = nullptr, FXClock* clock = nullptr);
  ~FXScrollText() override;

  QString Text() const { return FText; }
  void SetText(const QString& value);
  int TextSpacing() const { return FTextSpacing; }
  void SetTextSpacing(int value);
  int SpacePercent() const { return FSpacePercent; }
  void SetSpacePercent(int value);
  int FadeSize() const { return FFadeSize; }
  void SetFadeSize(int value);
  const FXIconSelect& Image() const { return FImage; }
  void SetImage(const FXIconSelect& value);
  double ImageScale() const { return FImageScale; }
  void SetImageScale(double value);
  int AnimationDelay() const { return FAnimationDelay; }
  void SetAnimationDelay(int value);
  int AnimationSpeed() const { return FAnimationSpeed; }
  void SetAnimationSpeed(int value);
  TLayout LayoutHorizontal() const { return FHorzLayout; }
  void SetLayoutHorizontal(TLayout value);
  TLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(TLayout value);

  QRect DrawRect() const { return FDrawRect; }
  QRect ImageRect() const { return FImageRect; }
  QRect TextRect() const { return FTextRect; }
  const FXScrollPosition& Position() const { return FPosition; }
  bool FadeRight() const { return FFadeRight; }
  int AnimateMax() const { return FMotion.AnimateMax; }
  int AnimateSpace() const { return FMotion.AnimateSpace; }
  int AnimateWidth() const { return FMotion.AnimateWidth; }
  // The text overflows and the timer moves it.
  bool Scrolling() const;

  // The screen's scaling changed by `factor`.
  void ScaleChanged(double factor);

 protected:
  QString AccessibleName() const override { return FText; }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void UpdateRects();
  void ResetPosition();
  void Tick();

  QRect FDrawRect;
  QRect FImageRect;
  QRect FTextRect;
  int FImageSize = 0;
  int FTextSpacing = 6;
  QString FText;
  TLayout FVertLayout = TLayout::Center;
  TLayout FHorzLayout = TLayout::Beginning;
  FXIconSelect FImage;
  double FImageScale = 1.0;
  int FAnimationDelay = 150;
  int FAnimationSpeed = 1;
  int FSpacePercent = 75;
  int FFadeSize = 30;
  FXScrollMotion FMotion;
  FXScrollPosition FPosition;
  bool FFadeRight = false;
  std::unique_ptr<FXTimer> FAnimateTimer;
};

}  // namespace lumen
