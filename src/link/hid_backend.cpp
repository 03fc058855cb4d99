/*
 * Finds the unit among the system's HID interfaces and opens it through an injected HidApi, so
 * discovery runs the same against the real library or a fake. Every public entry point takes
 * apiMutex_ and then calls unitInterfaces, which filters, deduplicates and sorts the enumeration.
 * The open paths pass each candidate to openInterface, which tries the cross-program claim first,
 * then opens the handle, and wraps both in a HidDevice. Failures come back as DeviceOpenResult
 * values carrying a user message. watchHotplug prefers a udev watcher and falls back to polling
 * presentUnits.
 */
#include "link/hid_backend.h"

#include <algorithm>
#include <utility>

#include "link/hotplug.h"
#include "link/link.h"
#include "link/udev_watcher.h"

namespace v36 {

namespace {

// An open HID interface of the unit.
class HidDevice : public LinkDevice {
  public:
    HidDevice(std::unique_ptr<UnitLock> claim, std::unique_ptr<HidHandle> handle, std::string path)
        : claim_(std::move(claim)), handle_(std::move(handle)), path_(std::move(path)) {}

    int writeReport(const std::uint8_t* report, std::size_t length) override {
        // Any negative result becomes 0, because ReportTransport callers treat 0 as a failed
        // write.
        const int n = handle_->write(report, length);
        return n < 0 ? 0 : n;
    }

    ReadStatus read(Report& out, std::chrono::milliseconds timeout) override {
        // The buffer is zeroed first, so a short report leaves its unused bytes at zero, as
        // LinkDevice::read promises.
        out.fill(0);
        const int n = handle_->read(out.data(), out.size(), static_cast<int>(timeout.count()));
        if (n < 0) return ReadStatus::Failed;
        // No bytes within the slice means a timeout, not a failure; the link's readReport loops
        // and reads again on it.
        if (n == 0) return ReadStatus::Timeout;
        return ReadStatus::Data;
    }

    void interrupt() override { handle_->interrupt(); }

    std::string path() const override { return path_; }

