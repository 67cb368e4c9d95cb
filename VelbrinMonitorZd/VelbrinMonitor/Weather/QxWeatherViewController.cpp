/*
 * Runs the weather panel, its city sheet and the forecast window that fades in on hover. Weather
 * results, unit changes and user actions all end in refreshWeather, which fills the labels, while
 * showWeatherUI, showWeatherTip and startWeatherLoadAnimation decide which labels are seen. The
 * text of valueText_ doubles as the mark that some weather has been shown. In the sheet,
 * selectedLocation_ and segment_ hold the pending choice until doneClicked applies it. Hovering
 * sets fadeEffect_, the next wanted fade, which animtionAction takes up when no other fade runs.
 */
#include "QxWeatherViewController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include "platform/defaults/keys.h"

namespace {

const QString kUnitChanged = QStringLiteral("TempChangedNotification");
// The user info key for the new unit in the unit notifications: true means Celsius.
const QString kObjectKey = QStringLiteral("object");
constexpr qreal kForecastWidth = 170;
constexpr qreal kForecastHeight = 78;

// The weather's picture, drawn in code: a sun, a cloud, or a cloud with rain
// or snow, picked from the words of the weather code.
}  // namespace

// Unknown words fall through to the sun, so "Clear" gives a sun alone, "Partly cloudy" a small sun
// behind a cloud, and "Thunderstorm" a cloud with rain. An empty code gives a fully transparent
// picture of the same size.
QPixmap QxWeatherPicture(const QString& code, int side) {
    QPixmap pixmap(side * 2, side * 2);
    // With a ratio of 2 the painter works in points: for side 44 the pixmap is 88 pixels wide, but
    // the coordinates below run from 0 to 44.
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    if (code.isEmpty()) return pixmap;
    const QString c = code.toLower();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    const bool cloud = c.contains(u"cloud") || c.contains(u"rain") || c.contains(u"snow") || c.contains(u"fog") ||
                       c.contains(u"shower") || c.contains(u"storm") || c.contains(u"overcast");
    if (!cloud || c.contains(u"partly")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 190, 40));
        const qreal r = cloud ? s * 0.2 : s * 0.28;
        const QPointF centre = cloud ? QPointF(s * 0.65, s * 0.32) : QPointF(s * 0.5, s * 0.5);
        p.drawEllipse(centre, r, r);
    }
    if (cloud) {
        QPainterPath path;
        // The three shapes overlap. Qt's default odd-even rule would leave holes where two of them
        // meet; the winding rule fills them as one cloud.
        path.setFillRule(Qt::WindingFill);
        path.addEllipse(QRectF(s * 0.15, s * 0.38, s * 0.36, s * 0.3));
        path.addEllipse(QRectF(s * 0.35, s * 0.28, s * 0.4, s * 0.38));
        path.addRoundedRect(QRectF(s * 0.12, s * 0.5, s * 0.72, s * 0.2), s * 0.1, s * 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 180, 195));
        p.drawPath(path.simplified());
        // Snow decides the colour even when the code also names rain.
        const QColor drop = c.contains(u"snow") ? QColor(150, 170, 220) : QColor(70, 130, 210);
        if (c.contains(u"rain") || c.contains(u"shower") || c.contains(u"storm") || c.contains(u"snow")) {
            // Three short strokes below the cloud, each 0.18 of the side further right and leaning
            // left towards the bottom: the first runs from x 0.30 to 0.26.
            p.setPen(QPen(drop, s * 0.05, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 3; ++i)
                p.drawLine(QPointF(s * (0.3 + 0.18 * i), s * 0.77), QPointF(s * (0.26 + 0.18 * i), s * 0.88));
        }
    }
    return pixmap;
}

using qxmonitor::label;
using qxmonitor::setSpinning;
using qxmonitor::spinner;

