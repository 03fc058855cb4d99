// Saves to targets that are not plain files: pipes, descriptors' names,
// symbolic links, folders; and the steps of a replacement on Windows, run
// here against a file system of the test's own.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cwchar>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "protocol/file_replace_steps.h"
#include "protocol/mode_file.h"
#include "remote/temp_folder.h"

namespace v36 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes someBytes(std::size_t n = kModeFileSizeV2) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

#ifndef _WIN32

// Everything until the writer closes.
Bytes readToEnd(int fd) {
    Bytes got;
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

// A pipe whose ends are closed with the object.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// SIGPIPE ignored while it lives, as v36ctl has it: a write to a pipe nobody
// reads fails with EPIPE.
struct NoSigpipe {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~NoSigpipe() { std::signal(SIGPIPE, previous); }
};

TEST(FileSave, AFifoIsWrittenThroughAndStaysAFifo) {
    test::TempFolder dir;
    const fs::path fifo = dir / "out.ev36";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both ends open before the save, the writing one held until after it:
    // a save that missed the FIFO leaves the reader with nothing instead of
    // waiting for ever.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const int keeper = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(keeper, 0);
    ASSERT_EQ(::fcntl(readEnd, F_SETFL, 0), 0);
    Bytes got;
    std::thread reader([&] { got = readToEnd(readEnd); });

    const Bytes bytes = someBytes(100000);  // more than the pipe holds
    const FileResult r = replaceFile(fifo, bytes);
    ::close(keeper);
    reader.join();
    ::close(readEnd);
    ASSERT_TRUE(r.ok()) << r.error.detail;
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.ev36"});  // no temporary file
}

// The names of an open descriptor: the bytes go down the pipe and every
// link stays a link.
TEST(FileSave, ThePipeBehindADescriptorNameGetsTheBytes) {
    test::TempFolder dir;
    const Bytes bytes = someBytes();
    const std::vector<std::string> kinds{"proc", "dev-fd", "link", "relative link", "chain"};
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        Pipe pipe;
        const std::string fdName = "/proc/self/fd/" + std::to_string(pipe.write);
        fs::path target;
        if (kind == "proc") {
            target = fdName;
        } else if (kind == "dev-fd") {
            target = "/dev/fd/" + std::to_string(pipe.write);
        } else if (kind == "link") {
            target = dir / "link";
            fs::create_symlink(fdName, target);
        } else if (kind == "relative link") {
            // Relative from its own folder: ../../../proc/self/fd/N.
            fs::create_directories(dir / "a");
            target = dir / "a" / "out";
            fs::path up;
            for (const auto& part : (dir / "a").relative_path())
                if (!part.empty()) up /= "..";
            fs::create_symlink(up / fs::path(fdName).relative_path(), target);
        } else {
            target = dir / "chain";
            fs::create_symlink("step", target);
            fs::create_symlink("/dev/fd/" + std::to_string(pipe.write), dir / "step");
        }
        const FileResult r = replaceFile(target, bytes);
        ASSERT_TRUE(r.ok()) << r.error.detail;
        pipe.closeWrite();
        EXPECT_EQ(readToEnd(pipe.read), bytes);
        if (kind != "proc" && kind != "dev-fd") {
            EXPECT_TRUE(fs::is_symlink(target));
            fs::remove(target);
        }
        fs::remove_all(dir / "a");
        fs::remove(dir / "step");
        EXPECT_TRUE(dir.entries().empty());
    }
}

// A file open on a descriptor (a shell's `> file`) is written at the
// descriptor's place, as any other output would be, and keeps its inode:
// a file renamed over it would not be the one the descriptor writes to.
TEST(FileSave, AFileBehindOwnDescriptorIsWrittenWhereTheDescriptorIs) {
    test::TempFolder dir;
    const fs::path file = dir / "out.txt";
    for (const int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND}) {
        SCOPED_TRACE(flags);
        const int fd = ::open(file.c_str(), flags, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "head\n", 5), 5);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        const Bytes bytes = someBytes(100);
        const FileResult r = replaceFile("/proc/self/fd/" + std::to_string(fd), bytes);
        ASSERT_TRUE(r.ok()) << r.error.detail;
        ASSERT_EQ(::write(fd, "tail\n", 5), 5);
        ::close(fd);

        Bytes expected{'h', 'e', 'a', 'd', '\n'};
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        expected.insert(expected.end(), {'t', 'a', 'i', 'l', '\n'});
        EXPECT_EQ(test::readAll(file), expected);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
        fs::remove(file);
    }
}

