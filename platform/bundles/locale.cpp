/*
 * Reduces the many spellings of a language to one identifier and compares languages only in that
 * form. canonicalLanguageIdentifier() is the base: display names, the user's language list and the
 * choice of a localisation all pass their input through it. preferredLanguages() reads the user's
 * list on first use and keeps it under a mutex until reloadPreferredLanguages() marks it stale.
 * bestLocalization() shares none of that state: it works on the lists it is handed and answers an
 * entry of `available` in its original spelling, so the result still names the folder.
 */
#include "platform/bundles/locale.h"

#include <QHash>
#include <QMutex>
#include <atomic>

#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb {

namespace {

// The lproj names of older Mac bundles, by the language's English name.
const QHash<QString, QString>& legacyNames() {
    // Built once, on the first call, and never changed afterwards, so references and iterators
    // into it stay valid. Keys must be lower case, because the lookup lowers the name first.
    // Values are returned without further processing, so each must already be in canonical form.
    static const QHash<QString, QString> names = [] {
        const char* pairs[][2] = {
            {"english", "en"},
            {"french", "fr"},
            {"german", "de"},
            {"italian", "it"},
            {"dutch", "nl"},
            {"swedish", "sv"},
            {"spanish", "es"},
            {"danish", "da"},
            {"portuguese", "pt"},
            {"norwegian", "nb"},
            {"hebrew", "he"},
            {"japanese", "ja"},
            {"arabic", "ar"},
            {"finnish", "fi"},
            {"greek", "el"},
            {"icelandic", "is"},
            {"maltese", "mt"},
            {"turkish", "tr"},
            {"croatian", "hr"},
            {"hindi", "hi"},
            {"urdu", "ur"},
            {"thai", "th"},
            {"korean", "ko"},
            {"lithuanian", "lt"},
            {"polish", "pl"},
            {"hungarian", "hu"},
            {"estonian", "et"},
            {"latvian", "lv"},
            {"faroese", "fo"},
            {"farsi", "fa"},
            {"persian", "fa"},
            {"russian", "ru"},
            {"irish", "ga"},
            {"albanian", "sq"},
            {"romanian", "ro"},
            {"czech", "cs"},
            {"slovak", "sk"},
            {"slovenian", "sl"},
            {"yiddish", "yi"},
            {"serbian", "sr"},
            {"macedonian", "mk"},
            {"bulgarian", "bg"},
            {"ukrainian", "uk"},
            {"byelorussian", "be"},
            {"belarusian", "be"},
            {"uzbek", "uz"},
            {"kazakh", "kk"},
            {"azerbaijani", "az"},
            {"armenian", "hy"},
            {"georgian", "ka"},
            {"mongolian", "mn"},
            {"tibetan", "bo"},
            {"nepali", "ne"},
            {"bengali", "bn"},
            {"marathi", "mr"},
            {"gujarati", "gu"},
            {"punjabi", "pa"},
            {"tamil", "ta"},
            {"telugu", "te"},
            {"kannada", "kn"},
            {"malayalam", "ml"},
            {"sinhalese", "si"},
            {"burmese", "my"},
            {"khmer", "km"},
            {"lao", "lo"},
            {"vietnamese", "vi"},
            {"indonesian", "id"},
            {"tagalog", "tl"},
            {"malay", "ms"},
            {"amharic", "am"},
            {"swahili", "sw"},
            {"esperanto", "eo"},
            {"welsh", "cy"},
            {"basque", "eu"},
            {"catalan", "ca"},
            {"latin", "la"},
            {"galician", "gl"},
            {"afrikaans", "af"},
            {"breton", "br"},
            {"scottish", "gd"},
            {"chinese", "zh-Hans"},
            {"simpchinese", "zh-Hans"},
            {"tradchinese", "zh-Hant"},
            {"flemish", "nl-BE"},
            {"brazilian", "pt-BR"},
        };
        QHash<QString, QString> h;
        for (const auto& p : pairs) h.insert(QLatin1String(p[0]), QLatin1String(p[1]));
        return h;
    }();
    return names;
}

// ASCII letters only. An empty string passes, so callers test the length first.
bool allLetters(const QString& s) {
    for (QChar c : s)
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z')) return false;
    return true;
}

bool allDigits(const QString& s) {
    for (QChar c : s)
        if (!c.isDigit()) return false;
    return true;
}

}  // namespace