QxWeatherViewController::QxWeatherViewController(std::shared_ptr<QxWeatherMonitorServer> weather)
    : weather_(weather ? std::move(weather) : QxWeatherMonitorServer::shareMonitor()) {
    buildPanel();
    buildSheet();
    buildForecast();
    auto& defaults = vb::UserDefaults::standard();
    // A missing setting counts as on; a stored false keeps the monitor from being started here.
    const QVariant show = defaults.objectForKey(QxKey::IsOpenWhetherFlag);
    if (!show.isValid() || show.toBool()) weather_->startMonitor();

    auto& center = vb::NotificationCenter::defaultCenter();
    observers_.push_back(
        center.observe(kUnitChanged, nullptr, [this](const vb::Notification& n) { tempUnitChanged(n); }));
    observers_.push_back(center.observe(QStringLiteral("MonitorPopWindowIsVisibleNotification"), nullptr,
                                        [this](const vb::Notification&) { monitorPopWindowIsVisible(); }));
    observers_.push_back(center.observe(QString::fromLatin1(QxWeatherMonitorServer::DidChangedNotification), nullptr,
                                        [this](const vb::Notification& n) { weatherDidChanged(n); }));

    // As the panel comes up.
    stopWeatherLoadAnimation();
    setSpinning(searchSpinner_, false);
    // The weather labels and the tip start hidden, so that the branch below can bring up exactly
    // one state: known weather, loading, or the tip.
    cityText_->hide();
    currentText_->hide();
    valueText_->hide();
    imageView_->hide();
    tipText_->hide();
    if (auto place = weather_->location()) searchText_->setText(place->city);
    if (weather_->weatherInfo()) {
        showWeatherUI();
        refreshWeather();
    } else if (weather_->loading()) {
        startWeatherLoadAnimation();
    } else {
        showWeatherTip();
    }
    view_->setDelegate(this);
    // This area covers the whole panel and reports to the controller for the forecast window. It
    // is separate from the one the view adds for its own cursor.
    view_->addTrackingArea(
        QRectF(0, 0, kWidth, kHeight),
        vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways | vb::ui::TrackingAssumeInside, this);
    // Redraws when the stored unit changes, including changes made outside the sheet.
    defaults.addObserver(this, QxKey::tempSelectedType,
                         [this](const QString&, const QVariant&, const QVariant&) { refreshWeather(); });
}

QxWeatherViewController::~QxWeatherViewController() {
    *alive_ = false;
    // The observer, the timer and the fade all hold callbacks or pointers into this object. They
    // are stopped before the windows they work on are deleted.
    vb::UserDefaults::standard().removeObserver(this);
    if (forecastTimer_) forecastTimer_->invalidate();
    stopFade();
    delete forecastWindow_.data();
    delete setupWindow_.data();
    // A view that was added to another widget belongs to that parent, which deletes it; an
    // unattached one is deleted here.
    if (view_ && !view_->parentWidget()) delete view_.data();
}

// The wait text, the tip and the weather labels share the same space, so the display state methods
// must hide one group when they show another.
void QxWeatherViewController::buildPanel() {
    view_ = new QxMousDownView(QRectF(0, 0, kWidth, kHeight), nullptr);
    imageView_ = label(view_, QRect(10, 8, 44, 44), 10);
    valueText_ = label(view_, QRect(60, 8, 110, 22), 11);
    cityText_ = label(view_, QRect(60, 32, 110, 20), 10);
    cityText_->setStyleSheet(QStringLiteral("color: rgb(110,110,110)"));
    // Room to the left for larger type (a screen of higher density).
    currentText_ = label(view_, QRect(140, 8, 92, 44), 20, Qt::AlignRight);
    waitText_ = label(view_, QRect(60, 10, 170, 20), 10);
    waitText_->setText(QXLOCALESTRING(QStringLiteral("min-1-13")));
    panelSpinner_ = spinner(view_, QRect(60, 34, 120, 6));
    tipText_ = label(view_, QRect(10, 10, 220, 40), 10, Qt::AlignHCenter);
    tipText_->setWordWrap(true);
}

