#pragma once
// The modal boxes of the agent, built in one place so that the adapter and the pictures of the
// screenshot tool show the same thing. Button texts follow the current language ("nl" or "uk").
#include <QFileDialog>
#include <QMessageBox>
#include <memory>
#include <string>

namespace tessary::qt {

enum class BoxKind { kMessage, kConfirm, kError };

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& title, const std::string& text,
                                     const std::string& language);

// The folder dialog: folders only, opened at `start`, wide enough for its columns.
std::unique_ptr<QFileDialog> MakeFolderDialog(const std::string& prompt, const QString& start);

// The "Done editing" item of the tray menu and the window's context menu.
QString DoneEditingText(const std::string& language);

}  // namespace tessary::qt