// Answers language, script, region and then any other parts, joined by "-". "pt_br" becomes
// "pt-BR" and "English.lproj" becomes "en". Empty when nothing but blanks, separators or the
// extension is given. An unknown name is not rejected: "Base" comes back as "base", which
// bestLocalization() relies on.
QString canonicalLanguageIdentifier(const QString& name) {
    QString id = name.trimmed();
    if (id.endsWith(QLatin1String(".lproj"), Qt::CaseInsensitive)) id.chop(6);
    if (id.isEmpty()) return {};
    // Only a whole name matches here, so this has to come before the split into parts.
    const auto legacy = legacyNames().constFind(id.toLower());
    if (legacy != legacyNames().constEnd()) return *legacy;

    const QStringList parts = id.replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    QString language = parts.first().toLower();
    // "no" and the old folder name "Norwegian" must meet in one identifier, or they would not
    // match each other.
    if (language == QLatin1String("no")) language = QStringLiteral("nb");
    QString script, region;
    QStringList rest;
    for (qsizetype k = 1; k < parts.size(); ++k) {
        const QString& p = parts.at(k);
        // A script counts only before a region, and only the first of each is taken; whatever does
        // not fit goes to `rest` with its case unchanged.
        if (script.isEmpty() && region.isEmpty() && p.size() == 4 && allLetters(p))
            script = p.left(1).toUpper() + p.mid(1).toLower();
        else if (region.isEmpty() && ((p.size() == 2 && allLetters(p)) || (p.size() == 3 && allDigits(p))))
            region = p.toUpper();
        else
            rest << p;
    }
    if (language == QLatin1String("zh")) {
        // Chinese is named by its script; the mainland and Taiwan need no region.
        if (script.isEmpty()) {
            // "zh-HK" gains a script and becomes "zh-Hant-HK", so that it can match "zh-Hant". A
            // bare "zh" has no region to judge by and stays without a script.
            if (region == QLatin1String("CN") || region == QLatin1String("SG"))
                script = QStringLiteral("Hans");
            else if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
                script = QStringLiteral("Hant");
        }
        // Drops the region only where the script already implies it: "zh_CN" and "zh-Hans" both
        // end as "zh-Hans", while "zh-Hans-SG" keeps its region.
        if ((script == QLatin1String("Hans") && region == QLatin1String("CN")) ||
            (script == QLatin1String("Hant") && region == QLatin1String("TW")))
            region.clear();
    }
    QStringList out{language};
    // The script must stay directly after the language: languageOf() in bestLocalization() looks
    // for it only there.
    if (!script.isEmpty()) out << script;
    if (!region.isEmpty()) out << region;
    out << rest;
    return out.join(u'-');
}

// Gives "Portuguese (Brazil)" for "pt_BR" in an English locale. An identifier that is empty or
// whose language Qt does not know comes back exactly as it was passed in.
QString languageDisplayName(const QString& identifier, const QLocale& in) {
    const QString id = canonicalLanguageIdentifier(identifier);
    if (id.isEmpty()) return identifier;
    const QStringList parts = id.split(u'-');
    const QLocale::Language language = QLocale::codeToLanguage(parts.first());
    if (language == QLocale::AnyLanguage || language == QLocale::C) return identifier;

    QLocale::Script script = QLocale::AnyScript;
    QLocale::Territory territory = QLocale::AnyTerritory;
    for (qsizetype k = 1; k < parts.size(); ++k) {
        if (parts[k].size() == 4)
            script = QLocale::codeToScript(parts[k]);
        else
            territory = QLocale::codeToTerritory(parts[k]);
    }
    // English names are Qt's own; another language's own name comes from its locale.
    if (in.language() == language && language != QLocale::English) {
        // Reached only when the name is shown in its own language; if Qt has no native name, the
        // English form below is used.
        const QLocale own(language, script, territory);
        QString nativeName = own.nativeLanguageName();
        if (!nativeName.isEmpty()) {
            if (territory != QLocale::AnyTerritory) nativeName += " (" + own.nativeTerritoryName() + ")";
            return nativeName;
        }
    }
    QString text = QLocale::languageToString(language);
    QStringList details;
    if (script == QLocale::SimplifiedHanScript)
        details << QStringLiteral("Simplified");
    else if (script == QLocale::TraditionalHanScript)
        details << QStringLiteral("Traditional");
    else if (script != QLocale::AnyScript)
        details << QLocale::scriptToString(script);
    if (territory != QLocale::AnyTerritory) details << QLocale::territoryToString(territory);
    if (!details.isEmpty()) text += " (" + details.join(QStringLiteral(", ")) + ")";
    return text;
}

