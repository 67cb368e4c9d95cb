// The firewall device's records: where the socket addresses lie in a
// connection log, and how the readers treat records that come from the other
// side (texts bounded by their fields, lengths beyond the record refused).
#include "drvcommon/qx_fw_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const uint8_t* bytesOf(const void* record) { return static_cast<const uint8_t*>(record); }

qx_endpoint endpoint(uint32_t family, uint16_t port, std::initializer_list<uint8_t> address) {
    qx_endpoint e{};
    e.family = family;
    e.port = port;
    std::copy(address.begin(), address.end(), e.address);
    return e;
}

TEST(FirewallRecords, RemoteAddressesLieWhereTheOtherSideReadsThem) {
    qx_tcp_log log{};
    // IPv4: port at 74, address at 76, network order.
    const qx_endpoint v4 = endpoint(QX_AF_INET, 443, {10, 0, 0, 5});
    ASSERT_EQ(qx_sockaddr_write(&log.remote, &v4), 0);
    const uint8_t* b = bytesOf(&log);
    EXPECT_EQ(b[72], 16);
    EXPECT_EQ(b[73], QX_AF_INET);
    EXPECT_EQ(b[74], 0x01);
    EXPECT_EQ(b[75], 0xbb);
    EXPECT_EQ(std::memcmp(b + 76, v4.address, 4), 0);
    qx_endpoint back{};
    EXPECT_EQ(qx_sockaddr_read(&log.remote, &back), 1);
    EXPECT_EQ(back.family, uint32_t(QX_AF_INET));
    EXPECT_EQ(back.port, 443);
    EXPECT_EQ(std::memcmp(back.address, v4.address, 4), 0);

    // IPv6: port at 74, address at 80.
    const qx_endpoint v6 = endpoint(QX_AF_INET6, 53, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    ASSERT_EQ(qx_sockaddr_write(&log.remote, &v6), 0);
    EXPECT_EQ(b[72], 28);
    EXPECT_EQ(b[73], QX_AF_INET6);
    EXPECT_EQ(b[74], 0);
    EXPECT_EQ(b[75], 53);
    EXPECT_EQ(std::memcmp(b + 80, v6.address, 16), 0);
    EXPECT_EQ(qx_sockaddr_read(&log.remote, &back), 1);
    EXPECT_EQ(std::memcmp(back.address, v6.address, 16), 0);

    const qx_endpoint other = endpoint(7, 1, {});
    EXPECT_EQ(qx_sockaddr_write(&log.remote, &other), -1);
    EXPECT_EQ(b[72], 0);
}

TEST(FirewallRecords, SocketAddressFieldsOfEveryShape) {
    struct Case {
        uint8_t len;
        uint8_t family;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 0},             // not known yet
        {0, QX_AF_INET, 0},    // the length byte decides
        {16, QX_AF_INET, 1},   //
        {8, QX_AF_INET, 1},    // just long enough for port and address
        {7, QX_AF_INET, -1},   // too short for its address
        {28, QX_AF_INET6, 1},  //
        {24, QX_AF_INET6, 1},  //
        {23, QX_AF_INET6, -1},
        {29, QX_AF_INET6, -1},  // beyond the field
        {255, QX_AF_INET, -1},  //
        {16, 10, -1},           // another family (Linux's number for IPv6)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.len) << "/" << int(c.family));
        qx_sockaddr sa{};
        sa.sa.len = c.len;
        sa.sa.family = c.family;
        EXPECT_EQ(qx_sockaddr_read(&sa, nullptr), c.expected);
    }
}

TEST(FirewallRecords, ConnectionLogChecksCountsAndAncestors) {
    qx_tcp_log log{};
    log.domain = QX_AF_INET;
    EXPECT_EQ(qx_tcp_log_check(&log), 0);  // addresses not known yet
    log.domain = QX_AF_INET6;
    EXPECT_EQ(qx_tcp_log_check(&log), 0);
    log.domain = 10;
    EXPECT_EQ(qx_tcp_log_check(&log), -1);
    log.domain = QX_AF_INET;
    log.local.sa.len = 29;
    log.local.sa.family = QX_AF_INET;
    EXPECT_EQ(qx_tcp_log_check(&log), -1);
    log.local.sa.len = 0;
    log.remote.sa.len = 200;
    log.remote.sa.family = QX_AF_INET;
    EXPECT_EQ(qx_tcp_log_check(&log), -1);
    EXPECT_EQ(qx_tcp_log_check(nullptr), -1);

    EXPECT_EQ(qx_tcp_log_ppid_count(&log), 0u);
    log.ppids[0] = 400;
    log.ppids[1] = 1;
    EXPECT_EQ(qx_tcp_log_ppid_count(&log), 2u);
    for (int& p : log.ppids) p = 9;
    EXPECT_EQ(qx_tcp_log_ppid_count(&log), size_t(QX_TCP_LOG_PPIDS));  // no terminator: the field ends it

    EXPECT_EQ(qx_tcp_log_count(211), 0u);
    EXPECT_EQ(qx_tcp_log_count(212), 1u);
    EXPECT_EQ(qx_tcp_log_count(1060000), 5000u);
}

