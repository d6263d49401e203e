#include "platform/clock.h"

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
  year = parts.tm_year + 1900;
  month = parts.tm_mon + 1;
  day = parts.tm_mday;
  day_of_week = parts.tm_wday;
}
