// The DNS answer cache: which datagrams are answers it keeps, the names and
// addresses it takes from them (within the datagram's bounds, with
// compression pointers that can only point back), and the device's reads by
// sequence number as the ring rolls over.
#include "QxNetMonDrv/firewall/qx_dns_cache.h"

#include "dns_packets.h"

#include <gtest/gtest.h>

#include <array>

namespace vb::test {
namespace {

class DnsCache : public ::testing::Test {
protected:
    void SetUp() override {
        destroy_dns_manager();
        ASSERT_EQ(init_dns_manager(), 0);
    }
    void TearDown() override { destroy_dns_manager(); }

    static void feed(const std::vector<uint8_t>& bytes) { resloveUDPPacketIp4(bytes.data(), bytes.size()); }

    // Every record held, oldest first.
    static std::vector<dns_record> held() {
        std::vector<dns_record> all;
        uint64_t next = 0;
        for (;;) {
            std::array<dns_record, QX_DNS_RECORDS_PER_REQUEST> batch{};
            const int n = read_dns_records(next, batch.data(), int(batch.size()));
            if (n <= 0) return all;
            all.insert(all.end(), batch.begin(), batch.begin() + n);
            next = all.back().index + 1;
        }
    }

    static uint32_t ip(const char* text) {
        uint32_t a = 0;
        inet_pton(AF_INET, text, &a);
        return a;
    }
};

TEST_F(DnsCache, KeepsStandardAnswersOnly) {
    // A whole answer of `n` address records (the first ten of them are read).
    const auto addresses = [](int n) {
        DnsPacket packet("a.example");
        for (int i = 0; i < n; ++i) packet.a("192.0.2.1");
        return packet.bytes();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        bool kept;
    } cases[] = {
        {"recursive answer", DnsPacket("a.example", 0x81, 0x80).a("192.0.2.1").bytes(), true},
        {"authoritative answer", DnsPacket("a.example", 0x85, 0x80).a("192.0.2.1").bytes(), true},
        {"authenticated data", DnsPacket("a.example", 0x81, 0xa0).a("192.0.2.1").bytes(), true},
        {"recursion not desired", DnsPacket("a.example", 0x80, 0x00).a("192.0.2.1").bytes(), true},
        {"a query", DnsPacket("a.example", 0x01, 0x80).a("192.0.2.1").bytes(), false},
        {"another opcode", DnsPacket("a.example", 0x89, 0x80).a("192.0.2.1").bytes(), false},
        {"truncated flag", DnsPacket("a.example", 0x83, 0x80).a("192.0.2.1").bytes(), false},
        {"an error", DnsPacket("a.example", 0x81, 0x83).a("192.0.2.1").bytes(), false},
        {"two questions", DnsPacket("a.example").a("192.0.2.1").questions(2).bytes(), false},
        {"no answer", DnsPacket("a.example").bytes(), false},
        {"20 answers", addresses(QX_DNS_MAX_ANSWERS), true},
        {"more than 20 answers", addresses(QX_DNS_MAX_ANSWERS + 1), false},
        {"more answers counted than written", DnsPacket("a.example").a("192.0.2.1").answers(2).bytes(), false},
    };
    for (const Case& c : cases) {
        destroy_dns_manager();
        init_dns_manager();
        feed(c.packet);
        EXPECT_EQ(held().size(), c.kept ? 1u : 0u) << c.what;
    }

    DnsPacket big("big.example");
    for (int i = 0; i < 10; ++i) big.a("192.0.2.9");
    std::vector<uint8_t> large = big.bytes();
    large.resize(QX_DNS_MAX_PACKET + 1);  // trailing bytes beyond what a plain answer may have
    feed(large);
    EXPECT_TRUE(held().empty());
    large.resize(QX_DNS_MAX_PACKET);
    feed(large);
    EXPECT_EQ(held().size(), 1u);
}

TEST_F(DnsCache, TakesTheAddressesOfTheFirstTenAnswers) {
    DnsPacket fifteen("many.example");
    for (int i = 1; i <= 15; ++i) fifteen.a(("192.0.2." + std::to_string(i)).c_str());
    feed(fifteen.bytes());
    feed(DnsPacket("alias.example").cname("target.example").a("198.51.100.7").aaaa("2001:db8::7").bytes());
    feed(DnsPacket("only-alias.example").cname("elsewhere.example").bytes());

    const std::vector<dns_record> records = held();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].name, "many.example");
    for (int i = 0; i < QX_DNS_RECORD_IPS; ++i)
        EXPECT_EQ(records[0].ip[i], ip(("192.0.2." + std::to_string(i + 1)).c_str())) << i;
    // The addresses at the end of an alias chain stand under the question.
    EXPECT_STREQ(records[1].name, "alias.example");
    EXPECT_EQ(records[1].ip[0], ip("198.51.100.7"));
    EXPECT_EQ(records[1].ip[1], 0u);
    uint8_t v6[16];
    inet_pton(AF_INET6, "2001:db8::7", v6);
    EXPECT_EQ(check_ip6_match_domain(v6, "alias.example"), 1);
    EXPECT_EQ(check_ip4_match_domain(ip("198.51.100.7"), "ALIAS.example"), 1);
    // An answer of aliases alone is kept without addresses.
    EXPECT_STREQ(records[2].name, "only-alias.example");
    EXPECT_EQ(records[2].ip[0], 0u);
}