TEST(FileSave, FailedWritesThroughAreFailures) {
    NoSigpipe noSigpipe;
    Pipe pipe;
    pipe.closeRead();
    const FileResult r = replaceFile("/proc/self/fd/" + std::to_string(pipe.write), someBytes());
    EXPECT_EQ(r.error.kind, FileErrorKind::CannotWrite);
    EXPECT_EQ(r.error.systemError, EPIPE);

    // A full disk. Only where a mistake could not swap the system's device
    // for a file (an administrator may write to /dev).
    if (::geteuid() != 0 && fs::is_character_file("/dev/full")) {
        const FileResult full = replaceFile("/dev/full", someBytes());
        EXPECT_EQ(full.error.kind, FileErrorKind::CannotWrite);
        EXPECT_EQ(full.error.systemError, ENOSPC);
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// A link to a regular file: the file is replaced, the link stays as it was,
// and nothing is left in the folders.
TEST(FileSave, ALinkToAFileReplacesTheFileAndKeepsTheLink) {
    struct Case {
        const char* name;
        const char* link;    // made in the test's folder
        const char* points;  // what it points to
        const char* file;    // the file it leads to, in the test's folder
    };
    const Case cases[] = {
        {"absolute", "link.ev36", "", "real/file.ev36"},
        {"relative", "link.ev36", "real/file.ev36", "real/file.ev36"},
        {"relative from its own folder", "sub/link.ev36", "../real/file.ev36", "real/file.ev36"},
        {"chain", "link.ev36", "sub/step", "real/file.ev36"},
        {"to nothing yet", "link.ev36", "real/new.ev36", "real/new.ev36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        fs::create_directories(dir / "real");
        fs::create_directories(dir / "sub");
        if (std::string(c.file) == "real/file.ev36") test::writeAll(dir / c.file, Bytes{1, 2, 3});
        const std::string points =
            std::string(c.points).empty() ? (dir / c.file).string() : std::string(c.points);
        fs::create_symlink(points, dir / c.link);
        if (std::string(c.name) == "chain")
            fs::create_symlink("../real/file.ev36", dir / "sub/step");

        const Bytes bytes = someBytes();
        const FileResult r = replaceFile(dir / c.link, bytes);
        ASSERT_TRUE(r.ok()) << r.error.detail;
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(fs::read_symlink(dir / c.link), fs::path(points));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.file)));
        EXPECT_EQ(test::readAll(dir / c.file), bytes);
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            names.push_back(e.path().lexically_relative(dir.path()).string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"real", c.file, "sub"};
        if (std::string(c.name) == "chain") expected.push_back("sub/step");
        if (std::string(c.link) != "sub/link.ev36")
            expected.push_back(c.link);
        else
            expected.push_back("sub/link.ev36");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST(FileSave, FoldersAreRefusedAndUntouched) {
    test::TempFolder dir;
    fs::create_directory(dir / "folder");
    test::writeAll(dir / "folder" / "inside", Bytes{1});
    fs::create_directory_symlink(dir / "folder", dir / "link");
    for (const char* name : {"folder", "link"}) {
        SCOPED_TRACE(name);
        const FileResult r = replaceFile(dir / name, someBytes());
        EXPECT_EQ(r.error.kind, FileErrorKind::CannotWrite);
        EXPECT_EQ(r.error.systemError, EISDIR);
        EXPECT_NE(r.error.detail.find(name), std::string::npos) << r.error.detail;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "link"}));
    EXPECT_EQ(test::readAll(dir / "folder" / "inside"), Bytes{1});
}

TEST(FileSave, AReadOnlyFolderIsAClearFailureAndGetsNothing) {
    test::TempFolder dir;
    if (::geteuid() == 0) {
        // An administrator writes to any folder but not to a read-only
        // file system.
        const fs::path target = "/sys/v36-save-test.ev36";
        const FileResult r = replaceFile(target, someBytes());
        EXPECT_EQ(r.error.kind, FileErrorKind::CannotWrite);
        EXPECT_NE(r.error.systemError, 0);
        EXPECT_FALSE(fs::exists(target));
        return;
    }
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    test::writeAll(folder / "old.ev36", Bytes{9, 9});
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* name : {"new.ev36", "old.ev36"}) {
        SCOPED_TRACE(name);
        const FileResult r = replaceFile(folder / name, someBytes());
        EXPECT_EQ(r.error.kind, FileErrorKind::CannotWrite);
        EXPECT_EQ(r.error.systemError, EACCES);
        EXPECT_NE(r.error.textFor(1).find((folder / name).string()), std::string::npos);
    }
    fs::permissions(folder, fs::perms::owner_all);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"old.ev36"});
    EXPECT_EQ(test::readAll(folder / "old.ev36"), (Bytes{9, 9}));
}

#else

