// Requests to the firewall device as its socket carries them from a peer:
// the input is a run of requests (op, id, code, length, then `length` bytes),
// each handed to the device as the server does, with the argument sized by
// its code. No request may read outside its argument or leave the module
// unable to unload once closed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../device_requests.h"
#include "QxNetMonDrv/qx_fw_device.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/simulator.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vb::kern::SimulatedKernel kernel;
    check(QxFireWallDrv_start() == 0);
    const vb::kern::DevCaller caller{1, 0, true};
    check(qxfw_dev_open(caller) == 0);
    fuzz::forEachDeviceRequest(data, size, [&](const fuzz::DeviceRequest& request) {
        const std::vector<std::uint8_t>& payload = request.payload;
        const auto op = vb::kern::DevOp(request.op);
        const uint32_t code = request.code;
        if (op == vb::kern::DevOp::Read) {
            std::vector<std::uint8_t> buffer(code % 65536);
            std::size_t transferred = 0;
            qxfw_dev_read(caller, buffer.empty() ? nullptr : buffer.data(), buffer.size(), &transferred);
            check(transferred <= buffer.size() && transferred % QX_TCP_LOG_SIZE == 0);
        } else if (op == vb::kern::DevOp::Write) {
            check(qxfw_dev_write(caller, payload.data(), payload.size()) == ENODEV);
        } else if (op == vb::kern::DevOp::Ioctl && code != QXFW_DEV_GET_REQUEST) {
            // The waiting request is left out: with no socket asking it
            // would wait until filtering goes off.
            const std::size_t argumentSize = vb::kern::iocSize(code);
            if (vb::kern::iocCopiesIn(code) && payload.size() != argumentSize) return;
            std::vector<std::uint8_t> argument(payload);
            argument.resize(argumentSize);
            qxfw_dev_ioctl(caller, code, argumentSize ? argument.data() : nullptr);
        }
    });
    check(qxfw_dev_close(caller) == 0);
    qxfw_dev_ioctl(caller, QXFW_DEV_REMOVE_ALL_RULES, nullptr);
    check(QxFireWallDrv_unload() == 1);
    return 0;
}
