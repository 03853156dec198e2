/*
 * Does channel-wise colour arithmetic and supplies the default palettes of the colour sets. The
 * plural sets hold light and dark values side by side; a singular set copies one side through
 * LoadFrom or LoadColors and afterwards answers lookups without knowing the mode. Because these
 * are copies, a singular set has to be loaded again once the mode or its source changes.
 */
#include "lumen/colors.h"

#include <algorithm>

namespace lumen {

namespace {
int Channel(int value) { return std::clamp(value, 0, 255); }
// The result is used directly as an array subscript, so the enumerators have to stay 0, 1 and 2 in
// the column order of the default tables below.
int Index(FXControlState state) { return static_cast<int>(state); }
}  // namespace

// Clamping comes before packing because FXRGB keeps just the low eight bits: 250 + 10 would
// otherwise wrap to 4 instead of stopping at 255.
FXColor ChangeColorLight(FXColor color, int amount) {
  return FXRGB(Channel(FXRed(color) + amount), Channel(FXGreen(color) + amount), Channel(FXBlue(color) + amount));
}

int ColorBrightness(FXColor color) { return (FXRed(color) + FXGreen(color) + FXBlue(color)) / 3; }

FXColor ColorGrey(FXColor color) {
  const int mean = ColorBrightness(color);
  return FXRGB(mean, mean, mean);
}

FXColor ColorBlend(FXColor x, FXColor y, int k) {
  // Integer division drops the fraction towards zero: from 200 to 100 with k = 128 the step is
  // -12800 / 255 = -50, giving 150. k = 0 returns x and k = 255 exactly y; the clamp matters for k
  // outside that range.
  const auto move = [k](int a, int b) { return Channel(a + k * (b - a) / 255); };
  return FXRGB(move(FXRed(x), FXRed(y)), move(FXGreen(x), FXGreen(y)), move(FXBlue(x), FXBlue(y)));
}

FXColorSets::FXColorSets(IFXComponent* owner, bool focusControl) : FXPersistentColor(owner) {
  // The fields are written directly, since the setters would call the owner's UpdateTheme while
  // this set is still being built.
  FAccent = FXHex(0x0078D4);
  FLightForeGround = FXHex(0x1A1B1B);
  FDarkForeGround = FXHex(0xFFFFFF);
  FLightBackGround = focusControl ? FXHex(0xFBFBFB) : FXHex(0xF3F3F3);
  FDarkBackGround = focusControl ? FXHex(0x2B2B2B) : FXHex(0x202020);
}

FXCompleteColorSets::FXCompleteColorSets(IFXComponent* owner) : FXColorSets(owner, false) {
  FLightBackGroundInterior = FXHex(0xFBFBFB);
  FDarkBackGroundInterior = FXHex(0x2B2B2B);
}

void FXColorSet::LoadFrom(const FXColorSets& sets, bool dark) {
  FAccent = sets.Accent();
  FBackGround = dark ? sets.DarkBackGround() : sets.LightBackGround();
  FForeGround = dark ? sets.DarkForeGround() : sets.LightForeGround();
}

void FXCompleteColorSet::LoadFrom(const FXCompleteColorSets& sets, bool dark) {
  // The base version fills the three shared colours; it is not virtual, so a call through an
  // FXColorSet reference would leave the interior background as it was.
  FXColorSet::LoadFrom(sets, dark);
  FBackGroundInterior = dark ? sets.DarkBackGroundInterior() : sets.LightBackGroundInterior();
}

FXColorStateSets::FXColorStateSets(IFXComponent* owner) : FXPersistentColor(owner), FAccent(FXHex(0x0078D4)) {
  // Rows are background then foreground, columns None, Hover, Press, matching the last two
  // subscripts of FColors.
  const FXColor light[2][3] = {{FXHex(0x8B8B8B), FXHex(0x9F9F9F), FXHex(0x757575)},
                               {FXHex(0x1B1B1B), FXHex(0x1B1B1B), FXHex(0x878787)}};
  const FXColor dark[2][3] = {{FXHex(0x9D9FA2), FXHex(0xB3B5B7), FXHex(0x87898D)},
                              {FXHex(0xFFFFFF), FXHex(0xFFFFFF), FXHex(0xCECECE)}};
  for (int f = 0; f < 2; ++f) {
    for (int s = 0; s < 3; ++s) {
      FColors[0][f][s] = light[f][s];
      FColors[1][f][s] = dark[f][s];
    }
  }
}

FXColor FXColorStateSets::GetColor(bool dark, bool foreground, FXControlState state) const {
  return FColors[dark ? 1 : 0][foreground ? 1 : 0][Index(state)];
}

void FXColorStateSets::SetColor(bool dark, bool foreground, FXControlState state, FXColor value) {
  FColors[dark ? 1 : 0][foreground ? 1 : 0][Index(state)] = value;
  Changed();
}

void FXColorStateSet::LoadFrom(const FXColorStateSets& sets, bool dark) {
  FAccent = sets.Accent();
  for (int f = 0; f < 2; ++f) {
    // The counters double as subscripts and arguments: f == 1 asks for the foreground row, and s
    // is cast back to the state it stands for.
    for (int s = 0; s < 3; ++s) FColors[f][s] = sets.GetColor(dark, f == 1, static_cast<FXControlState>(s));
  }
}

FXColor FXColorStateSet::GetColor(bool foreground, FXControlState state) const {
  return FColors[foreground ? 1 : 0][Index(state)];
}

void FXColorStateSet::SetColor(bool foreground, FXControlState state, FXColor value) {
  FColors[foreground ? 1 : 0][Index(state)] = value;
}

FXSingleColorStateSets::FXSingleColorStateSets(IFXComponent* owner) : FXPersistentColor(owner) {
  FAccent = FXHex(0x0078D4);
  FLightNone = FXHex(0x8B8B8B);
  FLightHover = FXHex(0x9F9F9F);
  FLightPress = FXHex(0x757575);
  FDarkNone = FXHex(0x9D9FA2);
  FDarkHover = FXHex(0xB3B5B7);
  FDarkPress = FXHex(0x87898D);
}

FXColor FXSingleColorStateSets::GetColor(bool dark, FXControlState state) const {
  switch (state) {
    case FXControlState::None: return dark ? FDarkNone : FLightNone;
    case FXControlState::Hover: return dark ? FDarkHover : FLightHover;
    case FXControlState::Press: return dark ? FDarkPress : FLightPress;
  }
  // Reached when the value is none of the three enumerators, which a cast can produce.
  return FLightNone;
}

void FXSingleColorStateSets::SetLightColor(FXColor, FXColor, FXColor) { Changed(); }
void FXSingleColorStateSets::SetDarkColor(FXColor, FXColor, FXColor) { Changed(); }

void FXSingleColorStateSet::LoadColors(const FXSingleColorStateSets& sets, bool dark) {
  FAccent = sets.Accent();
  LoadColors(sets.GetColor(dark, FXControlState::None), sets.GetColor(dark, FXControlState::Hover),
             sets.GetColor(dark, FXControlState::Press));
}

void FXSingleColorStateSet::LoadColors(FXColor none, FXColor hover, FXColor press) {
  FNone = none;
  FHover = hover;
  FPress = press;
}

FXColor FXSingleColorStateSet::GetColor(FXControlState state) const {
  switch (state) {
    case FXControlState::None: return FNone;
    case FXControlState::Hover: return FHover;
    case FXControlState::Press: return FPress;
  }
  return FNone;
}

}  // namespace lumen
