#include "platform/dispatch/dispatch.h"

#include "platform/dispatch/queued.h"
#include "platform/dispatch/timer.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define VB_HANDOFF_RELEASE(address) __tsan_release(address)
#define VB_HANDOFF_ACQUIRE(address) __tsan_acquire(address)
#else
#define VB_HANDOFF_RELEASE(address) ((void)(address))
#define VB_HANDOFF_ACQUIRE(address) ((void)(address))
#endif

namespace vb::dispatch {
namespace {

using Task = std::function<void()>;

// Runs a task on another thread and lets the caller wait for it, carrying an
// exception back.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;

    void run(const Task& fn) {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        if (error) std::rethrow_exception(error);
    }
};

// A synchronous hand-off: inline when already on the target (waiting would
// deadlock), otherwise posted there while the caller waits.
template <class Post>
void runHereOrWait(bool onTarget, const Task& fn, Post&& post) {
    if (onTarget) {
        fn();
        return;
    }
    auto completion = std::make_shared<Completion>();
    post([completion, &fn] { completion->run(fn); });
    completion->wait();
}

// The main queue. Work is kept here rather than only in Qt's event queue so
// that the main thread can run it without an application object, and so that
// waitUntil() can run it first.
//
// A worker wakes the main loop by posting to the application object, which the
// main thread may be destroying at that very moment (a program returning from
// main while a scan still reports). So the queue never reads
// QCoreApplication::instance() from a worker: the application is entered here
// by the main thread when it is made and withdrawn, under the wake's lock, as
// the first step of its destruction; workers post the wake under the same
// lock, so a wake and the teardown exclude each other.
//
// The wake is posted outside the tasks' lock, which the main thread takes for
// every task: posting wakes the main thread, which then often runs at once on
// the poster's processor, and a poster put off its processor while holding the
// tasks' lock kept the main thread from its tasks until it ran again (on a
// busy machine, many milliseconds). The wake's lock is taken only to post a
// claimed wake (one a drain: see wakePosted) and for the teardown.
// The tasks are linked through nodes made and freed outside the tasks' lock,
// so that neither a post nor a drain calls the allocator while holding it: a
// holder waiting for the allocator's own lock (which a worker freeing a large
// list takes over and over) kept the main thread waiting as long (traced: 23
// ms during a duplicate search).
struct TaskNode {
    Task task;
    TaskNode* next = nullptr;
};

struct TaskList {
    TaskNode* head = nullptr;
    TaskNode* tail = nullptr;
    std::size_t count = 0;

    bool empty() const { return head == nullptr; }
    std::size_t size() const { return count; }
    // Neither allocates nor frees.
    void push(std::unique_ptr<TaskNode> node) {
        TaskNode* added = node.release();
        (tail ? tail->next : head) = added;
        tail = added;
        ++count;
    }
    std::unique_ptr<TaskNode> pop() {
        TaskNode* first = head;
        if (!first) return nullptr;
        head = first->next;
        if (!head) tail = nullptr;
        first->next = nullptr;
        --count;
        return std::unique_ptr<TaskNode>(first);
    }
};

struct MainQueue {
    std::mutex wakeMutex;  // before mutex when both are held
    std::mutex mutex;      // the tasks and the three below
    std::condition_variable added;
    TaskList tasks;
    QCoreApplication* app = nullptr;  // the live application, written under both locks
    bool wakePosted = false;          // a drain is on its way to the application's event loop
    std::atomic<pid_t> appThread{0};  // the application's thread while it lives
};

MainQueue& mainQueue() {
    static auto* queue = new MainQueue;  // never destroyed: workers may post at exit
    return *queue;
}

void drainMainQueue();

// True when the caller is to post a drain to the application: there is one
// and no drain is on its way yet; q.mutex held.
bool claimWakeLocked(MainQueue& q) {
    if (!q.app || q.wakePosted) return false;
    q.wakePosted = true;
    return true;
}

// Posts the drain a claim asked for; q.mutex not held.
void postWake(MainQueue& q) {
    std::lock_guard lock(q.wakeMutex);
    if (q.app) asyncOn(q.app, &drainMainQueue);  // else withdrawn meanwhile, its wakes with it
}

// Called first thing in the application's destructor, on its thread.
void withdrawApplication() {
    MainQueue& q = mainQueue();
    std::lock_guard wake(q.wakeMutex);
    std::lock_guard lock(q.mutex);
    q.app = nullptr;
    q.wakePosted = false;  // a pending wake dies with the application
    q.appThread = 0;
}

// Called as each application object is made, on its thread.
void enterApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    MainQueue& q = mainQueue();
    std::lock_guard wake(q.wakeMutex);
    std::lock_guard lock(q.mutex);
    q.app = app;
    q.wakePosted = false;
    if (QThread::currentThread() == app->thread()) q.appThread = gettid();
    // Work posted before the application existed.
    if (!q.tasks.empty() && claimWakeLocked(q)) asyncOn(app, &drainMainQueue);
    qAddPostRoutine(&withdrawApplication);
}

