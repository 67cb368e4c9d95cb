#pragma once
// The user centre: a window over the main window with the logged-in user's
// avatar, name and badges, level, points to the next level, experience points
// and ranking, and the list of the kinds of action that earned experience,
// each with its share of the total as a bar and its points. It only reads the
// user; it changes nothing.
//
//   auto* centre = new QxUserCenterViewController(client);
//   centre->reloadViewData(user);          // nullptr: the client's current user
//   centre->openWindowWith(mainWindow);    // centred over it, in front
//   centre->close();

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "outside/QxUtility/QxUserInfo.h"

class QLabel;
class QStandardItemModel;
class QTreeView;
class QxAvatarView;
class QxUserSystemBadgeCell;
class QxUserSystemClient;
namespace vb::cells {
class CellView;
}

class QxUserCenterViewController : public QObject {
    Q_OBJECT
public:
    static constexpr QSizeF kWindowSize{520, 400};

    // `client` nullptr: the shared one.
    explicit QxUserCenterViewController(QxUserSystemClient* client = nullptr);
    ~QxUserCenterViewController() override;

    QxWindow* displayWin() const { return displayWin_; }
    void setDisplayWin(QxWindow* window);

    // Shows `user`, or the client's current user for nullptr.
    void reloadViewData(const std::shared_ptr<QxUserInfo>& user = nullptr);
    // Centres the window over `over` and brings it to the front; the first
    // time it also takes a level above that window's.
    void openWindowWith(vb::ui::Window* over);
    void close();

    // Fills the top of the window; a null image or a null text leaves its
    // field as it is.
    void setImage(const QImage& image, const QString& name, const QString& grade, const QString& upgrade,
                  const QString& integration, const QString& rangking);

    // The rows of an experience list: actions of types 21, 22 and 23 make one
    // last row with their points and counts summed; the others keep their order.
    static QList<std::shared_ptr<QxExperienceInfo>> classification(
        const QList<std::shared_ptr<QxExperienceInfo>>& entries);
    // The localised name of an action type; empty for unknown types.
    static QString actionName(qint64 type);
    // A row's share of the user's total, 0 when the total is not positive.
    static double percentage(quint64 points, qint64 total);

    // --- parts --------------------------------------------------------------------
    std::shared_ptr<QxUserInfo> userInfo() const { return userInfo_; }
    QList<std::shared_ptr<QxExperienceInfo>> listArray() const { return listArray_; }
    QxAvatarView* avatarView() const { return avatarView_; }
    vb::cells::CellView* nameTextField() const { return nameTextField_; }
    QxUserSystemBadgeCell* nameCell() const;
    QLabel* gradeTextField() const { return gradeTextField_; }
    QLabel* upgradeTextField() const { return upgradeTextField_; }
    QLabel* integrationTextField() const { return integrationTextField_; }
    QLabel* rangkingTextField() const { return rangkingTextField_; }
    QTreeView* listView() const { return listView_; }
    vb::ui::Window* superWindow() const { return superWindow_; }

private:
    void buildWindow();
    void reloadList();

    QxUserSystemClient* client_;
    QPointer<QxWindow> displayWin_;
    QxAvatarView* avatarView_ = nullptr;
    vb::cells::CellView* nameTextField_ = nullptr;
    QLabel* gradeTextField_ = nullptr;
    QLabel* upgradeTextField_ = nullptr;
    QLabel* integrationTextField_ = nullptr;
    QLabel* rangkingTextField_ = nullptr;
    QTreeView* listView_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QList<std::shared_ptr<QxExperienceInfo>> listArray_;
    std::shared_ptr<QxUserInfo> userInfo_;
    QPointer<vb::ui::Window> superWindow_;
};
