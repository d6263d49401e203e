// The scratch drive of the batch unit tests, which call the screener's
// operations in this process: drive C is a fresh host directory, drive D a
// directory beside it (a small tmpfs when the test may mount one).
#ifndef VORKELT_SCREENER_BATCH_TEST_DRIVE_H
#define VORKELT_SCREENER_BATCH_TEST_DRIVE_H

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

// Host directory of C:\ and of D:\.
const std::string& drive_c();
const std::string& drive_d();
// True when D:\ is a tmpfs of small_drive_bytes mounted by the tests.
bool small_drive_mounted();
constexpr long small_drive_bytes = 64 * 1024;

// Makes C:\ the current directory again and empties both drives.
void reset_test_drive();

// Sets the configuration a test starts from: target C:\UPLOAD, work WORK,
// spares SPARES, destination C:\PUB, log C:\TEST.LOG, comment C:\CMT.TXT.
void set_test_configuration();

// A stop ends the process: run the statement in a death test with the
// console (standard output here) sent to standard error, where the death
// test reads it.
#define EXPECT_STOP(statement, code, pattern) \
  EXPECT_EXIT(                                \
      {                                       \
        dup2(2, 1);                           \
        statement;                            \
      },                                      \
      ::testing::ExitedWithCode(code), pattern)

#endif
