/*
 * Keeps the list of downloadable tools: builds it at start from a catalogue document, joins the
 * stored state to it, and refreshes it by polling web services. A one-shot block on the main queue
 * fills `toolArray_`; from then on two repeating timers drive the requests. The version poll leads
 * to a catalogue fetch only when the number has grown, and that fetch is merged into the living
 * list before the raw document is written to disk. The score poll changes only two fields of tools
 * already listed. Static parsers turn each document into fresh QxTool objects, which either join
 * the list or serve as carriers of values. The store must not be saved before the list is loaded,
 * because a save writes exactly what the list holds.
 */
#include "QxToolBox/QxToolManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolXml.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/bundle.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/workspace/icons.h"
#include "platform/workspace/workspace.h"

using namespace std::chrono_literals;

VB_REGISTER_LIBRARY_BUNDLE()

namespace {

// "ConfTools" holds a map from bundle identifier to a small state map; "ConfVersion" holds the
// version text of the last catalogue that was written to disk.
constexpr const char* kConfTools = "ConfTools";
constexpr const char* kConfVersion = "ConfVersion";

QString seedResource() { return QStringLiteral(":/" VB_BUNDLE_ID "/defaultToolArray.xml"); }

// A file that cannot be opened or exceeds the document limit reads as empty, so callers that must
// tell a missing file from a bad one have to check for existence themselves.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > qxtoolbox::kMaxDocumentBytes) return {};
    return file.readAll();
}

QString versionOfBundle(const vb::Bundle& bundle) {
    const QString shortVersion = bundle.shortVersion();
    return shortVersion.isEmpty() ? bundle.version() : shortVersion;
}

}  // namespace

// The object is created on the first call and never deleted, so its destructor does not run at
// exit.
QxToolManager* QxToolManager::sharedManager() {
    static QxToolManager* const shared = new QxToolManager(*QxBoxStoreManager::sharedManager());
    return shared;
}

QxToolManager::QxToolManager(QxBoxStoreManager& store, QObject* parent)
    : QObject(parent),
      store_(store),
      catalogueFile_(vb::root::preferencesFolder() + QLatin1Char('/') + QString::fromLatin1(kCatalogueFileName)) {
    QxTool::registerArchiveClass();
    vb::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kToolStateChangedNotification),
                                                        nullptr, [this](const vb::Notification&) { saveData(); });
    createCheckTimer();
    createVariableTimer();
    QDir().mkpath(vb::root::hostPath(QxTool::downloadFolder()));
    QPointer<QxToolManager> self(this);
    // The constructor returns with an empty list. Loading on a later turn of the main queue lets
    // the creator register for the list notification first; the QPointer covers a manager deleted
    // before the block runs.
    vb::dispatch::asyncMain([self] {
        if (!self) return;
        self->createAllTools();
        self->postToolArrayChangedNotification();
    });
}

// The observer's lambda holds a bare `this`, so it has to be removed here. The timers are
// invalidated explicitly because checkTimer() and variableTimer() hand out shared ownership, and a
// timer could outlive this object.
QxToolManager::~QxToolManager() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (checkTimer_) checkTimer_->invalidate();
    if (variableTimer_) variableTimer_->invalidate();
}

void QxToolManager::launchTool(const std::shared_ptr<QxTool>& tool) {
    if (tool) tool->launch();
}
void QxToolManager::deleteTool(const std::shared_ptr<QxTool>& tool) {
    if (tool) tool->uninstall();
}
void QxToolManager::startDownloadTool(const std::shared_ptr<QxTool>& tool) {
    if (tool) tool->startDownload();
}
void QxToolManager::stopDownloadTool(const std::shared_ptr<QxTool>& tool) {
    if (tool) tool->stopDownload();
}
void QxToolManager::cleanDownloadTool(const std::shared_ptr<QxTool>& tool) {
    if (tool) tool->cleanDownload();
}

// --- timers ------------------------------------------------------------------------------------

void QxToolManager::createCheckTimer() {
    // Read before `checkTimer_` is replaced: only the very first timer gets the short 15 s start,
    // while a remade one waits its whole interval.
    const bool remade = checkTimer_ != nullptr;
    if (checkTimer_) checkTimer_->invalidate();
    QPointer<QxToolManager> self(this);
    // The interval is fixed at creation, so a change of `checkSucess_` takes effect only when this
    // function is called again.
    checkTimer_ = vb::Timer::repeating(
        checkSucess_ ? 3600s : 60s,
        [self] {
            if (self) self->checkConfVersion();
        },
        this);
    // Made again after the first answer, it first fires one interval on.
    if (!remade) checkTimer_->setFireIn(15s);
}

