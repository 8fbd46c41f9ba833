/*
 * Formats the four build-time version numbers as dotted text; four ints need at most 47 of the 64
 * characters.
 */
#include "app/version.h"

#include <cstdio>

namespace tessary {

std::string VersionText() {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", TESSARY_VERSION_MAJOR, TESSARY_VERSION_MINOR,
                TESSARY_VERSION_PATCH, TESSARY_VERSION_TWEAK);
  return text;
}

}  // namespace tessary
