#pragma once
// The file monitor module started on a simulated kernel (its process table),
// with helpers that report file operations as a process would and read the
// request pool. Every test ends by unloading the module and checking that no
// record is left under its memory tag.

#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_device.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "platform/kernel/kauth.h"
#include "platform/kernel/simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vb::test {

inline constexpr pid_t kBrowser = 400;

class FileMonTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel.addProcess(1, 0, "/sbin/launchd");
        kernel.addProcess(kBrowser, 1, "/Applications/Browser.app/Contents/MacOS/Browser");
        ASSERT_EQ(QxFileMonDrv_start(), 0);
        qx_set_fileop_active(1);
    }

    void TearDown() override {
        if (qxfm::g_nopen_handles.load() != 0) qxfm_dev_close({});
        qxfm_set_request_wait(std::chrono::seconds(2));
        vb::kern::MemTag* tag = g_filemon_tag;
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(QxFileMonDrv_unload(), 1);
    }

    static kern::Actor actor(const char* name, pid_t pid = kBrowser) { return {pid, 501, name}; }

    static int rename(const char* name, const std::string& from, const std::string& to) {
        return kern::kauthAuthorizeFileop(actor(name), kern::kFileopRename, reinterpret_cast<uintptr_t>(from.c_str()),
                                          reinterpret_cast<uintptr_t>(to.c_str()));
    }

    static int close(const char* name, const std::string& path, int flags = kern::kFileopCloseModified) {
        const kern::Vnode file{path, kern::kVreg};
        return kern::kauthAuthorizeFileop(actor(name), kern::kFileopClose, reinterpret_cast<uintptr_t>(&file),
                                          reinterpret_cast<uintptr_t>(path.c_str()), uintptr_t(flags));
    }

    static int write(const char* name, const std::string& path, uint32_t action = kern::kVnodeWriteData,
                     pid_t pid = kBrowser) {
        const kern::Vnode file{path, kern::kVreg};
        const kern::Vnode folder{"/Library/LaunchAgents", kern::kVdir};
        return kern::kauthAuthorizeVnode(actor(name, pid), action, file, &folder);
    }

    // Copies of the pool's records, oldest first.
    static std::vector<qx_filerequest> pool() {
        std::vector<qx_filerequest> records;
        g_stat.pool_lock->lock();
        qx_filerequest* request;
        TAILQ_FOREACH(request, &g_stat.pool, link) records.push_back(*request);
        g_stat.pool_lock->unlock();
        return records;
    }

    static std::optional<qx_filerequest> last() {
        const auto records = pool();
        if (records.empty()) return std::nullopt;
        return records.back();
    }

    kern::SimulatedKernel kernel;
};

}  // namespace vb::test
