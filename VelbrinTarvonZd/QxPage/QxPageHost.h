#pragma once
// QxPageHost: the main window as its pages see it. The window sets itself as
// the host of every page it makes (QxPageController::setHost); a page calls
// these instead of naming the window or another page.

// The product's name: the home page's title and the title over the content
// area while the home page is shown.
inline constexpr const char* kQxProductName = "Velbrin";

class QxPageHost {
public:
    virtual ~QxPageHost() = default;

    // The cleaner page's requests, by its tabs (QxCleanerTab):
    // selects the sidebar entry of the view of that type, unless it is shown;
    // the entry's running mark on or off.
    virtual void setCurrentSelectedItem(int type) = 0;
    virtual void setAnimationItem(int type, bool run) = 0;

    // The quick clean, and the trojan page, to the front.
    virtual void changeToCleaner() = 0;
    virtual void changeToSecurity() = 0;
    // The trojan page to the front and a signature update (QxTrojanScanPage).
    virtual void updateTrojanSignatures() {}
    // The security page's trojan or firewall entry selected and shown (a
    // control of the security home asks for them).
    virtual void changeToSecurityTrojan() {}
    virtual void changeToSecurityFirewall() {}
    // The download monitor's switch of the trojan page (QxTrojanScanPage).
    virtual void setFileMonStat(bool stat) = 0;
    // The main window to the front (the application delegate's reOpenMainWnd),
    // and the statistics page shown unless it is already in the window.
    virtual void reOpenMainWnd() {}
    virtual void changeToStat() {}
    // The software centre's updates, installed-software and discount entries
    // selected and shown (the software home page's rings and tiles).
    virtual void changeToSoftwareUpdate() {}
    virtual void changeToSoftwareUninstall() {}
    virtual void changeToSoftwareDiscount() {}
};
