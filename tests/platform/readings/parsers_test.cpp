// The kernel texts the host readings are made from: the fields taken, and
// malformed or odd text (parts that overflow the total, a command name with
// parentheses and spaces, partitions counted once).

#include <gtest/gtest.h>

#include "platform/readings/readings.h"

using namespace vb::readings;

TEST(ReadingsParsers, ProcStatFoldsInterruptsIntoSystemAndWaitIntoIdle) {
    const QByteArray text =
        "cpu  100 5 40 800 20 3 2 1 0 0\n"
        "cpu0 60 5 20 400 10 2 1 1 0 0\n"
        "cpu1 40 0 20 400 10 1 1 0 0 0\n"
        "intr 12345\nbtime 1700000000\n";
    qint64 boot = 0;
    const Processor p = parse::procStat(text, &boot);
    EXPECT_EQ(boot, 1700000000);
    ASSERT_EQ(p.cores.size(), 2);
    EXPECT_EQ(p.all.user, 100u);
    EXPECT_EQ(p.all.nice, 5u);
    EXPECT_EQ(p.all.system, 40u + 3 + 2 + 1);
    EXPECT_EQ(p.all.idle, 800u + 20);
    EXPECT_EQ(p.cores[1].system, 22u);
    // Garbage gives nothing rather than a crash.
    EXPECT_TRUE(parse::procStat("cpu\ncpu0 x\n\xff\xfe").cores.isEmpty());
}

// A /proc/meminfo text and the parts read from it, in kB.
struct MemoryCase {
    const char* name;
    QByteArray meminfo;
    std::uint64_t free, active, inactive, wired;
};

TEST(ReadingsParsers, MemoryPartsAlwaysAddUpToTheTotal) {
    const MemoryCase cases[] = {
        {"ordinary", "MemTotal: 1000 kB\nMemFree: 200 kB\nActive: 300 kB\nInactive: 100 kB\n", 200, 300, 100, 400},
        // Counters that disagree with the total are cut, never wrapped.
        {"parts above total", "MemTotal: 1000 kB\nMemFree: 600 kB\nActive: 500 kB\nInactive: 400 kB\n", 600, 400, 0, 0},
        {"missing parts", "MemTotal: 1000 kB\n", 0, 0, 0, 1000},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = parse::meminfo(c.meminfo, "pgpgin 7\npgpgout 8\npswpin 9\npswpout 10\n");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->total, 1000u * 1024);
        EXPECT_EQ(m->free, c.free * 1024);
        EXPECT_EQ(m->active, c.active * 1024);
        EXPECT_EQ(m->inactive, c.inactive * 1024);
        EXPECT_EQ(m->wired, c.wired * 1024);
        EXPECT_EQ(m->free + m->active + m->inactive + m->wired, m->total);
        EXPECT_EQ(m->pageIns, 7u);
        EXPECT_EQ(m->swapOuts, 10u);
    }
    EXPECT_FALSE(parse::meminfo("MemFree: 5 kB\n", {}));  // no total: no reading
}

// With MemAvailable the page cache is not memory in use: active + wired (the
// gauge's used share) is total - MemAvailable, as free(1) counts it.
TEST(ReadingsParsers, PageCacheCountsAsInactiveWhenTheKernelTellsWhatIsAvailable) {
    const MemoryCase cases[] = {
        {"a large page cache",
         "MemTotal: 16000000 kB\nMemFree: 2000000 kB\nMemAvailable: 14000000 kB\nCached: 11000000 kB\n"
         "Active: 9000000 kB\nInactive: 4000000 kB\nAnonPages: 1200000 kB\n",
         2000000, 1200000, 12000000, 800000},
        {"no programs' count: active as the kernel tells, cut to what is held",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 700 kB\nActive: 600 kB\n", 100, 300, 600, 0},
        {"figures beyond the total are cut",
         "MemTotal: 1000 kB\nMemFree: 1200 kB\nMemAvailable: 1500 kB\nAnonPages: 50 kB\n", 1000, 0, 0, 0},
        {"free above available", "MemTotal: 1000 kB\nMemFree: 400 kB\nMemAvailable: 300 kB\nAnonPages: 500 kB\n", 300,
         500, 0, 200},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = parse::meminfo(c.meminfo, {});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->free, c.free * 1024);
        EXPECT_EQ(m->active, c.active * 1024);
        EXPECT_EQ(m->inactive, c.inactive * 1024);
        EXPECT_EQ(m->wired, c.wired * 1024);
        EXPECT_EQ(m->free + m->active + m->inactive + m->wired, m->total);
    }
    const auto cache = parse::meminfo(cases[0].meminfo, {});
    EXPECT_DOUBLE_EQ(double(cache->active + cache->wired) / double(cache->total), 0.125);  // 2 of 16 GB, not 10
}

TEST(ReadingsParsers, NetDevReadsReceivedAndSentBytes) {
    const QByteArray text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n"
        "    lo: 5000      50    0    0    0     0          0         0     5000      50    0    0    0     0       "
        "0          0\n"
        "  eth0:18446744073709551615 9 0 0 0 0 0 0 777 3 0 0 0 0 0 0\n"
        "bad: 1 2\n";
    const QList<Interface> list = parse::netDev(text);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_EQ(list[0].bytesReceived, 5000u);
    EXPECT_EQ(list[1].bytesReceived, UINT64_MAX);
    EXPECT_EQ(list[1].bytesSent, 777u);
}

TEST(ReadingsParsers, DiskstatsCountsWholeDisksOnly) {
    const QByteArray text =
        "   8       0 sda 100 0 2000 0 50 0 4000 0 0 0 0\n"
        "   8       1 sda1 90 0 1800 0 40 0 3000 0 0 0 0\n"
        "   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0\n"
        " 259       0 nvme0n1 1 0 8 0 1 0 16 0 0 0 0\n";
    const auto [read, written] = parse::diskstats(text, {QStringLiteral("sda"), QStringLiteral("nvme0n1")});
    EXPECT_EQ(read, (2000u + 8) * 512);
    EXPECT_EQ(written, (4000u + 16) * 512);
}

TEST(ReadingsParsers, ProcessStatTakesTheNameBetweenTheOuterParentheses) {
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime stime cutime cstime priority nice threads
    // itrealvalue starttime vsize rss ...
    const QByteArray text =
        "4242 (my (odd) prog) S 1 1 1 0 -1 4194560 10 0 0 0 150 50 0 0 20 0 1 0 99 123456 300 "
        "18446744073709551615\n";
    Process p;
    ASSERT_TRUE(parse::processStat(text, &p, 4096));
    EXPECT_EQ(p.name, "my (odd) prog");
    EXPECT_EQ(p.ticks, 200u);
    EXPECT_EQ(p.residentBytes, 300u * 4096);
    EXPECT_EQ(p.startTime, 99u);
    EXPECT_FALSE(parse::processStat("4242 (short) S 1 2 3", &p, 4096));
    EXPECT_FALSE(parse::processStat("no parentheses", &p, 4096));
}
