/*
 * Paths go in at the back and come out at the front; dequeue() tests and pops under one lock, so
 * no caller needs to check count() first.
 */
#include "QxSecurity/QxTorjan/QxQueue.h"

void QxQueue::enqueue(const QString& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
}

std::optional<QString> QxQueue::dequeue() {
    std::lock_guard lock(mutex_);
    if (paths_.empty()) return std::nullopt;
    QString path = std::move(paths_.front());
    paths_.pop_front();
    return path;
}

std::size_t QxQueue::count() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}
