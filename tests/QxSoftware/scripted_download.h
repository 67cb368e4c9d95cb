#pragma once
// A scripted download service for the software centre's tests: while a
// DownloadScript lives, QxDownloadWebService::create() makes ScriptedDownload
// objects, which start nothing and report what the test tells them to.
//
//   soft->startDownload();
//   ScriptedDownload* service = serviceOf(soft.get());
//   service->begin(1000);                 // webServiceBegin with that size
//   service->finishWith(QByteArray(1000, 'x'));   // the file, then webServiceFinish
//
// The record drops its service inside the end calls: after begin/progress/
// finishWith/failWith the pointer may be gone.

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "outside/QxUtility/QxDownloadWebService.h"
#include "platform/notifications/notification_center.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

namespace vb::test {

class DownloadScript;

class ScriptedDownload : public QxDownloadWebService {
public:
    ScriptedDownload(std::vector<ScriptedDownload*>& running, int& stops) : running_(running), stops_(stops) {
        running_.push_back(this);
    }
    ~ScriptedDownload() override { running_.erase(std::find(running_.begin(), running_.end(), this)); }

    void start() override { startWithHandler({}); }
    void startWithHandler(Handler) override {
        started_ = true;
        setDestinationPath(QDir(filePath()).filePath(plainFileName(url())));
    }
    void stop() override {
        stopped_ = true;
        ++stops_;
    }

    bool wasStarted() const { return started_; }
    bool wasStopped() const { return stopped_; }
    QxInstallSoft* owner() const { return dynamic_cast<QxInstallSoft*>(delegate()); }

    void begin(qint64 size) {
        setExpectedLength(size);
        if (auto* d = delegate()) d->webServiceBegin(this);
    }
    void progress(double fraction, double speed) {
        setPeakSpeed(speed);
        if (auto* d = delegate()) d->downloadProgressChange(this, fraction);
    }
    void finishWith(const QByteArray& bytes) {
        write(bytes);
        if (auto* d = delegate()) d->webServiceFinish(this, destinationPath().toUtf8());
    }
    void failWith(const vb::Error& error, const std::optional<QByteArray>& bytes) {
        if (bytes) write(*bytes);
        if (auto* d = delegate()) d->webServiceFail(this, error);
    }

private:
    void write(const QByteArray& bytes) {
        QDir().mkpath(filePath());
        QFile file(destinationPath());
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }

    std::vector<ScriptedDownload*>& running_;
    int& stops_;
    bool started_ = false;
    bool stopped_ = false;
};

class DownloadScript {
public:
    using ScriptedDownload = vb::test::ScriptedDownload;

    // The services alive now, in the order they were made.
    const std::vector<ScriptedDownload*>& running() const { return running_; }
    // How many services were told to stop (they may be gone since).
    int stops() const { return stops_; }
    // The live service whose delegate is the record, or null.
    ScriptedDownload* serviceOf(const QxInstallSoft* soft) const {
        for (ScriptedDownload* service : running_)
            if (service->owner() == soft) return service;
        return nullptr;
    }

private:
    std::vector<ScriptedDownload*> running_;
    int stops_ = 0;
    QxDownloadWebService::ScopedFactory factory_{
        [this] { return std::make_unique<ScriptedDownload>(running_, stops_); }};
};

// Counts QxInstallSoftChangedNotification per record.
class InstallSoftPosts {
public:
    ~InstallSoftPosts() { vb::NotificationCenter::defaultCenter().removeObserver(this); }
    void observe() {
        vb::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(QxInstallSoftChangedNotification),
                                                            nullptr,
                                                            [this](const vb::Notification& n) { ++counts_[n.object]; });
    }
    int countFor(const QxSoft* soft) const { return counts_.value(soft); }

private:
    QHash<const void*, int> counts_;
};

}  // namespace vb::test