TEST_F(DnsCache, IgnoresEveryCutOfAnAnswer) {
    const std::vector<uint8_t> whole = DnsPacket("cut.example").cname("x.example").a("192.0.2.5").bytes();
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
        feed(cut);
        ASSERT_TRUE(held().empty()) << "cut at " << n;
    }
    feed(whole);
    EXPECT_EQ(held().size(), 1u);
}

TEST_F(DnsCache, ReadsNamesWithinTheirBounds) {
    // "www.example.com" at 12; compressed forms after it.
    std::vector<uint8_t> p(12, 0);
    const std::vector<uint8_t> full = DnsPacket::encode("www.example.com");
    p.insert(p.end(), full.begin(), full.end());  // 12..28
    const size_t compressed = p.size();
    p.insert(p.end(), {4, 'm', 'a', 'i', 'l', 0xc0, 16});  // "mail" + "example.com"
    const size_t self = p.size();
    p.insert(p.end(), {0xc0, uint8_t(self)});  // points at itself
    const size_t forward = p.size();
    p.insert(p.end(), {0xc0, uint8_t(forward + 2), 0});  // points ahead
    const size_t loop = p.size();
    p.insert(p.end(), {1, 'a', 0xc0, uint8_t(loop)});  // a label, then back to it: forever
    const size_t overrun = p.size();
    p.insert(p.end(), {9, 'x', 'y'});  // a label running past the end
    std::vector<uint8_t> reserved = p;
    reserved.insert(reserved.end(), {0x40, 'a', 0});
    std::vector<uint8_t> unterminated = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
    std::vector<uint8_t> longName(12, 0);
    for (int i = 0; i < 26; ++i) longName.insert(longName.end(), {9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
    longName.push_back(0);

    char name[QX_DNS_NAME_SIZE];
    EXPECT_EQ(readDnsName(p.data() + 12, p.data(), p.size(), name), 17);
    EXPECT_STREQ(name, "www.example.com");
    EXPECT_EQ(readDnsName(p.data() + compressed, p.data(), p.size(), name), 7);
    EXPECT_STREQ(name, "mail.example.com");
    EXPECT_EQ(readDnsName(p.data() + self, p.data(), p.size(), name), -1);
    EXPECT_EQ(readDnsName(p.data() + forward, p.data(), p.size(), name), -1);
    EXPECT_EQ(readDnsName(p.data() + loop, p.data(), p.size(), name), -1);
    EXPECT_EQ(readDnsName(p.data() + overrun, p.data(), p.size(), name), -1);
    EXPECT_EQ(readDnsName(reserved.data() + p.size(), reserved.data(), reserved.size(), name), -1);
    EXPECT_EQ(readDnsName(unterminated.data() + 12, unterminated.data(), unterminated.size(), name), -1);
    EXPECT_EQ(readDnsName(longName.data() + 12, longName.data(), longName.size(), name), -1) << "260 bytes";
    EXPECT_EQ(readDnsName(p.data() + p.size(), p.data(), p.size(), name), -1) << "at the end";

    // A label holding a NUL or a '.' would read as another name ("bank" for
    // "bank\0x.evil.example"): such a name is refused, and an answer to it is
    // not kept. A NUL or '.' in an answer's owner name does not matter: the
    // owner is only passed over.
    struct Label {
        const char* what;
        std::vector<uint8_t> label;
        bool refused;
    } labels[] = {
        {"NUL inside", {6, 'b', 'a', 'n', 'k', 0, 'x'}, true},   {"NUL alone", {1, 0}, true},
        {"dot inside", {6, 'b', 'a', 'n', 'k', '.', 'x'}, true}, {"dot alone", {1, '.'}, true},
        {"other bytes", {4, 'b', '-', 0x7f, 0xe9}, false},
    };
    for (const Label& c : labels) {
        std::vector<uint8_t> packet = {0xbe, 0xef, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0};
        packet.insert(packet.end(), c.label.begin(), c.label.end());
        const std::vector<uint8_t> rest = DnsPacket::encode("evil.example");
        packet.insert(packet.end(), rest.begin(), rest.end());
        packet.insert(packet.end(), {0, 1, 0, 1, 0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 66});
        EXPECT_EQ(readDnsName(packet.data() + 12, packet.data(), packet.size(), name) < 0, c.refused) << c.what;
        destroy_dns_manager();
        init_dns_manager();
        feed(packet);
        EXPECT_EQ(held().size(), c.refused ? 0u : 1u) << c.what;
        EXPECT_EQ(check_ip4_match_domain(ip("192.0.2.66"), "bank"), 0) << c.what;
    }
    std::vector<uint8_t> oddOwner = DnsPacket("plain.example").a("192.0.2.1").bytes();
    const std::vector<uint8_t> ownerName = {3, 'a', 0, 'b', 0xc0, 12};
    oddOwner.insert(oddOwner.end(), ownerName.begin(), ownerName.end());
    oddOwner.insert(oddOwner.end(), {0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 2});
    oddOwner[7] = 2;
    feed(oddOwner);
    EXPECT_EQ(check_ip4_match_domain(ip("192.0.2.2"), "plain.example"), 1);

    // A datagram whose answer names itself is dropped whole.
    destroy_dns_manager();
    init_dns_manager();
    std::vector<uint8_t> looping = DnsPacket("loop.example").a("192.0.2.1").bytes();
    const size_t owner = looping.size() - 16;  // the answer's owner pointer
    looping[owner + 1] = uint8_t(owner);
    feed(looping);
    EXPECT_TRUE(held().empty());
}

TEST_F(DnsCache, ReadsBySequenceNumberAcrossTheRing) {
    std::array<dns_record, 10> out{};
    EXPECT_EQ(read_dns_records(0, out.data(), 10), 0) << "nothing stored yet";
    for (int i = 0; i < 3; ++i) feed(DnsPacket("n" + std::to_string(i) + ".example").a("192.0.2.1").bytes());
    EXPECT_EQ(read_dns_records(0, out.data(), 10), 3);
    EXPECT_EQ(read_dns_records(1, out.data(), 10), 2);
    EXPECT_EQ(out[0].index, 1u);
    EXPECT_STREQ(out[0].name, "n1.example");
    EXPECT_EQ(read_dns_records(3, out.data(), 10), 0) << "nothing newer";

    for (int i = 3; i <= QX_DNS_CACHE_SIZE; ++i)
        feed(DnsPacket("n" + std::to_string(i) + ".example").a("192.0.2.1").bytes());
    // 201 answers: the first has gone, a read from 0 starts at the oldest held.
    ASSERT_EQ(read_dns_records(0, out.data(), 10), 10);
    EXPECT_EQ(out[0].index, 1u);
    EXPECT_EQ(out[9].index, 10u);
    // Across the ring's end (slot 199, then slot 0).
    ASSERT_EQ(read_dns_records(196, out.data(), 10), 5);
    EXPECT_EQ(out[4].index, 200u);
    EXPECT_STREQ(out[4].name, "n200.example");
    EXPECT_EQ(read_dns_records(201, out.data(), 10), 0);
    EXPECT_EQ(held().size(), size_t(QX_DNS_CACHE_SIZE));

    destroy_dns_manager();
    EXPECT_EQ(read_dns_records(0, out.data(), 10), -1) << "no cache";
}

}  // namespace
}  // namespace vb::test
