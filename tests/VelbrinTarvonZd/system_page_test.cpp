// The system profile page over scripted reports and over this machine: the
// placeholders while the profile thread works, the groups it shows after,
// the text and the picture it saves, and the pictures of its states.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "VelbrinTarvonZd/QxSystem/QxSystemViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/readings/readings.h"
#include "platform/task/system_profiler.h"
#include "platform/task/task.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

using Page = QxSystemViewController;

// ScriptedProfiler registers and restores under this one path, so its destructor replaces the same
// tool's answer that its constructor set.
const QString kProfilerTool = QStringLiteral("/usr/sbin/system_profiler");

// Gives a section the shape the report lists hold: a dictionary with its type under "_dataType"
// and its contents under "_items". The items are a plain QVariant, so a test can pass a list of
// any depth.
QVariantMap dataType(const QString& name, const QVariant& items) {
    return QVariantMap{{"_dataType", name}, {"_items", items}};
}

// The profiler tool answering `report` while it lives, then the stand-in back.
class ScriptedProfiler {
public:
    // The report is turned into XML plist bytes once, when the lambda is made, and captured by
    // value. Each run of the tool then gets the same bytes whatever arguments it is given, and the
    // caller's list need not outlive the constructor.
    explicit ScriptedProfiler(const QVariantList& report) {
        vb::task::setStandIn(kProfilerTool, [bytes = vb::writePlist(report, vb::PlistFormat::Xml, vb::kOwnPlistBound)](
                                                const QStringList&) {
            return vb::task::Outcome{0, bytes, {}};
        });
    }
    // Registers vb::task::systemProfiler again whatever was registered before this object, so two
    // live objects do not nest: the first to end takes the script away from the other.
    ~ScriptedProfiler() { vb::task::setToolStandIn(kProfilerTool, &vb::task::systemProfiler); }
    ScriptedProfiler(const ScriptedProfiler&) = delete;
    ScriptedProfiler& operator=(const ScriptedProfiler&) = delete;
};

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// A machine with a processor, two memory modules, a disk, Bluetooth and a
// display, and no disc drive data.
QVariantList fullReport() {
    // The sections are hardware, software, memory, serial ATA and displays, so the Bluetooth
    // header comes out without a value. The two modules of 4 GB add up to the "8GB" the tests
    // expect. The displays section has to stay last, because the text file test swaps it through
    // report.last().
    return {
        dataType("SPHardwareDataType", QVariantList{QVariantMap{{"machine_model", "MacBookPro8,2"},
                                                                {"machine_name", "MacBook Pro"},
                                                                {"cpu_type", "Intel Core i7"},
                                                                {"current_processor_speed", "2.2 GHz"},
                                                                {"number_processors", 4},
                                                                {"packages", 1}}}),
        dataType("SPSoftwareDataType", QVariantList{QVariantMap{{"os_version", "OS X 10.8.5 (12F45)"},
                                                                {"user_name", "Tester (tester)"},
                                                                {"local_host_name", "Testers-Mac"},
                                                                {"boot_volume", "Macintosh HD"}}}),
        dataType("SPMemoryDataType",
                 QVariantList{QVariantMap{
                     {"_name", "Memory Slots"},
                     {"_items", QVariantList{QVariantMap{{"_name", "BANK 0/DIMM0"}, {"dimm_size", "4 GB"}},
                                             QVariantMap{{"_name", "BANK 1/DIMM0"}, {"dimm_size", "4 GB"}}}}}}),
        dataType("SPSerialATADataType",
                 QVariantList{QVariantMap{
                     {"_items", QVariantList{QVariantMap{
                                    {"_name", "Disk One"}, {"bsd_name", "disk0"}, {"size_in_bytes", 499.9e9}}}}}}),
        dataType("SPDisplaysDataType", QVariantList{QVariantMap{{"sppci_model", "Radeon HD 6750M"},
                                                                {"spdisplays_vram", "512 MB"},
                                                                {"spdisplays_ndrvs", QVariantList{}}}}),
    };
}

