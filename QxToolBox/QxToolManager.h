#pragma once
// The catalogue of the maker's downloadable tools.
//
//   vb::NotificationCenter::defaultCenter().addObserver(page, kToolArrayChangedNotification, nullptr, ...);
//   QxToolManager* tools = QxToolManager::sharedManager();   // the first list follows on the main queue
//   for (const auto& tool : tools->toolArray()) ...
//
// At start the catalogue is the last one downloaded
// ("~/Library/Preferences/com.velbrin.toolbox.downloadConfig.xml" under the
// root), else the seed "defaultToolArray.xml" of the toolbox's resources; the
// stored state of each tool ("ConfTools" of QxBoxStoreManager) is merged in.
// The version service is asked 15 s after start and then every 60 s, every
// 3600 s once it has answered; a newer version than the stored "ConfVersion"
// fetches the catalogue, merges it into the list (tools that stay remain the
// same objects with their state) and writes it; only a successful write
// stores the version. The scores are fetched 20 s after start and then every
// 3600 s. Every address is https, or http on a loopback host.
//
// Main thread only: web answers, the list and the notifications are handled
// there. Documents are read without a document type declaration, up to 4 MiB.

#include "qxtoolbox_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "QxToolBox/QxTool.h"

class QxBoxStoreManager;
class QxWebService;
namespace vb {
class Timer;
}

class QXTOOLBOX_EXPORT QxToolManager : public QObject {
    Q_OBJECT

public:
    using ToolList = QList<std::shared_ptr<QxTool>>;

    static constexpr const char* kCatalogueFileName = "com.velbrin.toolbox.downloadConfig.xml";

    // The process's catalogue, made on first use on the main thread.
    static QxToolManager* sharedManager();
    // A catalogue over its own store (tests); the folders and files are those
    // of the system root at the time it is made.
    explicit QxToolManager(QxBoxStoreManager& store, QObject* parent = nullptr);
    ~QxToolManager() override;

    ToolList toolArray() const { return toolArray_; }
    void setToolArray(const ToolList& tools) { toolArray_ = tools; }

    void launchTool(const std::shared_ptr<QxTool>& tool);
    void deleteTool(const std::shared_ptr<QxTool>& tool);
    void startDownloadTool(const std::shared_ptr<QxTool>& tool);
    void stopDownloadTool(const std::shared_ptr<QxTool>& tool);
    void cleanDownloadTool(const std::shared_ptr<QxTool>& tool);

    void createAllTools();
    void saveData();
    void postToolArrayChangedNotification();
    void checkConfVersion();
    void checkConfXml(const QString& version);
    void checkConfVariable();
    void createCheckTimer();
    void createVariableTimer();

    // The parsers: nothing (nullopt) for a null text, text that is not XML, and
    // a document whose root element is missing or has no children. The
    // catalogue's country is the localised text of "Country" unless given.
    static std::optional<ToolList> analyzeToolXml(const QByteArray& text, const QString& country = QString());
    static QString analyzeVersionXml(const QByteArray& text);
    static std::optional<ToolList> analyzeToolVariableXml(const QByteArray& text);

    // Host path of the downloaded catalogue.
    QString catalogueFile() const { return catalogueFile_; }
    bool checkSucess() const { return checkSucess_; }
    std::shared_ptr<vb::Timer> checkTimer() const { return checkTimer_; }
    std::shared_ptr<vb::Timer> variableTimer() const { return variableTimer_; }

private:
    void mergeCatalogue(const ToolList& fresh);

    QxBoxStoreManager& store_;
    const QString catalogueFile_;
    ToolList toolArray_;
    bool checkSucess_ = false;
    std::shared_ptr<vb::Timer> checkTimer_;
    std::shared_ptr<vb::Timer> variableTimer_;
    std::unique_ptr<QxWebService> versionService_, listService_, scoreService_;
};
