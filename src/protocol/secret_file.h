#pragma once

#include <string>
#include <string_view>

namespace v36 {

// What a secret file holds, for the messages: "the <file> PATH holds no
// <secret> on its first line".
struct SecretKind {
    std::string_view file;    // "password file"
    std::string_view secret;  // "password"
};

// Reads a secret (a broker's password, the phones' pairing code) from the
// first line of `path`, a trailing carriage return dropped. Like ssh with its
// keys, a file that group or others may read or write is refused, with its
// mode and the fix (chmod 600); so are files that are not regular, an empty
// first line and a first line longer than 64 KiB. A FIFO in the file's place
// does not hold the program. Windows keeps who may read a file in access
// lists, not in mode bits: there the mode is not checked. The reason, naming
// the file, in `why`.
bool readSecretFile(const std::string& path, SecretKind kind, std::string& secret,
                    std::string& why);

}  // namespace v36