// Takes a path on the host, not a Mac path. A file that cannot be opened yields "<missing>", so a
// failed comparison tells it apart from a file that exists but is empty.
QByteArray bytesOf(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Holds what a page refers to: the fixture root, the manual clock, the defaults, the header
// controller and the scripted tool. The tests keep their pages in local variables, so a page ends
// before the members it was given pointers or references to.
class SystemPageTest : public ::testing::Test {
protected:
    // The bundle identifier and the battery reading are in place before a test makes a page. A
    // test that wants a battery calls battery(true) before page().
    SystemPageTest() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(kApp);
        battery(false);
    }
    // The identifier is set outside this object, so it is cleared here and does not carry over
    // into the next test.
    ~SystemPageTest() override { vb::setMainBundleIdentifier({}); }

    // A missing battery is written as the value false instead of leaving the key out. Calling this
    // again before the next page() switches the machine between the two cases.
    void battery(bool present) {
        root.plist(vb::readings::kReadingsFile,
                   QVariantMap{{"battery", present ? QVariant(QVariantMap{{"charge", 0.5}}) : QVariant(false)}});
    }
    // A page on `report` (none: this machine through the stand-in), made and shown.
    std::unique_ptr<Page> page(std::optional<QVariantList> report) {
        tool.reset();
        if (report) tool = std::make_unique<ScriptedProfiler>(*report);
        auto p = std::make_unique<Page>(nullptr, defaults);
        // The lambda keeps a pointer to the fixture, which is valid because the page does not
        // outlive the test body. The count shows how often the page reports a user action.
        p->setSendUserAction([this] { ++userActions; });
        p->setHeader(&header);
        p->view()->setFrame(QRectF(0, 0, 640, 520));
        p->view()->show();
        return p;
    }
    // Lets the profile thread build the groups and sleep its 2 s, then hands over.
    bool groupsIn(Page& p) {
        // The wait comes before the clock moves, so that the 2 s step falls within the thread's
        // sleep and is not used up before it begins. The 20 s are real time, a limit for a thread
        // that does not get that far.
        if (!clock->waitForSleepers(1, std::chrono::seconds(20))) return false;
        clock->advance(std::chrono::seconds(2));
        // Real time again, since the manual clock moves only when told to.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The save button turning enabled is the sign that the groups have arrived. The hand-over
        // needs the main thread's event loop, so events are processed in short turns instead of
        // sleeping.
        while (!p.saveTextButton()->isEnabled()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // Reads the entries in the page's order. Before the hand-over these are placeholder labels
    // such as "Memory:", afterwards they are group headers with their value, such as "Memory :
    // 8GB".
    static QStringList names(const Page& p) {
        QStringList out;
        for (const auto& entry : p.profilerInfoArray()) out << entry->displayName();
        return out;
    }

    // The application object before any widget member.
    bool gui_ = (vb::test::ensureGuiApp(), true);
    // Declared before the defaults, whose file path is taken from this root, and therefore
    // destroyed after them.
    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Puts the manual clock in use for the life of the fixture. It comes after the clock it is
    // built from and before any page, whose thread sleeps on that clock.
    vb::ScopedClock useClock{clock};
    vb::UserDefaults defaults{kApp, root.host("/Users/tester/Library/Preferences/test.plist")};
    QxHeaderViewController header;
    std::unique_ptr<ScriptedProfiler> tool;
    int userActions = 0;
};

TEST_F(SystemPageTest, PlaceholdersRunUntilTheGroupsArriveCollapsedInTheirOrder) {
    struct Case {
        const char* name;
        bool battery;
    };
    // Each round makes its own page, which ends with the round, so the second case starts again
    // from placeholders.
    for (const Case& c : {Case{"no battery", false}, Case{"battery", true}}) {
        SCOPED_TRACE(c.name);
        battery(c.battery);
        // Cleared for each case, since the count below has to be exactly 1 for one page and not
        // the sum over both.
        userActions = 0;
        auto p = page(fullReport());
        QStringList expected = {"Model Name:", "Processor:", "Memory:", "Disk:"};
        // The optical placeholder depends on whether the query is offered, which the page knows
        // before the report is read. The group itself depends on the report, so this entry can be
        // among the placeholders and missing among the groups.
        if (Page::hasOpticalDriveQuery()) expected << "Optical Drive:";
        expected << "Bluetooth Address:"
                 << "Graphics:";
        if (c.battery) expected << "Battery Health:";
        EXPECT_EQ(names(*p), expected);
        for (const auto& entry : p->profilerInfoArray()) {
            EXPECT_TRUE(p->trackOutlineView()->itemAnimation(entry)) << entry->displayName().toStdString();
            EXPECT_FALSE(entry->iconImage().isNull());
        }
        EXPECT_FALSE(p->saveTextButton()->isEnabled());
        EXPECT_FALSE(p->saveImageButton()->isEnabled());
        EXPECT_EQ(p->userNameText()->text(), "Hello, tester. This is your computer:");

        // The groups wait for the thread's 2 s.
        ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(20)));
        // 1990 ms is 10 ms short of the thread's 2 s, so the placeholders must still stand and the
        // buttons stay disabled. The next step of 10 ms completes the sleep.
        clock->advance(std::chrono::milliseconds(1990));
        QCoreApplication::processEvents();
        EXPECT_FALSE(p->saveTextButton()->isEnabled());
        EXPECT_EQ(names(*p), expected);
        clock->advance(std::chrono::milliseconds(10));
        // Either the thread has ended already or it has at least left its sleep; which of the two
        // is seen depends on scheduling.
        ASSERT_TRUE(p->isProfileThreadFinished() || clock->sleeperCount() == 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!p->saveTextButton()->isEnabled() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(p->saveTextButton()->isEnabled());
        EXPECT_TRUE(p->saveImageButton()->isEnabled());
        EXPECT_EQ(userActions, 1);

        // The groups in their order, the optical one (no disc data) skipped.
        QStringList headers = names(*p);
        // Each header is a title and one value of the report: machine_model, cpu_type, the sum of
        // the dimm_size values (4 + 4), the disk's _name and sppci_model. Bluetooth and the
        // battery have no value here, so their headers end in the two spaces after the colon.
        QStringList expectedHeaders = {"Model Identifier :  MacBookPro8,2",
                                       "Processor :  Intel Core i7",
                                       "Memory :  8GB",
                                       "Disk :  Disk One",
                                       "Bluetooth Address :  ",
                                       "Graphics :  Radeon HD 6750M"};
        if (c.battery) expectedHeaders << "Battery Health :  ";
        EXPECT_EQ(headers, expectedHeaders);
        for (const auto& entry : p->profilerInfoArray()) {
            EXPECT_FALSE(p->trackOutlineView()->itemAnimation(entry));
            QxTrackItemView* row = p->trackOutlineView()->rowForItem(entry);
            ASSERT_TRUE(row);
        }
        // Collapsed: every group's container has no height.
        EXPECT_EQ(
            p->trackOutlineView()->allItemArray().size(), headers.size() + [&] {
                // The lines under the groups are summed so that the total is groups plus lines:
                // the outline knows its lines although no group has been expanded.
                qsizetype lines = 0;
                for (const auto& entry : p->profilerInfoArray()) lines += entry->subItems().size();
                return lines;
            }());
        // Index 2 is the memory group in the order checked above.
        EXPECT_EQ(p->numberOfTrackOutlineView(p->profilerInfoArray().at(2)), 11);  // two modules
        // A null entry stands for the top level, so the answer is the number of groups.
        EXPECT_EQ(p->numberOfTrackOutlineView(nullptr), headers.size());
    }
}

TEST_F(SystemPageTest, TheTextFileHasTheHeaderLinesAndTheClosingText) {
    vb::OpenRecorder opened;
    // A display value of a kind the profile cannot show: five groups.
    QVariantList report = fullReport();
    // Only spdisplays_vram differs in kind from the full report, a dictionary in place of a
    // string. That drops the whole graphics group, leaving five of the six.
    report.last() = dataType("SPDisplaysDataType", QVariantList{QVariantMap{{"sppci_model", "Radeon"},
                                                                            {"spdisplays_vram", QVariantMap{{"a", 1}}},
                                                                            {"spdisplays_ndrvs", QVariantList{}}}});
    auto p = page(report);
    ASSERT_TRUE(groupsIn(*p));
    ASSERT_EQ(p->profilerInfoArray().size(), 5);

    // Through the save panel, which starts at the Mac user's Desktop.
    root.folder("/Users/tester/Desktop");
    // The Desktop folder is made first, because the panel is expected to open in it.
    p->saveTextButton()->performAction();
    QFileDialog* panel = p->savePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->directory().absolutePath(), QDir(root.host("/Users/tester/Desktop")).absolutePath());
    const QString target = root.host("/Users/tester/Desktop/profile.txt");
    panel->selectFile(target);
    // QFileDialog declares done() protected, while QDialog has it public and virtual. The cast
    // makes the call possible and still runs the file dialog's own version.
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QCoreApplication::processEvents();
    const QString text = QString::fromUtf8(bytesOf(target));
    // Each header is followed by a line break and the closing text by none. The Bluetooth line
    // keeps its trailing spaces, so the text is the headers unchanged.
    EXPECT_EQ(text,
              "Model Identifier :  MacBookPro8,2\nProcessor :  Intel Core i7\nMemory :  8GB\nDisk :  Disk One\n"
              "Bluetooth Address :  \nProfile written by Velbrin.");
    // The revealed path is the Mac path, while the file was written and read through its host
    // path.
    EXPECT_EQ(opened.revealedPaths(), QStringList{"/Users/tester/Desktop/profile.txt"});

    // A path whose folder is a file: nothing written, nothing revealed, the bar says so.
    root.file("/Users/tester/Desktop/blocker", 3);
    const QString blocked = root.host("/Users/tester/Desktop/blocker/profile.txt");
    // The writer is tried directly first for its result, then the same path goes through the panel
    // to see what the page does with the failure.
    EXPECT_FALSE(p->writeProfileText(blocked));
    p->saveTextButton()->performAction();
    panel = p->savePanel();
    ASSERT_TRUE(panel);
    panel->selectFile(blocked);
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QCoreApplication::processEvents();
    // The one path is from the successful save above; a failed save must not add a second.
    EXPECT_EQ(opened.revealedPaths().size(), 1);
    ASSERT_TRUE(header.currentHeaderView());
    EXPECT_STREQ(header.currentHeaderView()->metaObject()->className(), "QxDialogHeaderView");
    // The blocking file still holds its three zero bytes, so the attempt did not replace it.
    EXPECT_EQ(bytesOf(root.host("/Users/tester/Desktop/blocker")), QByteArray(3, '\0'));

    // Cancelled: nothing.
    p->saveTextButton()->performAction();
    ASSERT_TRUE(p->savePanel());
    p->savePanel()->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.revealedPaths().size(), 1);
}

