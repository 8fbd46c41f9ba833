/*
 * Checks WantsGraphicalUi against environment maps: a non-empty DISPLAY or WAYLAND_DISPLAY picks
 * the graphical UI, TESSARY_UI of headless or gui overrides that, and any other TESSARY_UI value
 * leaves the choice to the display.
 */
#include "app/ui_choice.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace tessary {
namespace {

TEST(UiChoice, DisplayDecidesUnlessForced) {
  struct Case {
    std::map<std::string, std::string> env;
    bool graphical;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}, {"TESSARY_UI", "headless"}}, false},
      {{{"TESSARY_UI", "gui"}}, true},
      {{{"DISPLAY", ":0"}, {"TESSARY_UI", "other"}}, true},
  };
  for (const auto& test : cases) {
    std::string text;
    // The variables are joined as "name=value " text so that a failing case names its inputs.
    for (const auto& [name, value] : test.env) text += name + "=" + value + " ";
    EXPECT_EQ(WantsGraphicalUi(MapEnv(test.env)), test.graphical) << text;
  }
}

}  // namespace
}  // namespace tessary
