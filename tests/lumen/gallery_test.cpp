#include "lumen/gallery/gallery_window.h"

#include <QCoreApplication>
#include <QAccessible>
#include <QAccessibleActionInterface>

#include <gtest/gtest.h>

#include "lumen/button.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

// What a screen reader (or a desktop test through AT-SPI) learns about the
// gallery's dark-mode switch, and that pressing it the accessible way works.
TEST(Gallery, DarkModeSwitchIsAccessible) {
  ThemeManager().SetDarkThemeMode(FXDarkSetting::ForceLight);
  auto window = CreateGalleryWindow();
  window->show();
  auto* button = window->findChild<FXButton*>(QStringLiteral("DarkModeSwitch"));
  ASSERT_NE(button, nullptr);

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::PushButton);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Dark mode"));
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);
  EXPECT_FALSE(accessible->state().disabled);

  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Presses and toggles run from the event loop, after the call returns.
  QCoreApplication::processEvents();
  EXPECT_TRUE(accessible->state().checked);
  EXPECT_TRUE(ThemeManager().DarkTheme());
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ThemeManager().DarkTheme());
  ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto);
}

}  // namespace
