/*
 * Routes the firewall's allocations through one shared memory tag and runs a replaceable opener
 * check.
 */
#include "QxNetMonDrv/firewall/qx_netmon.h"

vb::kern::MemTag* g_mem_tag = nullptr;

int g_request_channel = 0;

namespace {

std::atomic<qx_opener_check_fn> g_opener_check{nullptr};

}  // namespace

void* qx_malloc(size_t size) { return g_mem_tag ? g_mem_tag->alloc(size) : nullptr; }

void qx_free(void* block, size_t size) {
    if (g_mem_tag) g_mem_tag->free(block, size);
}

void rule_set_opener_check(qx_opener_check_fn check) { g_opener_check.store(check); }

void qx_run_opener_check() {
    // Loaded once, so a concurrent reset to null cannot fall between test and call.
    if (const qx_opener_check_fn check = g_opener_check.load()) check();
}
