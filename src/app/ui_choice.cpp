/*
 * Picks the graphical interface from TESSARY_UI when it is exactly "gui" or "headless"; any other
 * value, or an empty one, falls back to whether DISPLAY or WAYLAND_DISPLAY is non-empty.
 */
#include "app/ui_choice.h"

#include "platform/env.h"

namespace tessary {

bool WantsGraphicalUi(const Env& env) {
  const std::string forced = env.Get("TESSARY_UI").value_or("");
  if (forced == "gui") return true;
  if (forced == "headless") return false;
  return !env.Get("DISPLAY").value_or("").empty() || !env.Get("WAYLAND_DISPLAY").value_or("").empty();
}

}  // namespace tessary
