/*
 * Opens the file-monitor device, turns its fixed-size records into QxFileMonItem objects, sends
 * the answers back, and starts or ends the kernel host that serves the device. m_file is the open
 * state: initFileMonitor() sets it, releaseHandle() takes it out, and the requests work on the
 * shared copy that file() returns. m_lock is not held during a device request, so a release from
 * another thread gets through while a fetch waits.
 */
#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"

#include "QxFileMonDrv/qx_filemon_records.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/bundles/bundle.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/kernel/devserver.h"
#include "platform/kernel/kern.h"
#include "platform/log/log.h"
#include "platform/task/task.h"

#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// A character field of a record as UTF-8; null when it is not valid UTF-8.
// A path as its bytes name it (escaped where they are not valid UTF-8):
// whoever downloads a file picks its name.
QString pathField(const char* field, size_t size) {
    // strnlen stops at the field size, so a field filled to its last byte without a terminating
    // zero is read whole and not past its end.
    return vb::decodeHostName(QByteArray(field, qsizetype(strnlen(field, size))));
}

// Null stands for bytes that are not valid UTF-8; an empty field gives an empty string that is not
// null, so the two cases stay apart.
QString textField(const char* field, size_t size) {
    const QByteArray bytes(field, qsizetype(strnlen(field, size)));
    // Stateless makes a sequence cut off at the end count as an error, so a name truncated in the
    // middle of a character gives null.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    if (text.isNull()) text = QStringLiteral("");
    return text;
}

}  // namespace

QString QxFileMonItem::description() const { return QStringLiteral("app:%1 path:%2").arg(processName, dstPath); }

QxFileMonComm& QxFileMonComm::sharedManager() {
    // Never deleted, so the link stays usable for code that runs late at exit; its destructor, and
    // the release in it, do not run.
    static QxFileMonComm* const link = new QxFileMonComm(vb::root::hostPath(QStringLiteral(QXFM_DEVICE_PATH)));
    return *link;
}

QxFileMonComm::QxFileMonComm(QString devicePath)
    : m_devicePath(std::move(devicePath)), m_host(std::make_unique<vb::kern::StartedProcess>()) {}

QxFileMonComm::~QxFileMonComm() { releaseHandle(); }

bool QxFileMonComm::installFileMon() {
    const QString named = qEnvironmentVariable("VELBRIN_KERNELHOST");
    const QString program = named.isEmpty() ? QStringLiteral("velbrin-kernelhost") : named;
    const auto outcome = vb::task::run(program, {QStringLiteral("--detach")}, std::chrono::seconds(30));
    if (!outcome || !outcome->succeeded()) {
        // Without an outcome there is no error output to show, so the text of the run's own error
        // is logged instead.
        vb::logText(QStringLiteral("[ERROR] load file monitor: %1")
                        .arg(outcome ? QString::fromUtf8(outcome->errors).trimmed() : outcome.error().text()));
        return false;
    }
    // A host started now answers its pid; one that was running answers none.
    bool numeric = false;
    // Empty output leaves numeric false: the call still succeeds, but no pid is remembered and
    // stopKernelHost() has nothing new to end.
    const pid_t started = QString::fromUtf8(outcome->output).trimmed().toInt(&numeric);
    if (numeric && started > 0) {
        std::lock_guard lock(m_lock);
        m_host->remember(started);
    }
    return true;
}

void QxFileMonComm::stopKernelHost() {
    std::lock_guard lock(m_lock);
    // Read before terminate() so that the log line names the process that was asked to end.
    const pid_t pid = m_host->pid();
    if (m_host->terminate()) vb::log("stopping the kernel host %d", int(pid));
}

pid_t QxFileMonComm::startedHostPid() const {
    std::lock_guard lock(m_lock);
    return m_host->pid();
}

bool QxFileMonComm::uInstallFileMon() {
    return QxCoreFunction::shareCoreFuction()->unLoadKext(QStringLiteral("QxFileMonDrv.kext"));
}

// The returned reference keeps the device object alive through the caller's request, even when
// releaseHandle() empties m_file in the meantime.
std::shared_ptr<vb::kern::DeviceFile> QxFileMonComm::file() const {
    std::lock_guard lock(m_lock);
    return m_file;
}

