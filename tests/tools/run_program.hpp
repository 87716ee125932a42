// Runs a program with a shell command line, as a user does.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program arguments` (arguments already quoted for the shell) with
// `input` on standard input; returns the exit status and both outputs.
inline CommandResult run_program(const std::string& program, const std::string& arguments,
                                 const std::string& input = "") {
  // Tests run in parallel processes: each run gets files of its own.
  static int runs = 0;
  const std::string dir = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          "-" + std::to_string(++runs);
  const std::string in_path = dir + "-in.txt", err_path = dir + "-err.txt";
  std::ofstream(in_path, std::ios::binary) << input;
  const std::string command = "'" + program + "' " + arguments + " <'" + in_path + "' 2>'" + err_path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, slurp(err_path)};
}

}  // namespace test_support
