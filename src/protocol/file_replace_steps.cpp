/*
 * Decides the steps of a file replacement on Windows without making system calls. placeFile drives
 * the callbacks in PlaceCalls and sends each failure code through afterReplaceFailed or
 * afterMoveFailed. Short holds by other programs are retried with the growing pauses of
 * retryPause, for at most kTries calls. A replacement that stops half-way is finished by moving
 * the temporary file into place, or undone by moving the backup back. isDeviceName stands apart
 * and inspects only a path's text.
 */
#include "protocol/file_replace_steps.h"

#include <array>
#include <cwctype>
#include <string>

namespace v36::file_replace {

namespace fs = std::filesystem;

namespace {

// A virus scanner or an indexer opens a fresh file for a moment; these are
// what the calls report meanwhile.
bool heldForAMoment(std::uint32_t error) {
    // Only these four codes count as a passing hold; any other code ends the retries at once.
    switch (error) {
        case winerr::kSharingViolation:
        case winerr::kLockViolation:
        case winerr::kAccessDenied:
        case winerr::kUnableToRemoveReplaced:
            return true;
        default:
            return false;
    }
}

std::wstring upper(std::wstring_view s) {
    std::wstring out;
    for (const wchar_t c : s)
        out += c < 0x80 ? static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))) : c;
    return out;
}

}  // namespace

std::chrono::milliseconds retryPause(int attempt) {
    constexpr std::array<int, kTries> pauses{0, 50, 100, 150, 200, 250, 250};
    // Try 0 is the first call and gets no pause; values past the table also give 0. Tries 1 to 6
    // wait 50 to 250 ms, 1000 ms in all.
    if (attempt <= 0 || attempt >= kTries) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(pauses[static_cast<std::size_t>(attempt)]);
}

Next afterMoveFailed(std::uint32_t error, int attempt) {
    // Tries 0 to 5 may retry, while try 6 is the seventh call and fails, so no call runs more than
    // kTries times.
    return heldForAMoment(error) && attempt + 1 < kTries ? Next::Retry : Next::Fail;
}

Next afterReplaceFailed(std::uint32_t error, int attempt) {
    switch (error) {
        case winerr::kUnableToMoveReplacement:
        case winerr::kUnableToMoveReplacement2:
            return Next::Recover;
        case winerr::kInvalidFunction:
        case winerr::kNotSupported:
        case winerr::kInvalidParameter:
            return Next::MoveInstead;
        default:
            return afterMoveFailed(error, attempt);
    }
}

std::uint32_t withRetries(const std::function<std::uint32_t()>& call,
                          const std::function<void(std::chrono::milliseconds)>& pause) {
    for (int attempt = 0;; ++attempt) {
        const std::uint32_t error = call();
        if (error == 0 || afterMoveFailed(error, attempt) != Next::Retry) return error;
        pause(retryPause(attempt + 1));
    }
}

PlaceOutcome placeFile(const PlaceCalls& calls, const fs::path& temp, const fs::path& dest,
                       const fs::path& backup) {
    const auto retrying = [&](const std::function<std::uint32_t()>& call) {
        return withRetries(call, calls.pause);
    };
    const auto moveTemp = [&](bool overwrite) {
        return retrying([&] { return calls.move(temp, dest, overwrite); });
    };
    const auto dropBackup = [&] {
        if (calls.exists(backup)) retrying([&] { return calls.remove(backup); });
    };

    // With no file at dest there is nothing to replace, so the temporary file is simply moved
    // there.
    if (!calls.exists(dest)) return {moveTemp(true), false, {}};

    for (int attempt = 0;; ++attempt) {
        const std::uint32_t error = calls.replace(dest, temp, backup);
        if (error == 0) {
            dropBackup();
            return {};
        }
        switch (afterReplaceFailed(error, attempt)) {
            case Next::Retry:
                calls.pause(retryPause(attempt + 1));
                continue;
            case Next::Fail:
                return {error, false, {}};
            case Next::MoveInstead:
                return {moveTemp(true), false, {}};
            case Next::Recover:
                break;
        }
        // The old file still under its name: nothing was lost, and the
        // temporary file may be tried again.
        if (calls.exists(dest)) {
            // The try counter is shared with the replace calls, so retries from both paths
            // together stay within kTries.
            if (attempt + 1 < kTries) {
                calls.pause(retryPause(attempt + 1));
                continue;
            }
            return {error, false, {}};
        }
        // The target's name is free: the new file goes there.
        const std::uint32_t moved = moveTemp(false);
        if (moved == 0) {
            dropBackup();
            return {};
        }
        // Otherwise the old file goes back, or both stay for the user.
        if (calls.exists(backup)) {
            // On success the old contents are back under their name and the temporary file is not
            // kept, yet the move's error is still returned.
            if (retrying([&] { return calls.move(backup, dest, false); }) == 0)
                return {moved, false, {}};
            return {moved, true, backup};
        }
        return {moved, true, {}};
    }
}

bool isDeviceName(std::wstring_view path) {
    // \\.\pipe\name, \\.\COM10, \\.\PhysicalDrive0 and the like.
    if (path.size() > 4 && (path[0] == L'\\' || path[0] == L'/') &&
        (path[1] == L'\\' || path[1] == L'/') && path[2] == L'.' &&
        (path[3] == L'\\' || path[3] == L'/'))
        return true;
    // The reserved names as the last part, in any folder, "CON:" too.
    std::wstring_view name = path;
    // A trailing colon as in CON: is dropped first; the last separator or drive colon then cuts
    // off the folder.
    if (!name.empty() && name.back() == L':') name.remove_suffix(1);
    if (const std::size_t cut = name.find_last_of(L"\\/:"); cut != std::wstring_view::npos)
        name.remove_prefix(cut + 1);
    // Trailing spaces and dots are ignored, so C:\tmp\nul. gives NUL; an extension stays, so
    // nul.txt is no device.
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.'))
        name.remove_suffix(1);
    const std::wstring n = upper(name);
    if (n == L"CON" || n == L"PRN" || n == L"AUX" || n == L"NUL" || n == L"CONIN$" ||
        n == L"CONOUT$")
        return true;
    // COM1 and LPT9 match but COM0 and COM10 do not; \\.\COM10 is caught by the prefix test above.
    return n.size() == 4 && (n.starts_with(L"COM") || n.starts_with(L"LPT")) && n[3] >= L'1' &&
           n[3] <= L'9';
}

}  // namespace v36::file_replace