void QxToolManager::createVariableTimer() {
    if (variableTimer_) variableTimer_->invalidate();
    QPointer<QxToolManager> self(this);
    variableTimer_ = vb::Timer::repeating(
        3600s,
        [self] {
            if (self) self->checkConfVariable();
        },
        this);
    variableTimer_->setFireIn(20s);
}

// --- loading and saving -----------------------------------------------------------------------

void QxToolManager::createAllTools() {
    QByteArray text = readSmallFile(catalogueFile_);
    // The seed is used only when no catalogue file exists. A file that is there but reads as empty
    // does not fall back to it, and the list is then empty.
    if (text.isEmpty() && !QFileInfo::exists(catalogueFile_)) text = readSmallFile(seedResource());
    const std::optional<ToolList> parsed = analyzeToolXml(text);
    toolArray_ = parsed.value_or(ToolList());
    const QVariantMap stored = store_.dataFromKey(QString::fromLatin1(kConfTools)).toMap();
    for (const auto& tool : std::as_const(toolArray_)) {
        const QVariant entry = stored.value(tool->bundleID());
        // A tool without a stored entry yields an invalid variant and keeps the values parsed from
        // the catalogue. With an entry, the stored score and ratings replace the parsed ones, and
        // a missing key counts as 0.
        if (entry.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap state = entry.toMap();
            const QVariant temPath = state.value(QStringLiteral("temPath"));
            const QVariant filePath = state.value(QStringLiteral("filePath"));
            if (temPath.metaType().id() == QMetaType::QString) tool->setTemPath(temPath.toString());
            if (filePath.metaType().id() == QMetaType::QString) tool->setFilePath(filePath.toString());
            tool->setScore(state.value(QStringLiteral("score")).toDouble());
            tool->setRatings(qint32(state.value(QStringLiteral("ratings")).toLongLong()));
        }
        // Null means that no path is known, and only then is the application looked up by
        // identifier. A path from the store is kept even if nothing lies there any more; the
        // existence check below then leaves the tool not installed.
        if (tool->filePath().isNull()) {
            const QString found = vb::workspace::pathForApplicationWithBundleIdentifier(tool->bundleID());
            if (!found.isEmpty()) tool->setFilePath(found);
        }
        if (!tool->filePath().isEmpty() && QFileInfo::exists(vb::root::hostPath(tool->filePath()))) {
            const vb::Bundle bundle = vb::Bundle::fromMacPath(tool->filePath());
            tool->setInstalled(true);
            tool->setVersion(versionOfBundle(bundle));
            tool->setIcon(vb::workspace::iconImage(vb::workspace::iconForFile(tool->filePath()), 256));
        }
        tool->downIcon();
    }
}

// Rebuilds the whole stored map from the current list, so the state of a tool no longer listed is
// dropped. Called before createAllTools() has filled the list, it would replace all stored state
// with an empty map.
void QxToolManager::saveData() {
    QVariantMap tools;
    for (const auto& tool : std::as_const(toolArray_)) {
        QVariantMap state{{QStringLiteral("score"), tool->score()},
                          {QStringLiteral("ratings"), qint64(tool->ratings())}};
        // Null paths are left out rather than stored as text, so that they come back null and
        // createAllTools() searches for the application again.
        if (!tool->temPath().isNull()) state.insert(QStringLiteral("temPath"), tool->temPath());
        if (!tool->filePath().isNull()) state.insert(QStringLiteral("filePath"), tool->filePath());
        if (!tool->bundleID().isNull()) tools.insert(tool->bundleID(), state);
    }
    store_.storeData(tools, QString::fromLatin1(kConfTools));
}

void QxToolManager::postToolArrayChangedNotification() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kToolArrayChangedNotification));
    saveData();
}

// --- polls -------------------------------------------------------------------------------------------

void QxToolManager::checkConfVersion() {
    // The member keeps the request object alive after this function returns; a new poll replaces
    // and destroys the previous one.
    versionService_ = std::make_unique<QxWebService>();
    versionService_->setUrl(QxGlobalManager::sharedManager()->urlToolBoxVersion());
    QPointer<QxToolManager> self(this);
    versionService_->startWithHandler([self](QxWebService*, const vb::Error*, const QByteArray& data) {
        // Null data means no answer. Any other data, even a document that does not parse, counts
        // as an answer and slows the poll.
        if (!self || data.isNull()) return;
        if (!self->checkSucess_) {
            // The flag must be set before the timer is remade, since createCheckTimer() picks 3600
            // s or 60 s from it.
            self->checkSucess_ = true;
            self->createCheckTimer();
        }
        const QString version = analyzeVersionXml(data);
        if (version.isNull()) return;
        // Versions compare as whole numbers, and text that is not one counts as 0. With "12"
        // stored, "13" fetches the catalogue and "12" does not; "1.5" converts to 0 and is never
        // newer. With nothing stored, "1" is enough.
        const qint64 stored = self->store_.dataFromKey(QString::fromLatin1(kConfVersion)).toString().toLongLong();
        if (version.toLongLong() > stored) {
            vb::log("find new version");
            self->checkConfXml(version);
        }
    });
}