bool QxFileMonComm::isOpen() const { return file() != nullptr; }

bool QxFileMonComm::initFileMonitor() {
    std::unique_lock lock(m_lock);
    if (m_file) return true;
    auto opened = std::make_shared<vb::kern::DeviceFile>();
    if (opened->open(m_devicePath.toStdString()) != 0) {
        lock.unlock();
        vb::logText(QStringLiteral("open filemon device fail"));
        return false;
    }
    m_file = opened;
    // setFileMonActive() takes m_lock again through file(), and the mutex is not recursive: still
    // holding it here would deadlock.
    lock.unlock();
    setFileMonActive(1);
    return true;
}

void QxFileMonComm::setFileMonActive(unsigned int active) {
    if (const auto device = file()) {
        int value = int(active);
        device->ioctl(QXFM_DEV_SET_FILEOP_ACTIVE, &value);
    }
}

bool QxFileMonComm::releaseHandle() {
    std::shared_ptr<vb::kern::DeviceFile> device;
    {
        std::lock_guard lock(m_lock);
        // The swap under the lock hands the device to one caller only; a second one finds null and
        // sends neither stop nor close.
        device.swap(m_file);
    }
    if (device) {
        // The stop has to go out before the close, while the device can still take it, because it
        // is what ends a fetch waiting on another thread.
        device->ioctl(QXFM_DEV_STOP, nullptr);
        device->close();
    }
    return true;
}

QxFileMonItemRef QxFileMonComm::getRequestFileMon() {
    const auto device = file();
    if (!device) return nullptr;
    qx_filerequest record;
    for (;;) {
        // Cleared before every try, so a repeated fetch does not start with leftovers of the one
        // before.
        std::memset(&record, 0, sizeof record);
        const int error = device->ioctl(QXFM_DEV_GET_REQUEST, &record);
        if (error == 0) return convertFileMonItem(record);
        if (error != EAGAIN) return nullptr;
    }
}

void QxFileMonComm::updateRequest(const QxFileMonItem& item) {
    const auto device = file();
    if (!device) return;
    qx_filerequest record;
    std::memset(&record, 0, sizeof record);
    record.id = item.index;
    record.type = item.type;
    record.action = item.action;
    // An allowed item is sent as 4 | 8 = 12, a refused one as 4. allow starts as true, so an item
    // nobody changed is answered as allowed.
    record.state = QXFM_STATE_ANSWERED | (item.allow ? QXFM_STATE_ALLOWED : 0u);
    device->ioctl(QXFM_DEV_SET_ANSWER, &record);
}

QxFileMonItemRef QxFileMonComm::convertFileMonItem(const qx_filerequest& record) {
    auto item = std::make_shared<QxFileMonItem>();
    item->index = record.id;
    item->pid = record.pid;
    item->type = record.type;
    item->action = record.action;
    item->srcPath = pathField(record.src_path, sizeof record.src_path);
    item->dstPath = pathField(record.dst_path, sizeof record.dst_path);
    item->processName = textField(record.proc_name, sizeof record.proc_name);
    // A pid of 0 or less, or a process whose executable is not known, gives a null path, which
    // getAppPath() passes on: appPath is null then.
    item->appPath = getAppPath(convertPathByPid(record.pid));
    return item;
}

QString QxFileMonComm::convertPathByPid(int pid) {
    if (pid <= 0) return {};
    const std::string path = vb::kern::processes().executablePath(pid, 1024);
    if (path.empty()) return {};
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

QString QxFileMonComm::getAppPath(const QString& path) {
    if (path.isNull()) return {};
    // The last ".app/" picks the innermost bundle: for "/X/A.app/Contents/B.app/Contents/MacOS/B"
    // the candidate is "/X/A.app/Contents/B.app", the 4 keeping ".app" without the slash.
    const qsizetype found = path.lastIndexOf(QLatin1String(".app/"));
    if (found < 0) return path;
    const QString candidate = path.left(found + 4);
    const vb::Bundle bundle = vb::Bundle::fromMacPath(candidate);
    // A helper tool inside a bundle is not its main executable, so it keeps its own path and is
    // not reported as the application.
    if (bundle.isValid() && bundle.executablePath() == path) return candidate;
    return path;
}
