// The claim on a unit on Windows: a named mutex that exists while it is
// held, and a named shared record of the holder.
#include <windows.h>

#include <cstring>

#include "link/unit_lock.h"
#include "link/win_text.h"

namespace v36 {

namespace {

constexpr DWORD kRecordSize = 512;

std::wstring objectName(const std::string& key, const char* suffix) {
    return wideFromUtf8("Local\\" + UnitLock::recordName(key) + suffix);
}

std::string systemMessage(DWORD error) {
    return "system error " + std::to_string(error);
}

UnitHolder readHolder(const std::string& key) {
    UnitHolder holder;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, objectName(key, "-holder").c_str());
    if (mapping == nullptr) return holder;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kRecordSize)) {
        char record[kRecordSize];
        std::memcpy(record, view, kRecordSize);
        UnmapViewOfFile(view);
        holder = unitlock::parseRecord(std::string_view(record, strnlen(record, kRecordSize)));
    }
    CloseHandle(mapping);
    return holder;
}

}  // namespace

struct UnitLock::Native {
    HANDLE mutex = nullptr;
    HANDLE record = nullptr;
};

UnitHolder currentProgram() {
    UnitHolder self;
    self.pid = static_cast<long long>(GetCurrentProcessId());
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const wchar_t* name = path;
        for (const wchar_t* p = path; *p != L'\0'; ++p)
            if (*p == L'\\' || *p == L'/') name = p + 1;
        self.program = unitlock::parseRecord("1\n" + utf8FromWide(name) + "\n").program;
    }
    return self;
}

UnitLock::UnitLock(std::string key) : key_(std::move(key)) {}

UnitLock::~UnitLock() {
    unlock();
}

UnitLock::State UnitLock::tryLock() {
    if (state_ == State::Held) return state_;
    holder_ = {};
    error_.clear();
    // The mutex is the claim by its existence, not by its ownership (which
    // belongs to a thread, and a unit may be closed on another thread than
    // the one that opened it): whoever makes it holds the unit, and it goes
    // with the holder's last handle, when the process ends at the latest.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, objectName(key_, "").c_str());
    if (mutex == nullptr) {
        error_ = "cannot make the unit's lock: " + systemMessage(GetLastError());
        state_ = State::Failed;
        return state_;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        holder_ = readHolder(key_);
        state_ = State::Busy;
        return state_;
    }
    native_ = std::make_unique<Native>();
    native_->mutex = mutex;
    // The record is only for the message: a claim without one still holds.
    HANDLE record = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       kRecordSize, objectName(key_, "-holder").c_str());
    if (record != nullptr) {
        if (void* view = MapViewOfFile(record, FILE_MAP_WRITE, 0, 0, kRecordSize)) {
            const std::string text = unitlock::formatRecord(currentProgram());
            std::memset(view, 0, kRecordSize);
            std::memcpy(view, text.data(),
                        text.size() < kRecordSize ? text.size() : kRecordSize - 1);
            UnmapViewOfFile(view);
        }
        native_->record = record;
    }
    state_ = State::Held;
    return state_;
}

void UnitLock::unlock() {
    if (native_) {
        if (native_->record != nullptr) CloseHandle(native_->record);
        if (native_->mutex != nullptr) CloseHandle(native_->mutex);
    }
    native_.reset();
    if (state_ == State::Held) state_ = State::Unlocked;
}

}  // namespace v36
