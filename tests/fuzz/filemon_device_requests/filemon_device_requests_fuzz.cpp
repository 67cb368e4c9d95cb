// Requests to the file-monitor device as its socket carries them from a peer:
// the input is a run of requests (op, id, code, length, then `length` bytes),
// each handed to the device as the server does, with the argument sized by
// its code. Two further ops stand for the file system: 6 reports a write into
// a launch folder and 7 a finished download, each with the payload as the
// file's path. No request may read outside its argument, a fetched record
// must come out with its links zeroed and its texts terminated, and the
// module must unload once closed with nothing left under its tag.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../device_requests.h"
#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/kauth.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool terminated(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(QxFileMonDrv_start() == 0);
    qx_set_fileop_waittime(std::chrono::milliseconds(0));  // downloads are not held here
    qxfm_set_request_wait(std::chrono::milliseconds(1));
    const vb::kern::DevCaller caller{1, 0, true};
    check(qxfm_dev_open(caller) == 0);
    fuzz::forEachDeviceRequest(data, size, [&](const fuzz::DeviceRequest& request) {
        const std::vector<std::uint8_t>& payload = request.payload;
        const uint32_t op = request.op;
        const uint32_t code = request.code;
        if (op == 6 || op == 7) {
            const std::string path(payload.begin(), payload.end());
            const vb::kern::Actor actor{400, 501, op == 6 ? "installer" : "Opera"};
            const vb::kern::Vnode file{path, vb::kern::kVreg};
            if (op == 6)
                vb::kern::kauthAuthorizeVnode(actor, code, file, nullptr);
            else
                vb::kern::kauthAuthorizeFileop(actor, vb::kern::kFileopClose, reinterpret_cast<uintptr_t>(&file),
                                               reinterpret_cast<uintptr_t>(path.c_str()), code);
        } else if (vb::kern::DevOp(op) == vb::kern::DevOp::Read) {
            std::vector<std::uint8_t> buffer(code % 4096);
            std::size_t transferred = 0;
            check(qxfm_dev_read(caller, buffer.data(), buffer.size(), &transferred) == ENODEV && transferred == 0);
        } else if (vb::kern::DevOp(op) == vb::kern::DevOp::Write) {
            check(qxfm_dev_write(caller, payload.data(), payload.size()) == ENODEV);
        } else if (vb::kern::DevOp(op) == vb::kern::DevOp::Ioctl) {
            const std::size_t argumentSize = vb::kern::iocSize(code);
            if (vb::kern::iocCopiesIn(code) && payload.size() != argumentSize) return;
            std::vector<std::uint8_t> argument(payload);
            argument.resize(argumentSize);
            const int error = qxfm_dev_ioctl(caller, code, argumentSize ? argument.data() : nullptr);
            if (code == QXFM_DEV_GET_REQUEST && error == 0) {
                qx_filerequest record;
                std::memcpy(&record, argument.data(), sizeof record);
                static const std::uint8_t zero[sizeof record.link] = {};
                check(std::memcmp(&record.link, zero, sizeof zero) == 0);
                check(terminated(record.proc_name, sizeof record.proc_name));
                check(terminated(record.src_path, sizeof record.src_path));
                check(terminated(record.dst_path, sizeof record.dst_path));
            }
        }
    });
    check(qxfm_dev_close(caller) == 0);
    check(QxFileMonDrv_unload() == 1);
    return 0;
}
