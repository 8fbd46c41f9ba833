#pragma once
// The progress window's widgets (the view of TForm1): status line, logo, transfer label and bar on
// a white 426 by 107 client area.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <functional>

namespace tessary::qt {

inline constexpr int kWindowTop = 481;

class ProgressWindow : public QWidget {
 public:
  ProgressWindow();

  QLabel* Label1() const { return label1_; }
  QLabel* Progress() const { return progress_; }
  QProgressBar* ProgressBar1() const { return bar_; }

  // Called instead of closing when the user closes the window.
  std::function<void()> on_close;
  // Called for the window's context menu ("Done editing").
  std::function<void(const QPoint& global)> on_context_menu;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QLabel* label1_;
  QLabel* image1_;
  QLabel* progress_;
  QProgressBar* bar_;
};

}  // namespace tessary::qt
