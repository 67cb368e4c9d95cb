// Programs that end right after asking for requests: Qt's HTTP thread must
// not go on with them (making sockets, loading the TLS back-end) while the
// process's statics are destroyed. Each run is a process of its own; a crash
// shows in some runs only.
#include "tests/support/probe_program.h"

#include <gtest/gtest.h>

TEST(HttpClientAtExit, RequestsInFlightWhenTheProcessEndsAreStoppedAndLaterOnesFail) {
    for (const char* way : {"destroy", "end"}) {
        for (int run = 0; run < 40; ++run) {
            SCOPED_TRACE(std::string(way) + " run " + std::to_string(run));
            ASSERT_TRUE(vb::test::runProbeProgram(QStringLiteral(HTTP_EXIT_PROBE),
                                                  {QStringLiteral("8"), QString::fromLatin1(way)}));
        }
    }
}
