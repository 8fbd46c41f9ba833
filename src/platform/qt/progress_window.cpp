/*
 * Builds the fixed 426 by 107 progress window from absolutely placed children: the logo, a bold
 * navy status label over its right part, a right-aligned transfer text and a thin bar along the
 * bottom, hidden at first. Closing and the context menu are not acted on here but passed to the
 * on_close and on_context_menu callbacks that the owner sets.
 */
#include "platform/qt/progress_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>

#include "platform/qt/logo.h"

namespace tessary::qt {

ProgressWindow::ProgressWindow()
    : QWidget(nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      label1_(new QLabel("Analyzing...", this)),
      image1_(new QLabel(this)),
      progress_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  setObjectName("TForm1");
  setFixedSize(426, 107);
  setWindowIcon(AppIcon());
  // Without this the white Window colour of the palette would not be painted behind the children.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);

  image1_->setObjectName("Image1");
  image1_->setGeometry(13, 40, 180, 49);
  image1_->setPixmap(Logo());

  label1_->setObjectName("Label1");
  label1_->setGeometry(168, 40, 241, 24);
  label1_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  QFont status_font("Arial");
  status_font.setPixelSize(21);
  status_font.setBold(true);
  label1_->setFont(status_font);
  QPalette navy = label1_->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  label1_->setPalette(navy);
  // The label spans x 168 to 409 and overlaps the logo, which spans 13 to 193; it was created
  // before the image, so without raising it the logo would cover it.
  label1_->raise();

  // Right-justified at the right edge, so that a growing amount grows to the left.
  progress_->setObjectName("Progress");
  progress_->setGeometry(8, 76, 410, 16);
  progress_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  bar_->setObjectName("ProgressBar1");
  bar_->setGeometry(0, 95, 425, 10);
  bar_->setTextVisible(false);
  bar_->setVisible(false);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // The window stays open; whatever on_close does, such as hiding it, decides what happens.
  event->ignore();
  if (on_close) on_close();
}

void ProgressWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (on_context_menu) on_context_menu(event->globalPos());
}

}  // namespace tessary::qt
