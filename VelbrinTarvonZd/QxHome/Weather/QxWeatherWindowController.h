#pragma once
// QxWeatherWindowController: the sheet in which the user searches a city for
// the weather and chooses the temperature unit.
//
//   auto* weather = new QxWeatherWindowController(defaults);
//   weather->refreshStatus();
//   mainWindow->beginSheet(weather->window());
//
// The typed name is searched through the weather client; the places found come
// back as a menu under the search field, and choosing one enables Done. Done
// stores a changed unit ("tempSelectedType", YES Celsius) and announces it
// ("TempUnitsChanged", then "TempChangedNotification", the unit under "object"
// of the user information), hands a chosen place to the client and asks for a
// refresh, then closes the sheet. An answer that arrives after the sheet was
// closed changes nothing. Main thread only.

#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "outside/QxUtility/QxLocationInfo.h"
#include "platform/ui/cells.h"
#include "platform/ui/window.h"

class QAction;
class QxWeatherMonitorClient;

namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

class QxWeatherWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kTempUnitsChanged = "TempUnitsChanged";
    static constexpr const char* kTempChangedNotification = "TempChangedNotification";

    // client: the shared weather client when null; center: the default centre when null.
    explicit QxWeatherWindowController(vb::UserDefaults& defaults, QxWeatherMonitorClient* client = nullptr,
                                       vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    ~QxWeatherWindowController() override;

    vb::ui::Window* window();

    void refreshStatus();
    void startProgress();
    void stopProgress();
    void seacrhCityWeather(QObject* sender);
    // The places as a menu under the search field.
    void creatMenu(const QList<QxLocationInfoRef>& places);
    void menuItemAction(QAction* item);
    void segmentedControlClicked(QObject* sender);
    void doneClicked(QObject* sender);
    void cancelClicked(QObject* sender);

    // A menu item's title: "city, country" and then ", state" and ", county" when not empty.
    static QString titleOfPlace(const QxLocationInfo& place);

    // --- outlets -------------------------------------------------------------------------------
    QxHeaderTextField* errorText() const { return errorText_; }
    QxHeaderSpinner* progressIndicator() const { return progressIndicator_; }
    QLineEdit* searchCityListText() const { return searchCityListText_; }
    // Segment 0 Celsius, 1 Fahrenheit.
    int selectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(int segment);
    vb::cells::Button* segment(int index) const { return index == 0 ? celsius_ : fahrenheit_; }
    vb::cells::Button* doneBtn() const { return doneBtn_; }
    QxLocationInfoRef selectedLocation() const { return selectedLocation_; }
    // The last result menu (null before the first).
    QMenu* resultMenu() const { return menu_; }

private:
    void loadWindow();

    vb::UserDefaults& defaults_;
    QxWeatherMonitorClient* client_;
    vb::NotificationCenter& center_;
    QPointer<vb::ui::Window> window_;
    QPointer<QxHeaderTextField> errorText_;
    QPointer<QxHeaderSpinner> progressIndicator_;
    QPointer<QLineEdit> searchCityListText_;
    QPointer<vb::cells::Button> celsius_, fahrenheit_, doneBtn_;
    QPointer<QMenu> menu_;
    QList<QxLocationInfoRef> menuPlaces_;
    QxLocationInfoRef selectedLocation_;
    int selectedSegment_ = 0;
};
