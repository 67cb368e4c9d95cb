// The kernel side of the sender records (senders.h): programs attached at the
// root of the cgroup v2 hierarchy that run in the context of the process that
// makes a socket, connects it or sends a datagram with an address, and record
// that process and its executable by the socket's cookie, and by the flow
// its first packet will open (a datagram's ports and peer; a TCP
// connection's once its port is chosen, as it starts to connect), so that a
// packet whose socket has closed before it was decided is still known.
// Every program lets the operation go on: they record, they never decide.
//
// The kernel's structures are declared here only as far as they are read;
// their layout comes from the running kernel's type information (CO-RE).

#include <linux/bpf.h>
#include <linux/in.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "senders_records.h"

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;

struct qstr {
    union {
        struct {
            u32 hash;
            u32 len;
        };
        u64 hash_len;
    };
    const unsigned char* name;
} __attribute__((preserve_access_index));

struct dentry {
    struct dentry* d_parent;
    struct qstr d_name;
} __attribute__((preserve_access_index));

struct vfsmount {
    struct dentry* mnt_root;
} __attribute__((preserve_access_index));

struct mount {
    struct mount* mnt_parent;
    struct dentry* mnt_mountpoint;
    struct vfsmount mnt;
} __attribute__((preserve_access_index));

struct path {
    struct vfsmount* mnt;
    struct dentry* dentry;
} __attribute__((preserve_access_index));

struct super_block {
    u32 s_dev;
} __attribute__((preserve_access_index));

struct inode {
    unsigned long i_ino;
    u32 i_generation;
    struct super_block* i_sb;
} __attribute__((preserve_access_index));

struct file {
    struct path f_path;
    struct inode* f_inode;
} __attribute__((preserve_access_index));

struct mm_struct {
    struct file* exe_file;
} __attribute__((preserve_access_index));

struct task_struct {
    struct mm_struct* mm;
} __attribute__((preserve_access_index));

struct vb_in6 {
    u8 bytes[16];
};

struct sock_common {
    union {
        struct {
            u32 skc_daddr;
            u32 skc_rcv_saddr;
        };
    };
    union {
        struct {
            u16 skc_dport;
            u16 skc_num;
        };
    };
    unsigned short skc_family;
    struct vb_in6 skc_v6_daddr;
    struct {
        long long counter;
    } skc_cookie;
} __attribute__((preserve_access_index));

struct sock {
    struct sock_common __sk_common;
    u16 sk_protocol;
} __attribute__((preserve_access_index));

char LICENSE[] SEC("license") = "GPL";

// Executables by identity, each path read once.
struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, VB_SENDERS_EXECUTABLES);
    __type(key, struct vb_exe_key);
    __type(value, struct vb_exe_path);
} executables SEC(".maps");

// Who made and who last acted on each socket, by cookie.
struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, VB_SENDERS_SOCKETS);
    __type(key, u64);
    __type(value, struct vb_socket_actors);
} sockets SEC(".maps");

// Who last sent, or began to connect, on each flow.
struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, VB_SENDERS_FLOWS);
    __type(key, struct vb_flow_key);
    __type(value, struct vb_socket_actors);
} flows SEC(".maps");

// Each UDP socket's last sender with an address and its port, kept with the
// socket itself (never pushed out while it is open).
struct {
    __uint(type, BPF_MAP_TYPE_SK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, int);
    __type(value, struct vb_closed_socket);
} udp_senders SEC(".maps");

// The last UDP sockets closed on each port, by port: a held packet of the
// port may be one of theirs even when another socket has taken the port
// since.
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 65536);
    __type(key, u32);
    __type(value, struct vb_closed_port);
} closed SEC(".maps");

// Where a path is put together before it is stored (too big for the stack).
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, u32);
    __type(value, struct vb_exe_path);
} scratch SEC(".maps");

// A walk from a file up to the root, one name or mount point a step.
struct walk {
    struct dentry* dentry;
    struct mount* mnt;
    u32 depth;
    u32 complete;
};