void QxWeatherViewController::buildSheet() {
    setupWindow_ = new vb::ui::Window(QRectF(0, 0, 240, 150), vb::ui::BorderlessWindowMask);
    auto* content = setupWindow_->contentView();
    auto* title = label(content, QRect(12, 8, 216, 18), 11);
    title->setText(QXLOCALESTRING(QStringLiteral("Weather-1-1")));
    searchText_ = new QLineEdit(content);
    searchText_->setGeometry(12, 30, 150, 22);
    searchText_->setPlaceholderText(QXLOCALESTRING(QStringLiteral("Weather-1-2")));
    // Return in the field and the search button start the same search.
    connect(searchText_, &QLineEdit::returnPressed, this, [this] { seacrhCityWeather(); });
    auto* search = new QPushButton(QXLOCALESTRING(QStringLiteral("Weather-1-3")), content);
    search->setGeometry(166, 30, 62, 22);
    connect(search, &QPushButton::clicked, this, [this] { seacrhCityWeather(); });
    searchSpinner_ = spinner(content, QRect(12, 56, 150, 4));
    errorText_ = label(content, QRect(12, 60, 216, 18), 9);
    errorText_->setStyleSheet(QStringLiteral("color: rgb(200,40,40)"));
    errorText_->hide();
    const QStringList units{QStringLiteral("°C"), QStringLiteral("°F")};
    // Segment 0 is Celsius and 1 is Fahrenheit. The buttons are not an exclusive group, so every
    // method that changes segment_ also sets both checked states.
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(units[i], content);
        button->setGeometry(12 + 50 * i, 84, 50, 22);
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, i] { segmentedControlClicked(i); });
        segments_[size_t(i)] = button;
    }
    auto* cancel = new QPushButton(QXLOCALESTRING(QStringLiteral("min-1-11")), content);
    cancel->setGeometry(86, 118, 70, 24);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });
    doneBtn_ = new QPushButton(QXLOCALESTRING(QStringLiteral("Weather-1-4")), content);
    doneBtn_->setGeometry(160, 118, 70, 24);
    connect(doneBtn_, &QPushButton::clicked, this, [this] { doneClicked(); });
}

void QxWeatherViewController::buildForecast() {
    forecastWindow_ = new vb::ui::Window(QRectF(0, 0, kForecastWidth, kForecastHeight), vb::ui::BorderlessWindowMask);
    forecastWindow_->setBackgroundColor(Qt::white);
    auto* content = forecastWindow_->contentView();
    for (int i = 0; i < 3; ++i) {
        // The rows start at y 4, 28 and 52; the last one ends at 74, inside the window's height of
        // 78.
        const int y = 4 + 24 * i;
        rows_[size_t(i)] = {label(content, QRect(8, y, 40, 22), 10), label(content, QRect(48, y, 22, 22), 10),
                            label(content, QRect(72, y, 92, 22), 10, Qt::AlignRight)};
    }
}

QString QxWeatherViewController::temperatureText(double celsius, bool celsiusUnit) {
    // The number is rounded to whole degrees and padded on the right to three characters: 5 gives
    // "5  °C" in Celsius, or 5 * 1.8 + 32 = 41, "41 °F". A number of three characters touches the
    // unit, as in "100°C".
    const double value = celsiusUnit ? celsius : celsius * 1.8 + 32;
    return QString::asprintf("%-3.0f", value) + (celsiusUnit ? QStringLiteral("°C") : QStringLiteral("°F"));
}

bool QxWeatherViewController::unitIsCelsius() const {
    return vb::UserDefaults::standard().boolForKey(QxKey::tempSelectedType);
}

