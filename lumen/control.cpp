/*
 * Implements the base widget of the controls and its bridge to assistive technology. Mouse enter
 * and leave events feed the interaction state, while theme and enabled changes rebuild the drawing
 * colours and request a repaint. The first control constructed installs an accessibility factory,
 * through which Qt obtains an adapter that passes questions and actions on to the control.
 */
#include "lumen/control.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QEvent>
#include <QPointer>

#include <mutex>

#include "lumen/face_painter.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// What a Lumen control says about itself, asked of the control each time so
// that it always tells its present caption, value and state.
class FXAccessibleControl : public QAccessibleWidget {
 public:
  explicit FXAccessibleControl(FXControl* control) : QAccessibleWidget(control, control->AccessibleRole()) {}

  // The cast is unchecked; it holds because the constructor accepts nothing but an FXControl.
  FXControl* Control() const { return static_cast<FXControl*>(widget()); }

  QAccessible::Role role() const override { return Control()->AccessibleRole(); }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: {
        const QString name = Control()->AccessibleName();
        // An empty name falls back to what Qt works out for a plain widget.
        return name.isEmpty() ? QAccessibleWidget::text(t) : name;
      }
      case QAccessible::Value: return Control()->AccessibleValue();
      default: return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Flags are merged with "or", so a control can add to what Qt reports but cannot clear a flag
    // Qt has set.
    const QAccessible::State own = Control()->AccessibleState();
    state.checkable = state.checkable || own.checkable;
    state.checked = state.checked || own.checked;
    state.checkStateMixed = state.checkStateMixed || own.checkStateMixed;
    state.busy = state.busy || own.busy;
    state.pressed = state.pressed || own.pressed;
    state.readOnly = state.readOnly || own.readOnly;
    state.hasPopup = state.hasPopup || own.hasPopup;
    state.defaultButton = state.defaultButton || own.defaultButton;
    state.editable = state.editable || own.editable;
    state.passwordEdit = state.passwordEdit || own.passwordEdit;
    state.focusable = state.focusable || own.focusable;
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The control's own interface wins; null means it has none of this type and Qt's answer is
    // used.
    if (void* own = Control()->AccessibleInterfaceCast(type)) return own;
    return QAccessibleWidget::interface_cast(type);
  }

  QStringList actionNames() const override {
    QStringList names = Control()->AccessibleActions();
    for (const QString& inherited : QAccessibleWidget::actionNames()) {
      // The control's actions come first, and one that Qt offers too is listed once.
      if (!names.contains(inherited)) names << inherited;
    }
    return names;
  }

  void doAction(const QString& name) override {
    if (Control()->AccessibleActions().contains(name)) {
      // A press or toggle runs after the call has returned, as Qt's own
      // buttons do: what it starts may be a modal dialog, and the assistive
      // technology waiting for the call's reply would wait that long.
      if (name == pressAction() || name == toggleAction()) {
        // The lambda holds its own copy of the name and a guarded pointer, not this adapter,
        // because the control or the adapter may be gone by the time the event loop runs it.
        QMetaObject::invokeMethod(
            Control(), [control = QPointer<FXControl>(Control()), name] {
              if (control != nullptr) control->DoAccessibleAction(name);
            },
            Qt::QueuedConnection);
        return;
      }
      Control()->DoAccessibleAction(name);
    } else {
      QAccessibleWidget::doAction(name);
    }
  }
};

QAccessibleInterface* LumenAccessibleFactory(const QString&, QObject* object) {
  if (auto* control = qobject_cast<FXControl*>(object)) return new FXAccessibleControl(control);
  // Null declines the object, leaving it to Qt's other ways of finding an interface.
  return nullptr;
}

}  // namespace

FXColor BackgroundBehind(const QWidget* widget) {
  // The search starts at the parent, so a widget's own background is never the answer; the nearest
  // ancestor that has one wins. A null widget skips the loop and gets the system background.
  for (const QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (const auto* background = dynamic_cast<const IFXBackground*>(w)) return background->Background();
  }
  return ThemeManager().SystemColor.BackGround();
}

FXControl::FXControl(QWidget* parent) : QWidget(parent) {
  static std::once_flag factory;
  // Factories are global to the process, so installing one per control would pile up duplicates.
  std::call_once(factory, [] { QAccessible::installFactory(LumenAccessibleFactory); });
  ThemeManager().LoadColorSet(FDrawColors);
}

FXControl::~FXControl() = default;

void FXControl::PaintFocusCue(QPainter& painter, double faceRadius) const {
  if (hasFocus()) FXPaintFocusCue(painter, QRectF(rect()), faceRadius, FocusCueColor());
}

QColor FXControl::FocusCueColor() const { return ToQColor(ThemeManager().SystemColor.ForeGround()); }

void FXControl::SetInteractionState(FXControlState state) {
  // Without this check a repeated state would overwrite FPreviousState with the current one. Going
  // None, Hover, Hover keeps None as the previous state.
  if (state == FInteractionState) return;
  FPreviousState = FInteractionState;
  FInteractionState = state;
  // Called last, so that the hook sees both the old and the new state.
  InteractionStateChanged();
}

void FXControl::UpdateColors() {
  const FXThemeManager& theme = ThemeManager();
  // The order matters: theme colours are the base, enabled custom colours replace them, and the
  // disabled grey goes on last. A disabled control therefore ignores its custom colours
  // altogether.
  theme.LoadColorSet(FDrawColors);
  if (isEnabled() && CustomColors.Enabled()) FDrawColors.LoadFrom(CustomColors, theme.DarkTheme());
  if (!isEnabled()) FDrawColors.SetForeGround(FXHex(0x808080));
}

void FXControl::UpdateTheme(bool updateChildren) {
  UpdateColors();
  update();
  if (updateChildren) NotifyChildren(this);
}

void FXControl::enterEvent(QEnterEvent* event) {
  SetInteractionState(FXControlState::Hover);
  QWidget::enterEvent(event);
}

void FXControl::leaveEvent(QEvent* event) {
  SetInteractionState(FXControlState::None);
  QWidget::leaveEvent(event);
}

void FXControl::changeEvent(QEvent* event) {
  // Children are left out because Qt sends an EnabledChange event of its own to each child whose
  // state changes with the parent's.
  if (event->type() == QEvent::EnabledChange) UpdateTheme(false);
  QWidget::changeEvent(event);
}

}  // namespace lumen
