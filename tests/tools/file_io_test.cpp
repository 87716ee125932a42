// Saving never harms a file: one test per hazard.
#include "tools/common/file_io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::tools::FileError;
using kestrane::tools::write_file_atomically;
using test_support::slurp;

// Gives each test a folder of its own, so a check of entries() sees only what that test and the
// save under test put there. The save seams are hooks shared by the whole process, which is why
// this fixture also resets them.
class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not meet in it. Clearing it before
    // creating it drops what an interrupted run may have left behind.
    folder_ = fs::path(test_support::scratch_dir()) /
              (std::string("Saving-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // A hook left in place would act on the next test's saves, and one that captured a local by
    // reference would then use a dead variable.
    kestrane::tools::detail::save_seams() = {};
    fs::remove_all(folder_);
  }

  // Creates or overwrites a file and returns its full path. Binary mode keeps \r\n and \n exactly
  // as given on every platform. A name such as "real/form.dfm" needs its subfolder to exist
  // already. The stream is a temporary, so the content is flushed and closed before the path is
  // returned.
  std::string file(const std::string& name, const std::string& content) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // The folder's entries other than those named.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to compare equal with a
    // literal list. Subfolders are not entered; they count as one name.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns the message of a FileError, or a fixed text when the save succeeds, so that one string
  // comparison covers both outcomes. Other exception types pass through and fail the test.
  static std::string error_of(const std::string& path, const std::string& data) {
    try {
      write_file_atomically(path, data);
    } catch (const FileError& e) {
      return e.what();
    }
    return "(no error)";
  }

  fs::path folder_;
};

TEST_F(Saving, ReplacesTheContentAndLeavesNoTemporaryFile) {
  const std::string target = file("form.dfm", "old");
  write_file_atomically(target, "new content");
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(entries(), std::vector<std::string>{"form.dfm"});
  write_file_atomically((folder_ / "created.dfm").string(), "made");
  EXPECT_EQ(slurp((folder_ / "created.dfm").string()), "made");
}

TEST_F(Saving, FailedRenameLeavesTheOldFileByteForByte) {
  const std::string old_content("object A: TKestrane\r\nend\r\n\0\xFF", 27);
  const std::string target = file("form.dfm", old_content);
  // Makes the last step fail the way a rename across file systems does, after the temporary file
  // has been written.
  kestrane::tools::detail::save_seams().rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  const std::string message = error_of(target, "replacement");
  // The name's middle part differs from save to save, so the message is checked in two pieces
  // around it.
  EXPECT_NE(message.find("cannot replace the file with the temporary file " + target + ".kestrane-save-"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(".tmp: "), std::string::npos) << message;
  EXPECT_EQ(slurp(target), old_content);
  EXPECT_EQ(entries(), std::vector<std::string>{"form.dfm"});  // the temporary file removed
}

// Content made in pieces: those of `pieces`, and then a failure when `fails`.
kestrane::tools::ContentWriter pieces_of(const std::vector<std::string>& pieces, bool fails, int* runs = nullptr) {
  return [=](vcl::ByteSink& out) {
    if (runs != nullptr) ++*runs;
    for (const std::string& piece : pieces) out.write(piece);
    if (fails) throw std::runtime_error("made badly");
  };
}

TEST_F(Saving, ContentMadeInPiecesReplacesTheFileOnlyWhenItIsComplete) {
  const std::string target = file("form.dfm", "old");
  // The large piece is 1 MiB and one piece is empty; together they make 6 + 1048576 + 0 + 5 =
  // 1048587 bytes.
  const std::vector<std::string> pieces = {"first ", std::string(1 << 20, 'x'), "", " last"};
  write_file_atomically(target, pieces_of(pieces, false));
  EXPECT_EQ(slurp(target), "first " + std::string(1 << 20, 'x') + " last");
  EXPECT_EQ(entries(), std::vector<std::string>{"form.dfm"});

  // A failure while the content is made: its own error, the file as it
  // was, the temporary file gone.
  const std::string created = (folder_ / "created.dfm").string();
  // One path exists and the other does not, so the failure must neither alter a file nor create
  // one.
  for (const std::string& path : {target, created}) {
    try {
      write_file_atomically(path, pieces_of(pieces, true));
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      // Stands before the runtime_error handler so that a FileError is reported here even if it is
      // derived from that class. The maker's own exception has to arrive unwrapped.
      ADD_FAILURE() << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "made badly");
    }
  }
  EXPECT_EQ(slurp(target), "first " + std::string(1 << 20, 'x') + " last");
  EXPECT_EQ(entries(), std::vector<std::string>{"form.dfm"});
}

#ifndef _WIN32

