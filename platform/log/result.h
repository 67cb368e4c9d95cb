#pragma once
// The one error-result type of the platform and engine code.
//
//   vb::Result<QByteArray> readBlob(const QString& path);
//   ...
//   auto blob = readBlob(path);
//   if (!blob) return vb::Error{"files", ENOENT, "no blob at " + path};
//   use(*blob);
//
// A result holds either a value or an Error, never both; asking a failed result
// for its value (or a good one for its error) is a programming error and
// asserts. Result<void> carries only the outcome.

#include <QString>

#include <cassert>
#include <utility>
#include <variant>

namespace vb {

struct Error {
    QString domain;   // the facility or subsystem that failed ("plist", "files", "cleaner")
    int code = 0;     // an errno value or a code of the domain; 0 when there is none
    QString message;  // for the log and for people, never parsed

    // "<domain>: <message> (<code>)", the code left out when 0.
    QString text() const {
        QString t = domain.isEmpty() ? message : domain + QStringLiteral(": ") + message;
        if (code != 0) t += QStringLiteral(" (%1)").arg(code);
        return t;
    }
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return assertOk(), std::get<0>(state_); }
    T& value() & { return assertOk(), std::get<0>(state_); }
    T&& value() && { return assertOk(), std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }

    const Error& error() const {
        assert(!ok() && "Result::error() on a good result");
        return std::get<1>(state_);
    }

private:
    void assertOk() const { assert(ok() && "Result::value() on a failed result"); }
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_ && "Result::error() on a good result");
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace vb
