/*
 * Runs a small sheet for choosing a weather place and a temperature unit. The window is built on
 * first request and its controls are reset from the stored unit and the client's place. A search
 * answers later with places that fill a menu, and picking one remembers it; the unit segments only
 * change a pending choice. Neither choice is stored or handed on until Done, which then closes the
 * sheet by the same path as Cancel.
 */
#include "VelbrinTarvonZd/QxHome/Weather/QxWeatherWindowController.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }
QString local(const char* key) { return QXLOCALESTRING(text(key)); }

}  // namespace

QxWeatherWindowController::QxWeatherWindowController(vb::UserDefaults& defaults, QxWeatherMonitorClient* client,
                                                     vb::NotificationCenter* center, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      client_(client ? client : QxWeatherMonitorClient::shareMonitor()),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()) {}

// Both pointers turn null when Qt deletes the object elsewhere, and deleting null does nothing.
// The menu is a child of the search field, so it would otherwise go with the window.
QxWeatherWindowController::~QxWeatherWindowController() {
    delete menu_.data();
    delete window_.data();
}

vb::ui::Window* QxWeatherWindowController::window() {
    // loadWindow sets window_ before refreshStatus asks for the window again, which ends the
    // recursion. A window deleted elsewhere is built anew, as the pointer is then null.
    if (!window_) {
        loadWindow();
        refreshStatus();
    }
    return window_;
}

void QxWeatherWindowController::loadWindow() {
    auto* sheet = new vb::ui::Window(QRectF(0, 0, 400, 190), vb::ui::TitledWindowMask);
    window_ = sheet;
    vb::ui::View* content = sheet->contentView();
    content->setBackgroundColor(Qt::white);

    auto* title = new QxHeaderTextField(QRectF(20, 150, 360, 22), content);
    title->setFont(vb::ui::look::font(14));
    title->setStringValue(local("Weather-1-1"));

    // The search field: Return starts the search, as does the button beside it.
    auto* field = new vb::ui::View(QRectF(20, 112, 270, 26), content);
    searchCityListText_ = new QLineEdit(field);
    searchCityListText_->setGeometry(0, 0, 270, 26);
    searchCityListText_->setFont(vb::ui::look::font(13));
    searchCityListText_->setPlaceholderText(local("Weather-1-2"));
    connect(searchCityListText_, &QLineEdit::returnPressed, this, [this] { seacrhCityWeather(nullptr); });
    auto* search = new vb::cells::Button(QRectF(296, 112, 84, 26), content);
    search->setTitle(local("Weather-1-3"));
    connect(search, &vb::cells::Button::clicked, this, [this] { seacrhCityWeather(nullptr); });
    progressIndicator_ = new QxHeaderSpinner(QRectF(264, 117, 16, 16), content);

    errorText_ = new QxHeaderTextField(QRectF(20, 86, 360, 20), content);
    errorText_->setFont(vb::ui::look::font(12));
    errorText_->setTextColor(QColor(200, 60, 50));

    // The unit: two segments, one selected.
    celsius_ = new vb::cells::Button(QRectF(20, 50, 60, 26), content);
    celsius_->setTitle(QStringLiteral("°C"));
    fahrenheit_ = new vb::cells::Button(QRectF(80, 50, 60, 26), content);
    fahrenheit_->setTitle(QStringLiteral("°F"));
    for (vb::cells::Button* b : {celsius_.data(), fahrenheit_.data()}) {
        b->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
        connect(b, &vb::cells::Button::clicked, this, [this](vb::cells::Button* sender) {
            // A click flips only the clicked button's own state, so both are written again and
            // clicking the selected segment leaves it selected. The selection must be set before
            // segmentedControlClicked reads it.
            setSelectedSegment(sender == fahrenheit_ ? 1 : 0);
            segmentedControlClicked(sender);
        });
    }

    doneBtn_ = new vb::cells::Button(QRectF(290, 14, 90, 28), content);
    doneBtn_->setTitle(local("Weather-1-4"));
    connect(doneBtn_, &vb::cells::Button::clicked, this, [this] { doneClicked(nullptr); });
    auto* cancel = new vb::cells::Button(QRectF(190, 14, 90, 28), content);
    cancel->setTitle(local("Home-quick-4"));
    connect(cancel, &vb::cells::Button::clicked, this, [this] { cancelClicked(nullptr); });
}

void QxWeatherWindowController::setSelectedSegment(int segment) {
    // A value other than 1 counts as 0, so exactly one of the two buttons ends up on.
    selectedSegment_ = segment == 1 ? 1 : 0;
    if (celsius_) celsius_->setState(selectedSegment_ == 0 ? 1 : 0);
    if (fahrenheit_) fahrenheit_->setState(selectedSegment_ == 1 ? 1 : 0);
}

void QxWeatherWindowController::refreshStatus() {
    // Makes sure the controls exist; the lines below use them unchecked.
    window();
    selectedLocation_.reset();
    progressIndicator_->setHidden(true);
    errorText_->setHidden(true);
    doneBtn_->setEnabled(false);
    searchCityListText_->clear();
    setSelectedSegment(defaults_.boolForKey(QxKey::tempSelectedType) ? 0 : 1);
    // The client's place is only shown; it does not become selectedLocation_, so Done stays off.
    if (const QxLocationInfoRef place = client_ ? client_->location() : nullptr; place && !place->city.isEmpty())
        searchCityListText_->setText(place->city);
}

