#pragma once

// The decisions of a file replacement on Windows, kept apart from the system
// calls so that they build and are tested on every system: which step
// follows a failed ReplaceFileW or MoveFileExW, how long to wait before a
// try again, and which names are devices rather than files.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace v36::file_replace {

// Windows error codes by value.
namespace winerr {
constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kNotSupported = 50;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kUnableToRemoveReplaced = 1175;
constexpr std::uint32_t kUnableToMoveReplacement = 1176;
constexpr std::uint32_t kUnableToMoveReplacement2 = 1177;
}  // namespace winerr

enum class Next {
    Retry,        // another program holds a file for a moment: the same call after a pause
    Fail,         // give up; the target is as it was
    MoveInstead,  // the file system cannot replace: a plain move over the target
    Recover,      // the replacement stopped half-way: the target may be gone or under the
                  // backup name while the new file keeps its temporary name
};

// How many times a call is made at most, and the pause before try
// `attempt` (1 on); the pauses add up to about one second.
constexpr int kTries = 7;
std::chrono::milliseconds retryPause(int attempt);

// The step after ReplaceFileW failed with `error` on try `attempt` (0 first).
Next afterReplaceFailed(std::uint32_t error, int attempt);
// The step after a move or a removal failed: Retry or Fail.
Next afterMoveFailed(std::uint32_t error, int attempt);

// The calls a replacement makes; each returns 0 or the system's error code.
struct PlaceCalls {
    std::function<bool(const std::filesystem::path&)> exists;
    // ReplaceFileW(dest, temp, backup).
    std::function<std::uint32_t(const std::filesystem::path& dest,
                                const std::filesystem::path& temp,
                                const std::filesystem::path& backup)>
        replace;
    // MoveFileExW(from, to), over an existing `to` only with `overwrite`.
    std::function<std::uint32_t(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool overwrite)>
        move;
    std::function<std::uint32_t(const std::filesystem::path&)> remove;
    std::function<void(std::chrono::milliseconds)> pause;
};

struct PlaceOutcome {
    std::uint32_t error = 0;  // 0 when the new file is in place
    // The temporary file holds the only copy of the new contents (the
    // caller leaves it and names it); otherwise the caller removes it.
    bool tempKept = false;
    // The old contents, when they could not be put back under the target's
    // name (empty otherwise).
    std::filesystem::path backupKept;
};

// Puts `temp` in place of `dest`; the old file goes to `backup` for the
// moment of the replacement and is removed after it.
PlaceOutcome placeFile(const PlaceCalls& calls, const std::filesystem::path& temp,
                       const std::filesystem::path& dest, const std::filesystem::path& backup);

// Calls `call` until it succeeds or a failure is not worth another try;
// 0 or the last error.
std::uint32_t withRetries(const std::function<std::uint32_t()>& call,
                          const std::function<void(std::chrono::milliseconds)>& pause);

// Whether a Windows path names a device (CON, NUL, COM1, \\.\pipe\name, ...)
// rather than a file on a disk.
bool isDeviceName(std::wstring_view path);

}  // namespace v36::file_replace
