#pragma once
// Queued calls onto a Qt object's thread.
//
//   vb::dispatch::asyncOn(relay, [result] { deliver(result); });   // on relay's thread
//
// Use this rather than a queued QMetaObject::invokeMethod with a capturing
// callable: Qt's event queue is guarded by a lock of Qt's own that
// ThreadSanitizer does not see (Qt is not built with it); asyncOn tells it of
// the hand-off, so that what the callable carries is known to be written
// before it runs.

#include "platform_dispatch_export.h"

#include <functional>

class QObject;

namespace vb::dispatch {

// Queues fn on the thread of `context` through its event loop; dropped when the
// context is gone first (or null).
PLATFORM_DISPATCH_EXPORT void asyncOn(QObject* context, std::function<void()> fn);
// Runs fn on the thread of `context` and waits for it (inline when already
// there); an exception thrown by fn is rethrown here. In place of a
// Qt::BlockingQueuedConnection, whose wait ThreadSanitizer does not see either.
PLATFORM_DISPATCH_EXPORT void syncOn(QObject* context, std::function<void()> fn);

}  // namespace vb::dispatch