// Changes what the labels contain, not whether they are visible. Without a place or weather it
// returns early and leaves the earlier contents alone.
void QxWeatherViewController::refreshWeather() {
    const auto place = weather_->location();
    const auto info = weather_->weatherInfo();
    if (!place || !info) return;
    const bool c = unitIsCelsius();
    // A low of 5 and a high of 12 read "41 °F ~ 54 °F" in Fahrenheit, since 53.6 is rounded.
    auto range = [c](double low, double high) {
        return QStringLiteral("%1 ~ %2").arg(temperatureText(low, c), temperatureText(high, c));
    };
    imageView_->setPixmap(QxWeatherPicture(info->weatherCode, 44));
    valueText_->setText(range(info->temperatureMin, info->temperatureMax));
    cityText_->setText(place->city);
    currentText_->setText(temperatureText(info->temperature, c));
    for (int i = 0; i < 3; ++i) {
        const Row& row = rows_[size_t(i)];
        if (i >= info->forecast.size()) {
            // Fewer days than rows: the rest stays blank.
            row.date->clear();
            row.image->clear();
            row.degree->clear();
            continue;
        }
        const QxWeatherDay& day = info->forecast[i];
        row.date->setText(day.label);
        row.image->setPixmap(QxWeatherPicture(day.weatherCode, 22));
        row.degree->setText(range(day.temperatureMin, day.temperatureMax));
    }
}

// Emptying valueText_ matters beyond the display: weatherDidChanged then treats the panel as
// having no weather to fall back on, and showsWeather keeps the forecast window closed.
void QxWeatherViewController::cleanWeather() {
    imageView_->clear();
    valueText_->clear();
    cityText_->clear();
    currentText_->clear();
    for (const Row& row : rows_) {
        row.date->clear();
        row.image->clear();
        row.degree->clear();
    }
}

void QxWeatherViewController::weatherDidChanged(const vb::Notification& n) {
    stopWeatherLoadAnimation();
    // A successful load redraws. After a failed one, text still in valueText_ means the earlier
    // weather can come back; otherwise the tip appears.
    if (n.userInfo.value(QString::fromLatin1(QxWeatherMonitorServer::FinishedKey)).toBool()) {
        showWeatherUI();
        refreshWeather();
    } else if (!valueText_->text().isEmpty()) {
        showWeatherUI();  // the last weather stays
    } else {
        showWeatherTip();
    }
}

void QxWeatherViewController::tempUnitChanged(const vb::Notification& n) {
    // doneClicked posts this notification too, so the sheet's buttons and the panel follow the
    // same path as for a change posted elsewhere. A missing value reads as false and selects
    // Fahrenheit.
    segment_ = n.userInfo.value(kObjectKey).toBool() ? 0 : 1;
    for (int i = 0; i < 2; ++i) segments_[size_t(i)]->setChecked(i == segment_);
    refreshWeather();
}

void QxWeatherViewController::showWeatherUI() {
    tipText_->hide();
    tipText_->clear();
    stopWeatherLoadAnimation();
    for (QLabel* l : {imageView_, valueText_, cityText_, currentText_}) l->show();
}

void QxWeatherViewController::showWeatherTip() {
    for (QLabel* l : {imageView_, valueText_, cityText_, currentText_}) l->hide();
    stopWeatherLoadAnimation();
    tipText_->setText(QXLOCALESTRING(QStringLiteral("min-1-14")));
    tipText_->show();
}

void QxWeatherViewController::startWeatherLoadAnimation() {
    for (QLabel* l : {imageView_, valueText_, cityText_, currentText_}) l->hide();
    tipText_->hide();
    tipText_->clear();
    waitText_->show();
    setSpinning(panelSpinner_, true);
}

void QxWeatherViewController::stopWeatherLoadAnimation() {
    waitText_->hide();
    setSpinning(panelSpinner_, false);
}

// --- the city sheet ------------------------------------------------------------------------

