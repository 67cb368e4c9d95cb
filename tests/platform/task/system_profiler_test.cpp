// The system profiler's stand-in: the root's report file, the report of a
// machine built from a folder standing for /sys and /proc and the readings
// file, and the report of this machine.

#include "platform/task/system_profiler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/readings/readings.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"

namespace {

const QString kTool = QStringLiteral("/usr/sbin/system_profiler");

// The items of each data type of a report, by type name.
QMap<QString, QVariantList> itemsByType(const QByteArray& bytes) {
    // A report that does not parse is recorded as a failure with the parser's message, and the
    // caller's lookups then fail as well.
    const vb::PlistResult parsed = vb::readPlist(bytes);
    EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    QMap<QString, QVariantList> types;
    // A report is a list with one dictionary for each data type. A QMap keeps its keys sorted,
    // which is why the expected type names further down are in alphabetical order, whatever order
    // the report has.
    for (const QVariant& type : parsed.value.toList())
        types.insert(type.toMap().value("_dataType").toString(), type.toMap().value("_items").toList());
    return types;
}

// The text after the closing tag would not survive parsing and rewriting, so finding it in the
// output shows that the file is passed on byte for byte.
TEST(SystemProfilerStandIn, PrintsTheRootsReportFileAsItStands) {
    vb::test::FixtureRoot root;
    const QByteArray report = "<plist version=\"1.0\"><array/></plist>\n  not checked";
    root.file(vb::task::kSystemProfilerReport, report);
    const auto outcome = vb::task::run(kTool, {"-xml"});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(outcome->output, report);

    // Only a lone -xml is accepted. No arguments, an extra data type and a shortened flag are each
    // refused with nothing on standard output, even though a report file is there.
    for (const QStringList& arguments : {QStringList{}, QStringList{"-xml", "SPHardwareDataType"}, QStringList{"-x"}}) {
        const auto refused = vb::task::run(kTool, arguments);
        ASSERT_TRUE(refused.ok());
        EXPECT_EQ(refused->exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(refused->output.isEmpty());
    }
}

// A machine of files: two disks (one holding the root), an optical drive, a
// Bluetooth controller that is switched off, a graphics card with one
// connected display, and a processor of two packages with two cores each.
class HostFolder {
public:
    // The files follow the layout of Linux's /sys and /proc, including the newline that ends most
    // values and the padding some devices add. Each group also has a decoy that the report must
    // pass over or a value it must convert.
    HostFolder() {
        // The trailing spaces must be trimmed, as the expected name ends at AA256E.
        file("/sys/block/sda/device/model", "EXAMPLE SSD AA256E  \n");
        file("/sys/block/sda/device/serial", "S0123\n");
        // Linux gives this size in sectors of 512 bytes whatever the disk's own sector size, so
        // the disk holds 976773168 * 512 = 500107862016 bytes.
        file("/sys/block/sda/size", "976773168\n");
        file("/sys/block/sda/queue/rotational", "0\n");
        file("/sys/block/sda/removable", "0\n");
        // Marks sda1 as a partition of sda, which ties the volume on /dev/sda1 to this disk.
        file("/sys/block/sda/sda1/partition", "1\n");
        file("/sys/block/sdb/device/model", "EXAMPLE HDD\n");
        // This disk has no serial and no removable file, and is still expected in the report.
        file("/sys/block/sdb/size", "2000\n");
        file("/sys/block/sdb/queue/rotational", "1\n");
        file("/sys/block/sdc/device/model", "USB STICK\n");
        file("/sys/block/sdc/removable", "1\n");
        file("/sys/block/loop0/size", "8\n");
        file("/sys/block/sr0/device/vendor", "EXAMPLE \n");
        file("/sys/block/sr0/device/model", "DVD-RW DRIVE\n");
        // Each drive has a column here, in the order of the name line, so sr0 owns the second one:
        // 1, 1, 1, 0. That gives -R and -RW for CDs and -R for DVDs. Reading the first column
        // would find a drive that writes nothing.
        file("/proc/sys/dev/cdrom/info",
             "CD-ROM information, Id: cdrom.c 3.20\n\ndrive name:\t\tsr1\tsr0\nCan write CD-R:\t\t0\t1\n"
             "Can write CD-RW:\t0\t1\nCan write DVD-R:\t0\t1\nCan write DVD-RAM:\t0\t0\n");
        file("/sys/class/bluetooth/hci0/address", "00:1F:5B:AA:BB:CC\n");
        // A connection appears beside its controller in this folder and must not be taken for a
        // second one.
        file("/sys/class/bluetooth/hci0:11/type", "connection\n");
        // The first switch belongs to the wireless network, so the type has to be matched before
        // the soft and hard blocks are read. Either block turns a radio off; here the soft one
        // does.
        file("/sys/class/rfkill/rfkill0/type", "wlan\n");
        file("/sys/class/rfkill/rfkill1/type", "bluetooth\n");
        file("/sys/class/rfkill/rfkill1/soft", "1\n");
        file("/sys/class/rfkill/rfkill1/hard", "0\n");
        file("/sys/class/drm/card0/device/vendor", "0x8086\n");
        // 536870912 / 1048576 = 512, reported as "512 MB".
        file("/sys/class/drm/card0/device/mem_info_vram_total", "536870912\n");
        file("/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
        // The modes are listed with the preferred one first, and the report takes that line.
        file("/sys/class/drm/card0-HDMI-A-1/modes", "1920x1080\n1280x720\n");
        // 8 header bytes and 120 zeros make one 128-byte EDID block. Byte 17 holds the year of
        // manufacture counted from 1990, so 21 stands for 2011.
        QByteArray edid = QByteArray::fromHex("00ffffffffffff00") + QByteArray(120, '\0');
        edid[17] = char(21);  // 2011
        file("/sys/class/drm/card0-HDMI-A-1/edid", edid);
        file("/sys/class/drm/card0-DP-1/status", "disconnected\n");
        // Eight logical processors: cpu / 4 puts 0 to 3 in package 0 and 4 to 7 in package 1,
        // while cpu % 2 repeats core 0 and 1. The distinct pairs of package and core are 4, each
        // shared by two threads. Core numbers repeat between packages, so counting them alone
        // would give 2.
        for (int cpu = 0; cpu < 8; ++cpu) {
            const QString topology = QStringLiteral("/sys/devices/system/cpu/cpu%1/topology/").arg(cpu);
            file(topology + "physical_package_id", QByteArray::number(cpu / 4));
            file(topology + "core_id", QByteArray::number(cpu % 2));
        }
        // The level file decides which cache this is, not the number in the folder name. 256K
        // comes out as "256 KB".
        file("/sys/devices/system/cpu/cpu0/cache/index2/level", "2\n");
        file("/sys/devices/system/cpu/cpu0/cache/index2/size", "256K\n");
        file("/sys/devices/system/cpu/cpu0/cache/index3/level", "3\n");
        file("/proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2095.999\n");
        // The mount table writes a space in a path as \040. The same partition is mounted twice
        // here, and the ext4 of the root's line is what the volume must show.
        file("/proc/mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sda1 /mnt/My\\040Disk vfat rw 0 0\n");
    }
    QString path() const { return dir_.path(); }

private:
    // A separate function because ASSERT_TRUE returns from where it stands, which a constructor
    // does not allow. The file is closed, and so flushed, when f goes out of scope.
    void file(const QString& host, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(dir_.path() + host).path());
        QFile f(dir_.path() + host);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The folder is deleted along with this object, so a HostFolder has to stay alive while a
    // profile is built from its path.
    QTemporaryDir dir_;
};

// Three sources are joined into one report: the system version and the readings from the fixture
// root, and the devices from the host folder. The first profile has everything, and the second,
// with no battery and an empty folder, shows which parts disappear.
TEST(SystemProfilerStandIn, DescribesTheMachineOfItsFilesAndReadings) {
    vb::test::FixtureRoot root;
    root.plist(
        "/System/Library/CoreServices/SystemVersion.plist",
        QVariantMap{{"ProductName", "Mac OS X"}, {"ProductVersion", "10.8.5"}, {"ProductBuildVersion", "12F45"}});
    // Memory is 2^33 free and 2^33 active, together 2^34 bytes, hence "16 GB" below. The three
    // core figures do not set the number of processors; that comes from the topology files and is
    // 4.
    root.plist(vb::readings::kReadingsFile,
               QVariantMap{{"machine", QVariantMap{{"model", "Example Book 1,1"}, {"serial", ""}}},
                           {"processor", QVariantMap{{"brand", "Example CPU"}, {"cores", QVariantList{1, 2, 3}}}},
                           {"memory", QVariantMap{{"free", qint64(1) << 33}, {"active", qint64(1) << 33}}},
                           {"disks", QVariantMap{{"volumes", QVariantList{QVariantMap{{"name", "Example HD"},
                                                                                      {"path", "/"},
                                                                                      {"device", "/dev/sda1"},
                                                                                      {"total", qint64(500000000000)},
                                                                                      {"free", qint64(1000)}}}}}},
                           {"battery", QVariantMap{{"charge", 0.5},
                                                   {"cycles", 312},
                                                   {"maxCapacity", 5770},
                                                   {"externalPower", true},
                                                   {"serial", "B1"}}}});
    // The profile is written as XML and read back, so the checks see the values as a reader of the
    // tool's output would get them.
    const HostFolder host;
    const QMap<QString, QVariantList> types =
        itemsByType(vb::writePlist(vb::task::machineProfile(host.path()), vb::PlistFormat::Xml, vb::kOwnPlistBound));
    EXPECT_EQ(types.keys(),
              (QStringList{"SPBluetoothDataType", "SPDiscBurningDataType", "SPDisplaysDataType", "SPHardwareDataType",
                           "SPMemoryDataType", "SPPowerDataType", "SPSerialATADataType", "SPSoftwareDataType"}));

    const QVariantMap hardware = types["SPHardwareDataType"].value(0).toMap();
    EXPECT_EQ(hardware.value("machine_model"), "Example Book 1,1");
    EXPECT_FALSE(hardware.contains("serial_number")) << "a serial the host does not give is left out";
    EXPECT_EQ(hardware.value("cpu_type"), "Example CPU");
    // 2095.999 MHz is rounded to one decimal of a GHz.
    EXPECT_EQ(hardware.value("current_processor_speed"), "2.1 GHz");
    EXPECT_EQ(hardware.value("number_processors"), 4);
    EXPECT_EQ(hardware.value("packages"), 2);
    EXPECT_EQ(hardware.value("l2_cache"), "256 KB");
    EXPECT_EQ(hardware.value("physical_memory"), "16 GB");
    EXPECT_EQ(types["SPMemoryDataType"].value(0).toMap().value("_items").toList().value(0).toMap().value("dimm_size"),
              "16 GB");

    // The disks: not the removable one, not the loop device; the disk holding
    // the root comes last.
    const QVariantList disks = types["SPSerialATADataType"].value(0).toMap().value("_items").toList();
    ASSERT_EQ(disks.size(), 2);
    EXPECT_EQ(disks[0].toMap().value("_name"), "EXAMPLE HDD");
    // The key is present only for a disk without moving parts, so its absence is what marks this
    // one as rotating.
    EXPECT_FALSE(disks[0].toMap().contains("spsata_rotational_rate"));
    const QVariantMap boot = disks[1].toMap();
    EXPECT_EQ(boot.value("_name"), "EXAMPLE SSD AA256E");
    EXPECT_EQ(boot.value("device_serial"), "S0123");
    EXPECT_EQ(boot.value("bsd_name"), "sda");
    EXPECT_EQ(boot.value("size_in_bytes"), qint64(976773168) * 512);
    EXPECT_EQ(boot.value("spsata_rotational_rate"), "Solid State");
    // Name, size and free space come from the readings file, while the file system comes from the
    // host folder's mount table.
    EXPECT_EQ(boot.value("volumes").toList(), (QVariantList{QVariantMap{{"_name", "Example HD"},
                                                                        {"mount_point", "/"},
                                                                        {"bsd_name", "sda1"},
                                                                        {"file_system", "ext4"},
                                                                        {"size_in_bytes", qint64(500000000000)},
                                                                        {"free_space_in_bytes", qint64(1000)}}}));

    // Vendor and model are trimmed and joined with one space.
    EXPECT_EQ(types["SPDiscBurningDataType"],
              (QVariantList{QVariantMap{
                  {"_name", "EXAMPLE DVD-RW DRIVE"}, {"device_cdwrite", "-R, -RW"}, {"device_dvdwrite", "-R"}}}));
    // The address changes form: colons become hyphens and the letters become lower case.
    EXPECT_EQ(types["SPBluetoothDataType"].value(0).toMap().value("local_device_title"),
              (QVariantMap{{"general_address", "00-1f-5b-aa-bb-cc"}, {"device_power", "attrib_No"}}));
    const QVariantMap graphics = types["SPDisplaysDataType"].value(0).toMap();
    EXPECT_EQ(graphics.value("spdisplays_vendor"), "0x8086");
    EXPECT_EQ(graphics.value("spdisplays_vram"), "512 MB");
    // Only the connected output is listed, so DP-1 is missing.
    EXPECT_EQ(
        graphics.value("spdisplays_ndrvs").toList(),
        (QVariantList{QVariantMap{
            {"_name", "HDMI-A-1"}, {"spdisplays_resolution", "1920 x 1080"}, {"_spdisplays_display-year", "2011"}}}));

    const QVariantMap software = types["SPSoftwareDataType"].value(0).toMap();
    EXPECT_EQ(software.value("os_version"), "Mac OS X 10.8.5 (12F45)");
    EXPECT_EQ(software.value("user_name"), "tester");
    // The boot volume is the name of the volume mounted at "/" in the readings.
    EXPECT_EQ(software.value("boot_volume"), "Example HD");

    // Four power items, as the battery item is read: battery, settings, UPS,
    // charger.
    const QVariantList power = types["SPPowerDataType"];
    ASSERT_EQ(power.size(), 4);
    const QVariantMap battery = power[0].toMap();
    EXPECT_EQ(battery.value("sppower_battery_charge_info").toMap().value("sppower_battery_max_capacity"), 5770);
    EXPECT_EQ(battery.value("sppower_battery_health_info").toMap().value("sppower_battery_cycle_count"), 312);
    EXPECT_EQ(battery.value("sppower_battery_model_info").toMap().value("sppower_battery_serial_number"), "B1");
    // Follows externalPower in the readings file, and is text, not a boolean.
    EXPECT_EQ(power[3].toMap().value("sppower_battery_charger_connected"), "TRUE");

    // Without a battery, no power items; an empty folder gives no devices.
    root.plist(vb::readings::kReadingsFile, QVariantMap{{"battery", false}});
    // The second profile gets both changes at once: the replaced readings file takes the power
    // items away, and the empty folder takes the devices.
    QTemporaryDir empty;
    const QMap<QString, QVariantList> bare =
        itemsByType(vb::writePlist(vb::task::machineProfile(empty.path()), vb::PlistFormat::Xml, vb::kOwnPlistBound));
    for (const char* type : {"SPPowerDataType", "SPSerialATADataType", "SPDiscBurningDataType", "SPBluetoothDataType",
                             "SPDisplaysDataType"})
        EXPECT_TRUE(bare.value(type).isEmpty()) << type;
}

// This root has no report file, so the tool builds the report from the machine the test runs on.
// The values differ from host to host, so they are compared with what the shared readings give.
TEST(SystemProfilerStandIn, ThisMachinesReportHasItsModelAndTheMainTypes) {
    vb::test::FixtureRoot root;
    const auto outcome = vb::task::run(kTool, {"-xml"});
    ASSERT_TRUE(outcome.ok());
    ASSERT_EQ(outcome->exitCode, 0) << outcome->errors.constData();
    const QMap<QString, QVariantList> types = itemsByType(outcome->output);
    for (const char* type : {"SPHardwareDataType", "SPMemoryDataType", "SPSoftwareDataType"})
        EXPECT_FALSE(types.value(type).isEmpty()) << type;
    const QVariantMap hardware = types["SPHardwareDataType"].value(0).toMap();
    const auto machine = vb::readings::shared().machine();
    // A host may not tell its model. The report then has to give an empty string, which is also
    // what a missing key reads as.
    EXPECT_EQ(hardware.value("machine_model").toString(), machine ? machine->model : QString());
    const auto processor = vb::readings::shared().processor();
    ASSERT_TRUE(processor.ok());
    EXPECT_EQ(hardware.value("cpu_type").toString(), processor->brand);
}

}  // namespace