TEST(FirewallRecords, TextFieldsEndAtTheirTerminatorOrTheirField) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(qx_field_text_length(field, sizeof field), 8u);
    field[3] = 0;
    EXPECT_EQ(qx_field_text_length(field, sizeof field), 3u);
    EXPECT_EQ(qx_field_text_length(nullptr, 8), 0u);

    char text[200];
    const std::string long_(300, 'a');
    EXPECT_EQ(qx_field_text_copy(text, sizeof text, long_.c_str()), 199u);
    EXPECT_EQ(text[198], 'a');
    EXPECT_EQ(text[199], 0);
    // A cut never splits a character: "é" is two bytes and would straddle the end.
    const std::string accented = std::string(198, 'a') + "\xc3\xa9";
    EXPECT_EQ(qx_field_text_copy(text, sizeof text, accented.c_str()), 198u);
    EXPECT_EQ(text[198], 0);
    EXPECT_EQ(qx_field_text_copy(text, sizeof text, "short"), 5u);
    for (size_t i = 5; i < sizeof text; ++i) ASSERT_EQ(text[i], 0) << i;

    dns_record record{};
    std::memset(record.name, 'n', sizeof record.name);
    EXPECT_EQ(qx_dns_name_length(&record), size_t(QX_DNS_NAME_SIZE));
    std::strcpy(record.name, "example.com");
    EXPECT_EQ(qx_dns_name_length(&record), 11u);
}

qx_rule_user pathRule() {
    qx_rule_user rule;
    qx_rule_init(&rule);
    rule.rule.self_type = QX_RULE_SELF_PATH;
    rule.rule.self_path = qx_rule_add_text(&rule, "/Applications/Mail.app/Contents/MacOS/Mail", QX_RULE_PATH_MAX);
    rule.rule.addr_type = QX_RULE_ADDR_HOST;
    rule.rule.addr_domain = qx_rule_add_text(&rule, "*.example.com", QX_RULE_HOST_MAX);
    return rule;
}

TEST(FirewallRecords, RulesBuiltWithTextsReadBack) {
    const qx_rule_user rule = pathRule();
    EXPECT_EQ(rule.rule.self_path, uint32_t(QX_RULE_FIXED_SIZE));
    EXPECT_EQ(rule.rule.length, uint32_t(120 + 43 + 14));
    EXPECT_EQ(qx_rule_check(&rule, sizeof rule), 0);
    EXPECT_EQ(qx_rule_check(&rule, rule.rule.length), 0);  // only the used bytes were sent
    EXPECT_STREQ(qx_rule_text(&rule, rule.rule.self_path), "/Applications/Mail.app/Contents/MacOS/Mail");
    EXPECT_STREQ(qx_rule_text(&rule, rule.rule.addr_domain), "*.example.com");

    // A path of 1024 bytes has no room for its terminator; the record stays as it was.
    qx_rule_user full = rule;
    const std::string tooLong(QX_RULE_PATH_MAX, 'p');
    EXPECT_EQ(qx_rule_add_text(&full, tooLong.c_str(), QX_RULE_PATH_MAX), 0u);
    EXPECT_EQ(full.rule.length, rule.rule.length);
    // Texts fill the area and then no longer fit.
    const std::string path(QX_RULE_PATH_MAX - 1, 'p');
    EXPECT_NE(qx_rule_add_text(&full, path.c_str(), QX_RULE_PATH_MAX), 0u);
    EXPECT_NE(qx_rule_add_text(&full, path.c_str(), QX_RULE_PATH_MAX), 0u);
    const uint32_t before = full.rule.length;
    EXPECT_EQ(qx_rule_add_text(&full, path.c_str(), QX_RULE_PATH_MAX), 0u);
    EXPECT_EQ(full.rule.length, before);
    EXPECT_LE(full.rule.length, uint32_t(QX_RULE_USER_SIZE));
    EXPECT_EQ(qx_rule_check(&full, sizeof full), 0);
}

TEST(FirewallRecords, MalformedRulesAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(qx_rule_user&);
        size_t received;
    };
    const Case cases[] = {
        {"length below the fixed part", [](qx_rule_user& r) { r.rule.length = 119; }, sizeof(qx_rule_user)},
        {"length beyond the record", [](qx_rule_user& r) { r.rule.length = QX_RULE_USER_SIZE + 1; },
         sizeof(qx_rule_user)},
        {"length beyond what was received", [](qx_rule_user&) {}, 150},
        {"text offset inside the fixed part", [](qx_rule_user& r) { r.rule.self_path = 60; }, sizeof(qx_rule_user)},
        {"text offset beyond the length", [](qx_rule_user& r) { r.rule.addr_domain = r.rule.length; },
         sizeof(qx_rule_user)},
        {"text not ended inside the length", [](qx_rule_user& r) { r.rule.length -= 1; }, sizeof(qx_rule_user)},
        {"parent path offset far away",
         [](qx_rule_user& r) {
             r.rule.parent_type = QX_RULE_PARENT_PATH;
             r.rule.parent_path = 0xfffffff0u;
         },
         sizeof(qx_rule_user)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx_rule_user rule = pathRule();
        c.spoil(rule);
        EXPECT_EQ(qx_rule_check(&rule, c.received), -1);
    }
    // Offsets of kinds the rule does not use are not read.
    qx_rule_user rule = pathRule();
    rule.rule.parent_path = 0xfffffff0u;
    rule.rule.parent_type = QX_RULE_PARENT_PID;
    EXPECT_EQ(qx_rule_check(&rule, sizeof rule), 0);
    // A text asked for at an offset outside the used part is none.
    EXPECT_EQ(qx_rule_text(&rule, rule.rule.length), nullptr);
    EXPECT_EQ(qx_rule_text(&rule, 16), nullptr);
    rule.rule.length = 5000;
    EXPECT_EQ(qx_rule_text(&rule, QX_RULE_FIXED_SIZE), nullptr);
}

}  // namespace
