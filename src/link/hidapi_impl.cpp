// The HID operations over the hidapi library.
#include <hidapi.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <string>

#include "link/hid_backend.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace v36 {

namespace {

// ASCII characters are kept and every other character becomes '?', which is enough for the
// library's error texts.
std::string narrow(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<unsigned long>(*text);
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// A serial number as UTF-8 (wchar_t holds UTF-32 here, UTF-16 on Windows).
std::string utf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        if constexpr (sizeof(wchar_t) == 2) {
            // On UTF-16 platforms a high surrogate followed by a low one is joined: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and text then steps past the low
            // half.
            if (c >= 0xD800 && c < 0xDC00 && text[1] != L'\0') {
                const auto low = static_cast<std::uint32_t>(text[1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++text;
                }
            }
        }
        // The byte count follows the code point: é (0xE9) is below 0x800, so it becomes 0xC3 0xA9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class HidapiHandle : public HidHandle {
  public:
    explicit HidapiHandle(hid_device* device) : device_(device) {}
    // The handle owns the hidapi device and closes it exactly once, which is why copying is
    // deleted.
    ~HidapiHandle() override { hid_close(device_); }
    HidapiHandle(const HidapiHandle&) = delete;
    HidapiHandle& operator=(const HidapiHandle&) = delete;

    // hid_read_timeout already returns the bytes read, 0 on timeout and -1 on error, as
    // HidHandle::read requires. There is no interrupt override, so a waiting read ends only when
    // its timeout expires.
    int read(std::uint8_t* data, std::size_t length, int timeoutMs) override {
        return hid_read_timeout(device_, data, length, timeoutMs);
    }
    int write(const std::uint8_t* data, std::size_t length) override {
        return hid_write(device_, data, length);
    }

  private:
    hid_device* device_;
};

class Hidapi : public HidApi {
  public:
    std::optional<std::vector<HidInterface>> enumerate(std::uint16_t vendor,
                                                       std::uint16_t product) override {
        // hid_init runs on every enumeration; if it fails, the list counts as unreadable rather
        // than empty.
        if (hid_init() != 0) return std::nullopt;
        std::vector<HidInterface> list;
        hid_device_info* all = hid_enumerate(vendor, product);
        for (hid_device_info* d = all; d != nullptr; d = d->next) {
            // A null path becomes an empty string, and the serial goes through utf8 so that
            // non-ASCII serials survive.
            list.push_back({d->path != nullptr ? d->path : "", d->vendor_id, d->product_id,
                            d->interface_number, utf8(d->serial_number)});
        }
        // The library's list is freed after copying, so nothing in the result points into it.
        hid_free_enumeration(all);
        return list;
    }

    std::unique_ptr<HidHandle> open(const std::string& path, HidOpenFailure& failure) override {
        hid_device* device = hid_open_path(path.c_str());
        if (device != nullptr) return std::make_unique<HidapiHandle>(device);
        // This is the library's last error text, narrowed to ASCII.
        failure.reason = narrow(hid_error(nullptr));
#if defined(__linux__)
        // hidraw nodes belong to root unless a udev rule grants access.
        errno = 0;
        // errno is cleared beforehand, so only an EACCES from this access call marks a permission
        // problem; a missing node or any other error keeps the library's reason.
        if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
            failure.permissionDenied = true;
            failure.reason = "permission denied";
        }
#endif
        // This guarantees a non-empty reason, so HidBackend's OpenFailed message always ends with
        // one.
        if (failure.reason.empty()) failure.reason = "the device refused to open";
        return nullptr;
    }

    bool mayOpen(const std::string& path) override {
#if defined(__linux__)
        errno = 0;
        // Only a definite EACCES answers false; a missing node or any other access failure answers
        // true.
        return !(::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES);
#else
        (void)path;
        return true;
#endif
    }

    // hidraw nodes are files: the node itself is locked.
    std::unique_ptr<UnitLock> claim(const std::string& path) override {
        // The lock goes to the caller untried; HidBackend calls tryLock on it before opening.
        return std::make_unique<UnitLock>(path);
    }
};

}  // namespace

std::unique_ptr<HidApi> makeHidapi() {
    return std::make_unique<Hidapi>();
}

std::unique_ptr<HidApi> makeSystemHid() {
    // Returns the hidapi-backed access.
    return makeHidapi();
}

}  // namespace v36
