/*
 * The file-monitor device's record and requests, shared by the file monitor
 * (kernel side) and its user-side link: a file request `qx_filerequest`
 * (2120 bytes, machine byte order) per finished download or write into a
 * launch folder, and the ioctl codes of group 'F'.
 */
#ifndef QX_FILEMON_RECORDS_H
#define QX_FILEMON_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#define QXFM_DEVICE_NAME "qxfilemondev"
#define QXFM_DEVICE_PATH "/dev/qxfilemondev"

#define QXFM_PATH_MAX 1024
#define QXFM_PROC_NAME_MAX 17

/* Kinds of record. */
#define QXFM_TYPE_VNODE 1    /* a write into a watched (launch) folder */
#define QXFM_TYPE_DOWNLOAD 2 /* a finished download */

/* State word: new, delivered to the reader; an answer stores its own value,
 * bit 4 (answered) plus 8 when allowed. */
#define QXFM_STATE_NEW 1u
#define QXFM_STATE_DELIVERED 2u
#define QXFM_STATE_ANSWERED 4u
#define QXFM_STATE_ALLOWED 8u

struct qx_filerequest {
    TAILQ_ENTRY(qx_filerequest) link; /* pool links; zero in every copy handed out */
    uint64_t id;                      /* record number, the key of an answer */
    uint32_t pending;                 /* 1 while a file operation waits for the record */
    int32_t type;                     /* QXFM_TYPE_* */
    int32_t action;                   /* vnode access bits, or the file operation (2 close, 3 rename) */
    int32_t vtype;                    /* vnode type of a launch-folder write; 0 for downloads */
    int32_t pid;                      /* the process that made the change */
    char proc_name[QXFM_PROC_NAME_MAX];
    char src_path[QXFM_PATH_MAX]; /* renames: the old path */
    char dst_path[QXFM_PATH_MAX]; /* the file (renames: the new path) */
    uint32_t state;               /* QXFM_STATE_* */
    int32_t wait_word;            /* its address is the channel a held operation sleeps on */
};

#define QXFM_FILEREQUEST_SIZE 2120

#ifdef __cplusplus
static_assert(sizeof(qx_filerequest) == QXFM_FILEREQUEST_SIZE, "file request layout");
static_assert(offsetof(qx_filerequest, id) == 16 && offsetof(qx_filerequest, pending) == 24 &&
                  offsetof(qx_filerequest, type) == 28 && offsetof(qx_filerequest, action) == 32 &&
                  offsetof(qx_filerequest, vtype) == 36 && offsetof(qx_filerequest, pid) == 40 &&
                  offsetof(qx_filerequest, proc_name) == 44 && offsetof(qx_filerequest, src_path) == 61 &&
                  offsetof(qx_filerequest, dst_path) == 1085 && offsetof(qx_filerequest, state) == 2112 &&
                  offsetof(qx_filerequest, wait_word) == 2116,
              "file request layout");
#endif

/* Request codes: direction, argument size, group, number. */
#define QXFM_IOC(dir, num, size) (((dir) + 0u) | ((((size) + 0u) & 0x1fffu) << 16) | (0x46u << 8) | ((num) + 0u))
#define QXFM_IOC_VOID 0x20000000u
#define QXFM_IOC_OUT 0x40000000u
#define QXFM_IOC_IN 0x80000000u

#define QXFM_DEV_IGNORED_1 QXFM_IOC(QXFM_IOC_IN, 1, 8)
#define QXFM_DEV_GET_REQUEST QXFM_IOC(QXFM_IOC_OUT, 10, QXFM_FILEREQUEST_SIZE)
#define QXFM_DEV_SET_ANSWER QXFM_IOC(QXFM_IOC_IN, 11, QXFM_FILEREQUEST_SIZE)
#define QXFM_DEV_STOP QXFM_IOC(QXFM_IOC_VOID, 20, 0)
#define QXFM_DEV_SET_FILEOP_ACTIVE QXFM_IOC(QXFM_IOC_IN, 21, 4)
#define QXFM_DEV_SET_VNODE_ACTIVE QXFM_IOC(QXFM_IOC_IN, 22, 4)
#define QXFM_DEV_IGNORED_23 QXFM_IOC(QXFM_IOC_IN, 23, 4)

#endif /* QX_FILEMON_RECORDS_H */
