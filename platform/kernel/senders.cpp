/*
 * Loads the kernel programs that record who acts on sockets, attaches them, and answers lookups
 * from the maps they fill. A successful start() holds everything in one State until stop(), and
 * the lookups test m_running before they touch it. The kernel keys its records by socket cookie,
 * flow or port; each names an executable by identity, which a second lookup turns into a path.
 * Without the BPF tools, start() fails with a reason and the lookups find nothing.
 */
#include "platform/kernel/senders.h"

#include "platform/kernel/kern.h"
#include "platform/kernel/senders_records.h"

#include <cstring>
#include <string_view>
#include <vector>

#ifdef VELBRIN_HAVE_BPF
#include "senders.skel.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#endif

namespace vb::kern {

#ifdef VELBRIN_HAVE_BPF

namespace {

// Where the cgroup v2 hierarchy is mounted ("" when it is not).
std::string cgroupRoot() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // "... <mount point> <options> - <type> <source> <options>"
        const std::size_t dash = line.find(" - ");
        // The type follows the three characters of the separator; its trailing space is compared
        // too, so a longer type name that merely begins the same does not match.
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string field, point;
        // The mount point is the fifth field: of "30 24 0:26 / /sys/fs/cgroup rw", i == 4 picks
        // "/sys/fs/cgroup".
        for (int i = 0; i < 5 && fields >> field; ++i)
            if (i == 4) point = field;
        return point;
    }
    return {};
}

}  // namespace

struct SenderRecords::State {
    vb_senders* skeleton = nullptr;
    std::vector<bpf_link*> links;
    int cgroup = -1;

    // Also cleans up a start that failed halfway, so each member may still be unset. The links go
    // first, detaching the programs before the skeleton that owns them is destroyed.
    ~State() {
        for (bpf_link* link : links) bpf_link__destroy(link);
        if (skeleton) vb_senders__destroy(skeleton);
        if (cgroup >= 0) ::close(cgroup);
    }
    // The executables map evicts its least recently used entries, so a record can outlive the path
    // it refers to; the result is then "", while the pid stays usable.
    std::string pathOf(const vb_exe_key& key) const {
        vb_exe_path path{};
        if (bpf_map__lookup_elem(skeleton->maps.executables, &key, sizeof key, &path, sizeof path, 0) != 0) return {};
        const std::string text = recordedPath(&path, sizeof path);
        return text.empty() ? text : systemPath(text);
    }
};

// The state stays local until every program is attached: an early return destroys it, which
// detaches whatever was attached so far. A call while already running succeeds and leaves `why`
// untouched.
bool SenderRecords::start(std::string* why) {
    if (m_running.load()) return true;
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        m_state.reset();
        return false;
    };
    if (::geteuid() != 0) return fail("recording senders needs root");
    const std::string root = cgroupRoot();
    if (root.empty()) return fail("no cgroup v2 hierarchy is mounted");
    auto state = std::make_unique<State>();
    state->cgroup = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state->cgroup < 0) return fail("the cgroup v2 root cannot be opened: " + std::string(std::strerror(errno)));
    // The library's own messages stay quiet; what failed is said here.
    libbpf_set_print(nullptr);
    state->skeleton = vb_senders__open_and_load();
    if (!state->skeleton)
        return fail("the kernel refused the recording programs: " + std::string(std::strerror(errno)));
    // vb_syn_sent hooks a kernel tracepoint and takes no cgroup; the others are attached to the
    // root cgroup's descriptor.
    for (bpf_program* program :
         {state->skeleton->progs.vb_sock_create, state->skeleton->progs.vb_connect4, state->skeleton->progs.vb_connect6,
          state->skeleton->progs.vb_sendmsg4, state->skeleton->progs.vb_sendmsg6, state->skeleton->progs.vb_syn_sent,
          state->skeleton->progs.vb_sock_release}) {
        // Attached through links: beside any other program of the cgroup,
        // and gone with this process.
        bpf_link* link = program == state->skeleton->progs.vb_syn_sent
                             ? bpf_program__attach(program)
                             : bpf_program__attach_cgroup(program, state->cgroup);
        if (!link)
            return fail(std::string("the recording program ") + bpf_program__name(program) +
                        " cannot be attached: " + std::strerror(errno));
        state->links.push_back(link);
    }
    // Stored before the flag is set, because a lookup that sees m_running true dereferences
    // m_state at once.
    m_state = std::move(state);
    m_running.store(true);
    return true;
}

void SenderRecords::stop() {
    if (!m_running.exchange(false)) return;
    m_state.reset();
}

bool SenderRecords::bySocket(uint64_t cookie, Actor* maker, Actor* sender) const {
    if (!m_running.load() || cookie == 0) return false;
    vb_socket_actors actors{};
    if (bpf_map__lookup_elem(m_state->skeleton->maps.sockets, &cookie, sizeof cookie, &actors, sizeof actors, 0) != 0)
        return false;
    if (maker) *maker = {pid_t(actors.maker_pid), m_state->pathOf(actors.maker)};
    if (sender) *sender = {pid_t(actors.sender_pid), m_state->pathOf(actors.sender)};
    return true;
}