void QxWeatherViewController::openWeatherWindow(vb::ui::Window* window) {
    // Each opening drops the choice left from the last one. Done stays disabled until a place is
    // picked or the unit differs from the stored one.
    selectedLocation_.reset();
    errorText_->hide();
    doneBtn_->setEnabled(false);
    setSpinning(searchSpinner_, false);
    segment_ = unitIsCelsius() ? 0 : 1;
    for (int i = 0; i < 2; ++i) segments_[size_t(i)]->setChecked(i == segment_);
    const auto place = weather_->location();
    searchText_->setText(place ? place->city : QString());
    // Without a window the fields are still prepared, but no sheet appears.
    if (window) window->beginSheet(setupWindow_);
}

void QxWeatherViewController::openWeatherWindowInterface(vb::ui::Window* window) {
    openWeatherWindow(window);
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("kWeatherWindowIsOpendNotification"), nullptr,
        {{kObjectKey, QVariantList{QVariant::fromValue(static_cast<QObject*>(setupWindow_.data())), true}}});
}

void QxWeatherViewController::viewMousDownAction() {
    // The cast gives null when the view is not inside a vb window, and then no sheet opens.
    openWeatherWindow(qobject_cast<vb::ui::Window*>(view_->window()));
}

void QxWeatherViewController::seacrhCityWeather() {
    const QString name = searchText_->text().trimmed();
    // A name of spaces alone is treated like an empty one: no search starts and any error stays as
    // it is.
    if (name.isEmpty()) return;
    setSpinning(searchSpinner_, true);
    errorText_->hide();
    // The answer may arrive after this controller is gone. The weak pointer expires with alive_,
    // so the callback returns before touching a member.
    std::weak_ptr<bool> alive = alive_;
    weather_->citiesWithName(name, [this, alive](const vb::Result<QxLocationList>& cities) {
        if (alive.expired()) return;
        setSpinning(searchSpinner_, false);
        if (!setupWindow_ || !setupWindow_->isWindowVisible()) return;  // the sheet was closed: dropped
        if (cities.ok() && !cities.value().isEmpty()) {
            creatMenu(cities.value());
        } else {
            errorText_->setText(QXLOCALESTRING(QStringLiteral("Weather-1-5")));
            errorText_->show();
        }
    });
}

void QxWeatherViewController::creatMenu(const QxLocationList& places) {
    // The last menu is replaced, not reused. menu_ is a QPointer, so deleting is harmless when
    // there was none or when the field has already destroyed it.
    delete menu_.data();
    menu_ = new QMenu(searchText_);
    QFont font = menu_->font();
    font.setPointSize(10);
    menu_->setFont(font);
    for (const auto& place : places) {
        if (!place) continue;
        // The country comes before the finer parts, and empty parts are left out: "Springfield,
        // United States, Illinois" for a place with a state but no county.
        QString title = QStringLiteral("%1, %2").arg(place->city, place->country);
        if (!place->state.isEmpty()) title += QStringLiteral(", %1").arg(place->state);
        if (!place->county.isEmpty()) title += QStringLiteral(", %1").arg(place->county);
        QAction* item = menu_->addAction(title);
        // The item carries the place itself, so menuItemAction needs neither the list nor an index
        // into it.
        item->setData(QVariant::fromValue(place));
        connect(item, &QAction::triggered, this, [this, item] { menuItemAction(item); });
    }
    // popup returns at once, which is why the menu is kept in a member. It opens 5 points above
    // the field's lower edge, slightly overlapping it.
    menu_->popup(searchText_->mapToGlobal(QPoint(0, searchText_->height() - 5)));
}

void QxWeatherViewController::menuItemAction(QAction* item) {
    selectedLocation_ = item->data().value<std::shared_ptr<QxLocationInfo>>();
    // The field now shows the full menu title, but doneClicked takes the place from
    // selectedLocation_, not from this text.
    searchText_->setText(item->text());
    doneBtn_->setEnabled(true);
}

