/*
 * Reads facts about the machine and turns each result into a C return value. The two text
 * functions share a path: machineText picks one field of the shared readings or logs why it is
 * absent, then copyText fills the caller's buffer. The boot time comes from the same readings,
 * while the clock asks the system directly. No state is kept here, so the calls need no order.
 */
#include "outside/QxUtility/CqxSystem.h"

#include <time.h>

#include <cstring>
#include <optional>

#include "outside/QxUtility/QxLog.h"
#include "platform/readings/readings.h"

namespace {

// Copies the text with its terminator; false when it does not fit.
bool copyText(const QByteArray& text, char* buffer, int size) {
    // Checked before anything is written, so a failure leaves the buffer untouched. The terminator
    // counts: 10 bytes of text need a size of at least 11.
    if (!buffer || size <= 0 || text.size() > size - 1) return false;
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

// One of the machine's texts, or nothing with the function's failure line.
std::optional<QByteArray> machineText(const char* function, QString vb::readings::Machine::*field,
                                      const char* missing) {
    const auto machine = vb::readings::shared().machine();
    if (!machine) {
        QxLog(QxLogLevelError, "[%s] get platform expert device sevice fail", function);
        return std::nullopt;
    }
    const QString& text = (*machine).*field;
    if (text.isEmpty()) {
        QxLog(QxLogLevelError, "[%s] %s", function, missing);
        return std::nullopt;
    }
    // Converted before the size check, which therefore counts UTF-8 bytes, not characters.
    return text.toUtf8();
}

}  // namespace

int CqxGetMachineSerial(char* buffer, int size) {
    const auto serial = machineText(__func__, &vb::readings::Machine::serial, "get serial value fail");
    if (!serial) return -1;
    if (!copyText(*serial, buffer, size)) {
        QxLog(QxLogLevelError, "[%s] convert serial string fail", __func__);
        return -1;
    }
    return 0;
}

int CqxGetMachineModel(unsigned char* buffer, int size) {
    const auto model = machineText(__func__, &vb::readings::Machine::model, "get model value fail");
    if (!model) return -1;
    if (!copyText(*model, reinterpret_cast<char*>(buffer), size)) {
        QxLog(QxLogLevelError, "[%s] ouput buffer too small", __func__);
        return -1;
    }
    return 0;
}

long CqxGetBootTime() {
    const auto boot = vb::readings::shared().bootTime();
    if (!boot) {
        QxLog(QxLogLevelError, "[%s] get boot time fail: %d", __func__, boot.error().code);
        return -1;
    }
    return long(*boot);
}

std::uint64_t CqxGetAbsoluteNanosec() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}