bool SenderRecords::byFlow(int protocol, const SockAddr& local, const SockAddr& remote, uint64_t cookie, Actor* maker,
                           Actor* sender) const {
    if (!m_running.load()) return false;
    // Zeroed because the map compares whole keys: an IPv4 peer fills only 4 of the 16 address
    // bytes, and the kernel side leaves the rest zero as well.
    vb_flow_key key{};
    key.protocol = uint8_t(protocol == kProtoTcp ? 6 : 17);
    key.family = remote.family() == kAfInet ? 4 : 6;
    std::memcpy(key.remote, remote.address(), remote.family() == kAfInet ? 4 : 16);
    // Network order, as the packet carries them.
    std::memcpy(&key.local_port, local.bytes + 2, 2);
    std::memcpy(&key.remote_port, remote.bytes + 2, 2);
    vb_socket_actors actors{};
    if (bpf_map__lookup_elem(m_state->skeleton->maps.flows, &key, sizeof key, &actors, sizeof actors, 0) != 0)
        return false;
    // A record of an earlier socket on the same ports (a program that
    // binds a port another has just sent from) is not this packet's.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanoseconds = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    // A known cookie must match, whatever the record's age. With cookie 0 only age counts: a
    // record made at 10.0 s is accepted at 11.5 s and refused at 12.5 s. The clock is read after
    // the lookup, so the unsigned difference does not wrap.
    if (cookie != 0 ? actors.cookie != cookie : nanoseconds - actors.when > 2000000000u) return false;
    if (maker) *maker = {pid_t(actors.maker_pid), m_state->pathOf(actors.maker)};
    if (sender) *sender = {pid_t(actors.sender_pid), m_state->pathOf(actors.sender)};
    return true;
}

std::vector<SenderRecords::Actor> SenderRecords::closedOn(uint16_t port, uint64_t since) const {
    std::vector<Actor> found;
    if (!m_running.load() || port == 0) return found;
    const uint32_t index = port;
    vb_closed_port closes{};
    if (bpf_map__lookup_elem(m_state->skeleton->maps.closed, &index, sizeof index, &closes, sizeof closes, 0) != 0)
        return found;
    // A zero time marks a slot never filled. The results come in slot order, not by time. `lost`
    // is the latest close time overwritten in the slots: with `since` 100 and `lost` 120, an actor
    // with pid 0 and no path is added to show the list is incomplete.
    for (const vb_closed_socket& slot : closes.recent)
        if (slot.when != 0 && slot.when >= since)
            found.push_back({pid_t(slot.sender_pid), m_state->pathOf(slot.sender)});
    // One of them pushed out of the slots: not known.
    if (closes.lost != 0 && closes.lost >= since) found.push_back({});
    return found;
}

#else

// Defined though empty, since the unique_ptr needs a complete type to destroy it.
struct SenderRecords::State {};

std::vector<SenderRecords::Actor> SenderRecords::closedOn(uint16_t, uint64_t) const { return {}; }

bool SenderRecords::start(std::string* why) {
    if (why) *why = "built without the BPF tools (clang, bpftool, libbpf)";
    return false;
}

void SenderRecords::stop() { m_running.store(false); }

bool SenderRecords::bySocket(uint64_t, Actor*, Actor*) const { return false; }

bool SenderRecords::byFlow(int, const SockAddr&, const SockAddr&, uint64_t, Actor*, Actor*) const { return false; }

#endif

// Names are stored from the file upwards, so they are joined from the last to the first: "curl",
// "bin", "usr" at depth 3 gives "/usr/bin/curl".
std::string recordedPath(const void* record, std::size_t size) {
    vb_exe_path path;
    if (size != sizeof path) return {};
    // Copied into a local, so the caller's bytes need no particular alignment.
    std::memcpy(&path, record, size);
    // The depth limit also keeps the loop below inside the names array.
    if (!path.complete || path.depth == 0 || path.depth > VB_SENDERS_DEPTH) return {};
    std::string text;
    for (unsigned i = path.depth; i-- > 0;) {
        // strnlen stops at the end of the field, so a length equal to VB_SENDERS_NAME means no
        // terminator was found.
        const std::string_view name(path.names[i], strnlen(path.names[i], VB_SENDERS_NAME));
        // A name the kernel keeps has neither; one that does is no path.
        if (name.empty() || name.size() == VB_SENDERS_NAME || name.find('/') != std::string_view::npos) return {};
        text += '/';
        text += name;
    }
    return text;
}

SenderRecords::SenderRecords() = default;

SenderRecords::~SenderRecords() { stop(); }

}  // namespace vb::kern