TEST_F(SystemPageTest, ThePictureIsThePagesWindowAsPng) {
    vb::OpenRecorder opened;
    auto p = page(fullReport());
    ASSERT_TRUE(groupsIn(*p));
    root.folder("/Users/tester/Desktop");
    p->saveImageButton()->performAction();
    QFileDialog* panel = p->savePanel();
    ASSERT_TRUE(panel);
    const QString target = root.host("/Users/tester/Desktop/profile.png");
    panel->selectFile(target);
    static_cast<QDialog*>(panel)->done(QDialog::Accepted);
    QCoreApplication::processEvents();
    const QByteArray png = bytesOf(target);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage picture = QImage::fromData(png, "PNG");
    // The picture is in device pixels: at a ratio of 2, a window of 640 by 520 gives 1280 by 1040.
    EXPECT_EQ(picture.size(), p->view()->window()->size() * p->view()->window()->devicePixelRatioF());
    // QImage compares unequal when the formats differ, so both sides are converted to the same one
    // before their pixels are compared.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32),
              p->view()->window()->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(opened.revealedPaths(), QStringList{"/Users/tester/Desktop/profile.png"});
    // Outside the root: written, not revealed.
    QTemporaryDir outside;
    EXPECT_TRUE(p->writeProfileImage(outside.path() + "/p.png"));
    // profile.png was written above as a file, so nothing can be created beneath it and the writer
    // has to return false.
    EXPECT_FALSE(p->writeProfileImage(root.host("/Users/tester/Desktop/profile.png/x.png")));
}

