// Secret files (a broker's password, the phones' pairing code): the first
// line is the secret, and a file others may read, or that is no file at
// all, is refused with a reason naming it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "protocol/mode_file.h"
#include "protocol/secret_file.h"
#include "remote/temp_folder.h"

namespace v36 {
namespace {

namespace fs = std::filesystem;

// The two texts show up in the reasons, as "the password file <path>" and "holds no password".
constexpr SecretKind kKind{"password file", "password"};

// Writes the text in binary, so "\r\n" stays as written, makes the file readable and writable by
// its owner alone so the mode check passes, and returns the path text that the reasons quote.
std::string put(const test::TempFolder& dir, const char* name, const std::string& text) {
    const fs::path path = dir / name;
    // The temporary stream closes at the end of the statement, before the permissions change.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return pathText(path);
}

TEST(SecretFile, TheFirstLineIsTheSecretAndEveryRefusalNamesTheFile) {
    test::TempFolder dir;
    const struct {
        const char* name;
        std::string text;
        const char* secret;  // null: refused
        std::string why;     // a part of the reason
    } cases[] = {
        {"crlf", "s3cret\r\nsecond line\n", "s3cret", ""},
        {"no-newline", "s3cret", "s3cret", ""},
        {"inner-spaces", " s3 cret \n", " s3 cret ", ""},
        {"empty", "", nullptr, "holds no password on its first line"},
        {"empty-line", "\r\ns3cret\n", nullptr, "holds no password on its first line"},
        {"endless", std::string(70 * 1024, 'x'), nullptr, "no line end in its first 64 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(dir, c.name, c.text);
        // The sentinel shows that a refusal leaves the output untouched.
        std::string secret = "untouched";
        std::string why;
        const bool read = readSecretFile(path, kKind, secret, why);
        ASSERT_EQ(read, c.secret != nullptr) << why;
        if (read) {
            EXPECT_EQ(secret, c.secret);
        } else {
            EXPECT_EQ(secret, "untouched");
            // Each refusal names the kind and the path.
            EXPECT_NE(why.find("the password file " + path), std::string::npos) << why;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(SecretFile, WhatIsNoFileIsRefused) {
    test::TempFolder dir;
    const std::string missing = pathText(dir / "missing");
    std::string secret;
    std::string why;
    EXPECT_FALSE(readSecretFile(missing, kKind, secret, why));
    // rfind at position 0 tests for a prefix, and the check after it requires some text after the
    // colon.
    EXPECT_EQ(why.rfind("cannot open the password file " + missing + ": ", 0), 0u) << why;
    EXPECT_GT(why.size(), ("cannot open the password file " + missing + ": ").size()) << why;

#ifndef _WIN32
    // A FIFO in the file's place is refused at once instead of waiting for
    // a writer that never comes.
    const std::string fifo = pathText(dir / "fifo");
    // The FIFO and the folder are the owner's alone, so only their file type can cause the
    // refusal.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = pathText(dir / "folder");
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    for (const std::string& path : {fifo, folder}) {
        EXPECT_FALSE(readSecretFile(path, kKind, secret, why)) << path;
        EXPECT_EQ(why, "the password file " + path + " is not a regular file");
    }
#endif
}

#ifndef _WIN32
TEST(SecretFile, AFileGroupOrOthersMayReadOrWriteIsRefusedWithTheFix) {
    test::TempFolder dir;
    // Each mode gives group or others one read or write bit: 0640 group read, 0620 group write,
    // 0604 others read, 0602 others write.
    for (const mode_t mode : std::initializer_list<mode_t>{0640, 0620, 0604, 0602, 0644}) {
        // put leaves the file at 0600; chmod then sets the mode under test.
        const std::string path = put(dir, "shared", "s3cret\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        char modeText[8];
        // %04o prints four octal digits, so 0640 reads "0640" in the reason.
        std::snprintf(modeText, sizeof modeText, "%04o", static_cast<unsigned>(mode));
        std::string secret;
        std::string why;
        EXPECT_FALSE(readSecretFile(path, kKind, secret, why)) << modeText;
        EXPECT_EQ(why, "the password file " + path + " has mode " + modeText +
                           ": group or others may read or write it; make it the owner's alone "
                           "with chmod 600 " +
                           path);
        // The secret stays empty when the mode is refused.
        EXPECT_TRUE(secret.empty()) << modeText;
    }
    // The owner's alone, read-only too: accepted.
    for (const mode_t mode : std::initializer_list<mode_t>{0600, 0400}) {
        const std::string path = put(dir, "own", "s3cret\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string secret;
        std::string why;
        EXPECT_TRUE(readSecretFile(path, kKind, secret, why)) << why;
        EXPECT_EQ(secret, "s3cret");
    }
}
#endif

}  // namespace
}  // namespace v36
