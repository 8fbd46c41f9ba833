#pragma once
// The user's regional number format (decimal and thousands separators), for the labels and the
// profile log that show numbers the way the user writes them.
namespace tessary {

struct NumberFormat {
  char decimal = '.';
  char thousands = ',';
};

// Read from the process locale (LC_NUMERIC, LC_ALL, LANG).
NumberFormat SystemNumberFormat();

}  // namespace tessary
