#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cli/io.h"

namespace v36::cli {

// Writes the file of an -o option: "-" is standard output, anything else is
// saved by replaceFile (a pipe or a terminal written as it stands). The
// bytes are the same whatever the target: no line ends are changed on the
// way. An exit code; a write that did not get through is a failure.
int writeOutput(std::string_view pathText, std::span<const std::uint8_t> bytes, Io& io);

// Writes `bytes` to the results stream unchanged (standard output in binary
// mode on Windows) and flushes it; a failed write is a failure.
int writeResults(std::span<const std::uint8_t> bytes, Io& io);

}  // namespace v36::cli