TEST_F(SystemPageTest, AnEmptyReportShowsTheAlwaysBuiltGroupsWithEmptyValues) {
    // The report is valid but its only section is one that feeds none of the groups. The memory
    // sum over no modules is 0, which is why that header reads "0GB" while the others are blank.
    auto p = page(QVariantList{dataType("SPUSBDataType", QVariantList{})});
    ASSERT_TRUE(groupsIn(*p));
    EXPECT_EQ(names(*p), (QStringList{"Model Identifier :  ", "Processor :  ", "Memory :  0GB",
                                      "Disk :  ", "Bluetooth Address :  ", "Graphics :  "}));
}

TEST_F(SystemPageTest, ThisMachineThroughTheStandInWithoutAFixtureReport) {
    // With no report given, page() leaves the tool to vb::task::systemProfiler, so the values come
    // from the machine the test runs on.
    auto p = page(std::nullopt);
    ASSERT_TRUE(groupsIn(*p));
    const auto machine = vb::readings::shared().machine();
    const QStringList headers = names(*p);
    // At least six, since the optical and battery groups depend on the machine. The assertion also
    // guards the at() calls below.
    ASSERT_GE(headers.size(), 6) << headers.join(" | ").toStdString();
    // When the readings know no machine, the header is expected without a value.
    EXPECT_EQ(headers.at(0), "Model Identifier :  " + (machine ? machine->model : QString()));
    // The processor as /proc/cpuinfo names it.
    QString cpu;
    // Where the file is missing or has no "model name" line, cpu stays empty and the processor
    // check is left out.
    QFile info("/proc/cpuinfo");
    if (info.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(info.readAll()).split('\n'))
            if (line.startsWith("model name")) {
                // Takes everything after the first colon, so a colon within the name itself is
                // kept.
                cpu = line.section(':', 1).trimmed();
                break;
            }
    if (!cpu.isEmpty()) {
        EXPECT_EQ(headers.at(1), "Processor :  " + cpu);
    }
    EXPECT_TRUE(headers.at(2).startsWith("Memory :  "));
    EXPECT_TRUE(headers.at(3).startsWith("Disk :  "));
    EXPECT_GT(p->profilerInfoArray().at(2)->subItems().size(), 0);
}

