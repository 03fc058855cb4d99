// Saves on Windows: an exclusive create through the wide API (UTF-16 names,
// so any file name works whatever the code page), FlushFileBuffers, then
// ReplaceFileW over an existing file (it keeps the file's attributes and
// security) or MoveFileExW where there is none. What follows a failed call
// is decided by placeFile (file_replace_steps.cpp); the calls here stay
// plain. Devices and pipes are written as they stand.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "protocol/file_replace.h"
#include "protocol/file_replace_steps.h"

namespace v36::file_replace {

namespace fs = std::filesystem;

namespace {

// The errno value of a Windows error, so that messages read the same on
// every system.
int errnoOf(DWORD error) {
    const std::error_condition condition =
        std::system_category().default_error_condition(static_cast<int>(error));
    return condition.category() == std::generic_category() ? condition.value() : EIO;
}

std::uint32_t failed(BOOL ok) {
    if (ok) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

bool isFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void pause(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

}  // namespace

Target targetKind(const fs::path& target) {
    if (isDeviceName(target.native())) return Target::WriteThrough;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Target::Replace;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Target::Folder;
    // Only asked what it is: no access, shared with everyone.
    HANDLE file =
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Target::Replace;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_UNKNOWN ? Target::Replace
                                                               : Target::WriteThrough;
}

int writeThrough(const fs::path& target, std::span<const std::uint8_t> bytes) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return errnoOf(GetLastError());
    DWORD error = ERROR_SUCCESS;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr) || put == 0) {
            error = GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
            break;
        }
        done += put;
    }
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    return error == ERROR_SUCCESS ? 0 : errnoOf(error);
}

NewFile writeNewFile(const fs::path& temp, std::span<const std::uint8_t> bytes) {
    // DELETE access: a file that could not be written is removed through
    // this handle, even while a scanner has it open.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return {taken ? NewFile::State::NameTaken : NewFile::State::Failed, errnoOf(error)};
    }
    DWORD put = 0;
    bool written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                   put == bytes.size() && FlushFileBuffers(file);
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    bool disposed = false;
    if (!written) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        disposed = SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    }
    if (!CloseHandle(file) && written) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        if (!disposed) removeTemp(temp);
        return {NewFile::State::Failed,
                errnoOf(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error)};
    }
    return {NewFile::State::Written, 0};
}

Placed moveIntoPlace(const fs::path& temp, const fs::path& dest) {
    // Whole paths: ReplaceFileW does not take relative ones everywhere (Wine).
    std::error_code ec;
    const fs::path from = fs::absolute(temp, ec);
    const fs::path to = ec ? dest : fs::absolute(dest, ec);
    if (ec) return {ec.default_error_condition().value(), false, {}};
    // The old file's name for the moment of the replacement, unique as the
    // temporary name is.
    fs::path backup = from;
    backup.replace_extension(L".bak");

    PlaceCalls calls;
    calls.exists = isFile;
    calls.replace = [](const fs::path& d, const fs::path& t, const fs::path& b) {
        return failed(ReplaceFileW(d.c_str(), t.c_str(), b.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                                   nullptr, nullptr));
    };
    calls.move = [](const fs::path& a, const fs::path& b, bool overwrite) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
        return failed(MoveFileExW(a.c_str(), b.c_str(), flags));
    };
    calls.remove = [](const fs::path& p) { return failed(DeleteFileW(p.c_str())); };
    calls.pause = pause;
    const PlaceOutcome outcome = placeFile(calls, from, to, backup);
    if (outcome.error == 0) return {};
    return {errnoOf(outcome.error), outcome.tempKept, outcome.backupKept};
}

void removeTemp(const fs::path& temp) {
    withRetries(
        [&]() -> std::uint32_t {
            if (DeleteFileW(temp.c_str())) return 0;
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND ? 0 : error;
        },
        pause);
}

}  // namespace v36::file_replace
