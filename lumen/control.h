// The base of every drawn Lumen control: a widget that paints itself in the
// theme's colours (or its own), knows its interaction state (none, hover,
// press), hears theme changes, and tells assistive technology what it is.
#pragma once

#include <QAccessible>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include "lumen/colors.h"

class QPainter;

namespace lumen {

// The background colour children blend with (panels, layouts, controls).
class IFXBackground {
 public:
  virtual ~IFXBackground() = default;
  virtual FXColor Background() const = 0;
};

// The colour behind `widget`: the background of its nearest Lumen ancestor,
// else the theme's window background.
FXColor BackgroundBehind(const QWidget* widget);

class FXControl : public QWidget, public IFXComponent, public IFXBackground {
  Q_OBJECT

 public:
  explicit FXControl(QWidget* parent = nullptr);
  ~FXControl() override;

  FXControlState InteractionState() const { return FInteractionState; }
  FXControlState PreviousInteractionState() const { return FPreviousState; }
  void SetInteractionState(FXControlState state);

  // The control's own palette, used instead of the theme's while enabled.
  FXCompleteColorSets CustomColors{this};
  const FXCompleteColorSet& DrawColors() const { return FDrawColors; }
  FXColor Background() const override { return FDrawColors.BackGround(); }
  // A number the program attaches to the control (a group of toggles reads
  // its choice through it).
  int Tag = 0;

  void UpdateTheme(bool updateChildren) override;

  // What assistive technology is told; controls override what applies.
  virtual QAccessible::Role AccessibleRole() const { return QAccessible::Client; }
  virtual QString AccessibleName() const { return accessibleName(); }
  virtual QString AccessibleValue() const { return {}; }
  virtual QAccessible::State AccessibleState() const { return {}; }
  // Action names as QAccessibleActionInterface knows them (pressAction(),
  // toggleAction(), ...), and what each does.
  virtual QStringList AccessibleActions() const { return {}; }
  virtual void DoAccessibleAction(const QString& /*name*/) {}
  // Further QAccessible interfaces a control implements (the edit box's
  // text interfaces): the object as that interface type, else nullptr.
  virtual void* AccessibleInterfaceCast(QAccessible::InterfaceType /*type*/) { return nullptr; }

 protected:
  // The library's one focus cue (lumen/face_painter.h), drawn last by every
  // control that takes the keyboard focus, while it has it. `faceRadius` is
  // the corner radius of the control's face (0 for a square control).
  void PaintFocusCue(QPainter& painter, double faceRadius) const;
  // The cue's colour: the theme's text colour.
  QColor FocusCueColor() const;

  // Loads the drawing colours: the custom colours when enabled (and the
  // control is), else the theme's; a disabled control draws its foreground
  // in #808080. Controls with more colours extend this.
  virtual void UpdateColors();
  virtual void InteractionStateChanged() { update(); }

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

  FXCompleteColorSet FDrawColors;

 private:
  FXControlState FInteractionState = FXControlState::None;
  FXControlState FPreviousState = FXControlState::None;
};

}  // namespace lumen
