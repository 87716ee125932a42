// The shared sample files (real form files saved by the platform's IDE, and
// files made for the format descriptions) stand beside the repository, in
// ../shared/fixtures. A clone without them still builds and passes: a test
// that reads them starts with KESTRANE_REQUIRE_SHARED_SAMPLES(), which skips
// it, saying why, when they are missing. CI has them and runs every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

// Skips the test (from its body or its fixture's SetUp) when the shared
// sample files are missing.
#define KESTRANE_REQUIRE_SHARED_SAMPLES()                                                                   \
  do {                                                                                                      \
    if (!std::filesystem::is_directory(KESTRANE_FIXTURES_DIR)) {                                            \
      GTEST_SKIP() << "needs the shared sample files in " KESTRANE_FIXTURES_DIR                             \
                      " (the shared folder beside the repository; set KESTRANE_SHARED_DIR to point there)"; \
    }                                                                                                       \
  } while (false)
