#pragma once
// A connection of this process's own to the session bus, through which a
// worker thread sends a call and later reads its answer itself. Qt's bus
// connection sends only from its own thread: every call sent from elsewhere
// is handed to that thread (a wake-up), and every answer wakes it again. A
// sender with a steady stream of calls (a reading a second to each receiver)
// spares both by writing to the bus from where it is; the answers wait in the
// connection until the sender asks for them.
//
// The line is an sd-bus connection (libsystemd): it has no thread of its own,
// writes a call when it is sent and reads the socket only when asked. Values
// go in the wire form of the distributed objects (distobj.cpp): a{sv}, av, s,
// x, t, d, b, ay. A value of another form, or a name the bus would refuse, is
// not sent here: the caller sends it the usual way.

#include "platform_distobj_export.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace vb::direct {

// What came back: an answer's arguments in wire form, or an error.
struct Answer {
    bool ok = false;
    QVariantList values;  // the answer's first argument ("av"), when ok
    QString errorName;    // when not ok: the bus error's name
    QString errorText;
};

// The answer in a whole message as the bus delivers it (its marshalled
// bytes, at most 64 KiB), read the way the line reads answers; nullopt when
// the bytes are no message. A message of a form not written by the
// distributed objects is an error answer.
PLATFORM_DISTOBJ_EXPORT std::optional<Answer> answerFromMessage(const QByteArray& marshalled);

class Line;

// A call sent on a line; its answer is read from any thread.
class PLATFORM_DISTOBJ_EXPORT Call {
public:
    Call(std::shared_ptr<Line> line, quint64 id);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // True once the answer has come, or the deadline has passed without one.
    bool isFinished();
    // Waits for the answer within the deadline; nullopt when none came.
    std::optional<Answer> answer();

private:
    bool pastDeadline() const;

    const std::shared_ptr<Line> line_;  // the connection lives as long as its calls
    const quint64 id_;
    const std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::optional<std::optional<Answer>> answer_;
};

// A connection to the session bus. Each sending thread has a line of its own:
// threads that send at the same moment (the reading loops pass together) then
// neither wait for each other's writes nor wake for each other's answers.
class PLATFORM_DISTOBJ_EXPORT Line : public std::enable_shared_from_this<Line> {
public:
    // The calling thread's line, made on its first use and kept while the
    // thread or a call sent on it lives; nullptr when the session bus cannot
    // be reached that way (the caller then sends the usual way).
    static std::shared_ptr<Line> forThisThread();
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Sends `member`(selector, payload) to the object at `path` of `peer`;
    // nullptr when the call cannot go this way (a value of another form, a
    // name the bus would refuse, the line closed).
    std::unique_ptr<Call> send(const QString& peer, const QString& path, const QString& interface,
                               const QString& member, const QString& selector, const QVariantList& payload);

    // Reads what the bus has sent so far and files the answers; never waits.
    void takeIn();
    // Sends the calls held back by a batch (below).
    void flush();

    // The calling thread's batch: its calls wait until the outermost ends.
    static void beginBatch();
    static void endBatch();

    // The answer to call `id` once it has come (taken out), else nullopt;
    // `forget` drops a call whose answer is no longer wanted.
    std::optional<Answer> takeAnswer(quint64 id);
    void forget(quint64 id);
    // Waits until the connection has something to do or `until` has passed.
    void waitForInput(std::chrono::steady_clock::time_point until);

private:
    struct Private {};

public:
    Line(Private, sd_bus* bus);

    // A call sent or held back, with its answer once it came (the line's own).
    struct Pending {
        quint64 id = 0;
        sd_bus_slot* slot = nullptr;       // while sent and unanswered
        sd_bus_message* unsent = nullptr;  // while a batch holds it back
        std::optional<Answer> answer;
    };

private:
    void takeInLocked();
    void flushLocked();
    bool sendLocked(Pending& call);
    void closeLocked(const QString& why);
    void drop(Pending& call);

    sd_bus* const bus_;
    std::mutex mutex_;  // everything below, and every use of bus_
    quint64 lastId_ = 0;
    bool closed_ = false;
    std::unordered_map<quint64, std::unique_ptr<Pending>> calls_;
    std::vector<quint64> held_;  // calls a batch holds back, in order
};

// How long a call waits for its answer (the bus's own default).
inline constexpr std::chrono::seconds kAnswerDeadline{25};

}  // namespace vb::direct
