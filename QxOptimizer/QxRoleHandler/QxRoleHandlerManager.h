#pragma once
// The process-wide object through which the default-applications page reads
// and sets default applications: a base query for web browsers and mail
// programs, and a full query that groups every application's document types
// by file extension and content type.
//
//   QxRoleHandlerManager::shareManager()->startQueryAllRoleHandler(page);
//   // page->progressValue(f) on the query's queue, page->roleHandlerQueryEnd() on the main queue
//
// Each query replaces its array on the main queue when it ends. The delegate
// must stay until roleHandlerQueryEnd() (a page closed before is not called
// on the main queue, but progressValue() reaches it from the query's queue).

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerItem.h"
#include "qxoptimizer_export.h"

#include <QList>

#include <memory>

class QXOPTIMIZER_EXPORT QxRoleHandlerManagerDelegate {
public:
    virtual ~QxRoleHandlerManagerDelegate() = default;
    // A query has replaced its array (main queue).
    virtual void roleHandlerQueryEnd() {}
    // The full query's progress, 0 to 1 (query's queue); true stops it.
    virtual bool progressValue(float) { return false; }
};

class QXOPTIMIZER_EXPORT QxRoleHandlerManager {
public:
    static QxRoleHandlerManager* shareManager();
    // A manager of its own (the process's one is shareManager()).
    QxRoleHandlerManager();
    ~QxRoleHandlerManager();
    QxRoleHandlerManager(const QxRoleHandlerManager&) = delete;
    QxRoleHandlerManager& operator=(const QxRoleHandlerManager&) = delete;

    // After 0.5 s, the "Browsers" and "Mail" types, each when it can be made.
    void startQueryBaseRoleHandler(QxRoleHandlerManagerDelegate* delegate);
    // Every content type that an application declares, with its handlers.
    void startQueryAllRoleHandler(QxRoleHandlerManagerDelegate* delegate);

    QList<QxRoleHandlerTypeRef> baseRoleHanderArray() const;
    QList<QxRoleHandlerTypeRef> allRoleHanderArray() const;

    // The type's updateDefaultItem().
    bool setDefaultRoleHandlerItem(const QxRoleHandlerTypeRef& type, const QxRoleHandlerItemRef& item);
    // The pseudo-types, made now; nullptr when no default application is found.
    QxRoleHandlerTypeRef browserHandlerArray() const;
    QxRoleHandlerTypeRef mailHandlerType() const;
    static void addRoleHandlerItemToArray(QList<QxRoleHandlerItemRef>& array, const QxRoleHandlerItemRef& item);

    // The full query's work on the calling thread: the types, reporting to
    // `progress` (which may stop it) as the query does.
    static QList<QxRoleHandlerTypeRef> queryAllTypes(
        const std::shared_ptr<const vb::launchservices::Catalogue>& catalogue, QxRoleHandlerManagerDelegate* progress);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
