#pragma once
// Files written by their host path's bytes (names that are not valid UTF-8),
// removed again at the end: the fixture's clean-up goes by names as texts and
// cannot reach them.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace vb::test {

class ByteNamedFiles {
public:
    explicit ByteNamedFiles(QByteArray folder) : folder_(std::move(folder)) {}
    ~ByteNamedFiles() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::remove(it->constData());
    }
    // `name` relative to the folder; its parent folders are made as needed.
    QByteArray write(const QByteArray& name, const QByteArray& content) {
        qsizetype slash = 0;
        while ((slash = name.indexOf('/', slash + 1)) > 0) {
            const QByteArray dir = folder_ + '/' + name.left(slash);
            if (::mkdir(dir.constData(), 0755) == 0) made_.push_back(dir);
        }
        const QByteArray path = folder_ + '/' + name;
        QFile file;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path.toHex().constData();
        if (fd < 0) return path;
        made_.push_back(path);
        EXPECT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }
    QByteArray path(const QByteArray& name) const { return folder_ + '/' + name; }
    // Something made elsewhere, removed with the rest (before what came earlier).
    void track(const QByteArray& path) { made_.push_back(path); }

private:
    QByteArray folder_;
    std::vector<QByteArray> made_;
};

}  // namespace vb::test
