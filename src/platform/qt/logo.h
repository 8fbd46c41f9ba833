#pragma once
// The agent's pictures, drawn rather than shipped: the logo of the progress window and the icon of
// the window and the notification area.
#include <QIcon>
#include <QPixmap>

namespace tessary::qt {

// The logo, 180 by 49: the mark and the name.
QPixmap Logo();
// The mark alone, for window and tray icons.
QIcon AppIcon();

}  // namespace tessary::qt
