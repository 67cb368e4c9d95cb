/*
 * The DNS answer cache: the last 200 answers that arrived at UDP sockets from
 * port 53, with their IPv4 (A) and IPv6 (AAAA) addresses. Host-name rules are
 * matched against it, and the device hands its records to the firewall
 * service, which names the remote addresses of its connection logs with them.
 */
#ifndef QX_DNS_CACHE_H
#define QX_DNS_CACHE_H

#include "drvcommon/qx_fw_records.h"

#include <cstddef>
#include <cstdint>

#define QX_DNS_CACHE_SIZE 200
#define QX_DNS_MAX_PACKET 512  /* a larger datagram is not read */
#define QX_DNS_MAX_ANSWERS 20  /* a larger answer count is not read */
#define QX_DNS_READ_ANSWERS 10 /* answers read of one datagram */

/* 0, a second call does nothing. Empties the cache and restarts its index at
 * 0 when it was destroyed before. */
int init_dns_manager();
void destroy_dns_manager();

/* Reads one datagram received from port 53 and stores its answer when it is a
 * standard answer to one question (QR set, opcode 0, no error, not truncated,
 * 1 to 20 answers). Every read stays within `length`; anything malformed is
 * ignored. Zero addresses (0.0.0.0, ::) are left out of the record. */
void resloveUDPPacketIp4(const uint8_t* data, size_t length);

/* Reads the name at `position` of a packet of `length` bytes into `name`
 * (dotted, NUL-terminated). Answers the bytes the name occupies at its
 * position, or -1 when it is malformed: it runs past the end, a compression
 * pointer does not point before itself, a label type is reserved, a label
 * holds a NUL or a '.' (its dotted text would name another host), or the name
 * has more than 255 bytes. */
int readDnsName(const uint8_t* position, const uint8_t* packet, size_t length, char name[QX_DNS_NAME_SIZE]);

/* Copies up to `n` records from the one with index `first` on, oldest first.
 * Answers the number copied; 0 when nothing newer is there (or nothing is
 * stored); -1 when the cache is not made or `first` lies inside the held range
 * but is not held. When `first` is older than every record held, copying
 * starts at the oldest. */
int read_dns_records(uint64_t first, struct dns_record* out, int n);

/* 1 when a cached answer for `pattern` lists the address, else 0. A pattern
 * "*suffix" matches names longer than the suffix that end with it; names
 * compare ignoring case. */
int check_ip4_match_domain(uint32_t address, const char* pattern); /* network order */
int check_ip6_match_domain(const uint8_t address[16], const char* pattern);

/* The names of the cached answers that list an address (family 2: 4 bytes,
 * 30: 16 bytes, network order), newest first, into `names`: the number of
 * names, or -1 when more than `max` answers list it. With this, host-name rules
 * compare their patterns with a few names instead of walking the cache for
 * each rule; the result is the same. */
int dns_names_for_address(int family, const uint8_t* address, char (*names)[QX_DNS_NAME_SIZE], int max);

/* Whether `name` matches a host pattern: equal ignoring case, or for "*suffix"
 * longer than the suffix and ending with it ignoring case. */
int dns_name_matches(const char* name, const char* pattern);

#endif /* QX_DNS_CACHE_H */