// A file another program holds open without sharing: the save gives up
// after its tries, the file keeps its contents and nothing is left beside it.
TEST(FileSave, AHeldFileIsLeftAsItWasWithNothingBeside) {
    test::TempFolder dir;
    const fs::path file = dir / "held.ev36";
    test::writeAll(file, Bytes{1, 2, 3});
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileResult r = replaceFile(file, someBytes());
    CloseHandle(held);
    EXPECT_EQ(r.error.kind, FileErrorKind::CannotWrite);
    EXPECT_EQ(test::readAll(file), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"held.ev36"});

    // Let go, the same save replaces it and leaves no backup.
    ASSERT_TRUE(replaceFile(file, someBytes()).ok());
    EXPECT_EQ(test::readAll(file), someBytes());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"held.ev36"});
}

TEST(FileSave, DevicesAreWrittenThroughAndFoldersRefused) {
    test::TempFolder dir;
    const FileResult nul = replaceFile("NUL", someBytes());
    EXPECT_TRUE(nul.ok()) << nul.error.detail;
    fs::create_directory(dir / "folder.ev36");
    const FileResult folder = replaceFile(dir / "folder.ev36", someBytes());
    EXPECT_EQ(folder.error.systemError, EISDIR);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder.ev36"});
}

#endif

// --- The steps of a replacement on Windows -----------------------------------

namespace fr = file_replace;

TEST(WindowsReplaceSteps, EachErrorHasItsNextStep) {
    struct Case {
        std::uint32_t error;
        int attempt;
        fr::Next next;
    };
    const Case cases[] = {
        {fr::winerr::kSharingViolation, 0, fr::Next::Retry},
        {fr::winerr::kLockViolation, 3, fr::Next::Retry},
        {fr::winerr::kAccessDenied, 0, fr::Next::Retry},
        {fr::winerr::kUnableToRemoveReplaced, 0, fr::Next::Retry},
        {fr::winerr::kSharingViolation, fr::kTries - 1, fr::Next::Fail},  // no try left
        {fr::winerr::kUnableToMoveReplacement, 0, fr::Next::Recover},
        {fr::winerr::kUnableToMoveReplacement2, 0, fr::Next::Recover},
        {fr::winerr::kUnableToMoveReplacement, fr::kTries - 1, fr::Next::Recover},
        {fr::winerr::kInvalidFunction, 0, fr::Next::MoveInstead},
        {fr::winerr::kNotSupported, 0, fr::Next::MoveInstead},
        {fr::winerr::kInvalidParameter, 0, fr::Next::MoveInstead},
        {2 /* file not found */, 0, fr::Next::Fail},
        {112 /* disk full */, 0, fr::Next::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " on try " + std::to_string(c.attempt));
        EXPECT_EQ(fr::afterReplaceFailed(c.error, c.attempt), c.next);
    }
    EXPECT_EQ(fr::afterMoveFailed(fr::winerr::kSharingViolation, 0), fr::Next::Retry);
    EXPECT_EQ(fr::afterMoveFailed(fr::winerr::kUnableToMoveReplacement, 0), fr::Next::Fail);
    EXPECT_EQ(fr::afterMoveFailed(fr::winerr::kInvalidFunction, 0), fr::Next::Fail);

    // About one second over all tries.
    std::chrono::milliseconds total{0};
    for (int attempt = 1; attempt < fr::kTries; ++attempt) {
        EXPECT_GT(fr::retryPause(attempt).count(), 0);
        total += fr::retryPause(attempt);
    }
    EXPECT_GE(total.count(), 800);
    EXPECT_LE(total.count(), 1500);
}

// A folder of the test's own with ReplaceFileW's and MoveFileExW's ways:
// each call may be told to fail, and a replacement that stops half-way
// leaves the files as Windows documents it.
class FakeFolder {
  public:
    std::map<std::string, std::string> files;  // by generic name
    // The errors the next calls of each kind report, first to last; 0 lets
    // the call do its work.
    std::vector<std::uint32_t> replaceErrors, moveErrors, removeErrors;
    bool replaceMovesToBackup = false;  // 1177 leaves the old file under the backup name
    std::chrono::milliseconds paused{0};

    fr::PlaceCalls calls() {
        fr::PlaceCalls c;
        c.exists = [this](const fs::path& p) { return files.count(p.generic_string()) != 0; };
        c.replace = [this](const fs::path& dest, const fs::path& temp, const fs::path& backup) {
            const std::uint32_t error = next(replaceErrors);
            const std::string d = dest.generic_string();
            if (error == fr::winerr::kUnableToMoveReplacement) {
                files.erase(d);  // the old file gone, the new one under its temporary name
            } else if (error == fr::winerr::kUnableToMoveReplacement2) {
                files[backup.generic_string()] = files[d];
                files.erase(d);
            } else if (error == 0) {
                files[backup.generic_string()] = files[d];
                files[d] = files[temp.generic_string()];
                files.erase(temp.generic_string());
            }
            return error;
        };
        c.move = [this](const fs::path& from, const fs::path& to, bool overwrite) {
            std::uint32_t error = next(moveErrors);
            if (error == 0 && !overwrite && files.count(to.generic_string()) != 0)
                error = 183;  // already exists
            if (error == 0) {
                files[to.generic_string()] = files[from.generic_string()];
                files.erase(from.generic_string());
            }
            return error;
        };
        c.remove = [this](const fs::path& p) {
            const std::uint32_t error = next(removeErrors);
            if (error == 0) files.erase(p.generic_string());
            return error;
        };
        c.pause = [this](std::chrono::milliseconds t) { paused += t; };
        return c;
    }

