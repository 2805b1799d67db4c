#pragma once

#include "desktop/desktop_preferences.h"
#include "settings/action_runner.h"
#include "settings/settings_hooks.h"
#include "store/extensions.h"
#include "store/storage_location.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;

namespace quilp {

class ClipStore;
class DesktopController;
class DialogFacility;
class ExtensionController;
class SettingsSection;

// Every user setting and maintenance action on one page. Controls either edit a draft of the
// desktop preferences, saved by one of three save buttons, or run one action through perform().
// The page closes itself with deleteLater().
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Category {
        QString key;
        QString label;
    };
    static const QList<Category>& categories();
    static constexpr int kWideLayoutWidth = 760;

    SettingsPage(std::shared_ptr<ClipStore> store, StorageLocation location,
                 DesktopController* controller, ExtensionController* extensions,
                 SettingsHooks hooks, DialogFacility& dialogs, QWidget* parent = nullptr);
    ~SettingsPage() override;

    const std::shared_ptr<ClipStore>& store() const { return store_; }
    const StorageLocation& location() const { return location_; }
    DesktopController& controller() const { return *controller_; }
    ExtensionController& extensions() const { return *extensions_; }
    const SettingsHooks& hooks() const { return hooks_; }
    DialogFacility& dialogs() const { return dialogs_; }

    bool busy() const { return runner_->busy(); }
    const std::optional<QString>& message() const { return runner_->message(); }
    const QString& category() const { return category_; }
    void setCategory(const QString& key);
    bool wideLayout() const { return wide_; }

    const DesktopPreferences& draft() const { return draft_; }
    // Replaces the draft by a changed copy; nothing takes effect until a save button.
    void updateDraft(const std::function<void(DesktopPreferences&)>& change);
    // Takes the draft from the controller again (after preferences came from elsewhere).
    void resetDraft();
    int retention() const { return retention_; }
    void setRetention(int days);
    QCoro::Task<> reloadRetention();

    // Runs an action unless one runs already (see ActionRunner).
    void perform(ActionRunner::Action action);
    ActionRunner& runner() const { return *runner_; }

    // Shows a page over the settings until it deletes itself; the settings redraw then.
    void openSubPage(QWidget* page);
    // Leaves the page (ignored while busy).
    void leave();
    // Redraws every section from the current state.
    void refresh();

Q_SIGNALS:
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAppBar();
    QWidget* buildNavigation();
    QWidget* buildChips();
    QWidget* buildContent();
    void addSection(SettingsSection* section);
    void applyLayout();
    void busyChanged();

    std::shared_ptr<ClipStore> store_;
    StorageLocation location_;
    QPointer<DesktopController> controller_;
    QPointer<ExtensionController> extensions_;
    SettingsHooks hooks_;
    DialogFacility& dialogs_;
    ActionRunner* runner_;

    QString category_ = QStringLiteral("general");
    int retention_ = 0;
    DesktopPreferences draft_;
    bool wide_ = true;

    QStackedWidget* stack_;
    QWidget* main_;
    QWidget* navigation_;
    QScrollArea* chipScroll_;
    QButtonGroup* navButtons_;
    QButtonGroup* chipButtons_;
    QWidget* body_;
    QScrollArea* scroll_;
    QProgressBar* progress_;
    QLabel* message_;
    QList<SettingsSection*> sections_;
    QPointer<QWidget> subPage_;
    QPointer<QWidget> focusBeforeBusy_;
};

}  // namespace quilp