void QxWeatherViewController::segmentedControlClicked(int segment) {
    segment_ = segment;
    for (int i = 0; i < 2; ++i) segments_[size_t(i)]->setChecked(i == segment_);
    // With Celsius stored and no place picked, clicking Fahrenheit enables Done and clicking
    // Celsius again disables it. A picked place keeps it enabled either way.
    doneBtn_->setEnabled(selectedLocation_ || (segment_ == 0) != unitIsCelsius());
}

// Also the closing step of doneClicked, which reads segment_ and selectedLocation_ afterwards;
// both must therefore be left untouched here.
void QxWeatherViewController::cancelClicked() {
    setSpinning(searchSpinner_, false);
    if (setupWindow_) {
        if (auto* parent = setupWindow_->sheetParent()) parent->endSheet(setupWindow_);
        setupWindow_->orderOut();
    }
    mainWindowOpenFlag_ = false;
}

void QxWeatherViewController::doneClicked() {
    cancelClicked();
    const bool celsius = segment_ == 0;
    if (celsius != unitIsCelsius()) {
        auto& defaults = vb::UserDefaults::standard();
        // The new unit is stored before the notifications go out, because tempUnitChanged redraws
        // through unitIsCelsius, which reads the stored value.
        defaults.setObject(celsius, QxKey::tempSelectedType);
        defaults.synchronize();
        auto& center = vb::NotificationCenter::defaultCenter();
        center.postNotificationName(QxKey::tempSelectedType, nullptr, {{kObjectKey, celsius}});
        center.postNotificationName(kUnitChanged, nullptr, {{kObjectKey, celsius}});
        doneBtn_->setEnabled(false);
    }
    if (selectedLocation_) {
        weather_->setLocation(selectedLocation_);
        weather_->refresh();
        // The old city's weather is cleared once a load is under way. If that load fails,
        // weatherDidChanged then shows the tip instead of weather for the wrong place.
        if (weather_->loading()) {
            cleanWeather();
            startWeatherLoadAnimation();
        }
    }
}

// --- the forecast window -------------------------------------------------------------------

bool QxWeatherViewController::showsWeather() const { return !valueText_->text().isEmpty() && waitText_->isHidden(); }

void QxWeatherViewController::mouseEntered(const vb::ui::Event&) {
    // A wait already under way is kept, so entering again does not restart the half second.
    if (forecastTimer_ && forecastTimer_->isValid()) return;
    forecastTimer_ = vb::Timer::singleShot(
        std::chrono::milliseconds(kFadeMilliseconds), [this] { showForecastWindow(); }, this);
}

void QxWeatherViewController::mouseExited(const vb::ui::Event&) {
    // Leaving before the half second is over cancels the wait, and the forecast window does not
    // appear.
    if (forecastTimer_) forecastTimer_->invalidate();
    forecastTimer_.reset();
    if (!showsWeather()) return;
    fadeEffect_ = Fade::Out;
    // While a fade is running the request just stays in fadeEffect_, and fadeEnded picks it up.
    if (forecastWindow_->isWindowVisible() && !fadeRunning()) animtionAction();
}