  private:
    static std::uint32_t next(std::vector<std::uint32_t>& errors) {
        if (errors.empty()) return 0;
        const std::uint32_t e = errors.front();
        errors.erase(errors.begin());
        return e;
    }
};

TEST(WindowsReplaceSteps, TheNewFileReachesItsPlaceOrStaysWithItsName) {
    const std::string temp = "C:/d/.a.txt.1234.tmp";
    const std::string dest = "C:/d/a.txt";
    const std::string backup = "C:/d/.a.txt.1234.bak";
    const std::uint32_t held = fr::winerr::kSharingViolation;
    const std::uint32_t denied = fr::winerr::kAccessDenied;
    const std::vector<std::uint32_t> alwaysHeld(fr::kTries * 3, held);
    struct Case {
        const char* name;
        bool oldFile;
        std::vector<std::uint32_t> replaceErrors, moveErrors;
        std::uint32_t error;  // of the outcome
        bool tempKept;        // the caller must not remove the new contents
        bool backupKept;      //
        std::map<std::string, std::string> after;
    };
    const std::vector<Case> cases{
        {"replaced", true, {}, {}, 0, false, false, {{dest, "new"}}},
        {"no file yet", false, {}, {}, 0, false, false, {{dest, "new"}}},
        {"held for a moment", true, {held, denied, held}, {}, 0, false, false, {{dest, "new"}}},
        {"held all along",
         true,
         alwaysHeld,
         {},
         held,
         false,
         false,
         {{dest, "old"}, {temp, "new"}}},
        {"no replacement on this file system",
         true,
         {fr::winerr::kInvalidFunction},
         {},
         0,
         false,
         false,
         {{dest, "new"}}},
        {"1176, then moved",
         true,
         {fr::winerr::kUnableToMoveReplacement},
         {held},
         0,
         false,
         false,
         {{dest, "new"}}},
        {"1176, the move fails",
         true,
         {fr::winerr::kUnableToMoveReplacement},
         alwaysHeld,
         held,
         true,
         false,
         {{temp, "new"}}},
        {"1177, then moved",
         true,
         {fr::winerr::kUnableToMoveReplacement2},
         {},
         0,
         false,
         false,
         {{dest, "new"}}},
        {"1177, the move fails, the old file back",
         true,
         {fr::winerr::kUnableToMoveReplacement2},
         std::vector<std::uint32_t>(fr::kTries, held),
         held,
         false,
         false,
         {{dest, "old"}, {temp, "new"}}},
        {"1177, nothing moves",
         true,
         {fr::winerr::kUnableToMoveReplacement2},
         alwaysHeld,
         held,
         true,
         true,
         {{temp, "new"}, {backup, "old"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolder folder;
        folder.files[temp] = "new";
        if (c.oldFile) folder.files[dest] = "old";
        folder.replaceErrors = c.replaceErrors;
        folder.moveErrors = c.moveErrors;
        const fr::PlaceOutcome outcome = fr::placeFile(folder.calls(), temp, dest, backup);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.tempKept, c.tempKept);
        EXPECT_EQ(outcome.backupKept.generic_string(), c.backupKept ? backup : std::string());
        EXPECT_EQ(folder.files, c.after);
        // Never longer than about a second on one call.
        EXPECT_LE(folder.paused.count(), 3000);
    }
}

TEST(WindowsReplaceSteps, DeviceNamesAreKnown) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"CON", true},
        {L"nul", true},
        {L"NUL:", true},
        {L"C:\\Users\\me\\NUL", true},
        {L"dir/con ", true},
        {L"COM1", true},
        {L"lpt9", true},
        {L"CONOUT$", true},
        {L"\\\\.\\pipe\\v36", true},
        {L"//./COM12", true},
        {L"COM0", false},
        {L"COM10", false},
        {L"console", false},
        {L"C:\\CON\\a.txt", false},
        {L"preset.ev36", false},
        {L"C:", false},
        {L"\\\\server\\share\\NULL", false},
        {L"", false},
    };
    for (const auto& [path, device] : cases) {
        SCOPED_TRACE(std::string(path, path + std::wcslen(path)));
        EXPECT_EQ(fr::isDeviceName(path), device);
    }
}

}  // namespace
}  // namespace v36
