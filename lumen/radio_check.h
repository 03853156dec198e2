// The two choice controls: the radio button (one of a group on the same
// parent) and the three-state check box with its drawn check mark. Both show
// a glyph of the icon font as their circle or box, then a text and an
// optional icon, laid out the same way.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/control.h"
#include "lumen/icon_select.h"

namespace lumen {

// What the radio button and the check box share: text, icon, glyph area and
// their layout, glyph colours per interaction state, mouse and keys.
class FXChoiceControl : public FXControl {
  Q_OBJECT

 public:
  explicit FXChoiceControl(QWidget* parent, const QString& text);
  ~FXChoiceControl() override;

  QString Text() const { return FText; }
  void SetText(const QString& text);
  // The glyph area's size as a multiple of the text height.
  double IconScale() const { return FIconScale; }
  void SetIconScale(double value);
  // Spacing around the glyph area and between icon and text.
  int TextSpacing() const { return FTextSpacing; }
  void SetTextSpacing(int value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);
  const FXIconSelect& Image() const { return FImage; }
  void SetImage(const FXIconSelect& image);
  double ImageScale() const { return FImageScale; }
  void SetImageScale(double value);
  // Where the glyph stands relative to the text.
  FXDrawLayout Layout() const { return FLayout; }
  void SetLayout(FXDrawLayout value);
  // Clicks and keys leave the state alone; code can still change it.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // The hand cursor over the glyph.
  bool AutomaticCursorPointer() const { return FAutomaticMouseCursor; }
  void SetAutomaticCursorPointer(bool value);

  // Glyph colours for None, Hover and Press.
  const FXSingleColorStateSet& IconAccentColors() const { return FIconAccentColors; }
  QRect DrawRect() const { return FDrawRect; }
  QRect IconRect() const { return FIconRect; }
  QRect TextRect() const { return FTextRect; }
  QRect ImageRect() const { return FImageRect; }
  TLayout TextLayout() const { return FTextLayout; }

  // The screen's scaling changed by `factor`.
  void ChangeScale(double factor);

  QSize sizeHint() const override { return {180, 30}; }
  QString AccessibleName() const override;

 protected:
  // What a click, Enter or Space does (the control is not read-only).
  virtual void UserActivate() = 0;
  virtual void PaintGlyphs(QPainter& painter) = 0;
  FXColor GlyphColor() const { return FIconAccentColors.GetColor(InteractionState()); }

  void UpdateColors() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

  void Relayout();

 private:
  void UpdateRects();

  QRect FDrawRect;
  QRect FIconRect;
  QRect FTextRect;
  QRect FImageRect;
  double FIconScale = 0.5;
  int FTextSpacing = 6;
  FXSingleColorStateSet FIconAccentColors;
  QString FText;
  bool FAutomaticMouseCursor = false;
  bool FWordWrap = true;
  FXIconSelect FImage;
  double FImageScale = 1.5;
  FXDrawLayout FLayout = FXDrawLayout::Left;
  TLayout FTextLayout = TLayout::Beginning;
  bool FReadOnly = false;
  bool FMousePressed = false;
};

class FXRadioButton : public FXChoiceControl {
  Q_OBJECT

 public:
  explicit FXRadioButton(QWidget* parent = nullptr);

  bool Checked() const { return FChecked; }
  // Checking unchecks every other radio button of the same parent; each
  // button that changes raises toggled.
  void SetChecked(bool value);
  // The Tag of the parent's first checked radio button, else this one's.
  int GetCheckedTag() const;

  // A thin adapter over toggled(true).
  std::function<void()> OnCheck;

  QAccessible::Role AccessibleRole() const override { return QAccessible::RadioButton; }
  QAccessible::State AccessibleState() const override;
  QStringList AccessibleActions() const override;
  void DoAccessibleAction(const QString& name) override;

 signals:
  // Every change of the checked state, by the user or the program.
  void toggled(bool checked);

 protected:
  void UserActivate() override;
  void PaintGlyphs(QPainter& painter) override;

 private:
  bool FChecked = false;
};

enum class FXCheckBoxState { Checked, Unchecked, Grayed };

class FXCheckBox : public FXChoiceControl {
  Q_OBJECT

 public:
  explicit FXCheckBox(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXCheckBox() override;

  FXCheckBoxState State() const { return FState; }
  // Raises stateChanged on a change; from unchecked to checked and from
  // checked to grayed the mark is drawn in 20 steps.
  void SetState(FXCheckBoxState value);
  // True for every state but Unchecked.
  bool Checked() const { return FState != FXCheckBoxState::Unchecked; }
  void SetChecked(bool value);
  // Clicks pass through the third state; turning this off clears a grayed
  // box without events.
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool value);
  bool AnimationEnabled() const { return FAnimationEnabled; }
  void SetAnimationEnabled(bool value);
  // How much of the mark is drawn, 0 to 100.
  int AnimationStatus() const { return FAnimationStatus; }
  bool Animating() const { return FAnimateTimer->Active(); }

  // Thin adapters over clicked and stateChanged.
  std::function<void()> OnChange;
  std::function<void()> OnChangeValue;

  QAccessible::Role AccessibleRole() const override { return QAccessible::CheckBox; }
  QAccessible::State AccessibleState() const override;
  QStringList AccessibleActions() const override;
  void DoAccessibleAction(const QString& name) override;

 signals:
  // Every change of the state, from the user or from code.
  void stateChanged(lumen::FXCheckBoxState state);
  // A change by the user (click, Enter, Space, the accessible press), after
  // stateChanged.
  void clicked();

 protected:
  void UserActivate() override;
  void PaintGlyphs(QPainter& painter) override;

 private:
  void AnimationTick();

  bool FAllowGrayed = false;
  FXCheckBoxState FState = FXCheckBoxState::Unchecked;
  bool FAnimationEnabled = true;
  int FAnimationStatus = 100;
  std::unique_ptr<FXTimer> FAnimateTimer;
};

}  // namespace lumen