static long walk_step(u32 index, void* data) {
    struct walk* w = data;
    u32 zero = 0;
    struct vb_exe_path* path = bpf_map_lookup_elem(&scratch, &zero);
    if (!path) return 1;
    struct dentry* dentry = w->dentry;
    struct mount* mnt = w->mnt;
    struct vfsmount* vfs = (struct vfsmount*)((char*)mnt + bpf_core_field_offset(struct mount, mnt));
    struct dentry* parent = BPF_CORE_READ(dentry, d_parent);
    if (dentry == BPF_CORE_READ(vfs, mnt_root) || dentry == parent) {
        // The root of a mount: on to where it is mounted, or done at the
        // root of them all.
        struct mount* above = BPF_CORE_READ(mnt, mnt_parent);
        if (above == mnt) {
            w->complete = 1;
            return 1;
        }
        w->dentry = BPF_CORE_READ(mnt, mnt_mountpoint);
        w->mnt = above;
        return 0;
    }
    u32 depth = w->depth;
    if (depth >= VB_SENDERS_DEPTH) return 1;
    u32 length = BPF_CORE_READ(dentry, d_name.len);
    if (length >= VB_SENDERS_NAME) return 1;
    const unsigned char* name = BPF_CORE_READ(dentry, d_name.name);
    bpf_probe_read_kernel_str(path->names[depth & (VB_SENDERS_DEPTH - 1)], VB_SENDERS_NAME, name);
    w->depth = depth + 1;
    w->dentry = parent;
    return 0;
}

// The executable of the current process into `key`, its path stored once:
// 0, or -1 for a process without one (a kernel thread).
static __always_inline int current_executable(struct vb_exe_key* key) {
    struct task_struct* task = (struct task_struct*)bpf_get_current_task();
    struct file* exe = BPF_CORE_READ(task, mm, exe_file);
    if (!exe) return -1;
    struct inode* inode = BPF_CORE_READ(exe, f_inode);
    key->ino = BPF_CORE_READ(inode, i_ino);
    key->dev = BPF_CORE_READ(inode, i_sb, s_dev);
    key->generation = BPF_CORE_READ(inode, i_generation);
    if (bpf_map_lookup_elem(&executables, key)) return 0;
    u32 zero = 0;
    struct vb_exe_path* path = bpf_map_lookup_elem(&scratch, &zero);
    if (!path) return -1;
    struct walk w = {};
    w.dentry = BPF_CORE_READ(exe, f_path.dentry);
    struct vfsmount* vfs = BPF_CORE_READ(exe, f_path.mnt);
    w.mnt = (struct mount*)((char*)vfs - bpf_core_field_offset(struct mount, mnt));
    bpf_loop(VB_SENDERS_DEPTH + 16, walk_step, &w, 0);
    path->depth = w.depth;
    path->complete = w.complete;
    bpf_map_update_elem(&executables, key, path, BPF_NOEXIST);
    return 0;
}

// The current process as the one that acted on the socket `cookie` (with
// `made`, as its maker too), and on the flow `flow` when given.
static __always_inline int record(u64 cookie, int made, struct vb_flow_key* flow, struct vb_socket_actors* out) {
    struct vb_socket_actors now = {};
    now.sender_pid = bpf_get_current_pid_tgid() >> 32;
    if (current_executable(&now.sender) != 0) return -1;
    struct vb_socket_actors* known = made ? 0 : bpf_map_lookup_elem(&sockets, &cookie);
    if (known) {
        now.maker_pid = known->maker_pid;
        now.maker = known->maker;
        now.made = known->made;
    } else {
        now.maker_pid = now.sender_pid;
        now.maker = now.sender;
        now.made = made;
    }
    now.cookie = cookie;
    now.when = bpf_ktime_get_ns();
    // Stored whole: a reader never sees one process's pid with another's
    // executable.
    bpf_map_update_elem(&sockets, &cookie, &now, BPF_ANY);
    if (flow) bpf_map_update_elem(&flows, flow, &now, BPF_ANY);
    if (out) *out = now;
    return 0;
}

// The flow key of a peer's address: an IPv4 address mapped into IPv6 is the
// IPv4 address its packets carry.
static __always_inline void peer_of(struct vb_flow_key* key, int family, const u32* address) {
    if (family == 2) {
        key->family = 4;
        __builtin_memcpy(key->remote, address, 4);
        return;
    }
    if (address[0] == 0 && address[1] == 0 && address[2] == bpf_htonl(0xffff)) {
        key->family = 4;
        __builtin_memcpy(key->remote, address + 3, 4);
        return;
    }
    key->family = 6;
    __builtin_memcpy(key->remote, address, 16);
}

SEC("cgroup/sock_create")
int vb_sock_create(struct bpf_sock* sk) {
    record(bpf_get_socket_cookie(sk), 1, 0, 0);
    return 1;
}

SEC("cgroup/connect4")
int vb_connect4(struct bpf_sock_addr* ctx) {
    record(bpf_get_socket_cookie(ctx), 0, 0, 0);
    return 1;
}

