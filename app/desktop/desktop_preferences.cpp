#include "desktop/desktop_preferences.h"

#include "common/errors.h"

namespace quilp {

namespace {

const QString kNeedsModifier = QStringLiteral("快捷键需要包含 Ctrl、Alt 或 Win / Command");
const QString kToggleQuickClash = QStringLiteral("普通窗口与底部快捷栏需要使用不同的快捷键");
const QString kBadHintModifier = QStringLiteral("请选择有效的快捷提示按键");
const QString kHintDismissClash = QStringLiteral("暂停快捷提示的快捷键不能与其他功能重复");

bool isMissing(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() || found->is_null();
}

bool isExactly(const Json& object, const char* name, bool value) {
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>() == value;
}

[[noreturn]] void malformed(const QString& what) {
    throw MessageError(QStringLiteral("desktop preferences: ") + what);
}

// The shortcut stored under name, or fallback when it is missing.
Shortcut readShortcut(const Json& object, const char* name, const Shortcut& fallback, bool check) {
    if (isMissing(object, name)) {
        return fallback;
    }
    return Shortcut::fromJson(object.at(name), check);
}

}  // namespace

const QStringList& Shortcut::keys() {
    static const QStringList names = [] {
        QStringList list;
        for (char16_t c = u'A'; c <= u'Z'; ++c) {
            list << QString(QChar(c));
        }
        for (char16_t c = u'0'; c <= u'9'; ++c) {
            list << QString(QChar(c));
        }
        for (int n = 1; n <= 12; ++n) {
            list << QStringLiteral("F%1").arg(n);
        }
        return list;
    }();
    return names;
}

Json Shortcut::toJson() const {
    Json object = Json::object();
    object["key"] = toJsonText(key);
    object["control"] = control;
    object["alt"] = alt;
    object["shift"] = shift;
    object["meta"] = meta;
    return object;
}

Shortcut Shortcut::fromJson(const Json& object, bool check) {
    if (!object.is_object()) {
        malformed(QStringLiteral("a shortcut is not an object"));
    }
    const auto key = object.find("key");
    if (key == object.end() || !key->is_string()) {
        malformed(QStringLiteral("a shortcut key is not a string"));
    }
    Shortcut shortcut;
    shortcut.key = fromJsonText(key->get<std::string>());
    shortcut.control = isExactly(object, "control", true);
    shortcut.alt = isExactly(object, "alt", true);
    shortcut.shift = isExactly(object, "shift", true);
    shortcut.meta = isExactly(object, "meta", true);
    if (check) {
        shortcut.validate();
    }
    return shortcut;
}

void Shortcut::validate() const {
    if (!keys().contains(key) || !(control || alt || meta)) {
        throw MessageError(kNeedsModifier);
    }
}

QString Shortcut::label() const {
    QStringList parts;
    if (control) {
        parts << QStringLiteral("Ctrl");
    }
    if (alt) {
        parts << QStringLiteral("Alt");
    }
    if (shift) {
        parts << QStringLiteral("Shift");
    }
    if (meta) {
        parts << DesktopPreferences::keyName(QStringLiteral("Win"));
    }
    parts << key;
    return parts.join(QStringLiteral(" + "));
}

int Shortcut::nativeKey() const {
    if (key.startsWith(u'F') && key.size() >= 2) {
        bool ok = false;
        const int number = key.mid(1).toInt(&ok);
        if (ok) {
            return 111 + number;
        }
    }
    return key.isEmpty() ? 0 : key.front().unicode();
}

int Shortcut::modifierMask() const {
    return (alt ? kAlt : 0) | (control ? kControl : 0) | (shift ? kShift : 0) | (meta ? kMeta : 0);
}

bool Shortcut::sameCombination(const Shortcut& other) const {
    return nativeKey() == other.nativeKey() && modifierMask() == other.modifierMask();
}

QString DesktopPreferences::keyName(const QString& modifier) {
    return modifier == QLatin1String("Win") ? QStringLiteral("Super") : modifier;
}

const QStringList& DesktopPreferences::hintModifiers() {
    static const QStringList names{QStringLiteral("Ctrl"), QStringLiteral("Alt"),
                                   QStringLiteral("Shift"), QStringLiteral("Win")};
    return names;
}

QString DesktopPreferences::encode() const {
    Json object = Json::object();
    object["toggle"] = toggle.toJson();
    object["quick"] = quick.toJson();
    object["screenshot"] = screenshot.toJson();
    object["screenshotTranslate"] = screenshotTranslate.toJson();
    object["notepad"] = notepad.toJson();
    object["toggleEnabled"] = toggleEnabled;
    object["quickEnabled"] = quickEnabled;
    object["screenshotEnabled"] = screenshotEnabled;
    object["screenshotTranslateEnabled"] = screenshotTranslateEnabled;
    object["notepadEnabled"] = notepadEnabled;
    object["hintEnabled"] = hintEnabled;
    object["hintModifier"] = toJsonText(hintModifier);
    object["hintDismiss"] = hintDismiss.toJson();
    object["closeToTray"] = closeToTray;
    object["minimizeToTray"] = minimizeToTray;
    return QString::fromUtf8(encodeJson(object));
}

DesktopPreferences DesktopPreferences::decode(const QString& text) {
    const Json object = decodeJson(text.toUtf8());
    if (!object.is_object()) {
        malformed(QStringLiteral("not an object"));
    }
    const DesktopPreferences defaults;
    DesktopPreferences result;

    result.toggleEnabled = !isExactly(object, "toggleEnabled", false);
    result.quickEnabled = !isExactly(object, "quickEnabled", false);
    result.screenshotEnabled = !isExactly(object, "screenshotEnabled", false);
    result.screenshotTranslateEnabled = !isExactly(object, "screenshotTranslateEnabled", false);
    result.notepadEnabled = !isExactly(object, "notepadEnabled", false);
    result.hintEnabled = !isExactly(object, "hintEnabled", false);

    // Older versions stored the normal-window shortcut under "show".
    const char* toggleName = isMissing(object, "toggle") ? "show" : "toggle";
    if (isMissing(object, toggleName) || !object.at(toggleName).is_object()) {
        malformed(QStringLiteral("no toggle shortcut"));
    }
    result.toggle = Shortcut::fromJson(object.at(toggleName), result.toggleEnabled);

    // Older versions had no quick bar shortcut; Alt + Shift + C then belonged to the normal window.
    Shortcut quickFallback = defaults.quick;
    const Shortcut& t = result.toggle;
    if (t.key == QStringLiteral("C") && t.alt && t.shift && !t.control && !t.meta) {
        quickFallback.key = QStringLiteral("B");
    }
    result.quick = readShortcut(object, "quick", quickFallback, result.quickEnabled);

    result.screenshot = readShortcut(object, "screenshot", defaults.screenshot, true);
    result.screenshotTranslate =
        readShortcut(object, "screenshotTranslate", defaults.screenshotTranslate, true);
    result.hintDismiss = readShortcut(object, "hintDismiss", defaults.hintDismiss, true);
    result.notepad = readShortcut(object, "notepad", defaults.notepad, result.notepadEnabled);

    if (!isMissing(object, "hintModifier")) {
        const Json& modifier = object.at("hintModifier");
        if (!modifier.is_string()) {
            malformed(QStringLiteral("hintModifier is not a string"));
        }
        result.hintModifier = fromJsonText(modifier.get<std::string>());
    }
    result.closeToTray = isExactly(object, "closeToTray", true);
    result.minimizeToTray = isExactly(object, "minimizeToTray", true);

    result.validate();
    return result;
}

void DesktopPreferences::validate() const {
    if (toggleEnabled) {
        toggle.validate();
    }
    if (quickEnabled) {
        quick.validate();
    }
    if (toggleEnabled && quickEnabled && toggle.sameCombination(quick)) {
        throw MessageError(kToggleQuickClash);
    }
    if (!hintModifiers().contains(hintModifier)) {
        throw MessageError(kBadHintModifier);
    }
    if (screenshotEnabled) {
        screenshot.validate();
    }
    if (screenshotTranslateEnabled) {
        screenshotTranslate.validate();
    }
    if (notepadEnabled) {
        notepad.validate();
    }
    if (hintEnabled) {
        hintDismiss.validate();
        const std::pair<bool, const Shortcut*> others[] = {
            {toggleEnabled, &toggle},         {quickEnabled, &quick},
            {screenshotEnabled, &screenshot}, {screenshotTranslateEnabled, &screenshotTranslate},
            {notepadEnabled, &notepad},
        };
        for (const auto& [enabled, other] : others) {
            if (enabled && hintDismiss.sameCombination(*other)) {
                throw MessageError(kHintDismissClash);
            }
        }
    }
}

}  // namespace quilp
