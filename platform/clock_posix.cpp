/*
 * Reads the host's local time and formats a timestamp from values the caller passes. Each getter
 * takes its own clock reading, so a time and a date fetched around midnight can belong to
 * different days.
 */
#include "platform/clock.h"

#include <cstdio>

#include <time.h>

namespace {

struct tm local_now() {
  time_t now = time(nullptr);
  struct tm parts = {};
  localtime_r(&now, &parts);
  return parts;
}

}  // namespace

void get_time_of_day(int& hour, int& minute) {
  struct tm parts = local_now();
  hour = parts.tm_hour;
  minute = parts.tm_min;
}

void get_date(int& year, int& month, int& day, int& day_of_week) {
  struct tm parts = local_now();
  // tm_year counts from 1900 and tm_mon from 0: 91 and 2 become 1991 and 3.
  year = parts.tm_year + 1900;
  month = parts.tm_mon + 1;
  day = parts.tm_mday;
  day_of_week = parts.tm_wday;
}

void format_dos_timestamp(int year, int month, int day, int day_of_week, int hour, int minute, char* out, int size) {
  static const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month 3 picks index 2, Mar; text that does not fit is cut to size, terminator included.
  std::snprintf(out, static_cast<size_t>(size), "%s  %02d-%s %d %02d:%02d", day_names[day_of_week], day,
                month_names[month - 1], year, hour, minute);
}
