// The levelled log line and the machine's facts as C functions, with the
// failure lines they write.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "outside/QxUtility/CqxSystem.h"
#include "outside/QxUtility/QxLog.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "tests/support/fixture_root.h"

namespace {

// Checks the C-style log and machine-fact functions by their return values and by the log lines
// they leave. The log test sends its output to a file in a temporary folder and reads that file
// back. The CqxSystemTest cases instead write a readings file under a fixture root and capture the
// lines in memory, so each case sets its readings before it calls a function.
TEST(QxLogTest, LevelsBeginTheLinesWrittenToTheLogFile) {
    QTemporaryDir folder;
    // Nothing here creates the Logs folder, so the redirect has to make the missing parent itself.
    const QString path = folder.filePath("Logs/monitor.log");
    ASSERT_TRUE(vb::redirectLogTo(path));
    QxLog(QxLogLevelError, "[%s] failed: %d", "probe", 5);
    QxLog(QxLogLevelWarn, "slow %s", "disk");
    QxLog(QxLogLevelInfo, "started");
    QxLog(3, "a level beyond info writes nothing");
    QxLog(-1, "nor does a negative one");
    // Ends the redirect before the temporary folder goes away; later tests must not log into it.
    vb::resetLogSink();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // Five calls leave three lines, as levels 3 and -1 add none.
    ASSERT_EQ(lines.size(), 3) << file.fileName().toStdString();
    EXPECT_TRUE(lines[0].endsWith("] [ERROR] [probe] failed: 5")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("] [WARN] slow disk")) << lines[1].constData();
    EXPECT_TRUE(lines[2].endsWith("] [INFO] started")) << lines[2].constData();
}

class CqxSystemTest : public ::testing::Test {
protected:
    // Takes a QVariant rather than a map, so that a case can put plain text where a dictionary
    // belongs.
    void machine(const QVariant& value) {
        root.plist(vb::readings::kReadingsFile, QVariantMap{{"machine", value}, {"bootTime", 1700000000}});
    }
    vb::test::FixtureRoot root;
    vb::LogCapture log;
};

TEST_F(CqxSystemTest, SerialAndModelFitTheBufferOrFailWithTheirLine) {
    struct Case {
        const char* name;
        QVariant machine;
        // The size told to both functions; the real buffers hold 200 bytes, so no case may go
        // above that.
        int size;
        int serialResult;
        const char* serial;
        int modelResult;
        const char* model;
        QStringList lines;
    };
    const QVariantMap known{{"serial", "C02XK1ABJGH5"}, {"model", "MacBookPro15,2"}};
    // The model has 14 characters and needs 15 bytes with its terminator. The serial has 12 and
    // needs 13, so a size of 12 fails both.
    const QList<Case> cases = {
        {"both read", known, 200, 0, "C02XK1ABJGH5", 0, "MacBookPro15,2", {}},
        {"exactly the text and its terminator", known, 15, 0, "C02XK1ABJGH5", 0, "MacBookPro15,2", {}},
        {"one byte short",
         known,
         12,
         -1,
         "",
         -1,
         "",
         {"[ERROR] [CqxGetMachineSerial] convert serial string fail",
          "[ERROR] [CqxGetMachineModel] ouput buffer too small"}},
        {"nothing known",
         QVariantMap{{"serial", ""}, {"model", ""}},
         200,
         -1,
         "",
         -1,
         "",
         {"[ERROR] [CqxGetMachineSerial] get serial value fail", "[ERROR] [CqxGetMachineModel] get model value fail"}},
        {"no machine entry that reads",
         QVariant("not a dictionary"),
         200,
         -1,
         "",
         -1,
         "",
         {"[ERROR] [CqxGetMachineSerial] get platform expert device sevice fail",
          "[ERROR] [CqxGetMachineModel] get platform expert device sevice fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(c.machine);
        // Lines add up across cases, so without this a case would also see those of the case
        // before.
        log.clear();
        char serial[200] = {};
        unsigned char model[200] = {};
        EXPECT_EQ(CqxGetMachineSerial(serial, c.size), c.serialResult);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(CqxGetMachineModel(model, c.size), c.modelResult);
        EXPECT_STREQ(reinterpret_cast<char*>(model), c.model);
        EXPECT_EQ(log.lines(), c.lines);
    }
}

TEST_F(CqxSystemTest, BootTimeAndTheMonotonicClock) {
    machine(QVariantMap{});
    EXPECT_EQ(CqxGetBootTime(), 1700000000L);
    // Text in place of the number makes the reading fail, which gives -1 and one line.
    root.plist(vb::readings::kReadingsFile, QVariantMap{{"bootTime", "yesterday"}});
    log.clear();
    EXPECT_EQ(CqxGetBootTime(), -1L);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[ERROR] [CqxGetBootTime] get boot time fail: "))
        << log.lines()[0].toStdString();

    const std::uint64_t first = CqxGetAbsoluteNanosec();
    const std::uint64_t second = CqxGetAbsoluteNanosec();
    EXPECT_GT(first, 0u);
    // Equality is allowed, as two quick readings may show the same value.
    EXPECT_GE(second, first);
}

}  // namespace
