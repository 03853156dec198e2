// The pop-up menu, opened from a drop-down button: check items, a group of
// radio items, a separator, a sub-menu, shortcuts and a disabled item.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "lumen/button.h"
#include "lumen/gallery/gallery_sections.h"
#include "lumen/popup_menu.h"
#include "lumen/theme_manager.h"

namespace lumen {

// Builds a drop-down button, its menu and a label that repeats the last choice. The items are
// added and configured first, then the two menu callbacks are set, and only then is the menu
// attached to the button. Opening the menu runs OnBeforePopup, and a click on an item passes it to
// OnItemClick, which copies its text to the label.
void AddMenuSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Pop-up menu")));
  auto* row = new QHBoxLayout();
  row->setSpacing(12);

  auto* button = new FXButton();
  button->setObjectName(QStringLiteral("MenuDropdown"));
  button->SetButtonKind(FXButtonKind::Dropdown);
  button->SetText(QStringLiteral("View"));
  button->setFixedSize(180, 35);
  button->setAccessibleName(QStringLiteral("View menu"));

  // The button owns its menu, so the two go together.
  auto* menu = new FXPopupMenu(button);
  menu->setObjectName(QStringLiteral("GalleryMenu"));
  menu->Text = QStringLiteral("View");
  // Each item reference is finished with before the next item joins the same list, so nothing here
  // relies on it surviving the list's growth.
  FXPopupItem& wrap = menu->Items.AddNew(QStringLiteral("Word wrap"));
  wrap.AutoCheck = true;
  wrap.SetChecked(true);
  FXPopupItem& status = menu->Items.AddNew(QStringLiteral("Status bar"));
  status.AutoCheck = true;
  menu->Items.AddNew(QStringLiteral("-"));
  for (const char* size : {"Small", "Medium", "Large"}) {
    FXPopupItem& item = menu->Items.AddNew(QString::fromUtf8(size));
    item.RadioItem = true;
    item.AutoCheck = true;
  }
  // Counting from 0 with separators included: Word wrap 0, Status bar 1, separator 2, Small 3,
  // Medium 4. So Medium starts checked, and an item added above it means changing this index.
  menu->Items.Item(4).SetChecked(true);
  menu->Items.AddNew(QStringLiteral("-"));
  FXPopupItem& edit = menu->Items.AddNew(QStringLiteral("Edit"));
  FXPopupItem& copy = edit.Items.AddNew(QStringLiteral("Copy"));
  copy.Shortcut = QStringLiteral("Ctrl+C");
  copy.Image = FXIconSelect::Segoe(U'\uE8C8');
  edit.Items.AddNew(QStringLiteral("Paste")).Shortcut = QStringLiteral("Ctrl+V");
  edit.Items.AddNew(QStringLiteral("Undo")).Enabled = false;
  FXPopupItem& about = menu->Items.AddNew(QStringLiteral("About"));
  about.IsDefault = true;

  auto* chosen = new QLabel(QStringLiteral("Nothing chosen yet"));
  // Runs before each opening rather than once here, so a switch between light and dark made in the
  // meantime is taken into account.
  menu->OnBeforePopup = [menu](FXPopupMenu&, bool&, const QPoint&) { ThemeManager().ProcessSystemMenu(menu); };
  menu->OnItemClick = [chosen](FXPopupMenu&, FXPopupItem& item, int) {
    chosen->setText(QStringLiteral("Chosen: %1").arg(item.Text));
  };
  button->SetDropDown(menu);

  row->addWidget(button);
  row->addWidget(chosen);
  row->addStretch(1);
  column->addLayout(row);
}

}  // namespace lumen
