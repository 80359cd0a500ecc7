#pragma once
// Moments and month and day names for the tests of the modules that format
// dates and times.
#include <gtest/gtest.h>

#include "core/ZvSettings.h"

namespace zvtest {

// The moment given; the calling test fails when it is no valid date.
inline TDateTime MakeDateTime(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Z = 0) {
  TDateTime Value = 0;
  EXPECT_TRUE(EncodeDateTime(Y, M, D, H, N, S, Z, Value));
  return Value;
}

// English names as the C locale (and so `date`) has them, whatever the
// locale of the machine running the tests.
inline TFormatSettings EnglishNames() {
  TFormatSettings Settings;
  Settings.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  Settings.LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                           "Thursday", "Friday", "Saturday"};
  Settings.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Settings.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
  return Settings;
}

}  // namespace zvtest
