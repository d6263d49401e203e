// The system clock, local time.
#ifndef VORKELT_PLATFORM_CLOCK_H
#define VORKELT_PLATFORM_CLOCK_H

// Hour 0 to 23, minute 0 to 59.
void get_time_of_day(int& hour, int& minute);

// Year (full), month 1 to 12, day 1 to 31, day of the week 0 = Sunday.
void get_date(int& year, int& month, int& day, int& day_of_week);

// "Tue  05-Mar 1991 09:07", the log's timestamp, into out (at least 32
// bytes). REQUIRES: month in [1, 12], day_of_week in [0, 7).
void format_dos_timestamp(int year, int month, int day, int day_of_week, int hour, int minute, char* out, int size);

#endif
