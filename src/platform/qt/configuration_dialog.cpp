/*
 * Shows a ConfigurationForm as a top-level window with three tabbed pages of labelled edits and
 * check boxes, each bound by pointer to a field of the form's controls. Typing and plain toggles
 * write straight into those fields. The language box, the proxy check boxes and the buttons go
 * through Handle, which calls the form's handler and then either hides the window, if the form has
 * closed, or calls Refresh. Refresh rewrites every control and every label text from the form with
 * refreshing_ set, so the change signals it fires neither write back nor call handlers again.
 */
#include "platform/qt/configuration_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/configuration_form.h"
#include "platform/qt/logo.h"

namespace tessary::qt {
namespace {

// A page: a bevelled panel holding a grid of labels and controls, and the page's defaults button.
QGridLayout* AddPage(QTabWidget* pages, QPushButton* defaults) {
  // The page widget is created without a parent; addTab at the end gives it one.
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setMidLineWidth(1);
  auto* inner = new QVBoxLayout(panel);
  inner->setContentsMargins(16, 12, 16, 12);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  // Column 0 holds labels and column 1 holds controls; only the control column grows with the
  // window.
  grid->setColumnStretch(1, 1);
  inner->addLayout(grid);
  // The stretch pushes the page's defaults button to the bottom of the panel, centred by the
  // stretches on both sides of it.
  inner->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(defaults);
  row->addStretch(1);
  inner->addLayout(row);
  outer->addWidget(panel);
  // The tab text starts empty; Refresh sets it from the form's texts. Callers add rows below the
  // current rowCount of the returned grid.
  pages->addTab(page, QString());
  return grid;
}

// Reads the std::string as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// The form is held by reference and the controls keep pointers into its fields, so the form must
// outlive the dialog.
ConfigurationDialog::ConfigurationDialog(ConfigurationForm& form)
    : QWidget(nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(form),
      pages_(new QTabWidget),
      language_(new QComboBox),
      memo1_(new QPlainTextEdit),
      ok_(new QPushButton),
      cancel_(new QPushButton),
      general_defaults_(new QPushButton),
      proxy_defaults_(new QPushButton),
      debug_defaults_(new QPushButton) {
  // Widgets made here without a parent are re-parented when they are placed in the layouts below.
  setObjectName("TForm2");
  setWindowIcon(AppIcon());
  Form2Controls& c = form_.controls();
  pages_->setObjectName("PageControl1");

  QGridLayout* general = AddPage(pages_, general_defaults_);
  language_->setObjectName("Language");
  // Index 0 is Dutch and index 1 is English; Refresh relies on this order.
  language_->addItems({kDutchName, kEnglishName});
  language_->setMinimumWidth(120);
  auto* language_row = new QHBoxLayout;
  language_row->addWidget(language_);
  language_row->addStretch(1);
  // AddLabel opens a new row, so rowCount() - 1 places the combo row beside that label.
  AddLabel(general, "Language", language_);
  general->addLayout(language_row, general->rowCount() - 1, 1);
  AddCheck(general, "Caching", &c.Caching);
  AddEdit(general, "UploadLimit", &c.UploadLimit);
  AddEdit(general, "TempDir", &c.TempDir);
  // Password echo mode only hides the text on screen; the field still receives it on every
  // keystroke.
  AddEdit(general, "Key", &c.Key)->setEchoMode(QLineEdit::Password);
  AddEdit(general, "UserName", &c.UserName);
  AddEdit(general, "SuperGroup", &c.SuperGroup);
  AddEdit(general, "Server", &c.Server);
  AddCheck(general, "disallowtakeoverlock", &c.disallowtakeoverlock);
  AddCheck(general, "checkuselocalfile", &c.checkuselocalfile);
  AddEdit(general, "secondstowaitforapplication", &c.secondstowaitforapplication);
  AddCheck(general, "suppresspopup", &c.suppresspopup);
  AddEdit(general, "ExtensionsLockFileOnly", &c.ExtensionsLockFileOnly);
  AddEdit(general, "ForceIpType", &c.ForceIpType);
  general_defaults_->setObjectName("Button4");

  QGridLayout* proxy = AddPage(pages_, proxy_defaults_);
  // The returned box is kept so that its toggle can also reach the form's handler below.
  QCheckBox* auto_detect = AddCheck(proxy, "CheckBox1", &c.CheckBox1);
  AddEdit(proxy, "ProxyServer", &c.ProxyServer, 180);
  AddEdit(proxy, "ProxyPort", &c.ProxyPort, 180);
  AddEdit(proxy, "ProxyUsername", &c.ProxyUsername, 180);
  AddEdit(proxy, "ProxyPassword", &c.ProxyPassword, 180)->setEchoMode(QLineEdit::Password);
  QCheckBox* basic = AddCheck(proxy, "BasicAuthentication", &c.BasicAuthentication);
  memo1_->setObjectName("Memo1");
  memo1_->setTabChangesFocus(true);
  memo1_->setFixedHeight(90);
  // The memo row is read before anything is added: the label fills both columns of that row, and
  // the memo fills both columns of the next row.
  const int memo_row = proxy->rowCount();
  auto* memo_label = new QLabel;
  // The memo bypasses AddLabel, so its label is registered by hand; Refresh needs it to find the
  // label by name.
  labels_["Memo1"] = memo_label;
  memo_label->setBuddy(memo1_);
  proxy->addWidget(memo_label, memo_row, 0, 1, 2);
  proxy->addWidget(memo1_, memo_row + 1, 0, 1, 2);
  proxy_defaults_->setObjectName("Button3");

  QGridLayout* debugging = AddPage(pages_, debug_defaults_);
  AddCheck(debugging, "CheckBox3", &c.CheckBox3);
  AddEdit(debugging, "Edit3", &c.Edit3, 220);
  AddCheck(debugging, "CheckBox2", &c.CheckBox2);
  AddEdit(debugging, "Edit1", &c.Edit1, 220);
  AddEdit(debugging, "DeleteDelay", &c.DeleteDelay, 220);
  debug_defaults_->setObjectName("Button5");

  ok_->setObjectName("Button1");
  cancel_->setObjectName("Button2");
  // Pressing Enter in the window activates OK.
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  setMinimumSize(329, 529);

  // Refresh's own setCurrentIndex also fires this signal; the guard keeps that from calling
  // LanguageChange again. The new language is stored before the form's handler runs.
  connect(language_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (refreshing_) return;
    Handle([this, text] {
      form_.controls().Language = text.toStdString();
      form_.LanguageChange();
    });
  });
  // The memo text is only stored; no form handler runs on it.
  connect(memo1_, &QPlainTextEdit::textChanged, this, [this] {
    if (!refreshing_) form_.controls().Memo1 = memo1_->toPlainText().toStdString();
  });
  // Both the automatic-detection and basic-authentication boxes call CheckBox1Click. AddCheck
  // connected its own slot earlier, and Qt runs slots in connection order, so the field already
  // holds the new state when the handler runs.
  for (QCheckBox* box : {auto_detect, basic}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      if (!refreshing_) Handle([this] { form_.CheckBox1Click(); });
    });
  }
  connect(ok_, &QPushButton::clicked, this, [this] { Handle([this] { form_.Button1Click(); }); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Handle([this] { form_.Button2Click(); }); });
  connect(proxy_defaults_, &QPushButton::clicked, this, [this] { Handle([this] { form_.Button3Click(); }); });
  connect(general_defaults_, &QPushButton::clicked, this,
          [this] { Handle([this] { form_.Button4Click(); }); });
  connect(debug_defaults_, &QPushButton::clicked, this, [this] { Handle([this] { form_.Button5Click(); }); });
  // Fills every control and text from the form before the window is first shown.
  Refresh();
}