// --- pictures ------------------------------------------------------------------------------------

Page* pageOf(QWidget* stage) { return stage->findChild<Page*>("page"); }

// Adds the shots to the registry once per process; a second call returns at once instead of
// registering the same name again.
void registerShots() {
    static bool done = false;
    if (done) return;
    done = true;
    static vb::UserDefaults* defaults = nullptr;
    // Not deleted, because the registered make function refers to it for as long as the shots stay
    // registered. With /dev/null as its file it reads no stored settings and keeps none.
    if (!defaults) defaults = new vb::UserDefaults(kApp, QStringLiteral("/dev/null"));
    const auto make = [] {
        auto* stage = new QWidget;
        stage->resize(640, 520);
        // The page is a child of the stage and carries an object name, which is what pageOf()
        // searches by. Its view is put on the stage separately so that it is drawn there.
        auto* page = new Page(nullptr, *defaults, stage);
        page->setObjectName("page");
        page->setSendUserAction([] {});
        page->view()->setParent(stage);
        page->view()->setFrame(QRectF(0, 0, 640, 520));
        return stage;
    };
    // The same steps as groupsIn(), on the clock the shot is given. It reports nothing when a wait
    // runs out; the picture would then still show placeholders and fail against its reference.
    const auto built = [](QWidget* w, vb::ManualClock& clock) {
        Page* p = pageOf(w);
        clock.waitForSleepers(1, std::chrono::seconds(20));
        clock.advance(std::chrono::seconds(2));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!p->saveTextButton()->isEnabled() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Three states make three pictures. "loading" stops at 0.5 s, well inside the 2 s sleep, so it
    // shows the placeholders.
    vb::ui::registerShot({"system-page",
                          make,
                          {{"loading", [](QWidget*, vb::ManualClock& clock) { clock.advanceSeconds(0.5); }},
                           {"groups", built},
                           {"expanded", [built](QWidget* w, vb::ManualClock& clock) {
                                built(w, clock);
                                Page* p = pageOf(w);
                                // Index 1 is the processor group. The groups have to be in before
                                // this, as the entries change when they arrive.
                                p->trackOutlineView()->expandItem(p->profilerInfoArray().at(1), false);
                                clock.advanceSeconds(1);
                            }}}});
}

TEST_F(SystemPageTest, PicturesMatchTheirReferences) {
    // The machine the pictures show is the fixture report's.
    root.plist(vb::task::kSystemProfilerReport, fullReport());
    // Needed before writeShots(), which finds the page's shots in the registry by the name
    // pattern.
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    const QStringList files = vb::ui::writeShots(dir, QStringLiteral("system-page*"), 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_EQ(files.size(), 3);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("system")));
}

}  // namespace