TEST_F(Saving, ContentWrittenDirectlyIsMadeOnceBeforeAnythingIsWritten) {
  // Made twice, the first time to nowhere; content that fails fails then,
  // before the FIFO is opened (which would wait for a reader).
  const std::string fifo = (folder_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int runs = 0;
  EXPECT_THROW(write_file_atomically(fifo, pieces_of({"some"}, true, &runs)), std::runtime_error);
  EXPECT_EQ(runs, 1);
  std::string received;
  // Opening a FIFO for writing waits until it is opened for reading, so the reader needs a thread
  // of its own.
  std::thread reader([&] { received = slurp(fifo); });
  runs = 0;
  write_file_atomically(fifo, pieces_of({"through ", "the pipe"}, false, &runs));
  // The join must come before received is read, because the other thread writes it.
  reader.join();
  // One trial run plus one real run gives 2; the failing save above stopped after its trial run,
  // hence 1.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(received, "through the pipe");
}

TEST_F(Saving, PlantedSymlinkAtTheTemporaryNameRedirectsNothing) {
  const std::string target = file("form.dfm", "old");
  const std::string victim = file("victim", "precious");
  // A symlink under the name the save tries first, and one under the name
  // of the fixed temporary file that earlier versions used.
  fs::create_symlink(victim, target + ".kestrane-save-planted.tmp");
  fs::create_symlink(victim, target + ".tmp-kestrane");
  int calls = 0;
  // The first call yields the occupied name and later calls a free one. A count of 2 therefore
  // shows that the save gave up the occupied name and asked for another suffix.
  kestrane::tools::detail::save_seams().temporary_suffix = [&] { return ++calls == 1 ? "planted" : "fresh"; };
  write_file_atomically(target, "new");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(target + ".kestrane-save-planted.tmp"));
  EXPECT_FALSE(fs::exists(target + ".kestrane-save-fresh.tmp"));
}

TEST_F(Saving, SymlinkedTargetStaysASymlinkAndItsFileGetsTheContent) {
  fs::create_directories(folder_ / "real");
  const std::string real = file("real/form.dfm", "old");
  const std::string link = (folder_ / "link.dfm").string();
  fs::create_symlink("real/form.dfm", link);  // relative, as users make them
  const std::string chain = (folder_ / "chain.dfm").string();
  fs::create_symlink("link.dfm", chain);
  // Goes through two links, chain.dfm to link.dfm to real/form.dfm. Renaming onto either link
  // would replace the link itself and leave the real file old.
  write_file_atomically(chain, "new");
  EXPECT_TRUE(fs::is_symlink(chain));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/form.dfm");
  EXPECT_EQ(slurp(real), "new");
  EXPECT_EQ(entries(), (std::vector<std::string>{"chain.dfm", "link.dfm", "real"}));
  // A symlink to a file not there yet: the file is made where it points.
  fs::create_symlink("real/later.dfm", folder_ / "dangling.dfm");
  write_file_atomically((folder_ / "dangling.dfm").string(), "made");
  EXPECT_TRUE(fs::is_symlink(folder_ / "dangling.dfm"));
  EXPECT_EQ(slurp((folder_ / "real/later.dfm").string()), "made");
}

TEST_F(Saving, ReadOnlyTargetIsRefusedAndLeftAsItWas) {
  const std::string target = file("form.dfm", "old");
  // A rename needs write permission on the folder, not on the file it replaces, so the mode 0440
  // would not stop it. The refusal has to come from an explicit check.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(error_of(target, "new"), "is read-only; it was left as it was");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"form.dfm"});
}