void QxToolManager::checkConfXml(const QString& version) {
    listService_ = std::make_unique<QxWebService>();
    listService_->setUrl(QxGlobalManager::sharedManager()->urlToolBoxList());
    QPointer<QxToolManager> self(this);
    listService_->startWithHandler([self, version](QxWebService*, const vb::Error*, const QByteArray& data) {
        if (!self || data.isNull()) return;
        const std::optional<ToolList> fresh = analyzeToolXml(data);
        // An empty list must stop here: merging it would treat every listed tool as dropped from
        // the catalogue, and removeFromCatalogue() deletes applications in the tools folder.
        if (!fresh || fresh->isEmpty()) return;
        self->mergeCatalogue(*fresh);
        // QSaveFile replaces the old catalogue only on commit, so a failed or short write leaves
        // it whole. The version then stays unstored, and the next version poll fetches the list
        // again. The folder has to exist before open().
        QSaveFile file(self->catalogueFile_);
        QDir().mkpath(QFileInfo(self->catalogueFile_).path());
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
            self->store_.storeData(version, QString::fromLatin1(kConfVersion));
        else
            vb::logAt(vb::LogLevel::Warning, "toolbox", "cannot write %s", qPrintable(self->catalogueFile_));
    });
}

// Builds the new list in the order of the fresh catalogue, reusing the existing object for each
// known identifier so that pointers held elsewhere, install state and running downloads survive.
// Score and ratings are deliberately not taken from the fresh entry.
void QxToolManager::mergeCatalogue(const ToolList& fresh) {
    ToolList merged;
    for (const auto& entry : fresh) {
        std::shared_ptr<QxTool> kept;
        for (const auto& tool : std::as_const(toolArray_))
            if (tool->bundleID() == entry->bundleID()) {
                kept = tool;
                break;
            }
        if (kept) {
            // Has to be worked out before setDownLink() below, after which the two links would
            // always be equal.
            const bool restart = kept->downloading() && kept->downLink() != entry->downLink();
            kept->setName(entry->name());
            kept->setLatestVersion(entry->latestVersion());
            kept->setDescriptionStr(entry->descriptionStr());
            kept->setSha1(entry->sha1());
            kept->setDownLink(entry->downLink());
            kept->setFileSize(entry->fileSize());
            kept->setReleaseDate(entry->releaseDate());
            // The catalogue's icon address too: else a tool first listed from
            // the seed would never show the catalogue's icon.
            kept->setIconLink(entry->iconLink());
            merged.append(kept);
            if (restart) {
                // Runs after the fields are updated, so the restarted download uses the new link,
                // digest and size together.
                cleanDownloadTool(kept);
                startDownloadTool(kept);
            }
        } else {
            merged.append(entry);
        }
        merged.last()->downIcon();
    }
    // The comparison is by pointer, which works because kept tools are the same objects in both
    // lists. This loop needs the old `toolArray_`, so it comes before the assignment.
    for (const auto& tool : std::as_const(toolArray_))
        if (!merged.contains(tool)) tool->removeFromCatalogue();
    toolArray_ = merged;
    postToolArrayChangedNotification();
}

void QxToolManager::checkConfVariable() {
    scoreService_ = std::make_unique<QxWebService>();
    scoreService_->setUrl(QxGlobalManager::sharedManager()->urlToolBoxScore());
    QPointer<QxToolManager> self(this);
    scoreService_->startWithHandler([self](QxWebService*, const vb::Error*, const QByteArray& data) {
        if (!self || data.isNull()) return;
        const std::optional<ToolList> scores = analyzeToolVariableXml(data);
        if (!scores || scores->isEmpty()) return;
        // Scores for identifiers not in the list are ignored, and tools without a score entry keep
        // their values. The result is saved without a list notification, since the list itself is
        // unchanged.
        for (const auto& score : *scores)
            for (const auto& tool : std::as_const(self->toolArray_))
                if (tool->bundleID() == score->bundleID()) {
                    tool->setScore(score->score());
                    tool->setRatings(score->ratings());
                }
        self->saveData();
    });
}

// --- parsers -------------------------------------------------------------------------------------------

