// Colours and the colour sets every Lumen control carries. A colour is a
// 32-bit value with red in the low byte, green in the next and blue in the
// third (the top byte zero); in comments they are written #RRGGBB.
#pragma once

#include <QColor>

#include <cstdint>

namespace lumen {

using FXColor = uint32_t;

// #RRGGBB written as a number (0x0078D4) to our layout.
constexpr FXColor FXHex(uint32_t rrggbb) {
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}
constexpr FXColor FXRGB(int r, int g, int b) {
  return static_cast<FXColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int FXRed(FXColor c) { return static_cast<int>(c & 0xFF); }
constexpr int FXGreen(FXColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int FXBlue(FXColor c) { return static_cast<int>((c >> 16) & 0xFF); }

inline QColor ToQColor(FXColor c) { return QColor(FXRed(c), FXGreen(c), FXBlue(c)); }
inline FXColor FromQColor(const QColor& c) { return FXRGB(c.red(), c.green(), c.blue()); }

// Adds the signed amount to each channel, each clamped to 0-255.
FXColor ChangeColorLight(FXColor color, int amount);
// The truncated mean of the three channels.
int ColorBrightness(FXColor color);
// That mean in all three channels.
FXColor ColorGrey(FXColor color);
// Moves each channel of x towards y by k/255 of the distance.
FXColor ColorBlend(FXColor x, FXColor y, int k);

enum class FXControlState { None, Hover, Press };

// Lumen forms and controls: told when the theme changed.
class IFXComponent {
 public:
  virtual ~IFXComponent() = default;
  virtual void UpdateTheme(bool updateChildren) = 0;
};

// Base of every colour set. The owner of a set hears of every change made
// through a property (a control redraws itself in its new colours); loading a
// resolved set from a plural one tells nobody, since that is what the owner
// does while it updates itself.
class FXPersistentColor {
 public:
  explicit FXPersistentColor(IFXComponent* owner = nullptr) : FOwner(owner) {}
  virtual ~FXPersistentColor() = default;
  FXPersistentColor(const FXPersistentColor&) = default;
  FXPersistentColor& operator=(const FXPersistentColor&) = default;

  IFXComponent* Owner() const { return FOwner; }
  void SetOwner(IFXComponent* owner) { FOwner = owner; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) {
    FEnabled = enabled;
    Changed();
  }
  // While loading (a control setting several colours at once) the owner is
  // not told after each one.
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate() {
    if (FUpdating > 0 && --FUpdating == 0) Changed();
  }

 protected:
  void Changed() {
    if (FOwner != nullptr && FUpdating == 0) FOwner->UpdateTheme(true);
  }

 private:
  IFXComponent* FOwner = nullptr;
  bool FEnabled = false;
  int FUpdating = 0;
};

#define LUMEN_COLOR_PROPERTY(Name)                 \
 public:                                           \
  FXColor Name() const { return F##Name; }         \
  void Set##Name(FXColor value) {                  \
    F##Name = value;                               \
    Changed();                                     \
  }                                                \
                                                   \
 private:                                          \
  FXColor F##Name = 0;

// Light and dark variants.
class FXColorSets : public FXPersistentColor {
 public:
  // A focus control (an edit box, a list) has its lighter interior
  // background.
  explicit FXColorSets(IFXComponent* owner = nullptr, bool focusControl = false);
  LUMEN_COLOR_PROPERTY(Accent)
  LUMEN_COLOR_PROPERTY(LightBackGround)
  LUMEN_COLOR_PROPERTY(LightForeGround)
  LUMEN_COLOR_PROPERTY(DarkBackGround)
  LUMEN_COLOR_PROPERTY(DarkForeGround)
};

class FXCompleteColorSets : public FXColorSets {
 public:
  explicit FXCompleteColorSets(IFXComponent* owner = nullptr);
  LUMEN_COLOR_PROPERTY(LightBackGroundInterior)
  LUMEN_COLOR_PROPERTY(DarkBackGroundInterior)
};

// One variant, resolved for the current mode.
class FXColorSet : public FXPersistentColor {
 public:
  explicit FXColorSet(IFXComponent* owner = nullptr) : FXPersistentColor(owner) { FAccent = FXHex(0x0078D4); }
  void LoadFrom(const FXColorSets& sets, bool dark);
  LUMEN_COLOR_PROPERTY(Accent)
  LUMEN_COLOR_PROPERTY(BackGround)
  LUMEN_COLOR_PROPERTY(ForeGround)
};

class FXCompleteColorSet : public FXColorSet {
 public:
  using FXColorSet::FXColorSet;
  void LoadFrom(const FXCompleteColorSets& sets, bool dark);
  LUMEN_COLOR_PROPERTY(BackGroundInterior)
};

// Background and foreground per interaction state, light and dark.
class FXColorStateSets : public FXPersistentColor {
 public:
  explicit FXColorStateSets(IFXComponent* owner = nullptr);
  FXColor Accent() const { return FAccent; }
  void SetAccent(FXColor value) {
    FAccent = value;
    Changed();
  }
  FXColor GetColor(bool dark, bool foreground, FXControlState state) const;
  void SetColor(bool dark, bool foreground, FXControlState state, FXColor value);

 private:
  FXColor FAccent;
  FXColor FColors[2][2][3];  // [dark][foreground][state]
};

class FXColorStateSet : public FXPersistentColor {
 public:
  explicit FXColorStateSet(IFXComponent* owner = nullptr) : FXPersistentColor(owner) {}
  void LoadFrom(const FXColorStateSets& sets, bool dark);
  FXColor Accent() const { return FAccent; }
  void SetAccent(FXColor value) { FAccent = value; }
  FXColor GetColor(bool foreground, FXControlState state) const;
  void SetColor(bool foreground, FXControlState state, FXColor value);

 private:
  FXColor FAccent = FXHex(0x0078D4);
  FXColor FColors[2][3] = {};  // [foreground][state]
};

// One colour per interaction state, light and dark.
class FXSingleColorStateSets : public FXPersistentColor {
 public:
  explicit FXSingleColorStateSets(IFXComponent* owner = nullptr);
  LUMEN_COLOR_PROPERTY(Accent)
  LUMEN_COLOR_PROPERTY(LightNone)
  LUMEN_COLOR_PROPERTY(LightHover)
  LUMEN_COLOR_PROPERTY(LightPress)
  LUMEN_COLOR_PROPERTY(DarkNone)
  LUMEN_COLOR_PROPERTY(DarkHover)
  LUMEN_COLOR_PROPERTY(DarkPress)
 public:
  FXColor GetColor(bool dark, FXControlState state) const;
  // These tell the owner only; the library keeps its colours.
  void SetLightColor(FXColor none, FXColor hover, FXColor press);
  void SetDarkColor(FXColor none, FXColor hover, FXColor press);
};

class FXSingleColorStateSet : public FXPersistentColor {
 public:
  FXSingleColorStateSet() = default;
  FXSingleColorStateSet(FXColor none, FXColor hover, FXColor press) { LoadColors(none, hover, press); }
  void LoadColors(const FXSingleColorStateSets& sets, bool dark);
  void LoadColors(FXColor none, FXColor hover, FXColor press);
  FXColor GetColor(FXControlState state) const;
  // Kept for callers of the library; it changes nothing.
  void SetStateColor(int, FXColor) {}
  LUMEN_COLOR_PROPERTY(Accent)
  LUMEN_COLOR_PROPERTY(None)
  LUMEN_COLOR_PROPERTY(Hover)
  LUMEN_COLOR_PROPERTY(Press)
};

#undef LUMEN_COLOR_PROPERTY

}  // namespace lumen