// Each label starts a new grid row in column 0. A second label with the same name would replace
// the first in labels_.
QLabel* ConfigurationDialog::AddLabel(QGridLayout* grid, const char* name, QWidget* control) {
  auto* label = new QLabel;
  label->setBuddy(control);
  labels_[name] = label;
  grid->addWidget(label, grid->rowCount(), 0);
  return label;
}

// A width of 0 or less leaves the edit's minimum width unchanged.
QLineEdit* ConfigurationDialog::AddEdit(QGridLayout* grid, const char* name, std::string* value, int width) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  if (width > 0) edit->setMinimumWidth(width);
  AddLabel(grid, name, edit);
  grid->addWidget(edit, grid->rowCount() - 1, 1);
  // Refresh walks this map to copy each field back into its edit.
  edits_[edit] = value;
  connect(edit, &QLineEdit::textChanged, this, [this, edit, value] {
    if (!refreshing_) *value = edit->text().toStdString();
  });
  return edit;
}

// The bool must stay valid for as long as the box exists, because both the toggle slot and Refresh
// dereference it.
QCheckBox* ConfigurationDialog::AddCheck(QGridLayout* grid, const char* name, bool* value) {
  auto* box = new QCheckBox;
  box->setObjectName(name);
  AddLabel(grid, name, box);
  // Only as wide as its box, so that a click beside it does not toggle it unseen.
  grid->addWidget(box, grid->rowCount() - 1, 1, Qt::AlignLeft);
  checks_[box] = value;
  connect(box, &QCheckBox::toggled, this, [this, value](bool checked) {
    if (!refreshing_) *value = checked;
  });
  return box;
}

