#pragma once
// The configuration dialog's widgets (the view of TForm2). Every edit goes straight into the form's
// controls; after each event the widgets and texts are drawn again from the form. The logic lives in
// the form.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QGridLayout;

namespace tessary {
class ConfigurationForm;
}

namespace tessary::qt {

class ConfigurationDialog : public QWidget {
 public:
  explicit ConfigurationDialog(ConfigurationForm& form);

  // Draws the form's controls and texts into the widgets.
  void Refresh();
  QTabWidget* PageControl1() const { return pages_; }

  // Called once the form was closed (OK, Cancel or the window's close button).
  std::function<void()> on_closed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLineEdit* AddEdit(QGridLayout* grid, const char* name, std::string* value, int width = 0);
  QCheckBox* AddCheck(QGridLayout* grid, const char* name, bool* value);
  QLabel* AddLabel(QGridLayout* grid, const char* name, QWidget* control);
  // Runs a form event, then redraws, and tells when the form closed.
  void Handle(const std::function<void()>& event);

  ConfigurationForm& form_;
  QTabWidget* pages_;
  QComboBox* language_;
  QPlainTextEdit* memo1_;
  QPushButton *ok_, *cancel_, *general_defaults_, *proxy_defaults_, *debug_defaults_;
  std::map<QLineEdit*, std::string*> edits_;
  std::map<QCheckBox*, bool*> checks_;
  std::map<std::string, QLabel*> labels_;  // by the name of the control they label
  bool refreshing_ = false;
};

}  // namespace tessary::qt
