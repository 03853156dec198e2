// FXRating: a row of five stars for a 0..5 rating.
//
// How the editor's main window uses it: the "Rating" row holds one
// (FXRatingControl1). Filling the row sets Value() by program (raises only
// OnChangeValue, so the file is not marked as modified); the user's click or
// key raises OnChange as well, which is where the window sets its unsaved-
// changes flag. The file keeps ratings as 0..255: the window converts with
// FXRating::FromByte / FXRating::ToByte.
//
// Mouse: a click on star n sets n (a click on the star that is already the
// value clears the rating); moving over the stars previews the value they
// would give. Keys: Left/Down one less, Right/Up one more, Home 0, End 5,
// digits 0..5. Assistive technology sees a Slider with a value interface
// and the value text "3 of 5 stars".
#pragma once

#include <functional>
#include <memory>

#include "lumen/control.h"

namespace lumen {

class FXRatingAccessibleValue;

class FXRating : public FXControl {
  Q_OBJECT

 public:
  static constexpr int kMaxStars = 5;

  explicit FXRating(QWidget* parent = nullptr);
  ~FXRating() override;

  int Value() const { return FValue; }
  // Program assignment, clamped to 0..5; raises OnChangeValue when the value
  // changes (never valueEdited).
  void SetValue(int value);
  // The value the stars show now: the hover preview, else Value().
  int ShownValue() const { return FHover >= 0 ? FHover : FValue; }
  // Read-only controls show the value and take no input.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // 0..255 as stored in a tag <-> 0..5 stars (rounded to the nearest).
  static int FromByte(int rating);
  static int ToByte(int stars);

  // The star under a point of the control: 1..5, or 0 when no star is there.
  int StarAt(const QPoint& pos) const;
  // The rectangle of star n (1..5) in the control.
  QRectF StarRect(int n) const;

  // Thin adapters over valueChanged and valueEdited.
  std::function<void()> OnChangeValue;
  std::function<void()> OnChange;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::Slider; }
  QString AccessibleName() const override;
  QString AccessibleValue() const override;
  QAccessible::State AccessibleState() const override;
  QStringList AccessibleActions() const override;
  void DoAccessibleAction(const QString& name) override;
  void* AccessibleInterfaceCast(QAccessible::InterfaceType type) override;

  // The text assistive technology reads for a value: "3 of 5 stars".
  static QString ValueText(int value);

 signals:
  // Every change of the value.
  void valueChanged(int value);
  // Only changes made by the user (mouse, keyboard, assistive technology);
  // raised after valueChanged.
  void valueEdited(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void UpdateColors() override;

 private:
  friend class FXRatingAccessibleValue;
  // A user change: stores, notifies and raises both events.
  void UserSetValue(int value);
  void SetHover(int value);
  void ApplyValue(int value, bool byUser);

  int FValue = 0;
  int FHover = -1;
  int FPressedStar = -1;
  bool FReadOnly = false;
  FXColor FStarColor = 0;
  FXColor FEmptyColor = 0;
  std::unique_ptr<FXRatingAccessibleValue> FAccessibleValue;
};

}  // namespace lumen
