/*
 * Writes a command's result bytes, unchanged, either to standard output or to a named file.
 * writeOutput sends "-" to writeResults and any other path to replaceFile. writeResults keeps a
 * BinaryResults guard alive only around the write and the flush, so on Windows standard output is
 * in binary mode just for that span.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <string>
#include <system_error>

#include "cli/cli.h"
#include "protocol/mode_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace v36::cli {

namespace {

// Standard output in binary mode while it lives, so that Windows does not
// turn each LF into CR LF; other streams are left alone.
class BinaryResults {
  public:
    // Both the C++ stream and C's stdout are flushed first, so text buffered earlier is written in
    // the old mode. If _setmode fails it returns -1, and the destructor then restores nothing.
    explicit BinaryResults(std::ostream& out) {
#ifdef _WIN32
        if (&out == &std::cout) {
            std::cout.flush();
            std::fflush(stdout);
            previous_ = _setmode(_fileno(stdout), _O_BINARY);
        }
#else
        (void)out;
#endif
    }
    ~BinaryResults() {
#ifdef _WIN32
        if (previous_ != -1) {
            std::fflush(stdout);
            _setmode(_fileno(stdout), previous_);
        }
#endif
    }
    BinaryResults(const BinaryResults&) = delete;
    BinaryResults& operator=(const BinaryResults&) = delete;

  private:
#ifdef _WIN32
    int previous_ = -1;
#endif
};

}  // namespace

int writeResults(std::span<const std::uint8_t> bytes, Io& io) {
    // errno is cleared so a stale value is not reported as this write's cause; a failure that sets
    // no errno is reported as EIO.
    errno = 0;
    {
        // The block ends the guard right after the flush, before the stream's state is checked.
        BinaryResults binary(io.out);
        io.out.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        io.out.flush();
    }
    if (io.out) return kExitOk;
    const int error = errno != 0 ? errno : EIO;
    return io.fail("cannot write standard output: " + std::generic_category().message(error));
}

int writeOutput(std::string_view pathText, std::span<const std::uint8_t> bytes, Io& io) {
    if (pathText == "-") return writeResults(bytes, io);
    const FileResult r = replaceFile(pathFromText(pathText), bytes);
    return r ? kExitOk : io.fail(r.error.detail);
}

}  // namespace v36::cli
