#pragma once

#include "store/clip.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quilp {

class ClipStore;
class DesktopChannel;
class SecretStore;

// What the main process hands to a translation window process in "request.json".
struct TranslationRequest {
    QString database;
    QString id;
    std::optional<QString> text;    // the recognised text of a screenshot
    std::optional<QString> source;  // "screenshot" for a screenshot translation

    // Reads the request file and deletes it; fails on an unreadable file or a malformed request.
    static TranslationRequest take(const QString& path);
    QByteArray encode() const;
    QString windowTitle() const;
};

// Writes a translation request into a fresh hand-off folder and starts the translation window
// process on it.
void launchTranslationWindow(const TranslationRequest& request);

// Screenshot-and-translate: hands the recognised text of the saved screenshot record to a new
// translation window process.
void translateScreenshotRequest(const ClipStore& store, const QString& id, const QString& text);

// Users who set up their own model before the provider choice existed keep it: with neither
// "extensions.v1" nor "translationSource" stored, a configured token or a local endpoint stores
// "translationSource" = "own". Failures are dropped.
QCoro::Task<> migrateTranslationSource(std::shared_ptr<ClipStore> store,
                                       std::shared_ptr<SecretStore> secrets);

}  // namespace quilp
