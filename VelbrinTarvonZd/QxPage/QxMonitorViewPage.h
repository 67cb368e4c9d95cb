#pragma once
// QxMonitorViewPage: a page that brings forward one of its views when the
// monitor asks the main window for it ("changeDisplayView:obj:"). The main
// window first shows the page's entry, then hands the request to every page
// that implements this.

class QVariant;

class QxMonitorViewPage {
public:
    virtual ~QxMonitorViewPage() = default;

    // type: 0 and 1 the temperatures, 2 the uninstall window for `object` (an
    // application), 3 the activity. A page ignores the types that are not its own.
    virtual void showMonitorView(int type, const QVariant& object) = 0;
};