SEC("cgroup/connect6")
int vb_connect6(struct bpf_sock_addr* ctx) {
    record(bpf_get_socket_cookie(ctx), 0, 0, 0);
    return 1;
}

// A datagram with an address: its socket has its port by now.
static __always_inline int sent(struct bpf_sock_addr* ctx, int family) {
    struct vb_flow_key flow = {};
    struct bpf_sock* sk = ctx->sk;
    if (sk) {
        flow.protocol = IPPROTO_UDP;
        flow.local_port = bpf_htons((u16)sk->src_port);
        flow.remote_port = (u16)ctx->user_port;
        u32 address[4] = {ctx->user_ip6[0], ctx->user_ip6[1], ctx->user_ip6[2], ctx->user_ip6[3]};
        if (family == 2) address[0] = ctx->user_ip4;
        peer_of(&flow, family, address);
    }
    struct vb_socket_actors now;
    if (record(bpf_get_socket_cookie(ctx), 0, sk && flow.local_port ? &flow : 0, &now) != 0 || !sk ||
        !flow.local_port)
        return 1;
    struct vb_closed_socket* own = bpf_sk_storage_get(&udp_senders, sk, 0, BPF_SK_STORAGE_GET_F_CREATE);
    if (own) {
        own->sender_pid = now.sender_pid;
        own->sender = now.sender;
        own->port = bpf_ntohs(flow.local_port);
    }
    return 1;
}

SEC("cgroup/sendmsg4")
int vb_sendmsg4(struct bpf_sock_addr* ctx) {
    return sent(ctx, 2);
}

SEC("cgroup/sendmsg6")
int vb_sendmsg6(struct bpf_sock_addr* ctx) {
    return sent(ctx, 10);
}

// A TCP connection starting (its port chosen, its SYN about to leave), in
// the context of the process that connects.
SEC("tp_btf/inet_sock_set_state")
int BPF_PROG(vb_syn_sent, struct sock* sk, int before, int after) {
    if (after != 2 /* SYN_SENT */ || BPF_CORE_READ(sk, sk_protocol) != IPPROTO_TCP) return 0;
    struct vb_flow_key flow = {};
    flow.protocol = IPPROTO_TCP;
    flow.local_port = bpf_htons(BPF_CORE_READ(sk, __sk_common.skc_num));
    flow.remote_port = BPF_CORE_READ(sk, __sk_common.skc_dport);
    u32 address[4] = {};
    const int family = BPF_CORE_READ(sk, __sk_common.skc_family);
    if (family == 2)
        address[0] = BPF_CORE_READ(sk, __sk_common.skc_daddr);
    else
        BPF_CORE_READ_INTO(&address, sk, __sk_common.skc_v6_daddr);
    peer_of(&flow, family, address);
    struct vb_socket_actors now = {};
    now.sender_pid = bpf_get_current_pid_tgid() >> 32;
    if (current_executable(&now.sender) != 0) return 0;
    now.maker_pid = now.sender_pid;
    now.maker = now.sender;
    now.cookie = BPF_CORE_READ(sk, __sk_common.skc_cookie.counter);
    now.when = bpf_ktime_get_ns();
    bpf_map_update_elem(&flows, &flow, &now, BPF_ANY);
    return 0;
}

// A UDP socket closed by its program, as it closes: kept among the last
// closes of the port it last sent from, in the slot of the oldest.
SEC("cgroup/sock_release")
int vb_sock_release(struct bpf_sock* sk) {
    if (sk->protocol != IPPROTO_UDP) return 1;
    struct vb_closed_socket* own = bpf_sk_storage_get(&udp_senders, sk, 0, 0);
    if (!own || own->port == 0) return 1;
    u32 index = own->port;
    struct vb_closed_port* port = bpf_map_lookup_elem(&closed, &index);
    if (!port) return 1;
    u32 oldest = 0;
    for (u32 slot = 1; slot < VB_SENDERS_CLOSED_SLOTS; ++slot)
        if (port->recent[slot].when < port->recent[oldest & (VB_SENDERS_CLOSED_SLOTS - 1)].when) oldest = slot;
    oldest &= VB_SENDERS_CLOSED_SLOTS - 1;
    struct vb_closed_socket* slot = &port->recent[oldest];
    if (slot->when > port->lost) port->lost = slot->when;
    slot->sender_pid = own->sender_pid;
    slot->port = own->port;
    slot->sender = own->sender;
    slot->when = bpf_ktime_get_ns();
    return 1;
}