// Runs the work queued so far (not work that it queues itself: that waits for
// the next turn, so a task that re-posts itself cannot starve the loop).
void drainMainQueue() {
    MainQueue& q = mainQueue();
    std::size_t count;
    {
        std::lock_guard lock(q.mutex);
        q.wakePosted = false;
        count = q.tasks.size();
    }
    for (; count > 0; --count) {
        std::unique_ptr<TaskNode> node;
        {
            std::lock_guard lock(q.mutex);
            node = q.tasks.pop();
        }
        if (!node) return;  // a nested drain ran them
        node->task();
    }
}

// This thread's MainWakeHold nesting, and whether work waits for its end.
thread_local int t_holdDepth = 0;
thread_local bool t_heldWork = false;

// `holdable`: the wake may wait for this thread's hold (asyncMain's work).
void enqueueMain(Task task, bool holdable = false) {
    MainQueue& q = mainQueue();
    auto node = std::make_unique<TaskNode>();
    node->task = std::move(task);
    const bool held = holdable && t_holdDepth > 0;
    bool wake = false;
    {
        std::lock_guard lock(q.mutex);
        q.tasks.push(std::move(node));
        if (!held) wake = claimWakeLocked(q);
    }
    if (held) t_heldWork = true;
    if (wake) postWake(q);
    q.added.notify_all();
}

// Wakes the main thread for the work a hold kept, unless a turn already took it.
void wakeForHeldWork() {
    if (!t_heldWork) return;
    t_heldWork = false;
    MainQueue& q = mainQueue();
    bool wake;
    {
        std::lock_guard lock(q.mutex);
        wake = !q.tasks.empty() && claimWakeLocked(q);
    }
    if (wake) postWake(q);
}

// A callable on its way through a Qt queue (a queued call, a thread pool's
// queue). Qt guards those queues with locks of its own, built without
// ThreadSanitizer, so it cannot see that the callable was stored before it is
// run on the other side: the move into Qt's storage releases, the call
// acquires (and releases once done), and so does the destruction, which Qt may
// do on either side.
struct Handoff {
    Task fn;
    explicit Handoff(Task task) : fn(std::move(task)) {}
    Handoff(Handoff&& other) noexcept : fn(std::move(other.fn)) { VB_HANDOFF_RELEASE(this); }
    Handoff(const Handoff& other) : fn(other.fn) { VB_HANDOFF_RELEASE(this); }  // std::function copies
    Handoff& operator=(const Handoff&) = delete;
    ~Handoff() { VB_HANDOFF_ACQUIRE(this); }
    void operator()() {
        VB_HANDOFF_ACQUIRE(this);
        struct Ran {
            Handoff* handoff;
            ~Ran() { VB_HANDOFF_RELEASE(handoff); }
        } ran{this};
        fn();
    }
};

void nameThread(pthread_t thread, const QString& name) {
    // The kernel keeps 15 bytes; cut on a character boundary.
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > 15) {
        int cut = 15;
        while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.truncate(cut);
    }
    pthread_setname_np(thread, bytes.constData());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(enterApplication)

bool isMainThread() {
    // Not by the application object: a worker may ask while it is destroyed.
    const pid_t appThread = mainQueue().appThread.load();
    return gettid() == (appThread ? appThread : getpid());
}

void asyncMain(std::function<void()> fn) { enqueueMain(std::move(fn), true); }

MainWakeHold::MainWakeHold() { ++t_holdDepth; }

MainWakeHold::~MainWakeHold() {
    if (--t_holdDepth == 0) wakeForHeldWork();
}

void asyncOn(QObject* context, std::function<void()> fn) {
    if (context) QMetaObject::invokeMethod(context, Handoff(std::move(fn)), Qt::QueuedConnection);
}

void syncOn(QObject* context, std::function<void()> fn) {
    runHereOrWait(context->thread() == QThread::currentThread(), fn,
                  [context](Task task) { asyncOn(context, std::move(task)); });
}

void asyncMainAfter(Clock::Duration delay, std::function<void()> fn) { Timer::singleShot(delay, std::move(fn)); }