void QxWeatherViewController::showForecastWindow() {
    // Tested again when the timer fires, since a load may have started or the weather been cleared
    // during the wait.
    if (!showsWeather()) return;
    fadeEffect_ = Fade::In;
    if (forecastWindow_->isWindowVisible() || fadeRunning()) return;
    auto* panel = qobject_cast<vb::ui::Window*>(view_->window());
    if (panel) {
        // Screen y grows upwards while widget y grows downwards. For a panel window at y 500, 300
        // high, with the view at 40 and 60 high, bottom is 500 + 300 - 100 = 700. The forecast
        // window's origin is then 700 - 83 = 617, so its top is 5 points below the view.
        // Horizontally it is centred on the window.
        const QRectF frame = panel->frame();
        // The panel view's bottom edge, as the screen's y (upwards).
        const qreal bottom = frame.y() + frame.height() - (view_->mapTo(panel, QPoint(0, 0)).y() + view_->height());
        forecastWindow_->setFrameOrigin(
            {frame.x() + (frame.width() - kForecastWidth) * 0.5, bottom - (kForecastHeight + 5)});
        forecastWindow_->setLevel(panel->level() + 1);
    }
    // Made transparent before it is ordered front, so it does not flash at full opacity ahead of
    // the fade.
    forecastWindow_->setAlphaValue(0);
    forecastWindow_->orderFront();
    if (panel) panel->addChildWindow(forecastWindow_);
    animtionAction();
    if (forecastTimer_) forecastTimer_->invalidate();
    forecastTimer_.reset();
}

void QxWeatherViewController::animtionAction() {
    if (fadeRunning() || fadeEffect_ == Fade::None || !forecastWindow_->isWindowVisible()) return;
    const Fade effect = fadeEffect_;
    // The request is taken before the fade starts. Whatever fadeEffect_ holds when the fade ends
    // was therefore asked for in the meantime.
    fadeEffect_ = Fade::None;
    if (effect == Fade::In) forecastWindow_->setAlphaValue(0);
    running_ = effect;
    fadeAnimation_ = vb::ui::ViewAnimation::create(
        {{forecastWindow_.data(), std::nullopt, std::nullopt,
          effect == Fade::In ? vb::ui::ViewAnimationEffect::FadeIn : vb::ui::ViewAnimationEffect::FadeOut}},
        kFadeMilliseconds / 1000.0, vb::ui::AnimationCurve::EaseInOut);
    fadeAnimation_->setContext(this);
    // The end (or a stop) is handled on the main queue, once the animation is
    // done with the window.
    std::weak_ptr<bool> alive = alive_;
    // A shared pointer captured in the animation's own completion would keep the animation alive
    // through itself. The weak one also lets the queued block recognise that another fade has
    // taken its place, and do nothing.
    std::weak_ptr<vb::ui::ViewAnimation> fade = fadeAnimation_;
    fadeAnimation_->setCompletion([this, alive, fade, effect](bool) {
        vb::dispatch::asyncMain([this, alive, fade, effect] {
            const auto a = alive.lock();
            if (a && *a && fade.lock() == fadeAnimation_) fadeEnded(effect);
        });
    });
    fadeAnimation_->startAnimation();
}

void QxWeatherViewController::stopFade() {
    if (!fadeAnimation_) return;
    // Stopping counts as an end and would call the completion, so it is removed first; otherwise
    // fadeEnded could be queued for a fade that was cancelled.
    fadeAnimation_->setCompletion(nullptr);
    fadeAnimation_->stopAnimation();
    fadeAnimation_.reset();
}

void QxWeatherViewController::fadeEnded(Fade effect) {
    running_ = Fade::None;
    // Released before animtionAction is called below, which would refuse to start while the
    // finished fade still counted as running.
    fadeAnimation_.reset();
    if (effect == Fade::In) {
        forecastWindow_->setAlphaValue(1);
    } else {
        hideForecastWindow();
    }
    // If the pointer left during the fade in, Out is waiting here and the window now fades away
    // again.
    if (fadeEffect_ != Fade::None) animtionAction();
}

void QxWeatherViewController::hideForecastWindow() {
    // Undoes the addChildWindow of showForecastWindow, so the hidden window is no longer tied to
    // the panel's window; the next showing attaches it again.
    if (auto* parent = forecastWindow_->parentWindow()) parent->removeChildWindow(forecastWindow_);
    forecastWindow_->orderOut();
}

void QxWeatherViewController::monitorPopWindowIsVisible() {
    if (forecastWindow_->isWindowVisible()) return;
    stopFade();
    running_ = Fade::None;
    hideForecastWindow();
}
