#pragma once
// Which user interface a run gets: `TESSARY_UI` ("gui" or "headless") decides when set; otherwise
// the graphical one when a display is there (`DISPLAY` or `WAYLAND_DISPLAY`), headless otherwise.
namespace tessary {

class Env;

bool WantsGraphicalUi(const Env& env);

}  // namespace tessary