void syncMainVoid(std::function<void()> fn) {
    runHereOrWait(isMainThread(), fn, [](Task task) { enqueueMain(std::move(task)); });
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool onMain = isMainThread();
    std::optional<QEventLoop> loop;
    if (QCoreApplication::instance()) loop.emplace();
    for (;;) {
        if (done()) return true;
        if (onMain) drainMainQueue();
        if (loop) loop->processEvents(QEventLoop::AllEvents);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Nap until main-queue work arrives, or briefly (other events and the
        // predicate's own state do not signal us).
        if (!onMain) {
            // Nothing signals a wait off the main thread: it naps without the
            // main queue's lock, which the main thread takes for every task (a
            // worker put off a processor while holding it, on a busy machine,
            // would keep the main thread waiting for as long).
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        MainQueue& q = mainQueue();
        std::unique_lock lock(q.mutex);
        q.added.wait_for(lock, std::chrono::milliseconds(1), [&] { return !q.tasks.empty(); });
    }
}

void processEvents() {
    if (isMainThread()) drainMainQueue();
    if (QCoreApplication::instance()) QEventLoop().processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------------------

namespace {
struct EndHooks {
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
    bool registered = false;
    bool ended = false;
};
EndHooks& endHooks() {
    static EndHooks* const hooks = new EndHooks;  // never destroyed: used by exit itself
    return *hooks;
}
void runEndHooks() { endProcess(); }
}  // namespace

void atProcessEnd(std::function<void()> hook) {
    EndHooks& e = endHooks();
    std::lock_guard lock(e.mutex);
    if (e.ended) return;  // the end has passed: nothing runs it any more
    e.hooks.push_back(std::move(hook));
    if (!e.registered) {
        e.registered = true;
        qAddPostRoutine(&runEndHooks);
    }
}

void endProcess() {
    EndHooks& e = endHooks();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(e.mutex);
        if (e.ended) return;
        e.ended = true;
        hooks.swap(e.hooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

namespace {

// How much less of the processor a global queue's workers ask for than the
// rest of the process: the nice value they run at, above the process's own.
// Linux keeps a nice value per thread, so a lowered worker leaves the main
// thread (and Default and High work) the processor when both want it.
int niceOffsetOf(Priority priority) {
    switch (priority) {
    case Priority::Low: return 5;
    case Priority::Background: return 10;
    default: return 0;
    }
}

int currentNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno == 0 ? nice : 0;
}

struct GlobalPools {
    QThreadPool* pools[4] = {};
    int processNice = 0;  // the main thread's nice value when the pools were made
    // Makes threads for a caller that runs at a higher nice value than they
    // should: work for a pool of a higher priority (a pool makes its threads
    // on the caller's thread) and named threads. A new thread inherits its
    // maker's nice value, which an unprivileged thread can raise but never
    // lower again.
    SerialQueue* starter = nullptr;

    int niceOf(Priority priority) const { return std::min(19, processNice + niceOffsetOf(priority)); }
};

// Set once the pools are made, for startThread (which makes the pools' starter).
std::atomic<GlobalPools*> madePools{nullptr};

GlobalPools& globalPools() {
    // Never destroyed (a loop still running at exit would hold it up): the
    // process's end waits a moment for the running work, then leaves it.
    static GlobalPools* const made = [] {
        auto* g = new GlobalPools;
        errno = 0;
        const int mainNice = ::getpriority(PRIO_PROCESS, id_t(getpid()));  // the main thread's
        g->processNice = errno == 0 ? mainNice : 0;
        for (auto*& pool : g->pools) {
            pool = new QThreadPool;
            pool->setMaxThreadCount(std::max(64, QThread::idealThreadCount() * 4));
        }
        g->starter = new SerialQueue(QStringLiteral("velbrin-pools"));
        madePools.store(g);
        atProcessEnd([g] {
            const QDeadlineTimer deadline(std::chrono::seconds(1));
            for (QThreadPool* pool : g->pools)
                if (!pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime())))) break;
        });
        return g;
    }();
    return *made;
}

// A worker of a lowered pool takes its pool's nice value before its first task.
thread_local bool workerLowered = false;

// Puts the calling thread at a lower level's priority (never raises it: an
// unprivileged thread cannot).
void lowerCurrentThread(Priority priority) {
    const int nice = globalPools().niceOf(priority);
    if (currentNice() < nice) ::setpriority(PRIO_PROCESS, id_t(gettid()), nice);
}

}  // namespace

void asyncGlobal(std::function<void()> fn, Priority priority) {
    GlobalPools& g = globalPools();
    const int level = std::clamp(int(priority), 0, 3);
    QThreadPool* pool = g.pools[level];
    const int nice = g.niceOf(Priority(level));
    if (niceOffsetOf(Priority(level)) > 0)
        fn = [level, fn = std::move(fn)] {
            if (!workerLowered) {
                workerLowered = true;
                lowerCurrentThread(Priority(level));
            }
            fn();
        };
    Handoff work(std::move(fn));
    if (currentNice() > nice)
        g.starter->async([pool, work = std::move(work)]() mutable { pool->start(std::move(work)); });
    else
        pool->start(std::move(work));
}

// ---------------------------------------------------------------------------

struct Thread::Impl {
    struct State {
        QString name;
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool finished = false;
        std::thread::id id;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread thread;
    std::mutex joinMutex;

    ~Impl() {
        if (thread.joinable()) thread.detach();
    }
};

namespace {

// Threads whose handles are still held when the process exits (by an object
// that lives as long as the process) and that have ended are detached then:
// nobody is left to join them. Running ones are left alone, so that a later
// join still waits for them.
struct HeldThreads {
    std::mutex mutex;
    std::vector<std::weak_ptr<Thread::Impl>> threads;

    void add(const std::shared_ptr<Thread::Impl>& impl) {
        std::lock_guard lock(mutex);
        std::erase_if(threads, [](const std::weak_ptr<Thread::Impl>& held) { return held.expired(); });
        threads.push_back(impl);
    }
    ~HeldThreads();
};

HeldThreads& heldThreads() {
    static HeldThreads held;
    return held;
}

}  // namespace

HeldThreads::~HeldThreads() {
    std::lock_guard lock(mutex);
    for (const auto& held : threads) {
        const auto impl = held.lock();
        if (!impl) continue;
        std::lock_guard join(impl->joinMutex);
        bool finished = false;
        {
            std::lock_guard state(impl->state->mutex);
            finished = impl->state->finished;
        }
        if (finished && impl->thread.joinable()) impl->thread.detach();
    }
}

Thread startThread(const QString& name, std::function<void()> fn, Priority priority) {
    Thread handle;
    handle.d = std::make_shared<Thread::Impl>();
    heldThreads().add(handle.d);
    auto state = handle.d->state;
    state->name = name;
    auto body = [state, priority, fn = std::move(fn)] {
        if (niceOffsetOf(priority) > 0) lowerCurrentThread(priority);
        {
            // fn runs once the thread carries its name and the handle knows it.
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->started; });
        }
        fn();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->changed.notify_all();
    };
    // Made at the process's level, also when asked for by lowered work (see asyncGlobal).
    GlobalPools* pools = madePools.load();
    if (pools && currentNice() > pools->processNice && !pools->starter->isCurrent())
        pools->starter->sync([&] { handle.d->thread = std::thread(std::move(body)); });
    else
        handle.d->thread = std::thread(std::move(body));
    // Named by its starter, so it carries its name from the return on. The
    // caller does not wait for the new thread to be scheduled (on a busy
    // machine that takes milliseconds, and a caller may start several): the
    // thread waits for its handle instead.
    nameThread(handle.d->thread.native_handle(), name);
    {
        std::lock_guard lock(state->mutex);
        state->id = handle.d->thread.get_id();
        state->started = true;
    }
    state->changed.notify_all();
    return handle;
}

