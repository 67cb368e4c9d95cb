#pragma once
// A delegate pointer that never calls a closed page.
//
// Engines report to their delegate on the main thread, often well after the
// work began (a scan hands over results through the main queue). If the
// delegate is a page or window (a QObject) that was closed and deleted in the
// meantime, a plain pointer would call freed memory. WeakDelegate remembers the
// delegate's QObject side and answers nullptr once it is gone:
//
//   vb::WeakDelegate<QxCleanerManagerDelegate> delegate_;
//   ...
//   if (auto* d = delegate_.get()) d->scanFinish(kind);
//
// A delegate that is no QObject (a test's recorder, a controller owned by
// something else) is held as given: its owner must clear it before deleting it.
//
// Not thread-safe: set and read it on the thread that calls the delegate (the
// main thread). Work that runs elsewhere carries a copy made on the main thread
// (captured when the work starts) and hands each call back with callOnMain():
//
//   vb::WeakDelegate<QxKillTorjansDelegate> page = delegate;   // main thread
//   startThread(name, [page] { ...; page.callOnMain([](auto& d) { d.killTorjansEnd(); }); });
//
// A copy may be made and dropped on any thread while no one assigns to the
// handle copied from; only the main thread asks it for the delegate.

#include <QObject>
#include <QPointer>

#include <utility>

#include "platform/dispatch/dispatch.h"

namespace vb {

template <class Delegate>
class WeakDelegate {
public:
    WeakDelegate() = default;
    WeakDelegate(Delegate* delegate) { reset(delegate); }
    WeakDelegate& operator=(Delegate* delegate) {
        reset(delegate);
        return *this;
    }

    void reset(Delegate* delegate = nullptr) {
        delegate_ = delegate;
        guard_ = dynamic_cast<QObject*>(delegate);
        tracked_ = !guard_.isNull();
    }

    // The delegate, or nullptr when none is set or its object was deleted.
    Delegate* get() const { return tracked_ && guard_.isNull() ? nullptr : delegate_; }
    explicit operator bool() const { return get() != nullptr; }
    Delegate* operator->() const { return get(); }

    // Queues fn(delegate) on the main queue; there it runs only if the
    // delegate is still set and alive. The block holds a copy of this handle.
    template <class Fn>
    void callOnMain(Fn fn) const {
        dispatch::asyncMain([self = *this, fn = std::move(fn)]() mutable {
            if (Delegate* delegate = self.get()) fn(*delegate);
        });
    }

private:
    Delegate* delegate_ = nullptr;
    QPointer<QObject> guard_;
    bool tracked_ = false;
};

}  // namespace vb
