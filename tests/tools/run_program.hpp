// Runs a program as a user does: its arguments as a shell splits them,
// standard input from a file, both outputs captured.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/scratch_dir.hpp"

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

// The words a POSIX shell makes of `arguments`: split at blanks, with
// '...' quoting (the only quoting the tests use).
inline std::vector<std::string> shell_words(const std::string& arguments) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (const char c : arguments) {
    if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '\'') {
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"' || c == '\\' || c == '$' || c == '`' || c == '<' || c == '>' || c == '|' || c == '&' ||
               c == ';' || c == '*' || c == '?') {
      throw std::invalid_argument("shell_words: unquoted '" + std::string(1, c) + "' in: " + arguments);
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) throw std::invalid_argument("shell_words: unterminated quote in: " + arguments);
  if (in_word) words.push_back(word);
  return words;
}

#ifdef _WIN32
// One argument quoted for the program's own command-line parser (the C
// runtime's rules: backslashes are literal unless they precede a double
// quote), which gives the program the word as it is.
inline std::string windows_quoted(const std::string& word) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// A Unix absolute path ("/work/x.exe") as Windows can start it: under wine the
// folders of the Unix file system are drive Z:, the drive of the working
// folder, so the same path with backslashes names the same file.
inline std::string windows_path(const std::string& path) {
  return std::filesystem::path(path).make_preferred().string();
}

// Text read from a file the program wrote in text mode: CR LF as LF.
inline std::string slurp_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

#ifdef _WIN32
namespace detail {
// Starts `command_line` (the program's path and its arguments, quoted for the
// C runtime's parser) with standard input read from in_path and standard
// error written to err_path, and reads its standard output from a pipe until
// the program ends. Returns its exit status and standard output (CR LF as LF
// unless binary_output), err left empty; on a failure to start, status -1
// and the reason in err. Defined in run_program_win32.cpp, which keeps <windows.h> and its
// macros away from the code that includes this header.
CommandResult run_without_shell(const std::string& command_line, const std::string& in_path,
                                const std::string& err_path, bool binary_output);
}  // namespace detail
#endif

// Runs `program arguments` (arguments already quoted for the shell) with
// `input` on standard input; returns the exit status and both outputs. On
// Windows the program is started directly, no command interpreter between,
// with the words a shell would make of `arguments` each quoted for the
// program's parser; both outputs are read in text mode (CR LF as LF) unless
// binary_output is set, which reads standard output byte for byte.
inline CommandResult run_program(const std::string& program, const std::string& arguments,
                                 const std::string& input = "", bool binary_output = false) {
  // Tests run in parallel processes, and a test may run programs from
  // several threads at once: each run gets files of its own.
  static std::atomic<int> runs = 0;
  const std::string dir =
      scratch_dir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(++runs);
  const std::string in_path = dir + "-in.txt", err_path = dir + "-err.txt";
  std::ofstream(in_path, std::ios::binary) << input;
#ifdef _WIN32
  std::string command_line = windows_quoted(windows_path(program));
  for (const std::string& word : shell_words(arguments)) {
    command_line += ' ';
    command_line += windows_quoted(word);
  }
  CommandResult result = detail::run_without_shell(command_line, in_path, err_path, binary_output);
  if (result.err.empty()) result.err = slurp_text(err_path);
  return result;
#else
  static_cast<void>(binary_output);  // POSIX pipes pass the bytes as they are
  const std::string command = "'" + program + "' " + arguments + " <'" + in_path + "' 2>'" + err_path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", "cannot start: " + command};
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, slurp(err_path)};
#endif
}

}  // namespace test_support
