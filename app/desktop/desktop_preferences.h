#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

namespace quilp {

// One global key combination: a main key from Shortcut::keys() and the held modifiers.
struct Shortcut {
    QString key;
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;

    // Modifier flags of the host's hotkey registration.
    static constexpr int kAlt = 1;
    static constexpr int kControl = 2;
    static constexpr int kShift = 4;
    static constexpr int kMeta = 8;

    // "A" … "Z", "0" … "9", "F1" … "F12".
    static const QStringList& keys();

    Json toJson() const;
    // Reads a shortcut object; with check, the result must also pass validate().
    static Shortcut fromJson(const Json& object, bool check = true);

    // Throws MessageError unless the key is known and Ctrl, Alt or Win is held.
    void validate() const;
    // "Ctrl + Alt + Shift + Win + <key>", only the held modifiers.
    QString label() const;
    // Windows virtual-key code of the main key; the host maps it to its own key codes.
    int nativeKey() const;
    int modifierMask() const;
    bool sameCombination(const Shortcut& other) const;

    bool operator==(const Shortcut&) const = default;
};

// The user's global shortcuts and window behaviour, stored as JSON under the setting "desktop".
struct DesktopPreferences {
    static inline const QString kSettingKey = QStringLiteral("desktop");
    static const QStringList& hintModifiers();
    // How a modifier's stored name reads on this desktop: the logo key is "Super" here.
    static QString keyName(const QString& modifier);

    Shortcut toggle{QStringLiteral("V"), false, true, true, false};
    Shortcut quick{QStringLiteral("C"), false, true, true, false};
    Shortcut screenshot{QStringLiteral("Q"), true, false, true, false};
    Shortcut screenshotTranslate{QStringLiteral("E"), true, false, true, false};
    Shortcut notepad{QStringLiteral("N"), false, true, true, false};
    Shortcut hintDismiss{QStringLiteral("H"), true, false, true, false};
    bool closeToTray = true;
    bool minimizeToTray = true;
    bool toggleEnabled = true;
    bool quickEnabled = true;
    bool screenshotEnabled = true;
    bool screenshotTranslateEnabled = true;
    bool notepadEnabled = true;
    bool hintEnabled = true;
    QString hintModifier = QStringLiteral("Ctrl");

    // The stored JSON text.
    QString encode() const;
    // Parses and validates a stored text, also accepting the older keys; throws MessageError.
    static DesktopPreferences decode(const QString& text);
    // Throws the MessageError of the first broken rule.
    void validate() const;

    bool operator==(const DesktopPreferences&) const = default;
};

}  // namespace quilp
