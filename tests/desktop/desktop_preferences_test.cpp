#include "desktop/desktop_preferences.h"

#include "common/errors.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

Shortcut combo(const char* key, const QString& modifiers) {
    return Shortcut{QString::fromLatin1(key), modifiers.contains(u'c'), modifiers.contains(u'a'),
                    modifiers.contains(u's'), modifiers.contains(u'm')};
}

// The message of the MessageError that action throws, or "" when it throws none.
template <typename Action>
QString failureOf(Action action) {
    try {
        action();
    } catch (const MessageError& error) {
        return error.message();
    }
    return {};
}

const QString kNeedsModifier = QStringLiteral("快捷键需要包含 Ctrl、Alt 或 Win / Command");

TEST(ShortcutTest, ValidationNeedsAKnownKeyAndCtrlAltOrWin) {
    struct Case {
        Shortcut shortcut;
        bool valid;
    };
    const Case cases[] = {
        {combo("F1", QStringLiteral("cs")), true}, {combo("A", QStringLiteral("s")), false},
        {combo("A", QStringLiteral("m")), true},   {combo("9", QStringLiteral("a")), true},
        {combo("F12", QStringLiteral("c")), true}, {combo("F13", QStringLiteral("c")), false},
        {combo("a", QStringLiteral("c")), false},  {combo("", QStringLiteral("c")), false},
        {combo("F", QStringLiteral("c")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut.label().toStdString());
        EXPECT_EQ(failureOf([&] { c.shortcut.validate(); }), c.valid ? QString() : kNeedsModifier);
    }
}

TEST(ShortcutTest, KeyListLabelsAndNativeCodes) {
    ASSERT_EQ(Shortcut::keys().size(), 48);
    EXPECT_EQ(Shortcut::keys().front(), QStringLiteral("A"));
    EXPECT_EQ(Shortcut::keys().at(26), QStringLiteral("0"));
    EXPECT_EQ(Shortcut::keys().back(), QStringLiteral("F12"));

    EXPECT_EQ(combo("Q", QStringLiteral("smc")).label(),
              QStringLiteral("Ctrl + Shift + Super + Q"));
    EXPECT_EQ(combo("F5", QStringLiteral("a")).label(), QStringLiteral("Alt + F5"));

    struct Case {
        const char* key;
        int code;
    };
    for (const Case& c : {Case{"F", 70}, Case{"F1", 112}, Case{"F10", 121}, Case{"F12", 123},
                          Case{"7", 55}, Case{"A", 65}, Case{"Z", 90}}) {
        EXPECT_EQ(combo(c.key, QStringLiteral("c")).nativeKey(), c.code) << c.key;
    }
    EXPECT_EQ(combo("A", QStringLiteral("acsm")).modifierMask(), 15);
    EXPECT_EQ(combo("A", QStringLiteral("cs")).modifierMask(), 6);
    EXPECT_TRUE(combo("A", QStringLiteral("ca")).sameCombination(combo("A", QStringLiteral("ac"))));
    EXPECT_FALSE(combo("A", QStringLiteral("ca")).sameCombination(combo("A", QStringLiteral("c"))));
}

TEST(ShortcutTest, ModifiersAreOnlyExactlyTrue) {
    const Shortcut read = Shortcut::fromJson(
        Json::parse(R"({"key":"K","control":1,"alt":true,"shift":"true","meta":null})"));
    EXPECT_EQ(read, combo("K", QStringLiteral("a")));
    EXPECT_THROW(Shortcut::fromJson(Json::parse(R"({"key":5,"alt":true})")), MessageError);
    EXPECT_THROW(Shortcut::fromJson(Json::parse(R"(["K"])")), MessageError);
    // Without the check an invalid combination is still read.
    EXPECT_EQ(Shortcut::fromJson(Json::parse(R"({"key":"k"})"), false), combo("k", {}));
}

TEST(DesktopPreferencesTest, EncodesInTheStoredOrderAndDecodesBack) {
    const DesktopPreferences defaults;
    EXPECT_EQ(
        defaults.encode(),
        QStringLiteral(
            R"({"toggle":{"key":"V","control":false,"alt":true,"shift":true,"meta":false},)"
            R"("quick":{"key":"C","control":false,"alt":true,"shift":true,"meta":false},)"
            R"("screenshot":{"key":"Q","control":true,"alt":false,"shift":true,"meta":false},)"
            R"("screenshotTranslate":{"key":"E","control":true,"alt":false,"shift":true,)"
            R"("meta":false},)"
            R"("notepad":{"key":"N","control":false,"alt":true,"shift":true,"meta":false},)"
            R"("toggleEnabled":true,"quickEnabled":true,"screenshotEnabled":true,)"
            R"("screenshotTranslateEnabled":true,"notepadEnabled":true,"hintEnabled":true,)"
            R"("hintModifier":"Ctrl",)"
            R"("hintDismiss":{"key":"H","control":true,"alt":false,"shift":true,)"
            R"("meta":false},"closeToTray":true,"minimizeToTray":true})"));
    EXPECT_EQ(DesktopPreferences::decode(defaults.encode()), defaults);

    DesktopPreferences changed;
    changed.toggle = combo("F3", QStringLiteral("m"));
    changed.quickEnabled = false;
    changed.quick = combo("A", QStringLiteral("s"));
    changed.hintModifier = QStringLiteral("Win");
    changed.closeToTray = false;
    EXPECT_EQ(DesktopPreferences::decode(changed.encode()), changed);
}

TEST(DesktopPreferencesTest, DecodesOlderStoredForms) {
    struct Case {
        const char* name;
        const char* json;
        Shortcut toggle;
        Shortcut quick;
    };
    const Case cases[] = {
        {"show is the older toggle", R"({"show":{"key":"K","control":true}})",
         combo("K", QStringLiteral("c")), combo("C", QStringLiteral("as"))},
        {"toggle wins over show",
         R"({"toggle":{"key":"J","alt":true},"show":{"key":"K","control":true}})",
         combo("J", QStringLiteral("a")), combo("C", QStringLiteral("as"))},
        {"old Alt+Shift+C toggle moves quick to B",
         R"({"toggle":{"key":"C","alt":true,"shift":true}})", combo("C", QStringLiteral("as")),
         combo("B", QStringLiteral("as"))},
        {"Ctrl+Alt+Shift+C keeps quick on C",
         R"({"toggle":{"key":"C","control":true,"alt":true,"shift":true}})",
         combo("C", QStringLiteral("cas")), combo("C", QStringLiteral("as"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopPreferences read = DesktopPreferences::decode(QString::fromUtf8(c.json));
        EXPECT_EQ(read.toggle, c.toggle);
        EXPECT_EQ(read.quick, c.quick);
        EXPECT_EQ(read.screenshot, DesktopPreferences{}.screenshot);
        EXPECT_EQ(read.hintModifier, QStringLiteral("Ctrl"));
        // Without the tray switches an older object hides nothing to the tray.
        EXPECT_FALSE(read.closeToTray);
        EXPECT_FALSE(read.minimizeToTray);
        EXPECT_TRUE(read.toggleEnabled && read.notepadEnabled && read.hintEnabled);
    }
}

TEST(DesktopPreferencesTest, DecodeFailures) {
    struct Case {
        const char* name;
        const char* json;
        QString message;  // empty: decodes; "*": any message
    };
    const QString any = QStringLiteral("*");
    const Case cases[] = {
        {"not JSON", "{", any},
        {"not an object", "[]", any},
        {"no toggle", R"({"quick":{"key":"A","alt":true}})", any},
        {"toggle not an object", R"({"toggle":"Alt+V"})", any},
        {"null toggle falls back to show", R"({"toggle":null,"show":{"key":"K","alt":true}})", {}},
        {"hintModifier not a string", R"({"toggle":{"key":"K","alt":true},"hintModifier":1})", any},
        {"unknown hint modifier", R"({"toggle":{"key":"K","alt":true},"hintModifier":"Fn"})",
         QStringLiteral("请选择有效的快捷提示按键")},
        {"invalid enabled toggle", R"({"toggle":{"key":"A","shift":true}})", kNeedsModifier},
        {"invalid disabled toggle is kept",
         R"({"toggle":{"key":"A","shift":true},"toggleEnabled":false})",
         {}},
        {"disabled flag must be exactly false",
         R"({"toggle":{"key":"A","shift":true},"toggleEnabled":0})", kNeedsModifier},
        {"invalid disabled screenshot still fails",
         R"({"toggle":{"key":"K","alt":true},"screenshotEnabled":false,)"
         R"("screenshot":{"key":"A"}})",
         kNeedsModifier},
        {"invalid disabled notepad is kept",
         R"({"toggle":{"key":"K","alt":true},"notepadEnabled":false,"notepad":{"key":"A"}})",
         {}},
        {"toggle equals quick",
         R"({"toggle":{"key":"C","alt":true,"shift":true},)"
         R"("quick":{"key":"C","alt":true,"shift":true}})",
         QStringLiteral("普通窗口与底部快捷栏需要使用不同的快捷键")},
        {"screenshot may equal notepad",
         R"({"toggle":{"key":"K","alt":true},"screenshot":{"key":"N","alt":true,"shift":true}})",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message =
            failureOf([&] { DesktopPreferences::decode(QString::fromUtf8(c.json)); });
        if (c.message == any) {
            EXPECT_FALSE(message.isEmpty());
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(DesktopPreferencesTest, HintDismissIsComparedOnlyWithEnabledShortcuts) {
    const QString clash = QStringLiteral("暂停快捷提示的快捷键不能与其他功能重复");
    DesktopPreferences prefs;
    prefs.hintDismiss = prefs.quick;
    EXPECT_EQ(failureOf([&] { prefs.validate(); }), clash);

    prefs.quickEnabled = false;
    EXPECT_EQ(failureOf([&] { prefs.validate(); }), QString());

    prefs.quickEnabled = true;
    prefs.hintEnabled = false;
    EXPECT_EQ(failureOf([&] { prefs.validate(); }), QString());

    // With the hint off even an invalid dismiss shortcut is accepted.
    prefs.hintDismiss = combo("A", QStringLiteral("s"));
    EXPECT_EQ(failureOf([&] { prefs.validate(); }), QString());
    prefs.hintEnabled = true;
    EXPECT_EQ(failureOf([&] { prefs.validate(); }), kNeedsModifier);

    DesktopPreferences notepadClash;
    notepadClash.hintDismiss = notepadClash.notepad;
    EXPECT_EQ(failureOf([&] { notepadClash.validate(); }), clash);
    notepadClash.notepadEnabled = false;
    EXPECT_EQ(failureOf([&] { notepadClash.validate(); }), QString());
}

}  // namespace
}  // namespace quilp