// After any handler the dialog either hides and reports on_closed, or redraws itself from the
// form, because the handler may have changed both values and texts.
void ConfigurationDialog::Handle(const std::function<void()>& event) {
  event();
  if (form_.closed()) {
    hide();
    if (on_closed) on_closed();
    return;
  }
  Refresh();
}

// The window's close button ends the form unless a handler has already closed it; on_closed is
// reported either way.
void ConfigurationDialog::closeEvent(QCloseEvent* event) {
  if (!form_.closed()) form_.FormClose();
  event->accept();
  if (on_closed) on_closed();
}

void ConfigurationDialog::Refresh() {
  refreshing_ = true;
  const Form2Controls& c = form_.controls();
  const Form2Texts& t = form_.texts();
  // Any language other than the English name shows Dutch; e.g. an empty value selects index 0.
  language_->setCurrentIndex(c.Language == kEnglishName ? 1 : 0);
  for (auto& [edit, value] : edits_) {
    // The text is replaced only when it differs, because setText would move the cursor of an edit
    // the user is typing in.
    if (edit->text().toStdString() != *value) edit->setText(Q(*value));
  }
  for (auto& [box, value] : checks_) box->setChecked(*value);
  if (memo1_->toPlainText().toStdString() != c.Memo1) memo1_->setPlainText(Q(c.Memo1));

  setWindowTitle(Q(t.Caption));
  pages_->setTabText(0, Q(t.PageGeneral));
  pages_->setTabText(1, Q(t.PageProxy));
  pages_->setTabText(2, Q(t.PageDebugging));
  // Maps each label name to its text; e.g. the label named CheckBox1 shows AutoDetect and the one
  // named Memo1 shows NoProxyFor.
  const std::map<std::string, const std::string*> label_texts = {
      {"Language", &t.Language},
      {"Caching", &t.Caching},
      {"UploadLimit", &t.UploadLimit},
      {"TempDir", &t.TempDir},
      {"Key", &t.Key},
      {"UserName", &t.UserName},
      {"SuperGroup", &t.SuperGroup},
      {"Server", &t.Server},
      {"disallowtakeoverlock", &t.disallowtakeoverlock},
      {"checkuselocalfile", &t.checkuselocalfile},
      {"secondstowaitforapplication", &t.secondstowaitforapplication},
      {"suppresspopup", &t.suppresspopup},
      {"ExtensionsLockFileOnly", &t.ExtensionsLockFileOnly},
      {"ForceIpType", &t.ForceIpType},
      {"CheckBox1", &t.AutoDetect},
      {"ProxyServer", &t.ProxyServer},
      {"ProxyPort", &t.ProxyPort},
      {"ProxyUsername", &t.ProxyUsername},
      {"ProxyPassword", &t.ProxyPassword},
      {"BasicAuthentication", &t.BasicAuthentication},
      {"Memo1", &t.NoProxyFor},
      {"CheckBox3", &t.Debug},
      {"Edit3", &t.Debuglog},
      {"CheckBox2", &t.Profile},
      {"Edit1", &t.Profilelog},
      {"DeleteDelay", &t.DeleteDelay},
  };
  // labels_.at throws std::out_of_range for a name that has no label, so every name listed above
  // needs one made through AddLabel or registered by hand.
  for (const auto& [name, text] : label_texts) labels_.at(name)->setText(Q(*text));
  // With automatic detection the address, port and list are greyed out, their labels with them.
  for (const char* name : {"ProxyServer", "ProxyPort"}) {
    // The edits are found by the object name AddEdit gave them.
    findChild<QLineEdit*>(name)->setEnabled(t.ProxyAddressEnabled);
    labels_.at(name)->setEnabled(t.ProxyAddressEnabled);
  }
  memo1_->setEnabled(t.ProxyAddressEnabled);
  labels_.at("Memo1")->setEnabled(t.ProxyAddressEnabled);
  ok_->setText(Q(t.Ok));
  cancel_->setText(Q(t.Cancel));
  for (QPushButton* button : {general_defaults_, proxy_defaults_, debug_defaults_})
    button->setText(Q(t.Defaults));
  // Cleared only after every control has been set, so none of the signals fired above reached the
  // form.
  refreshing_ = false;
}

}  // namespace tessary::qt
