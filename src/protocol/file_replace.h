#pragma once

// The steps of a save that differ between systems; the shared part
// (symbolic links, write protection, the temporary name) is replaceFile in
// mode_file.cpp.
#include <cstdint>
#include <filesystem>
#include <span>

namespace v36::file_replace {

// How a save reaches its target.
enum class Target {
    Replace,       // a regular file, or nothing yet: a new file is put in its place
    WriteThrough,  // a pipe, a terminal, a device or the name of an open descriptor
    Folder,        // refused
};
// What `target` is (symbolic links followed). A target that cannot be
// examined is a Replace: the replacement reports what is wrong.
Target targetKind(const std::filesystem::path& target);

// Writes `bytes` to a target that is not a regular file, as it stands:
// nothing is created, renamed or truncated. 0, or an errno value when the
// target could not be opened or took less than all of the bytes.
int writeThrough(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

struct NewFile {
    enum class State { Written, NameTaken, Failed };
    State state = State::Failed;
    int error = 0;  // an errno value when not Written
};

// Creates `temp`, which must not exist yet (NameTaken when it does), writes
// `bytes` and flushes them to the disk before closing. A file that could not
// be written whole is removed again.
NewFile writeNewFile(const std::filesystem::path& temp, std::span<const std::uint8_t> bytes);

struct Placed {
    int error = 0;  // 0, or an errno value
    // The temporary file holds the only copy of the new contents and was
    // left where it is; otherwise the caller removes it on failure.
    bool tempKept = false;
    // The old contents, when they could not be put back under their name.
    std::filesystem::path backupKept;
};

// Puts the written `temp` in place of `dest` in one step, replacing a file
// that is there.
Placed moveIntoPlace(const std::filesystem::path& temp, const std::filesystem::path& dest);

// Removes a temporary file that was not put in place (on Windows trying
// again for a moment while another program holds it).
void removeTemp(const std::filesystem::path& temp);

}  // namespace v36::file_replace
