#pragma once
// The maker's two software services: the discount list (one category per
// GET, answered as enciphered XML) and the update check (the installed
// applications posted as JSON, answered with XML of newer versions).
//
//   QxWebQuery::queryDiscountWithType("game", [](std::optional<QxNetworkSoftList> list, bool ok) { ... });
//
// Every query calls its handler exactly once, on the main thread. Answers
// are deciphered and read on answerQueue(), off the main thread, one at a
// time; the handlers follow in the order the answers came. The last
// good raw answer of every address is kept in the cache sub-folder
// "com.velbrin.software.cache"; a failed or unreadable answer falls back to
// it, and without a readable copy the handler gets (nothing, false).
//
// Answers are read as XML of at most kMaxAnswer bytes, with no document type
// declaration (so no entity of any kind is loaded); anything else is an
// unreadable answer. The parsers keep no state and run on any thread.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vb::dispatch {
class SerialQueue;
}

using QxNetworkSoftRef = std::shared_ptr<QxNetworkSoft>;
using QxNetworkSoftList = QList<QxNetworkSoftRef>;
Q_DECLARE_METATYPE(QxNetworkSoftList)

class QXSOFTWARE_EXPORT QxWebQuery {
public:
    using DiscountHandler = std::function<void(std::optional<QxNetworkSoftList> list, bool success)>;
    using UpdateHandler = std::function<void(std::optional<QxInstallSoftList> list, bool success)>;

    static constexpr qsizetype kMaxAnswer = qsizetype(8) << 20;
    static constexpr const char* kCacheFolder = "com.velbrin.software.cache";
    // The discount service's cipher key; the settings store's "kQxDiscountKey"
    // replaces it (only its first 8 bytes take effect). Never logged.
    static constexpr const char* kDefaultDiscountKey = "VelbrinDiscountService24";
    static constexpr const char* kDiscountKeySetting = "kQxDiscountKey";
    // The application store's web host that update links are recognised by.
    static constexpr const char* kStoreHost = "apps.store.example";

    // Runs on the answer queue with the list read (of the answer or its cached
    // copy), before the handler's hand-off; for work on the list that the
    // main thread need not do.
    using DiscountPreparation = std::function<void(const QxNetworkSoftList& list)>;

    static void queryDiscountWithType(const QString& category, DiscountHandler handler,
                                      DiscountPreparation prepare = {});
    static void queryUpdateWithType(const QList<QxSoftRef>& softs, UpdateHandler handler);
    // Where the discount answers are read.
    static vb::dispatch::SerialQueue& answerQueue();
    // Answers that came and whose handler has not run yet.
    static int answersInReading();

    // The discount address of `category`; the country is "JP" when the
    // localised "Country" is "JP" (`localizedCountry` stands for it when
    // given), else "US".
    static QString discountAddress(const QString& category, const std::optional<QString>& localizedCountry = {});
    // The update request's form value {"applist":[...]}, in its key order and
    // compact, the values escaped as JSON requires; records lacking an
    // executable name, an identifier or a version are left out.
    static QString updateAppList(const QList<QxSoftRef>& softs);
    static QString discountKey();

    static std::optional<QxNetworkSoftList> analyzeNetSoftXml(const QByteArray& data);
    static std::optional<QxNetworkSoftList> analyzeNetSoftXml(const QByteArray& data, const QString& key);
    // The deciphered text's reading (also the fuzz entry).
    static std::optional<QxNetworkSoftList> analyzeNetSoftPlainXml(const QByteArray& xml);
    static std::optional<QxInstallSoftList> analyzeUpdateSoftXml(const QByteArray& data, const QList<QxSoftRef>& softs);

    // An update's "downlink" made a link: nothing for an empty text, one that
    // does not percent-decode, or one that is neither a store link nor https
    // (or loopback http). `isAppstore` is set for a store application page.
    static std::optional<QString> downLinkFromText(const QString& text, bool* isAppstore);
    // The update answer's texts made fit for display.
    static QString simpleInfoFromText(const QString& text);
    static QString infoFromText(const QString& text);
    // A number read of the text's leading part as C reads it; 0 when none.
    static double doubleValue(const QString& text);
    static qint64 longLongValue(const QString& text);

private:
    static inline std::atomic<int> answersInReading_{0};
};
