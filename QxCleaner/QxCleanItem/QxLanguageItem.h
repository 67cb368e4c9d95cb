#pragma once
// Language folders ("<language>.lproj" inside applications), grouped one of two
// ways:
//  - by language (initWithLanguageKey): one child per application that carries
//    the language; the child is named and iconed after the application and its
//    filePath is the lproj folder;
//  - by application (initWithPath): one child per language folder of that
//    application, named after the language and iconed with its flag.
// "French.lproj" and "fr.lproj" name the same language.

#include "qxcleaner_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanGroupItem.h"
#include "QxCleaner/QxCleanItem/QxItemImage.h"

class QXCLEANER_EXPORT QxLanguageItem : public QxCleanGroupItem {
public:
    QxLanguageItem() = default;

    // A by-language item: languageKey = the canonical identifier of
    // `languageKey` ("French" and "fr" give "fr"); name = the system locale's
    // name of the language (none when the locale has no name for it); image =
    // the language's flag from the cleaner library's bundle, else its image
    // "languages", 16 x 16.
    static std::shared_ptr<QxLanguageItem> initWithLanguageKey(const QString& languageKey);
    // A by-application item: no language identifier, appPath = `path`, named
    // after its last component, with the application's icon.
    static std::shared_ptr<QxLanguageItem> initWithPath(const QString& path);

    // Adds the lproj folder `path` (`parantPath` is ignored); a folder of size
    // 0 adds nothing, and the item's size grows by each child's size.
    //  - by language: the child stands for the application around the folder
    //    (the nearest enclosing "*.app"); a folder with no enclosing application
    //    adds nothing.
    //  - by application: the child is named after the folder's language, with
    //    its flag as icon, and starts checked.
    void addItem(const QString& path, const QString& parantPath = QString()) override;

    // Null for a by-application item.
    QString languageKey() const { return languageKey_; }
    void setLanguageKey(const QString& key) { languageKey_ = key; }
    QString appPath() const { return appPath_; }
    void setAppPath(const QString& path) { appPath_ = path; }
    // The flag of the language, or the icon of the application.
    QImage itemImage() const { return itemImage_.image(); }
    void setItemImage(const QImage& image) { itemImage_.setImage(image); }
    // Draws the icon now, on any thread (see QxLazyIcon::prepare).
    void prepareItemImage(QxLazyIcon::Drawn* drawn = nullptr) const { itemImage_.prepare(drawn); }

private:
    void addByLanguage(const QString& lprojPath);
    void addByApplication(const QString& lprojPath);

    QString languageKey_;
    QxLazyIcon itemImage_;
    QString appPath_;
};

using QxLanguageItemPtr = std::shared_ptr<QxLanguageItem>;