// --- preferred languages ---------------------------------------------------

namespace {

QMutex languagesMutex;
QStringList cachedLanguages;
bool languagesRead = false;
std::atomic<quint64> languagesGeneration{1};

// Tries the Mac preference first, then this machine's locale, then "en", so the list is never
// empty. Duplicates are dropped after conversion: "zh-CN" and "zh-Hans" leave one entry, at the
// earlier position.
QStringList readPreferredLanguages() {
    QStringList result;
    auto add = [&](const QString& name) {
        const QString id = canonicalLanguageIdentifier(name);
        if (!id.isEmpty() && !result.contains(id)) result << id;
    };
    const Dict global = readPlistDict(root::preferencesFile(QStringLiteral(".GlobalPreferences")));
    const QVariant apple = global.value(QStringLiteral("AppleLanguages"));
    // A value of another type is skipped rather than converted, and an array without usable
    // strings falls through to the system locale.
    if (vb::read::isArray(apple))
        for (const QVariant& v : apple.toList())
            if (vb::read::isString(v)) add(v.toString());
    if (result.isEmpty()) {
        const QLocale system = QLocale::system();
        // The C locale names no real language, so it must not fill the list.
        if (system.language() != QLocale::C)
            for (const QString& l : system.uiLanguages()) add(l);
    }
    if (result.isEmpty()) result << QStringLiteral("en");
    return result;
}

}  // namespace

QStringList preferredLanguages() {
    // Held during the read as well, so threads arriving together wait for one read instead of each
    // doing their own.
    QMutexLocker lock(&languagesMutex);
    if (!languagesRead) {
        cachedLanguages = readPreferredLanguages();
        languagesRead = true;
    }
    return cachedLanguages;
}

// Reads nothing itself; the next preferredLanguages() call does.
void reloadPreferredLanguages() {
    QMutexLocker lock(&languagesMutex);
    languagesRead = false;
    ++languagesGeneration;
}

// Lets a caller notice that something derived from the list is out of date. Take the number before
// the list: a reload in between then costs one needless refresh, whereas the other order could
// pair an old list with the new number.
quint64 preferredLanguagesGeneration() { return languagesGeneration.load(); }

// Order of preference outranks closeness: a regional form of the first language beats an exact
// match for the second. With {"English", "zh_TW"} available and "zh-HK" preferred, the wanted
// "zh-Hant-HK" has no exact match, its plain form "zh-Hant" does, and the answer is "zh_TW".
QString bestLocalization(const QStringList& available, const QStringList& preferred, const QString& fallback) {
    if (available.isEmpty()) return {};
    QStringList canonical;
    // One entry for each of `available`, even an empty one, so an index found here is valid there
    // too.
    for (const QString& a : available) canonical << canonicalLanguageIdentifier(a);
    // The language with its script: "fr-CA" -> "fr", "zh-Hant-HK" -> "zh-Hant".
    // Forms of one language serve each other, but never across scripts.
    auto languageOf = [](const QString& id) {
        const QStringList parts = id.split(u'-');
        return parts.size() > 1 && parts.at(1).size() == 4 ? parts.at(0) + u'-' + parts.at(1) : parts.at(0);
    };
    for (const QString& p : preferred) {
        const QString want = canonicalLanguageIdentifier(p);
        if (want.isEmpty()) continue;
        const qsizetype exact = canonical.indexOf(want);
        if (exact >= 0) return available.at(exact);
        // Same language: its plain form first, then any regional form.
        const QString lang = languageOf(want);
        const qsizetype plain = canonical.indexOf(lang);
        if (plain >= 0) return available.at(plain);
        // With only "pt-BR" available, a wish for "pt-PT" is served here; among several regional
        // forms the first listed wins.
        for (qsizetype k = 0; k < canonical.size(); ++k)
            if (languageOf(canonical.at(k)) == lang) return available.at(k);
    }
    // The fallback needs an exact canonical match; its regional forms are not tried.
    const qsizetype fb = canonical.indexOf(canonicalLanguageIdentifier(fallback));
    if (fb >= 0) return available.at(fb);
    // "Base.lproj" holds language-neutral files, not a language.
    for (qsizetype k = 0; k < canonical.size(); ++k)
        if (canonical.at(k) != QLatin1String("base")) return available.at(k);
    // Reached only when every entry is "base".
    return available.first();
}

}  // namespace vb
