#include "platform/qt/dialogs.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

namespace tessary::qt {

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& title, const std::string& text,
                                     const std::string& language) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(QString::fromStdString(title));
  box->setText(QString::fromStdString(text));
  box->setTextFormat(Qt::PlainText);  // texts from the server or a script are never markup
  switch (kind) {
    case BoxKind::kMessage:
      box->setIcon(QMessageBox::Information);
      break;
    case BoxKind::kConfirm:
      box->setIcon(QMessageBox::Question);
      break;
    case BoxKind::kError:
      box->setIcon(QMessageBox::Critical);
      break;
  }
  QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  if (kind == BoxKind::kConfirm) {
    QPushButton* cancel =
        box->addButton(language == "nl" ? QString("Annuleren") : QString("Cancel"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
  }
  return box;
}

std::unique_ptr<QFileDialog> MakeFolderDialog(const std::string& prompt, const QString& start) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, QString::fromStdString(prompt), start);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->resize(760, 460);
  // Qt's own dialog (no desktop one at hand): the name takes the room left, the size, type and date
  // columns are as wide as what they show.
  if (auto* view = dialog->findChild<QTreeView*>("treeView")) {
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  return dialog;
}

QString DoneEditingText(const std::string& language) {
  return language == "nl" ? QString("Klaar met bewerken") : QString("Done editing");
}

}  // namespace tessary::qt
