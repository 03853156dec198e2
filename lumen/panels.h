// The containers of every window: FXPanel (a plain panel in the theme's
// colours, with an optional accent bar) and FXLayout (a drawn container on
// the control base). Both take a background role instead of a colour, so
// they follow light and dark mode, and pass theme changes to their children.
#pragma once

#include <QWidget>

#include "lumen/colors.h"
#include "lumen/control.h"

namespace lumen {

// Background: the window background; Content: the interior background, set
// off slightly from the window.
enum class FXBackgroundColor { Background, Content };

class FXPanel : public QWidget, public IFXComponent, public IFXBackground {
  Q_OBJECT

 public:
  explicit FXPanel(QWidget* parent = nullptr);

  FXBackgroundColor BackgroundColor() const { return FBackground; }
  void SetBackgroundColor(FXBackgroundColor role);
  bool AccentLine() const { return FAccentLine; }
  void SetAccentLine(bool on);
  int AccentLineWidth() const { return FLineWidth; }
  void SetAccentLineWidth(int width);

  FXCompleteColorSets CustomColors{this};
  const FXCompleteColorSet& DrawColors() const { return FDrawColors; }
  // The panel's own colour, which its children blend with.
  FXColor Background() const override;

  void UpdateTheme(bool updateChildren) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ApplyColors();

  FXCompleteColorSet FDrawColors;
  FXBackgroundColor FBackground = FXBackgroundColor::Background;
  bool FAccentLine = false;
  int FLineWidth = 8;
};

class FXCustomLayout : public FXControl {
  Q_OBJECT

 public:
  explicit FXCustomLayout(QWidget* parent = nullptr);

  FXBackgroundColor BackgroundColor() const { return FBackground; }
  void SetBackgroundColor(FXBackgroundColor role);
  // Fill the whole area with the layout's colour rather than drawing over
  // what lies behind.
  bool KeepSolid() const { return FKeepSolid; }
  void SetKeepSolid(bool on);
  QRect DrawRect() const { return rect(); }
  // The colour of the layout's role.
  FXColor LayoutColor() const;

 protected:
  QAccessible::Role AccessibleRole() const override { return QAccessible::Grouping; }
  void paintEvent(QPaintEvent* event) override;

 private:
  FXBackgroundColor FBackground = FXBackgroundColor::Background;
  bool FKeepSolid = false;
};

class FXLayout : public FXCustomLayout {
  Q_OBJECT

 public:
  using FXCustomLayout::FXCustomLayout;
  // Grows or shrinks to hold its children.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool on);

 protected:
  void childEvent(QChildEvent* event) override;

 private:
  void FitChildren();
  bool FAutoSize = false;
};

}  // namespace lumen