  private:
    // Let go after the handle has closed: another program opens the unit
    // only once this one is done with it.
    std::unique_ptr<UnitLock> claim_;
    // Declared after claim_, so it is destroyed first: members are destroyed in reverse order,
    // which closes the handle before the claim goes.
    std::unique_ptr<HidHandle> handle_;
    std::string path_;
};

}  // namespace

std::string notFoundMessage() {
    return "No unit found (USB HID 2010:1031). Check the cable and that the unit is switched on.";
}

std::string permissionDeniedMessage(const std::string& node) {
    return "The unit was found at " + node +
           " but it cannot be opened: permission denied. Install the udev rule (copy "
           "resources/linux/70-dsp-v36.rules to /etc/udev/rules.d/), run "
           "\"sudo udevadm control --reload-rules && sudo udevadm trigger\", then unplug the "
           "unit and plug it in again.";
}

HidBackend::HidBackend(std::unique_ptr<HidApi> api) : api_(std::move(api)) {}

std::optional<std::vector<HidInterface>> HidBackend::unitInterfaces() {
    auto interfaces = api_->enumerate(kVendorId, kProductId);
    if (!interfaces) return std::nullopt;
    std::vector<HidInterface> units;
    // This counts every entry looked at, matching or not, so at most kMaxInterfaces entries of the
    // enumeration are ever considered.
    int examined = 0;
    for (HidInterface& hid : *interfaces) {
        if (examined == kMaxInterfaces) break;
        ++examined;
        // The ids are checked again even though enumerate was asked for them, so an HidApi that
        // returns more entries (0, 0 lists all) still yields only the unit.
        if (hid.vendor != kVendorId || hid.product != kProductId) continue;
        // A unit with several interfaces is one unit: its first path counts.
        if (std::any_of(units.begin(), units.end(),
                        [&](const HidInterface& u) { return u.path == hid.path; }))
            continue;
        units.push_back(std::move(hid));
    }
    // Sorting by path gives the same order on each call, so the pathless openDevice tries units in
    // a stable order and UnitList stays sorted.
    std::sort(units.begin(), units.end(),
              [](const HidInterface& a, const HidInterface& b) { return a.path < b.path; });
    return units;
}

UnitList HidBackend::listUnits(DebugTrace& trace) {
    // The lock is held for the whole call because discovery must not run on two threads; the
    // hotplug poller reaches the same lock through presentUnits.
    std::lock_guard<std::mutex> lock(apiMutex_);
    UnitList list;
    const auto units = unitInterfaces();
    if (!units) {
        trace.write("获取Hid设备信息失败");
        list.error = OpenError::EnumerationFailed;
        list.message = "The list of HID devices could not be read.";
        return list;
    }
    for (const HidInterface& hid : *units) {
        UnitListing unit{hid.path, hid.serial, OpenError::None, {}};
        // A node that may not be opened is still listed, together with the instructions, so the
        // user sees the unit and how to gain access to it.
        if (!api_->mayOpen(hid.path)) {
            unit.problem = OpenError::PermissionDenied;
            unit.message = permissionDeniedMessage(hid.path);
        }
        list.units.push_back(std::move(unit));
    }
    return list;
}

DeviceOpenResult HidBackend::openInterface(DebugTrace& trace, const HidInterface& hid) {
    trace.write("设备路径:\r\n" + hid.path);
    trace.write("尝试打开通信端口....");
    DeviceOpenResult result;
    result.path = hid.path;
    // Two programs on one unit would each take the other's answers: the
    // second is refused, named after the first.
    std::unique_ptr<UnitLock> claim = api_->claim(hid.path);
    // A null claim means nothing needs claiming, and the open goes ahead without one.
    if (claim) {
        const UnitLock::State state = claim->tryLock();
        if (state == UnitLock::State::Busy) {
            trace.write("设备正被另一个程序使用\n");
            result.error = OpenError::InUse;
            result.holder = claim->holder();
            result.message = unitInUseMessage(result.holder);
            return result;
        }
        if (state == UnitLock::State::Failed) {
            // The unit still opens; only the guard against a second program is missing.
            trace.write("unit lock: " + claim->error() + "\n");
            // After the reset, the device is built with a null claim_.
            claim.reset();
        }
    }
    HidOpenFailure failure;
    std::unique_ptr<HidHandle> handle = api_->open(hid.path, failure);
    // On this path the claim is destroyed when the function returns, so no claim outlives a failed
    // open.
    if (!handle) {
        trace.write("无法打开通信端口。不能读取设备信息!(设备连接可能不正确?)\n");
        if (failure.permissionDenied) {
            result.error = OpenError::PermissionDenied;
            result.message = permissionDeniedMessage(hid.path);
        } else {
            result.error = OpenError::OpenFailed;
            // With an empty reason the sentence simply ends after "opened".
            result.message = "The unit was found at " + hid.path + " but it cannot be opened" +
                             (failure.reason.empty() ? "." : ": " + failure.reason + ".");
        }
        return result;
    }
    trace.write("打开通信端口成功!\n");
    trace.write("正在读取设备的标识...\n");
    // The claim may be null here, either because none was offered or because locking failed;
    // ownership of both the claim and the handle moves into the device.
    result.device = std::make_shared<HidDevice>(std::move(claim), std::move(handle), hid.path);
    trace.write("连接目标设备成功!");
    return result;
}

DeviceOpenResult HidBackend::openDevice(DebugTrace& trace) {
    std::lock_guard<std::mutex> lock(apiMutex_);
    DeviceOpenResult result;
    const auto units = unitInterfaces();
    if (!units) {
        trace.write("获取Hid设备信息失败");
        result.error = OpenError::EnumerationFailed;
        result.message = "The list of HID devices could not be read.";
        return result;
    }
    trace.write("开始枚举usb设备");
    // The first failure on a unit's node explains a failed open better than
    // "not found"; a permission problem explains it best, then another
    // program holding the unit.
    std::optional<DeviceOpenResult> firstFailure;
    for (const HidInterface& hid : *units) {
        trace.write("枚举usb设备成功");
        DeviceOpenResult opened = openInterface(trace, hid);
        if (opened.device) return opened;
        // Example: the interfaces fail with OpenFailed (0), then InUse (1), then PermissionDenied
        // (2); each one outranks the last, so the result reports PermissionDenied.
        const auto rank = [](OpenError e) {
            return e == OpenError::PermissionDenied ? 2 : e == OpenError::InUse ? 1 : 0;
        };
        // The comparison is strictly greater, so among failures of equal rank the earliest one is
        // kept.
        if (!firstFailure || rank(opened.error) > rank(firstFailure->error)) {
            firstFailure = std::move(opened);
        }
    }
    trace.write("连接目标设备失败，没有找到目标设备");
    if (firstFailure) return std::move(*firstFailure);
    // This point is reached only when no interface matched at all, for example an empty list.
    result.error = OpenError::NotFound;
    result.message = notFoundMessage();
    return result;
}

DeviceOpenResult HidBackend::openDevice(DebugTrace& trace, std::string_view path) {
    std::lock_guard<std::mutex> lock(apiMutex_);
    DeviceOpenResult result;
    const auto units = unitInterfaces();
    // Unlike the pathless overload, this returns without writing to the trace.
    if (!units) {
        result.error = OpenError::EnumerationFailed;
        result.message = "The list of HID devices could not be read.";
        return result;
    }
    for (const HidInterface& hid : *units) {
        // Paths match ignoring ASCII case, and the listed spelling is the one that gets opened.
        if (samePathIgnoringAsciiCase(hid.path, path)) return openInterface(trace, hid);
    }
    result.error = OpenError::NotFound;
    result.path = std::string(path);
    result.message = "No unit is attached at " + std::string(path) + ".";
    return result;
}

std::vector<std::string> HidBackend::presentUnits() {
    std::lock_guard<std::mutex> lock(apiMutex_);
    std::vector<std::string> paths;
    // An unreadable list gives an empty vector, the same as when no units are present.
    if (const auto units = unitInterfaces()) {
        for (const auto& hid : *units)
            paths.push_back(hid.path);
    }
    return paths;
}

std::unique_ptr<HotplugWatcher> HidBackend::watchHotplug(HotplugHandler handler,
                                                         HotplugDelivery delivery,
                                                         std::string* error) {
    std::string udevError;
    // The handler is not moved here, so it is still available for the fallback.
    if (auto watcher =
            makeUdevHotplugWatcher(handler, delivery, kVendorId, kProductId, &udevError)) {
        return watcher;
    }
    // The udev error is reported even though a watcher is returned, so the caller can tell that
    // the fallback is in use.
    if (error != nullptr) *error = udevError;
    // Portable fallback: compare the list of units once a second.
    return std::make_unique<PollingHotplugWatcher>([this] { return presentUnits(); },
                                                   std::move(handler));
}

}  // namespace v36
