#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"

#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>

namespace {
constexpr std::chrono::seconds kSaveInterval(5);
}

QxConfigManager& QxConfigManager::sharedManager() {
    static QxConfigManager* const instance = [] {
        auto* store = new QxConfigManager;
        // The store lives as long as the process; its last change is written
        // when the application quits and, failing that, when the process exits.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [store] { store->savaConfigInfo(); });
        std::atexit([] { sharedManager().savaConfigInfo(); });
        return store;
    }();
    return *instance;
}

QxConfigManager::QxConfigManager(const QString& hostFile)
    : file_(hostFile.isEmpty() ? vb::root::preferencesFile(QString::fromLatin1(kDomain)) : hostFile) {
    createConfigInfo();
    savaTimer_ = vb::Timer::repeating(kSaveInterval, [this] { savaConfigInfo(); });
}

QxConfigManager::~QxConfigManager() {
    if (savaTimer_) savaTimer_->invalidate();
    savaConfigInfo();
}

void QxConfigManager::createConfigInfo() {
    if (!QFileInfo::exists(file_)) return;
    const vb::PlistResult read = vb::readPlistFile(file_);
    writeBack_.read(read);
    if (read.ok() && vb::read::isDictionary(read.value))
        configInfo_ = read.value.toMap();
    else
        vb::logAt(vb::LogLevel::Warning, "software", "the settings %s are no dictionary; starting empty",
                  qPrintable(file_));
}

bool QxConfigManager::setConfig(const QVariant& value, const QString& key) {
    if (!value.isValid() || value.isNull() || key.isEmpty()) return false;
    configInfo_.insert(key, value);
    writeBack_.add(value);
    configChanged_ = true;
    return true;
}

QVariant QxConfigManager::configFromKey(const QString& key) const { return configInfo_.value(key); }

bool QxConfigManager::savaConfigInfo() {
    if (!configChanged_) return true;
    QString error;
    // Within the bound of what was read and set: a crafted file of shared
    // values is refused, the file left as it was.
    if (!writeBack_.write(file_, configInfo_, vb::PlistFormat::Xml, &error)) {
        vb::logAt(vb::LogLevel::Error, "software", "cannot write the settings %s: %s", qPrintable(file_),
                  qPrintable(error));
        return false;
    }
    configChanged_ = false;
    return true;
}
