#pragma once
// The records that the sender programs (senders.bpf.c) keep in their maps, as
// both the programs and the host (senders.cpp) read them. Plain C.

#define VB_SENDERS_DEPTH 16 /* names of a path at most (a power of two) */
#define VB_SENDERS_NAME 64  /* bytes of one name with its terminator */
#define VB_SENDERS_EXECUTABLES 4096
#define VB_SENDERS_SOCKETS 32768
#define VB_SENDERS_FLOWS 32768
#define VB_SENDERS_CLOSED_SLOTS 4 /* the last closed UDP sockets kept per port */

/* An executable file: its inode, device and generation. */
struct vb_exe_key {
    unsigned long long ino;
    unsigned int dev;
    unsigned int generation;
};

/* Its path as names from the file up, each NUL-terminated; `complete` when
 * the walk reached the root within the room. */
struct vb_exe_path {
    unsigned int depth;
    unsigned int complete;
    char names[VB_SENDERS_DEPTH][VB_SENDERS_NAME];
};

/* Who made a socket and who last connected it or sent with an address; in
 * a flow's record, the socket it was sent with and when (CLOCK_MONOTONIC). */
struct vb_socket_actors {
    unsigned int maker_pid;
    unsigned int sender_pid;
    struct vb_exe_key maker;
    struct vb_exe_key sender;
    unsigned long long cookie; /* 0 when unknown */
    unsigned long long when;   /* nanoseconds */
    unsigned int made;         /* the maker was seen making it */
    unsigned int reserved;
};

/* A flow as its first packet will carry it, from the sender's side: the
 * protocol, its own port and the peer's address and port (ports in network
 * order; an IPv4 address, also one an IPv6 socket reaches mapped, in the
 * first four bytes with family 4). */
struct vb_flow_key {
    unsigned char protocol;
    unsigned char family; /* 4 or 6 */
    unsigned short local_port;
    unsigned short remote_port;
    unsigned short reserved;
    unsigned char remote[16];
};

/* A UDP socket as it last sent with an address (kept with the socket), and
 * as it was closed (`when`, CLOCK_MONOTONIC nanoseconds). */
struct vb_closed_socket {
    unsigned int sender_pid;
    unsigned int port; /* its own, host order */
    struct vb_exe_key sender;
    unsigned long long when;
};

/* The last UDP sockets closed on a port (the map's index), and when the
 * latest one pushed out of `recent` had closed (0: none yet). */
struct vb_closed_port {
    unsigned long long lost;
    struct vb_closed_socket recent[VB_SENDERS_CLOSED_SLOTS];
};
