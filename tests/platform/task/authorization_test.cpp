// The authorisation and password seams of privileged and protected runs.

#include "platform/task/authorization.h"

#include <gtest/gtest.h>

#include "tests/support/printers.h"

namespace {

using vb::task::Authorization;

TEST(Authorization, EveryRunAsksAndOnlyAGrantRuns) {
    int ran = 0;
    vb::task::setStandIn("privileged-tool", [&](const QStringList&) {
        ++ran;
        return vb::task::Outcome{};
    });
    const vb::task::Request request{"privileged-tool", {"-x"}, {}, {}, {}};
    // The system's default grants.
    EXPECT_TRUE(vb::task::runPrivileged(request).ok());
    EXPECT_EQ(ran, 1);
    {
        vb::task::FakeAuthorization fake(Authorization::Refused);
        // Granted sits between refusals, and Refused comes twice, so an answer remembered from an
        // earlier row would show up as a wrong code or a wrong count.
        const struct {
            Authorization answer;
            int code;
        } table[] = {{Authorization::Refused, vb::task::kAuthorizationDenied},
                     {Authorization::Cancelled, vb::task::kAuthorizationCanceled},
                     {Authorization::Granted, 0},
                     {Authorization::Refused, vb::task::kAuthorizationDenied}};
        int asked = 0;
        for (const auto& row : table) {
            fake.setAnswer(row.answer);
            const int before = ran;
            const auto outcome = vb::task::runPrivileged(request);
            EXPECT_EQ(fake.asked(), ++asked) << "every run asks again";
            EXPECT_EQ(outcome.ok(), row.code == 0);
            EXPECT_EQ(ran - before, row.code == 0 ? 1 : 0);
            if (!outcome.ok()) {
                EXPECT_EQ(outcome.error().code, row.code);
            }
        }
    }
    // The fake gone, the default grants again.
    EXPECT_EQ(vb::task::authorize(vb::task::kAdminRight, request), Authorization::Granted);
    vb::task::setStandIn("privileged-tool", {});
}

TEST(Authorization, ImagePasswordComesFromTheProviderOrIsCancelled) {
    // With no provider set, the answer is the same nullopt that a provider gives when it declines.
    EXPECT_EQ(vb::task::askImagePassword("disk.dmg"), std::nullopt);
    QString shown;
    vb::task::setPasswordProvider([&](const QString& name) -> std::optional<QString> {
        shown = name;
        return name == "disk.dmg" ? std::optional<QString>("secret") : std::nullopt;
    });
    EXPECT_EQ(vb::task::askImagePassword("disk.dmg"), std::optional<QString>("secret"));
    EXPECT_EQ(shown, "disk.dmg");
    EXPECT_EQ(vb::task::askImagePassword("other.dmg"), std::nullopt);
    // The provider writes to the local shown by reference, so it must not outlive this test.
    vb::task::setPasswordProvider({});
    EXPECT_EQ(vb::task::askImagePassword("disk.dmg"), std::nullopt);
}

}  // namespace