TEST_F(Saving, PermissionBitsAreKeptAndNewFilesFollowTheUmask) {
  // The last mode carries the setgid bit, so more than the nine rwx bits must survive. Each mode
  // lets the owner write, which file() relies on when it rewrites the same path in the next round.
  for (const mode_t mode : {0600u, 0640u, 0755u, 02775u}) {
    const std::string target = file("form.dfm", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    write_file_atomically(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  // The umask belongs to the whole process, so it is put back before the assertions, which may
  // leave the test early.
  const mode_t previous = ::umask(027);
  const std::string created = (folder_ / "created.dfm").string();
  write_file_atomically(created, "made");
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  // A new file starts from 0666, and 0666 & ~027 is 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Saving, NonRegularTargetsAreWrittenDirectly) {
  write_file_atomically("/dev/null", "discarded");
  // Writes to /dev/full fail with ENOSPC, which stands in for a full disk. Renaming a temporary
  // file over such a device would replace the device node instead of writing to it.
  EXPECT_EQ(error_of("/dev/full", "x"), "cannot be written: No space left on device");
  EXPECT_EQ(error_of(folder_.string(), "x"), "is a directory");

  const std::string fifo = (folder_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = slurp(fifo); });
  write_file_atomically(fifo, "through the pipe");
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
}

TEST_F(Saving, LineEndingsOfAnExistingTextFormAreFound) {
  EXPECT_EQ(kestrane::tools::line_ending_of_file(file("lf.dfm", "object A: T\nend\n")), vcl::form::LineEnding::lf);
  EXPECT_EQ(kestrane::tools::line_ending_of_file(file("crlf.dfm", "object A: T\r\nend\r\n")),
            vcl::form::LineEnding::crlf);
  // These six bytes end in a bare \n, yet the answer is crlf: the content is not a text form, so
  // its line feed does not count. A missing file gets the same default.
  EXPECT_EQ(kestrane::tools::line_ending_of_file(file("binary.bin", std::string("TPF0\x01\n", 6))),
            vcl::form::LineEnding::crlf);
  EXPECT_EQ(kestrane::tools::line_ending_of_file((folder_ / "new.dfm").string()), vcl::form::LineEnding::crlf);
}

// Runs a program's command with standard output on /dev/full.
struct FullResult {
  int status;
  std::string err;
};
// The program and the error path are quoted here, but the arguments go to the shell as they are,
// so callers quote the paths inside them. Each call overwrites stderr.txt.
FullResult run_into_full_disk(const std::string& program, const std::string& arguments, const fs::path& folder) {
  const std::string err = (folder / "stderr.txt").string();
  const int raw = std::system(("'" + program + "' " + arguments + " >/dev/full 2>'" + err + "'").c_str());
  // system() returns a wait status, not an exit code. A program ended by a signal is reported as
  // -1, which matches no expected status.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(err)};
}

TEST_F(Saving, FailedWriteToStandardOutputFailsTheJob) {
  const std::string form = file("form.dfm", "object A: TKestrane\r\n  Key = 5\r\nend\r\n");
  const std::string lines = file("lines.txt", "1998-01-01 1795203846 10\n-700000 1 4\n");
  for (const std::string& arguments :
       {std::string("code"), std::string("--help"), std::string("--version"), "form '" + form + "'",
        "convert --to binary '" + form + "'", "convert --to text '" + form + "' -", "convert '" + form + "'",
        "batch '" + lines + "'", "batch --jobs 4 '" + lines + "'", "batch < '" + lines + "'",
        "batch --jobs 4 - < '" + lines + "'", std::string("range --month 2024-02")}) {
    const FullResult result = run_into_full_disk(KESTRANE_BIN, arguments, folder_);
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.err, "kestrane: standard output: No space left on device\n") << arguments;
  }
  for (const std::string& arguments : {std::string("palette"), std::string("--help"), std::string("packages"),
                                       "show '" + form + "'", "set '" + form + "' A Key 6 --dry-run"}) {
    const FullResult result = run_into_full_disk(KESTRANE_DESIGNER_BIN, arguments, folder_);
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.err, "kestrane-designer: standard output: No space left on device\n") << arguments;
  }
}

#endif  // _WIN32

}  // namespace

namespace {

TEST_F(Saving, ConvertKeepsTheLineEndingsOfAnExistingOut) {
  const std::string binary = std::string(KESTRANE_FORM_TEST_DATA_DIR) + "/licensing.bin";
  // Only the line endings of this content matter; the object in it is replaced by the converted
  // form.
  const std::string lf = file("lf.dfm", "object Old: TKestrane\nend\n");
  const std::string fresh = (folder_ / "fresh.dfm").string();
  ASSERT_EQ(test_support::run_program(KESTRANE_BIN, "convert --to text '" + binary + "' '" + lf + "'").status, 0);
  ASSERT_EQ(test_support::run_program(KESTRANE_BIN, "convert --to text '" + binary + "' '" + fresh + "'").status, 0);
  std::string crlf = slurp(std::string(KESTRANE_FORM_TEST_DATA_DIR) + "/licensing.dfm");
  EXPECT_EQ(slurp(fresh), crlf);  // a new file as the platform writes it
  std::string with_lf;
  // Derives the expected LF text from the CRLF reference by dropping each \r, so "end\r\n" becomes
  // "end\n". Both outputs must otherwise be identical.
  for (const char c : crlf) {
    if (c != '\r') with_lf += c;
  }
  EXPECT_EQ(slurp(lf), with_lf);
  // "-" is standard output.
  EXPECT_EQ(test_support::run_program(KESTRANE_BIN, "convert --to text '" + binary + "' -", "", true).out, crlf);
}

}  // namespace
