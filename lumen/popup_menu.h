// FXPopupMenu, the context and drop-down menu of the Lumen controls: a tree
// of FXPopupItems shown in a borderless top-level window of its own, with
// 35-pixel rows, an opening animation, scroll arrows when the screen is too
// short, check and radio items, sub-menus beside their item, and keyboard and
// mouse navigation.
//
// Geometry is decided by two pure functions (FXPopupRowLayout for the rows
// and the width, FXPopupPlacement for where the window goes on the screen),
// so both can be checked without a window. The opening animation runs on a
// UI-thread timer from the menu's clock.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "lumen/button.h"
#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/icon_select.h"
#include "lumen/theme_manager.h"

class QWidget;

namespace lumen {

// ---------------------------------------------------------------------------
// Geometry

constexpr int kPopupRowHeight = 35;
constexpr int kPopupMinimumWidth = 215;
// Space above the first row and below the last.
constexpr int kPopupPadding = 5;

struct FXPopupRowInput {
  bool Separator = false;
  bool HasIcon = false;
  bool HasChildren = false;
  bool Checkable = false;  // AutoCheck or already checked
  int TextWidth = 0;
  int ShortcutWidth = 0;  // 0 without a shortcut
};

struct FXPopupRow {
  int Top = 0;
  int Height = 0;  // 35, 1 for a drawn separator, 0 for a hidden one
  bool Separator = false;
  bool Drawn = true;  // false for a separator merged away
  int IconX = 0;
  int TextX = 0;
};

struct FXPopupRowsResult {
  std::vector<FXPopupRow> Rows;  // one per input, in order
  bool CheckColumn = false;
  int Width = kPopupMinimumWidth;
  int Height = 2 * kPopupPadding;  // the last row's bottom + 5
};

// Rows of the visible items of a menu, top to bottom. A separator first among
// the rows, or right after another one, is neither drawn nor given space.
FXPopupRowsResult FXPopupRowLayout(const std::vector<FXPopupRowInput>& rows, int minimumWidth, int arrowWidth);

struct FXPopupPlacementInput {
  QRect WorkArea;     // the screen's available area
  QPoint DropPoint;   // where the menu was asked to open
  int FlipX = 0;      // the right edge the menu takes when it would stick out on the right
  int Width = kPopupMinimumWidth;
  int FullHeight = 0;  // from FXPopupRowLayout
  int RowCount = 0;    // shown rows (separators included)
};

struct FXPopupPlacementResult {
  QRect Rect;
  bool Upward = false;
  bool ScrollArrows = false;
  int VisibleRows = 0;
};

// Where a menu window goes: below and right of the drop point; to the left of
// FlipX when it would stick out on the right; upwards when it does not fit
// below and there is more room above; shortened to whole rows with scroll
// arrows when even that is too short.
FXPopupPlacementResult FXPopupPlacement(const FXPopupPlacementInput& input);

// ---------------------------------------------------------------------------
// Items

class FXPopupItem;
class FXPopupMenu;
class FXPopupComponent;
class TPopupWindow;

class FXPopupItems {
 public:
  explicit FXPopupItems(FXPopupComponent* owner) : FOwner(owner) {}
  ~FXPopupItems();
  FXPopupItems(const FXPopupItems&) = delete;
  FXPopupItems& operator=(const FXPopupItems&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  FXPopupItem& Item(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  FXPopupItem& operator[](int index) const { return Item(index); }
  // The index of the first item with that text, -1 when none.
  int IndexOf(const QString& text) const;
  int IndexOf(const FXPopupItem* item) const;
  FXPopupItem& Add(std::unique_ptr<FXPopupItem> item);
  // A new item with the text given, at the end.
  FXPopupItem& AddNew(const QString& text = QString());
  // Takes the item out; dropping the result frees it.
  std::unique_ptr<FXPopupItem> Delete(int index);
  void Clear();

 private:
  FXPopupComponent* FOwner;
  std::vector<std::unique_ptr<FXPopupItem>> FItems;
};

// What items and menus share: the caption and state of an entry, its
// children, and (when it has children) the window that shows them.
class FXPopupComponent {
 public:
  FXPopupComponent();
  virtual ~FXPopupComponent();
  FXPopupComponent(const FXPopupComponent&) = delete;
  FXPopupComponent& operator=(const FXPopupComponent&) = delete;

  QString Text;
  QString Hint;
  FXIconSelect Image;
  QString Shortcut;  // shown at the right; not a key binding
  bool Enabled = true;
  bool Visible = true;
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the radio items right around it.
  void SetChecked(bool value);
  bool AutoCheck = false;
  bool RadioItem = false;
  bool IsDefault = false;
  FXPopupItems Items{this};

  std::function<void()> OnClick;
  std::function<void()> OnHover;
  std::function<void()> OnCheck;

  bool IsSeparator() const { return Text == QStringLiteral("-"); }
  void SetIsSeparator(bool value);
  // Position in the parent's list, -1 for a menu.
  int MenuIndex() const;
  FXPopupComponent* Parent() const { return FParent; }
  // The menu at the root of the tree (nullptr for an item not in one).
  FXPopupMenu* TopMenu() const;
  // Has visible children, so it opens a sub-menu rather than being clicked.
  bool HasSubMenu() const;

  // The window's state; -1 / false / 0 while it is closed.
  bool IsOpen() const;
  int HoveredIndex() const;  // index in Items
  int ScrollOffset() const;  // first shown row
  bool ScrollArrows() const;
  int VisibleRows() const;
  bool OpensUpward() const;
  bool Opening() const;  // the opening animation runs
  QWidget* Window() const;
  // The sub-menu now open below this one, if any.
  FXPopupComponent* OpenSubMenu() const;

  // Hides the window (and frees it when asked) and every sub-menu under it.
  void CloseMenu(bool freeWindow = false);
  // Closes this menu (when `includeSelf`) and every parent up to the top.
  void CloseWindowsBackwards(bool includeSelf = true);
  // Closes this menu (when `includeSelf`) and every open sub-menu.
  void CloseWindowsForward(bool includeSelf = true);

  // Clicks the item as the mouse or Enter would.
  void ClickItem(int index);

 protected:
  friend class FXPopupItems;
  friend class TPopupWindow;
  // Opens the window at the drop point; FlipX as in FXPopupPlacementInput.
  void OpenWindow(const QPoint& dropPoint, int flipX);
  std::shared_ptr<bool> AliveToken() const { return FAlive; }

  FXPopupComponent* FParent = nullptr;
  bool FChecked = false;

 private:
  void OpenChild(int index);
  TPopupWindow* FWindow = nullptr;  // deleted later, never inside its own handlers
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class FXPopupItem : public FXPopupComponent {
 public:
  explicit FXPopupItem(const QString& text = QString()) { Text = text; }
};

class FXPopupMenu : public QObject, public FXPopupComponent, public IFXDropDownMenu {
  Q_OBJECT

 public:
  explicit FXPopupMenu(QObject* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXPopupMenu() override;

  FXAnimateSelection AnimationType = FXAnimateSelection::Linear;
  int MinimumWidth = 0;
  bool FlatMenu = false;
  bool EnableBorder = true;
  bool EnableRadius = true;
  FXCompleteColorSets CustomColors;
  bool CloseOnCheck = false;
  bool CloseOnExecute = true;
  bool CloseOnNoExecuteClick = true;

  // May clear `allow` to keep the menu shut.
  std::function<void(FXPopupMenu& sender, bool& allow, const QPoint& point)> OnBeforePopup;
  std::function<void()> OnPopup;
  std::function<void(FXPopupMenu& sender, FXPopupItem& item, int index)> OnItemClick;

  void Popup(int x, int y) { PopupAtPoint(QPoint(x, y)); }
  void PopupAtCursor();
  void PopupAtPoint(const QPoint& screenPoint);
  // Restyles an open window.
  void UpdateTheme();

  void SetMinimumWidth(int width) override { MinimumWidth = width; }
  void PopupAt(const QPoint& screenPoint) override { PopupAtPoint(screenPoint); }

  FXClock& Clock() const { return FClock; }

 private:
  FXClock& FClock;
};

}  // namespace lumen
