/*
 * Saves and loads mode files and builds the errors reported when either fails. Saving captures a
 * ParamStore into a ModeImage and encodes it in the current layout. replaceFile then writes
 * devices in place, follows symbolic links, refuses write-protected files, writes a randomly named
 * new file beside the target and moves it over the target through file_replace. Loading reads a
 * bounded head of the file, lets decodeModeFile check the version and size and shift older fields,
 * then applies the image to the store. Failures come back as FileError values carrying the path, a
 * detail line and, for most kinds, two-language captions and texts.
 */
#include "protocol/mode_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "protocol/bytes.h"
#include "protocol/file_replace.h"
#include "protocol/words.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace v36 {

namespace fs = std::filesystem;

namespace {

// The captions and texts of the file boxes, Chinese and English.
constexpr const char* kCannotWriteCaption[2] = {"无法写入文件", "Can't write to file"};
// Each array holds the Chinese text at index 0 and the English text at index 1; fill substitutes
// their %d and %s.
constexpr const char* kCannotWriteText[2] = {
    "错误码=%d，无法写入文件：\n%s\n文件可能受写保护。",
    "Errcode=%d,Can't write to file:\n%s\nProbably it is write protected."};
constexpr const char* kCannotReadCaption[2] = {"无法读取文件", "Can't read file"};
constexpr const char* kCannotReadText[2] = {"无法读取文件：\n%s\n文件可能不存在或没有读取权限。",
                                            "Can't read the file:\n%s\nProbably it does not exist "
                                            "or may not be read."};

// Fills the %d (the error code) and %s (the path) of a box text.
std::string fill(const char* pattern, int code, const std::string& a) {
    // Only %d and %s are replaced; any other character, a lone % included, is copied. "Errcode=%d"
    // with 13 gives "Errcode=13".
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(code);
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            out += a;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// On Windows the mode letters are widened one by one so that _wfopen can take the UTF-16 path;
// elsewhere the native path string goes to fopen.
std::FILE* openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode;
    for (const char* m = mode; *m != '\0'; ++m)
        wmode += static_cast<wchar_t>(*m);
    return _wfopen(path.c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Callers set errno to 0 before the call that may fail, so zero here means that call gave no code
// and the fallback is used.
int lastError(int fallback) {
    return errno != 0 ? errno : fallback;
}

// Both counts appear in the caption's text and in the detail, for example 100 of the size the
// version needs.
FileError truncatedError(const fs::path& path, std::size_t have, std::size_t need) {
    FileError e;
    e.kind = FileErrorKind::Truncated;
    e.path = pathText(path);
    e.caption = {"错误", "Error"};
    const std::string sizes = std::to_string(have) + "/" + std::to_string(need);
    e.text = {"模式文件不完整(" + sizes + " 字节),未载入:\n" + e.path,
              "The mode file is incomplete (" + std::to_string(have) + " of " +
                  std::to_string(need) + " bytes) and was not loaded:\n" + e.path};
    e.detail = "incomplete mode file (" + std::to_string(have) + " of " + std::to_string(need) +
               " bytes), nothing loaded: " + e.path;
    return e;
}

// Only the kind, the path and a detail naming the version found are set; no caption or box text.
FileError unknownVersionError(const fs::path& path, std::int32_t version) {
    FileError e;
    e.kind = FileErrorKind::UnknownVersion;
    e.path = pathText(path);
    e.detail = "not a mode file this program reads (version " + std::to_string(version) +
               "), nothing loaded: " + e.path;
    return e;
}

}  // namespace

// The UTF-8 bytes of the path are copied unchanged, so messages hold the same bytes on every
// system; pathFromText reads them back.
std::string pathText(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

fs::path pathFromText(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

FileError cannotWriteError(const fs::path& path, int systemError) {
    FileError e;
    e.kind = FileErrorKind::CannotWrite;
    e.systemError = systemError;
    e.path = pathText(path);
    e.caption = {kCannotWriteCaption[0], kCannotWriteCaption[1]};
    e.text = {fill(kCannotWriteText[0], systemError, e.path),
              fill(kCannotWriteText[1], systemError, e.path)};
    // The code is shown in the box text and turned into a message through the generic category, so
    // it must be an errno value.
    e.detail = "cannot write " + e.path + ": " + std::generic_category().message(systemError);
    return e;
}

FileError cannotReadError(const fs::path& path, int systemError) {
    FileError e;
    e.kind = FileErrorKind::CannotRead;
    e.systemError = systemError;
    e.path = pathText(path);
    e.caption = {kCannotReadCaption[0], kCannotReadCaption[1]};
    // The read texts have no %d, so the 0 passed to fill never appears; the real code goes only
    // into the detail.
    e.text = {fill(kCannotReadText[0], 0, e.path), fill(kCannotReadText[1], 0, e.path)};
    e.detail = "cannot read " + e.path + ": " + std::generic_category().message(systemError);
    return e;
}

namespace {

// The file a chain of symbolic links ends at (relative links resolved from
// their own folder); the path itself when it is no link. A link to nothing
// gives the name it points to, where the new file is created.
bool followLinks(const fs::path& target, fs::path& dest, int& error) {
    dest = target;
    // At most 40 links are followed; a longer chain or a loop ends with ELOOP.
    for (int step = 0; step < 40; ++step) {
        std::error_code ec;
        // A path that is no link, or whose status can't be read, ends the walk as the destination.
        if (!fs::is_symlink(fs::symlink_status(dest, ec)) || ec) return true;
        const fs::path next = fs::read_symlink(dest, ec);
        if (ec) {
            error = ec.value();
            return false;
        }
        // A relative link target is joined to the link's folder: dir/a pointing to ../b gives
        // dir/../b, normalized to b.
        dest = (next.is_absolute() ? next : dest.parent_path() / next).lexically_normal();
    }
    error = ELOOP;
    return false;
}

// The failure of a replacement that left files the user needs: their
// names are part of the message.
FileError keptFilesError(const fs::path& target, const file_replace::Placed& placed,
                         const fs::path& temp) {
    // The kept names are appended to both texts and to the detail; the backup line is added only
    // when moveIntoPlace names one.
    FileError e = cannotWriteError(target, placed.error);
    const std::string newFile = pathText(temp);
    e.text[0] += "\n新的内容保存在：\n" + newFile;
    e.text[1] += "\nThe new contents are kept in:\n" + newFile;
    e.detail += "; the new contents are kept in " + newFile;
    if (!placed.backupKept.empty()) {
        const std::string oldFile = pathText(placed.backupKept);
        e.text[0] += "\n原来的文件保存在：\n" + oldFile;
        e.text[1] += "\nThe previous file is kept as:\n" + oldFile;
        e.detail += ", the previous file as " + oldFile;
    }
    return e;
}

}  // namespace

FileResult replaceFile(const fs::path& target, std::span<const std::uint8_t> bytes) {
    // A pipe, a terminal or a device is written as it stands: a new file
    // renamed over it would take its place for everyone.
    switch (file_replace::targetKind(target)) {
        case file_replace::Target::Folder:
            return FileResult::failure(cannotWriteError(target, EISDIR));
        case file_replace::Target::WriteThrough:
            // A device gets the bytes directly, with no new file and no permission checks.
            if (const int error = file_replace::writeThrough(target, bytes); error != 0)
                return FileResult::failure(cannotWriteError(target, error));
            return FileResult::success();
        case file_replace::Target::Replace:
            break;
    }

    // A symbolic link stays: the file it leads to is replaced.
    fs::path dest;
    // Links are followed only for targets classed as Replace, and dest is the file actually
    // replaced.
    if (int error = 0; !followLinks(target, dest, error))
        return FileResult::failure(cannotWriteError(target, error));
    // A path ending in a separator has no file name to create, so it fails like a folder.
    if (dest.filename().empty()) return FileResult::failure(cannotWriteError(target, EISDIR));

    // A write-protected file stays protected: replacing it by renaming would
    // otherwise succeed wherever the folder is writable.
    std::error_code ec;
    // A status error or a dest that is not a regular file means nothing is being replaced: no
    // permission check applies and the new file keeps default permissions.
    const fs::file_status old = fs::status(dest, ec);
    const bool replacing = !ec && fs::is_regular_file(old);
    if (replacing) {
#if defined(__unix__) || defined(__APPLE__)
        errno = 0;
        if (::access(dest.c_str(), W_OK) != 0)
            return FileResult::failure(cannotWriteError(target, lastError(EACCES)));
        // A file nobody may write is write-protected for an administrator
        // too, as a read-only file is on other systems.
        constexpr fs::perms anyWrite =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((old.permissions() & anyWrite) == fs::perms::none)
            return FileResult::failure(cannotWriteError(target, EACCES));
#else
        // Elsewhere only the owner's write bit is checked.
        if ((old.permissions() & fs::perms::owner_write) == fs::perms::none)
            return FileResult::failure(cannotWriteError(target, EACCES));
#endif
    }

    // A new file next to the target, under a name no one else uses.
    std::random_device random;
    fs::path temp;
    file_replace::NewFile created;
    // Up to 16 random names are tried, and only a name clash retries. A dest of mode.bin gives a
    // hidden .mode.bin.0a1b2c3d.tmp in the same folder as dest.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        fs::path name(".");
        name += dest.filename();
        name += suffix;
        temp = dest.parent_path() / name;
        created = file_replace::writeNewFile(temp, bytes);
        if (created.state != file_replace::NewFile::State::NameTaken) break;
    }
    // If all 16 names were taken, created still holds NameTaken and the save fails with its error
    // code.
    if (created.state != file_replace::NewFile::State::Written)
        return FileResult::failure(cannotWriteError(target, created.error));

    // Keep the permissions of the file being replaced.
    if (replacing) fs::permissions(temp, old.permissions(), ec);

    // Any failure of the permission copy above is ignored. On failure, Placed tells whether the
    // new file is still there and names any backup left.
    const file_replace::Placed placed = file_replace::moveIntoPlace(temp, dest);
    if (placed.error == 0) return FileResult::success();
    // The new contents are never thrown away while they are the only copy.
    if (placed.tempKept) return FileResult::failure(keptFilesError(target, placed, temp));
    // When the new file is not marked as kept, it is removed and the plain write error is
    // returned.
    file_replace::removeTemp(temp);
    return FileResult::failure(cannotWriteError(target, placed.error));
}

// A short file is not an error here: bytes holds what was read, and decodeModeFile judges the
// size.
FileRead readFileHead(const fs::path& path, std::size_t maxBytes) {
    FileRead read;
    errno = 0;
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        read.result = FileResult::failure(cannotReadError(path, lastError(ENOENT)));
        return read;
    }
    read.bytes.resize(maxBytes);
    std::size_t have = 0;
    // fread may return fewer bytes than asked for, so reading loops until maxBytes or a zero
    // return, at end of file or on an error.
    while (have < maxBytes) {
        const std::size_t n = std::fread(read.bytes.data() + have, 1, maxBytes - have, file);
        if (n == 0) break;
        have += n;
    }
    const bool failed = std::ferror(file) != 0;
    // errno is read before fclose, which could change it.
    const int error = lastError(EIO);
    std::fclose(file);
    read.bytes.resize(have);
    if (failed) {
        read.bytes.clear();
        read.result = FileResult::failure(cannotReadError(path, error));
    }
    return read;
}

ModeImage captureModeImage(const ParamStore& store) {
    ModeImage image;
    // The version is always the current one, whatever the store held.
    image.version = kModeFileVersion;
    image.params = store.params.toBytes();
    image.registers = store.registers.snapshot();
    image.auxState = store.auxState.snapshot();
    image.speakers = store.speakers.snapshot();
    image.soundField = store.soundFieldBlock.snapshot();
    image.musicSource = store.musicSource.load();
    image.hdmiInput = store.hdmiInput.load();
    return image;
}

namespace {

template <std::size_t N>
void putBytes(std::uint8_t* at, const std::array<std::uint8_t, N>& bytes) {
    std::memcpy(at, bytes.data(), N);
}

template <std::size_t N>
void getBytes(std::array<std::uint8_t, N>& bytes, const std::uint8_t* at) {
    std::memcpy(bytes.data(), at, N);
}

// Word n occupies bytes 4n to 4n + 3, little-endian: word 3 is bytes 12 to 15.
void putWord(std::array<std::uint8_t, ParamBlock::kBytes>& params, int word, std::uint32_t v) {
    putLE32(params.data() + 4 * word, v);
}

std::int32_t getWordInt(const std::array<std::uint8_t, ParamBlock::kBytes>& params, int word) {
    return static_cast<std::int32_t>(getLE32(params.data() + 4 * word));
}

}  // namespace

std::array<std::uint8_t, kModeFileSizeV2> encodeModeFile(const ModeImage& image) {
    using namespace modefile;
    std::array<std::uint8_t, kModeFileSizeV2> out{};
    // The version written is always the current one, not image.version, and the layout is version
    // 2. Bytes no field covers stay zero.
    putLE32(out.data() + kVersion, static_cast<std::uint32_t>(kModeFileVersion));
    putBytes(out.data() + kParams, image.params);
    putBytes(out.data() + kRegisters, image.registers);
    putBytes(out.data() + kAuxState, image.auxState);
    putBytes(out.data() + kSpeakers, image.speakers);
    putBytes(out.data() + kSoundField, image.soundField);
    putLE32(out.data() + kMusicSource, static_cast<std::uint32_t>(image.musicSource));
    out[kHdmiInput] = image.hdmiInput;
    return out;
}

ModeDecode decodeModeFile(std::span<const std::uint8_t> file) {
    using namespace modefile;
    ModeDecode result;
    // This check comes before the size check, so an empty file reports an unknown version rather
    // than a truncated one.
    if (file.empty()) {  // an empty file reads as version 0
        result.error = FileErrorKind::UnknownVersion;
        return result;
    }
    // Fewer than four bytes can't hold the version, so the full current size is reported as
    // expected.
    if (file.size() < 4) {
        result.error = FileErrorKind::Truncated;
        result.expectedSize = kModeFileSizeV2;
        return result;
    }
    result.version = static_cast<std::int32_t>(getLE32(file.data() + kVersion));
    // Only versions 1 and 2 are read; any other value, negative ones included, stops here.
    if (result.version != 1 && result.version != 2) {
        result.error = FileErrorKind::UnknownVersion;
        return result;
    }
    result.expectedSize = result.version == 1 ? kModeFileSizeV1 : kModeFileSizeV2;
    // Longer files are accepted, and bytes past expectedSize are ignored.
    if (file.size() < result.expectedSize) {
        result.error = FileErrorKind::Truncated;
        return result;
    }

    // Version 1 has 24 unused bytes after the parameter words.
    const std::size_t gap = result.version == 1 ? kVersion1Gap : 0;
    // Every field after params is shifted by the gap in version 1; params sits at the same offset
    // in both versions.
    const std::uint8_t* p = file.data();
    ModeImage image;
    image.version = result.version;
    getBytes(image.params, p + kParams);
    getBytes(image.registers, p + kRegisters + gap);
    getBytes(image.auxState, p + kAuxState + gap);
    getBytes(image.speakers, p + kSpeakers + gap);
    getBytes(image.soundField, p + kSoundField + gap);
    image.musicSource = static_cast<std::int32_t>(getLE32(p + kMusicSource + gap));
    image.hdmiInput = p[kHdmiInput + gap];

    if (result.version == 1) {
        // The music AGC came later: its words hold nothing valid here.
        putWord(image.params, w::musicAgcEnable, 0);
        // The AGC is switched off with a level of -12.0 stored as float bits. A pitch outside
        // -5..5, such as 7, becomes 0.
        putWord(image.params, w::musicAgcLevel, floatBits(-12.0f));
        const std::int32_t pitch = getWordInt(image.params, w::musicPitch);
        if (pitch < -5 || pitch > 5) putWord(image.params, w::musicPitch, 0);
    }
    result.image = image;
    return result;
}

void applyModeImage(ParamStore& store, const ModeImage& image) {
    store.params.fromBytes(image.params.data());
    store.registers.assign(image.registers);
    store.auxState.assign(image.auxState);
    store.speakers.assign(image.speakers);
    store.soundFieldBlock.assign(image.soundField);
    // This runs after soundFieldBlock is assigned, so it works from the loaded block.
    store.decodeSoundField();
    store.musicSource.store(image.musicSource);
    store.hdmiInput.store(image.hdmiInput);
}

FileResult saveModeFile(const ParamStore& store, const fs::path& path) {
    const auto bytes = encodeModeFile(captureModeImage(store));
    return replaceFile(path, bytes);
}

FileResult loadModeFile(ParamStore& store, const fs::path& path) {
    // The read is capped at kModeFileSizeV1 bytes; decodeModeFile compares what arrived with the
    // size the version found needs.
    FileRead read = readFileHead(path, kModeFileSizeV1);
    if (!read.result) return read.result;
    const ModeDecode decoded = decodeModeFile(read.bytes);
    if (decoded.error == FileErrorKind::UnknownVersion)
        return FileResult::failure(unknownVersionError(path, decoded.version));
    // The message reports the bytes read against the size the version needs; a result without an
    // image also ends here.
    if (decoded.error == FileErrorKind::Truncated || !decoded.image)
        return FileResult::failure(truncatedError(path, read.bytes.size(), decoded.expectedSize));
    applyModeImage(store, *decoded.image);
    return FileResult::success();
}

}  // namespace v36