const QString& Thread::name() const {
    static const QString none;
    return d ? d->state->name : none;
}

bool Thread::isFinished() const {
    if (!d) return true;
    std::lock_guard lock(d->state->mutex);
    return d->state->finished;
}

bool Thread::isCurrent() const { return d && d->state->id == std::this_thread::get_id(); }

void Thread::join() {
    if (!d || isCurrent()) return;
    std::lock_guard lock(d->joinMutex);
    if (d->thread.joinable()) d->thread.join();
}

bool Thread::joinFor(std::chrono::milliseconds timeout) {
    if (!d) return true;
    {
        std::unique_lock lock(d->state->mutex);
        if (!d->state->changed.wait_for(lock, timeout, [&] { return d->state->finished; })) return false;
    }
    join();
    return true;
}

QString currentThreadName() {
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// ---------------------------------------------------------------------------

struct SerialQueue::Impl {
    QString name;
    std::mutex mutex;
    std::condition_variable added;
    std::deque<Task> tasks;
    bool stopping = false;
    Thread thread;

    void loop() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                added.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_shared<Impl>()) {
    d->name = name;
    d->thread = startThread(name, [impl = d] { impl->loop(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->added.notify_all();
    d->thread.join();  // a no-op when the queue is destroyed by one of its own tasks
}

const QString& SerialQueue::name() const { return d->name; }

void SerialQueue::async(std::function<void()> fn) {
    {
        std::lock_guard lock(d->mutex);
        d->tasks.push_back(std::move(fn));
    }
    d->added.notify_one();
}

void SerialQueue::sync(std::function<void()> fn) {
    runHereOrWait(isCurrent(), fn, [this](Task task) { async(std::move(task)); });
}

bool SerialQueue::isCurrent() const { return d->thread.isCurrent(); }

}  // namespace vb::dispatch
