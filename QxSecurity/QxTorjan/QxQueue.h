#pragma once
// A first-in first-out queue of paths between the lister and the tester of a
// file pass; every operation holds the one lock.

#include "qxsecurity_export.h"

#include <QString>

#include <deque>
#include <mutex>
#include <optional>

class QXSECURITY_EXPORT QxQueue {
public:
    void enqueue(const QString& path);
    // The oldest path, or nullopt when the queue is empty.
    std::optional<QString> dequeue();
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::deque<QString> paths_;
};
