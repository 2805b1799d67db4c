#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace quilp {

class ClipStore;

// One optional module as the function centre shows it.
struct ExtensionDefinition {
    QString id;
    QString title;
    QString description;
};

// Which optional modules (translation, screenshot, notepad) are installed and enabled, and the
// default translation provider; stored together under "extensions.v1". Listeners rebuild on
// changed().
class ExtensionController : public QObject {
    Q_OBJECT
public:
    static const QList<ExtensionDefinition>& definitions();
    static const QStringList& translationSources();

    explicit ExtensionController(std::shared_ptr<ClipStore> store, QObject* parent = nullptr);

    QCoro::Task<> initialize();
    bool installed(const QString& id) const;
    bool enabled(const QString& id) const;
    const QString& translationSource() const { return translationSource_; }

    QCoro::Task<> setTranslationSource(QString source);
    QCoro::Task<> setState(QString id, bool enabled, bool installed);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> write(const QString& source, const QMap<QString, bool>& installedModules,
                        const QMap<QString, bool>& enabledModules);

    std::shared_ptr<ClipStore> store_;
    QString translationSource_ = QStringLiteral("official");
    QMap<QString, bool> installedModules_{{QStringLiteral("translation"), true}};
    QMap<QString, bool> enabledModules_{{QStringLiteral("translation"), true}};
};

}  // namespace quilp
