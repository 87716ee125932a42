// Test programs on Windows started without a command interpreter.
#include "tests/tools/run_program.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <mutex>
#include <string>

namespace test_support::detail {

namespace {

// A handle closed when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // Takes `handle` in place of the one held (closed).
  void reset(HANDLE handle) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// The result of a program that could not be started: `what` failed, with
// this thread's last error.
CommandResult failed(const char* what, const std::string& subject = "") {
  const DWORD error = GetLastError();
  return {-1, "",
          std::string("cannot start the program: ") + what + subject + " failed (error " + std::to_string(error) + ")"};
}

// Text a program wrote in text mode as the C runtime reads it: CR LF as LF.
std::string without_carriage_returns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
  }
  return out;
}

}  // namespace

CommandResult run_without_shell(const std::string& command_line, const std::string& in_path,
                                const std::string& err_path, bool binary_output) {
  // A child started with inherited handles takes every inheritable handle of
  // this process, so a program started by another thread in between would
  // hold this one's input file, error file and pipe open: the error file
  // could not be opened again and the pipe would not end when this program
  // does. The three handles are therefore made, handed to the one child, and
  // closed here, all while no other thread starts a program. The programs
  // still run side by side once started.
  static std::mutex starting;
  OwnedHandle process;
  OwnedHandle out_read;
  {
    const std::lock_guard<std::mutex> one_at_a_time(starting);
    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const OwnedHandle in(
        CreateFileA(in_path.c_str(), GENERIC_READ, share, &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) return failed("opening ", in_path);
    const OwnedHandle err(
        CreateFileA(err_path.c_str(), GENERIC_WRITE, share, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!err.valid()) return failed("creating ", err_path);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherited, 0) == FALSE) return failed("CreatePipe");
    out_read.reset(read_end);
    const OwnedHandle out_write(write_end);
    // This process's end of the pipe stays here: were a child to hold it
    // too, the pipe would not end when the program's output does.
    if (SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) == FALSE) return failed("SetHandleInformation");

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION started{};
    std::string writable_command_line = command_line;  // CreateProcessA may write to it
    if (CreateProcessA(nullptr, writable_command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started) == FALSE) {
      return failed("CreateProcess of ", command_line);
    }
    CloseHandle(started.hThread);
    process.reset(started.hProcess);
    // The handles declared after the lock close before it is released.
  }

  // The pipe ends when the program (and any child it left running) has
  // closed its end: the whole of its output has been read then.
  std::string out;
  std::array<char, 4096> buffer{};
  DWORD got = 0;
  while (ReadFile(out_read.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE &&
         got > 0) {
    out.append(buffer.data(), got);
  }
  DWORD status = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      GetExitCodeProcess(process.get(), &status) == FALSE) {
    return {-1, out, "cannot tell how the program ended (error " + std::to_string(GetLastError()) + ")"};
  }
  // The full exit status, as the program's exit() gave it.
  return {static_cast<int>(status), binary_output ? out : without_carriage_returns(out), ""};
}

}  // namespace test_support::detail
