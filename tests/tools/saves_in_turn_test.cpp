// Designer commands on one form take turns under its lock, and a save tells
// a file that changed from one that did not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "run_program.hpp"
#include "tools/common/file_io.hpp"
#include "tools/common/file_lock.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::tools::ContentFingerprint;
using kestrane::tools::FileError;
using kestrane::tools::FileLock;
using test_support::slurp;

class InTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(test_support::scratch_dir()) /
              (std::string("InTurn-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(InTurn, LockIsHeldByOneAtATimeAndAWaitThatIsOverSaysSo) {
  const std::string form = (folder_ / "Codes.dfm").string();  // need not exist
  EXPECT_EQ(FileLock::lock_file_path(form), (folder_ / ".Codes.dfm.kestrane-lock").string());
  std::atomic<int> holders = 0;
  std::atomic<int> most = 0;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 10; ++round) {
        const FileLock lock(form);
        most = std::max(most.load(), ++holders);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --holders;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
#ifndef _WIN32
  // Each let go of the lock removed the side file: none stays beside the form.
  EXPECT_FALSE(std::filesystem::exists(FileLock::lock_file_path(form)));
#endif

  std::optional<FileLock> held(std::in_place, form);
  try {
    const FileLock waited(form, std::chrono::milliseconds(200));
    ADD_FAILURE() << "had a held lock";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(),
                 "another program has held its lock (.Codes.dfm.kestrane-lock) for 0.2 s; try again once it has "
                 "finished");
  }
  held.reset();
  EXPECT_NO_THROW(FileLock(form, std::chrono::milliseconds(200)));
}

TEST_F(InTurn, FingerprintIsTheSameHoweverTheBytesAreCutAndDiffersForAnyChange) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37);
  const ContentFingerprint whole = kestrane::tools::fingerprint_of(bytes);
  for (const std::size_t cut : {1u, 3u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 999u}) {
    kestrane::tools::ContentHasher hasher;
    for (std::size_t at = 0; at < bytes.size(); at += cut) hasher.add(std::string_view(bytes).substr(at, cut));
    EXPECT_EQ(hasher.result(), whole) << cut;
  }
  const std::string changed[] = {bytes.substr(1),
                                 bytes + '\0',
                                 std::string(bytes).replace(500, 1, "x"),
                                 std::string(bytes).replace(999, 1, "x"),
                                 std::string(bytes).replace(0, 2, "ab"),
                                 bytes.substr(8, 8) + bytes.substr(0, 8) + bytes.substr(16)};
  for (const std::string& other : changed) EXPECT_NE(kestrane::tools::fingerprint_of(other), whole);
  EXPECT_NE(kestrane::tools::fingerprint_of(std::string(8, '\0')), kestrane::tools::fingerprint_of(""));

  const std::string path = (folder_ / "Codes.dfm").string();
  EXPECT_EQ(kestrane::tools::fingerprint_of_file(path), std::nullopt);
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(kestrane::tools::fingerprint_of_file(path), whole);
}

TEST_F(InTurn, CheckOfTheTemporaryFileThatFailsLeavesTheFileAsItWas) {
  const std::string path = (folder_ / "Codes.dfm").string();
  std::ofstream(path, std::ios::binary) << "old";
  std::string seen;
  EXPECT_THROW(kestrane::tools::write_file_atomically(
                   path, [](vcl::ByteSink& out) { out.write("new"); },
                   [&](const std::string& temporary) {
                     seen = kestrane::tools::MappedFile(temporary).bytes();
                     throw FileError("refused");
                   }),
               FileError);
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST_F(InTurn, TemporaryFileOfASaveKilledBeforeItsRenameIsRemovedByTheCleanUp) {
  // A save killed just before its rename, in a process of its own: its
  // temporary file is left under the name saves really give it.
  const std::string path = (folder_ / "Codes.dfm").string();
  std::ofstream(path, std::ios::binary) << "old";
  std::ofstream((folder_ / "Codes.dfm.bak").string(), std::ios::binary) << "keep";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    kestrane::tools::detail::save_seams().rename = [](const char*, const char*) -> int { ::_exit(0); };
    kestrane::tools::write_file_atomically(path, std::string(100'000, 'x'));
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(kestrane::tools::remove_abandoned_temporaries(path), 1u);
  left.clear();
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Codes.dfm", "Codes.dfm.bak"}));
  EXPECT_EQ(slurp(path), "old");
}
#endif

// Two designer commands that change different components of one form at
// the same time, many times: both changes are always in the file.
TEST_F(InTurn, ParallelDesignerCommandsOnOneFormBothLand) {
  const std::string form = (folder_ / "Codes.dfm").string();
  const std::string f = "'" + form + "' ";
  ASSERT_EQ(test_support::run_program(KESTRANE_DESIGNER_BIN, "new " + f).status, 0);
  ASSERT_EQ(test_support::run_program(KESTRANE_DESIGNER_BIN, "drop " + f + "TKestrane").status, 0);
  ASSERT_EQ(test_support::run_program(KESTRANE_DESIGNER_BIN, "drop " + f + "TKestrane").status, 0);
  for (int run = 0; run < 20; ++run) {
    const std::string keys[] = {std::to_string(1000 + run), std::to_string(2000 + run)};
    test_support::CommandResult results[2];
    std::thread second([&] {
      results[1] = test_support::run_program(KESTRANE_DESIGNER_BIN, "set " + f + "Kestrane2 Key " + keys[1]);
    });
    results[0] = test_support::run_program(KESTRANE_DESIGNER_BIN, "set " + f + "Kestrane1 Key " + keys[0]);
    second.join();
    EXPECT_EQ(results[0].status, 0) << results[0].err;
    EXPECT_EQ(results[1].status, 0) << results[1].err;
    const std::string text = slurp(form);
    EXPECT_NE(text.find("Key = " + keys[0]), std::string::npos) << run << "\n" << text;
    EXPECT_NE(text.find("Key = " + keys[1]), std::string::npos) << run << "\n" << text;
  }
}

}  // namespace
