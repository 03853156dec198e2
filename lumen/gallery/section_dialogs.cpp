// Every kind of dialog, each opened from a button, and the task overlay over
// the gallery window.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

#include "lumen/application.h"
#include "lumen/button.h"
#include "lumen/dialogs.h"
#include "lumen/gallery/gallery_sections.h"
#include "lumen/task_templates.h"

namespace lumen {

namespace {

// Builds a row of buttons that each open one kind of dialog, with a label below for the outcome.
// OpenButton makes and names a button and stores the given callback in OnClick; AddDialogsSection
// supplies the callbacks. A click passes the button's current window to its callback, and all
// callbacks but the error one write their result to the label through one shared lambda.
FXButton* OpenButton(QHBoxLayout* row, const QString& caption, std::function<void(QWidget*)> open) {
  auto* button = new FXButton();
  // The count is read before addWidget, so the names run from Dialog0 to Dialog6 in call order. A
  // button or spacing inserted earlier shifts the later names.
  button->setObjectName(QStringLiteral("Dialog%1").arg(row->count()));
  button->SetText(caption);
  button->setAccessibleName(caption);
  button->setFixedSize(150, 35);
  // window() is asked at click time, because a button not yet placed in the gallery would get
  // itself back as its window.
  button->OnClick = [button, open = std::move(open)] { open(button->window()); };
  row->addWidget(button);
  return button;
}

}  // namespace

void AddDialogsSection(QVBoxLayout* column) {
  column->addWidget(GalleryHeading(QStringLiteral("Dialogs")));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* answer = new QLabel(QStringLiteral("Answer: none yet"));
  answer->setObjectName(QStringLiteral("DialogAnswer"));
  answer->setAccessibleName(QStringLiteral("Dialog answer"));
  const auto show = [answer](const QString& text) { answer->setText(QStringLiteral("Answer: ") + text); };

  OpenButton(row, QStringLiteral("Message box"), [show](QWidget* window) {
    FXMessageBox box;
    box.Parent = window;
    box.Title = QStringLiteral("Saved!");
    box.Text = QStringLiteral("The tags were written to the file.");
    box.Execute();
    show(QStringLiteral("Ok"));
  });
  OpenButton(row, QStringLiteral("Modal dialog"), [show](QWidget* window) {
    FXModalDialog dialog;
    dialog.Parent = window;
    dialog.Title = QStringLiteral("Save changes?");
    dialog.Text = QStringLiteral("The file has unsaved changes. Do you want to save them before closing it?");
    dialog.Buttons = FXButtons({FXStandardButton::Yes, FXStandardButton::No, FXStandardButton::Cancel});
    show(QString::number(dialog.Execute()));
  });
  OpenButton(row, QStringLiteral("Icon dialog"), [show](QWidget* window) {
    FXIconDialog dialog;
    dialog.Parent = window;
    dialog.Kind = FXDialogKind::Warning;
    dialog.Title = QStringLiteral("Picture too large");
    dialog.Text = QStringLiteral("The picture will be resized to 1000 by 1000 pixels before it is added.");
    dialog.AddButton(QStringLiteral("Resize"), {}, true);
    dialog.AddButton(QStringLiteral("Cancel"), QString(QChar(0xE711)));
    // Both indexes follow the order of the AddButton calls, Resize 0 and Cancel 1, and must change
    // with it.
    dialog.ButtonDefault = 0;
    dialog.ButtonCancel = 1;
    show(QString::number(dialog.Execute()));
  });
  OpenButton(row, QStringLiteral("Input box"), [show](QWidget*) {
    QString value = QStringLiteral("Unknown artist");
    const bool ok = QuickInput(QStringLiteral("Artist"), QStringLiteral("The name of the artist"), value);
    show(ok ? value : QStringLiteral("cancelled"));
  });
  OpenButton(row, QStringLiteral("Number input"), [show](QWidget*) {
    int track = 1;
    const bool ok = QuickInputNumber(QStringLiteral("Track"), QStringLiteral("The track number"), track, 0);
    show(ok ? QString::number(track) : QStringLiteral("cancelled"));
  });
  OpenButton(row, QStringLiteral("Task template"), [show](QWidget* window) {
    // Created with new, unlike the local dialogs above, because show() returns at once and the
    // overlay has to outlive this handler.
    auto* task = new FXTaskExecutingTemplate(window);
    task->SetTitle(QStringLiteral("Searching the catalogue"));
    task->SetText(QStringLiteral("Looking for matches of the song. Press Cancel to close this overlay."));
    task->SetShowCancel(true);
    task->OnCancel = [task, show] {
      // The label is written first, so nothing captured here is needed once Close has run.
      show(QStringLiteral("task cancelled"));
      task->Close();
    };
    task->show();
    task->raise();
  });
  OpenButton(row, QStringLiteral("Application error"), [](QWidget*) {
    // The throw sits inside the callable, so it happens while FXRunGuarded is running it.
    FXRunGuarded([] { throw std::runtime_error("Something went wrong in the gallery (on purpose)."); });
  });
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(answer);
}

}  // namespace lumen
