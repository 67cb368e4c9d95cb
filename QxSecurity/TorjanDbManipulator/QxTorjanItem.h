#pragma once
// One signature record of a trojan database and one description row.
//
// A record matches one exact file by its size and the MD5 digests of its first
// 1,048,576 bytes (`headeCode`) and of the whole file (`TorjanCode`), names the
// detection, and may carry a clean-up list (`killArray`) that the removal carries
// out instead of deleting the file. Records are plain value holders shared by
// reference (QxTorjanItemRef): the scanner's list, each hit and the removal point
// to the same object. Texts are stored enciphered with the stored-value cipher;
// deCodeTrojanInfo() turns a loaded record into plain text.
//
// A null QString is an absent text. The clean-up list is a list of entries, each
// a list of strings whose first element is the operation ("d", folder, name:
// remove folder/name; "k", process name: terminate the process).

#include "qxsecurity_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

using QxKillList = QList<QStringList>;

class QXSECURITY_EXPORT QxTorjanItem {
public:
    // Bytes covered by the head digest.
    static constexpr qint64 kHeadCodeLength = 1048576;

    QString version() const { return version_; }
    void setVersion(const QString& v) { version_ = v; }
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    QString detail() const { return detail_; }
    void setDetail(const QString& v) { detail_ = v; }
    int32_t level() const { return level_; }
    void setLevel(int32_t v) { level_ = v; }
    uint64_t fileSize() const { return fileSize_; }
    void setFileSize(uint64_t v) { fileSize_ = v; }
    QString headeCode() const { return headeCode_; }
    void setHeadeCode(const QString& v) { headeCode_ = v; }
    QString TorjanCode() const { return torjanCode_; }
    void setTorjanCode(const QString& v) { torjanCode_ = v; }
    // None when the record has no clean-up list.
    const std::optional<QxKillList>& killArray() const { return killArray_; }
    void setKillArray(std::optional<QxKillList> v) { killArray_ = std::move(v); }
    // Digest kind (HashValue); 0, MD5, for every record read from a database.
    int32_t hashValueType() const { return hashValueType_; }
    void setHashValueType(int32_t v) { hashValueType_ = v; }

    // Replaces TorjanCode, name, version, detail and headeCode by their plain
    // texts; a field that is absent or does not decipher stays as it was.
    void deCodeTrojanInfo();
    // The inverse over the same five fields.
    void enCodeTrojanInfo();
    // The deciphered (enciphered) text, the input itself when the cipher gives
    // nothing, null for null.
    static QString deCodeString(const QString& text);
    static QString enCodeString(const QString& text);

    // The stored form of a clean-up list: a keyed archive whose root is an array
    // of arrays of strings.
    static QByteArray killArrayData(const QxKillList& list);
    // Reads a stored clean-up list, in the suite's keyed-archive form or the
    // Mac's (mac_keyed_archive.h). Only arrays of arrays of strings are taken
    // (no other object classes at all); anything else, including bytes that
    // are no archive, is no clean-up list.
    static std::optional<QxKillList> killArrayFromData(const QByteArray& data);

private:
    QString version_ = QStringLiteral("1.0");
    QString name_;
    QString detail_;
    int32_t level_ = 0;
    uint64_t fileSize_ = 0;
    QString headeCode_;
    QString torjanCode_;
    std::optional<QxKillList> killArray_;
    int32_t hashValueType_ = 0;
};

using QxTorjanItemRef = std::shared_ptr<QxTorjanItem>;

// One description row: the database's name and version (plain texts).
class QXSECURITY_EXPORT QxDataBaseInfo {
public:
    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    QString version() const { return version_; }
    void setVersion(const QString& v) { version_ = v; }

private:
    QString name_;
    QString version_;
};

using QxDataBaseInfoRef = std::shared_ptr<QxDataBaseInfo>;