void QxWeatherWindowController::startProgress() {
    errorText_->setHidden(true);
    progressIndicator_->setHidden(false);
    progressIndicator_->startAnimation();
}

void QxWeatherWindowController::stopProgress() {
    // Cancelling can reach this before a window was ever built.
    if (!progressIndicator_) return;
    progressIndicator_->stopAnimation();
    progressIndicator_->setHidden(true);
}

void QxWeatherWindowController::seacrhCityWeather(QObject* sender) {
    (void)sender;
    const QString name = searchCityListText_->text();
    if (name.isEmpty() || !client_) return;
    startProgress();
    errorText_->setHidden(true);
    // The answer may come after the controller is deleted; the weak pointer lets the callback see
    // that.
    QPointer<QxWeatherWindowController> self(this);
    client_->citiesWithName(name, [self](const QList<QxLocationInfoRef>& places, const QVariant&) {
        if (!self) return;
        // Comes before the visibility check, so the spinner is also stopped for a sheet that was
        // closed.
        self->stopProgress();
        // The sheet was closed meanwhile: the answer is no longer wanted.
        if (!self->window_ || !self->window_->isWindowVisible()) return;
        if (!places.isEmpty()) {
            self->creatMenu(places);
        } else {
            self->errorText_->setStringValue(local("Weather-1-5"));
            self->errorText_->setHidden(false);
        }
    });
}

QString QxWeatherWindowController::titleOfPlace(const QxLocationInfo& place) {
    // Both values go in with one arg call, so a "%1" inside the city is not replaced again. City
    // A, country B, an empty state and county C give "A, B, C".
    QString title = QStringLiteral("%1, %2").arg(place.city, place.country);
    if (!place.state.isEmpty()) title += QStringLiteral(", %1").arg(place.state);
    if (!place.county.isEmpty()) title += QStringLiteral(", %1").arg(place.county);
    return title;
}

void QxWeatherWindowController::creatMenu(const QList<QxLocationInfoRef>& places) {
    delete menu_.data();
    menu_ = new QMenu(searchCityListText_);
    menu_->setFont(vb::ui::look::font(10));
    // Items carry only their index into this list, so it must be replaced together with the menu.
    // Each place is dereferenced for its title and must not be null.
    menuPlaces_ = places;
    for (int i = 0; i < places.size(); ++i) {
        QAction* item = menu_->addAction(titleOfPlace(*places[i]));
        item->setData(i);
        item->setEnabled(true);
        connect(item, &QAction::triggered, this, [this, item] { menuItemAction(item); });
    }
    // Under the search field, 5 points below its top edge's line; no item under the pointer.
    menu_->popup(searchCityListText_->mapToGlobal(QPoint(0, searchCityListText_->height() + 5)));
}

void QxWeatherWindowController::menuItemAction(QAction* item) {
    // No item gives -1, which the range check turns away along with an index outside the list.
    const int index = item ? item->data().toInt() : -1;
    if (index < 0 || index >= menuPlaces_.size()) return;
    selectedLocation_ = menuPlaces_[index];
    searchCityListText_->setText(item->text());
    doneBtn_->setEnabled(true);
}

void QxWeatherWindowController::segmentedControlClicked(QObject* sender) {
    (void)sender;
    const bool celsius = selectedSegment_ == 0;
    // With Celsius stored, choosing Fahrenheit turns Done on; going back turns it off again unless
    // a place was picked.
    doneBtn_->setEnabled(selectedLocation_ || celsius != defaults_.boolForKey(QxKey::tempSelectedType));
}

void QxWeatherWindowController::doneClicked(QObject* sender) {
    (void)sender;
    const bool celsius = selectedSegment_ == 0;
    if (celsius != defaults_.boolForKey(QxKey::tempSelectedType)) {
        // Stored before the notifications go out, so an observer that reads the defaults finds the
        // new unit.
        defaults_.setBool(celsius, QxKey::tempSelectedType);
        defaults_.synchronize();
        const QVariantMap unit{{text(QxNotificationObjectKey), celsius}};
        center_.postNotificationName(text(kTempUnitsChanged), nullptr, unit);
        center_.postNotificationName(text(kTempChangedNotification), nullptr, unit);
        doneBtn_->setEnabled(false);
    }
    if (selectedLocation_ && client_) {
        // The place is set before the refresh so that the refresh can use it.
        client_->setLocation(selectedLocation_);
        client_->refresh();
    }
    cancelClicked(nullptr);
}

void QxWeatherWindowController::cancelClicked(QObject* sender) {
    (void)sender;
    // Works without a window too, hence before the check. The pending choices are left as they are
    // until refreshStatus resets them.
    stopProgress();
    if (!window_) return;
    if (vb::ui::Window* parent = window_->sheetParent())
        parent->endSheet(window_);
    else
        window_->orderOut();
}