namespace {

// Gives the parsers one meaning of "no document": null text, unreadable XML and a root without
// children all return nothing.
std::optional<qxtoolbox::XmlElement> documentRoot(const QByteArray& text) {
    if (text.isNull()) return std::nullopt;
    auto root = qxtoolbox::readXmlDocument(text);
    if (!root || root->children.isEmpty()) return std::nullopt;
    return root;
}

// The score of a sum over a number of ratings (each from 0 to 10), from 0 to 1.
double scoreOf(double sum, qint64 ratings) { return ratings == 0 ? 0 : sum / double(ratings) / 10.0; }

}  // namespace

std::optional<QxToolManager::ToolList> QxToolManager::analyzeToolXml(const QByteArray& text, const QString& country) {
    const auto root = documentRoot(text);
    if (!root) return std::nullopt;
    const QString wanted = country.isNull() ? QXLOCALESTRING("Country") : country;
    const qxtoolbox::XmlElement* chosen = nullptr;
    const qxtoolbox::XmlElement* lastUS = nullptr;
    // The first exact match ends the search; otherwise the last "US" element is used. Wanting "FR"
    // among US, DE, US picks the second US. The pointers refer into `root`, which lives until the
    // function returns.
    for (const auto& element : root->children) {
        if (element.name != QLatin1String("country")) continue;
        const QString language = element.attributes.value(QStringLiteral("language"));
        if (language == wanted) {
            chosen = &element;
            break;
        }
        if (language == QLatin1String("US")) lastUS = &element;
    }
    if (!chosen) chosen = lastUS;
    ToolList tools;
    // A readable document with neither the wanted country nor "US" gives an empty list, not
    // nullopt.
    if (!chosen) return tools;
    for (const auto& entry : chosen->children) {
        auto tool = std::make_shared<QxTool>();
        tool->setBundleID(entry.childText(QStringLiteral("bundle_id")));
        tool->setName(entry.childText(QStringLiteral("name")));
        tool->setLatestVersion(entry.childText(QStringLiteral("version")));
        tool->setIconLink(entry.childText(QStringLiteral("icon_url")));
        tool->setDescriptionStr(entry.childText(QStringLiteral("description")));
        const QString date = entry.childText(QStringLiteral("release_data"));
        if (!date.isNull()) {
            // The separators are quoted, so only text shaped like "2014-03-05 10:20:30" is
            // accepted; anything else leaves the release date unset.
            const QDateTime when = QDateTime::fromString(date, QStringLiteral("yyyy'-'MM'-'dd' 'HH':'mm':'ss"));
            if (when.isValid()) tool->setReleaseDate(when);
        }
        const QString size = entry.childText(QStringLiteral("filesize"));
        // The flag separates a missing or malformed size from a real "0": without a number
        // `fileSize` stays empty, and the download has no size to check against.
        bool sized = false;
        const qint64 bytes = size.trimmed().toLongLong(&sized);
        if (sized) tool->setFileSize(bytes);
        tool->setDownLink(entry.childText(QStringLiteral("download_link")));
        // The "score" element is a sum, not an average: 450 over 50 ratings gives 450 / 50 / 10 =
        // 0.9. Missing ratings convert to 0, for which scoreOf() returns 0 instead of dividing.
        const qint32 ratings = entry.childText(QStringLiteral("ratings")).toInt();
        tool->setRatings(ratings);
        tool->setScore(scoreOf(entry.childText(QStringLiteral("score")).toDouble(), ratings));
        tool->setSha1(entry.childText(QStringLiteral("md5_file")));
        tools.append(tool);
    }
    return tools;
}

QString QxToolManager::analyzeVersionXml(const QByteArray& text) {
    const auto root = documentRoot(text);
    // A null result tells checkConfVersion() that the answer held no version.
    if (!root) return {};
    return root->childText(QStringLiteral("version"));
}

std::optional<QxToolManager::ToolList> QxToolManager::analyzeToolVariableXml(const QByteArray& text) {
    const auto root = documentRoot(text);
    if (!root) return std::nullopt;
    ToolList tools;
    for (const auto& entry : root->children) {
        if (entry.name != QLatin1String("tool")) continue;
        // These tools only carry an identifier, ratings and a score to checkConfVariable(), which
        // copies the two values into the listed tools; they never enter the list themselves.
        auto tool = std::make_shared<QxTool>();
        tool->setBundleID(entry.childText(QStringLiteral("bundle_id")));
        const qint64 ratings = entry.childText(QStringLiteral("sum_ratings")).toLongLong();
        tool->setRatings(qint32(ratings));
        tool->setScore(scoreOf(entry.childText(QStringLiteral("sum_score")).toDouble(), ratings));
        tools.append(tool);
    }
    return tools;
}
