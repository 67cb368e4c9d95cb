/*
 * Checks how language names are brought to one canonical form and what is built on it: display
 * names, the choice among a bundle's localizations, and the user's preferred languages. The first
 * three tests are tables of input and expected answer and need no files. The last one writes a
 * global preferences file under a fixture root and has to reload the languages after each write,
 * before it asks for them.
 */
#include <gtest/gtest.h>

#include "platform/bundles/locale.h"
#include "platform/files/rootpath.h"
#include "tests/support/fixture_root.h"

namespace {

using vb::canonicalLanguageIdentifier;

TEST(Locale, CanonicalisesLprojNames) {
    // For Chinese the script is made explicit and a region is dropped if the script already
    // implies it: zh_CN becomes zh-Hans and zh_TW becomes zh-Hant, but zh_SG becomes zh-Hans-SG
    // and zh_HK zh-Hant-HK. Other languages keep their region, as in pt-BR. A bare ".lproj" leaves
    // nothing.
    const QList<QPair<const char*, const char*>> cases = {
        {"English.lproj", "en"},
        {"en.lproj", "en"},
        {"English", "en"},
        {"english", "en"},
        {"French.lproj", "fr"},
        {"fr.lproj", "fr"},
        {"FR", "fr"},
        {"German", "de"},
        {"Japanese", "ja"},
        {"Spanish", "es"},
        {"Italian", "it"},
        {"Dutch", "nl"},
        {"Swedish", "sv"},
        {"Norwegian", "nb"},
        {"no", "nb"},
        {"Korean", "ko"},
        {"Portuguese", "pt"},
        {"pt_BR", "pt-BR"},
        {"pt-br.lproj", "pt-BR"},
        {"en_GB", "en-GB"},
        {"zh_CN", "zh-Hans"},
        {"zh-cn", "zh-Hans"},
        {"zh_Hans", "zh-Hans"},
        {"zh-Hans.lproj", "zh-Hans"},
        {"zh-Hans-CN", "zh-Hans"},
        {"SimpChinese", "zh-Hans"},
        {"zh_SG", "zh-Hans-SG"},
        {"zh_TW", "zh-Hant"},
        {"zh-Hant", "zh-Hant"},
        {"zh_Hant_TW", "zh-Hant"},
        {"TradChinese", "zh-Hant"},
        {"zh_HK", "zh-Hant-HK"},
        {"es_419", "es-419"},
        {"sr_Latn", "sr-Latn"},
        {"Base", "base"},
        {"", ""},
        {".lproj", ""},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(canonicalLanguageIdentifier(name), QString(id)) << name;
    // Legacy and modern folders of one language meet.
    EXPECT_EQ(canonicalLanguageIdentifier("French.lproj"), canonicalLanguageIdentifier("fr.lproj"));
}

// The locale is passed in, so the expected names do not depend on the machine. An identifier that
// names no known language comes back unchanged.
TEST(Locale, NamesLanguagesInTheCurrentLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QList<QPair<const char*, const char*>> cases = {
        {"fr", "French"},
        {"French.lproj", "French"},
        {"de", "German"},
        {"zh-Hans", "Chinese (Simplified)"},
        {"zh_TW", "Chinese (Traditional)"},
        {"pt-BR", "Portuguese (Brazil)"},
        {"en", "English"},
        {"xx-nothing", "xx-nothing"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(vb::languageDisplayName(id, english), QString(name)) << id;
    // The locale's own language is named in that language.
    EXPECT_EQ(vb::languageDisplayName("fr", QLocale(QLocale::French, QLocale::France)), QString::fromUtf8("français"));
}

TEST(Locale, PicksTheBestLocalization) {
    // The answer is the folder name as spelled in available, since callers need it to find the
    // folder. Wishes are tried in order: with en and fr at hand, {"de", "fr"} skips de and gives
    // fr. If no wish fits, English is taken, then the first entry, and an empty list gives an
    // empty text.
    const struct {
        QStringList available, preferred;
        const char* best;
    } cases[] = {
        {{"English", "French", "German"}, {"fr"}, "French"},
        {{"en", "fr"}, {"de", "fr"}, "fr"},
        {{"en", "fr"}, {"fr-CA"}, "fr"},     // regional wish, plain folder
        {{"en", "pt-BR"}, {"pt"}, "pt-BR"},  // plain wish, regional folder
        {{"en", "zh_CN", "zh_TW"}, {"zh-Hant"}, "zh_TW"},
        {{"en", "zh_CN"}, {"zh-Hant"}, "en"},    // never across scripts
        {{"English", "ja"}, {"ko"}, "English"},  // fallback: the development language
        {{"ja", "ko"}, {"fr"}, "ja"},            // else the first
        {{}, {"fr"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::bestLocalization(c.available, c.preferred), QString(c.best))
            << c.preferred.join(",").toStdString();
}

TEST(Locale, PreferredLanguagesComeFromTheGlobalDomain) {
    vb::test::FixtureRoot root;
    root.plist("~/Library/Preferences/.GlobalPreferences.plist",
               QVariantMap{{"AppleLanguages", QVariantList{"French", "zh_CN", "en"}}});
    vb::reloadPreferredLanguages();
    // The order of the list is kept, as it ranks the wishes, and each entry is already canonical:
    // "French" arrives as fr and zh_CN as zh-Hans.
    EXPECT_EQ(vb::preferredLanguages(), (QStringList{"fr", "zh-Hans", "en"}));

    // Without the key: the system's languages, never an empty list.
    root.plist("~/Library/Preferences/.GlobalPreferences.plist", QVariantMap{{"Other", 1}});
    // Replacing the file is not enough; the reload makes the list be built anew, now from a file
    // without AppleLanguages.
    vb::reloadPreferredLanguages();
    EXPECT_FALSE(vb::preferredLanguages().isEmpty());
    vb::reloadPreferredLanguages();
}

}  // namespace
