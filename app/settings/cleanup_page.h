#pragma once

#include "store/cleanup.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quilp {

class ClipStore;
class DialogFacility;

// "1023 B", "1.50 KB", "10.0 MB": every size the cleanup page shows.
QString formatStorageBytes(qint64 bytes);

// Shows what the history occupies and removes records older than a chosen age in two steps: a
// preview, then, after a confirmation, exactly that preview. Closes itself with deleteLater().
class CleanupPage : public QWidget {
    Q_OBJECT
public:
    struct Range {
        QString label;
        int days;
    };
    static const QList<Range>& ranges();

    CleanupPage(std::shared_ptr<ClipStore> store, DialogFacility& dialogs,
                QWidget* parent = nullptr);

    QCoro::Task<> reload();
    QCoro::Task<> clean();

    bool busy() const { return busy_; }
    int range() const { return range_; }
    bool includeFavorites() const { return includeFavorites_; }
    const std::optional<ClearPreview>& preview() const { return preview_; }
    const std::optional<QString>& message() const { return message_; }

    // The confirmation text for a preview.
    static QString confirmationText(const ClearPreview& preview);

Q_SIGNALS:
    void updated();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);
    void redraw();

    std::shared_ptr<ClipStore> store_;
    DialogFacility& dialogs_;
    int range_ = 30;
    bool includeFavorites_ = false;
    bool busy_ = false;
    std::optional<ClipboardUsage> usage_;
    std::optional<ClearPreview> preview_;
    std::optional<QString> message_;

    QProgressBar* progress_;
    QLabel* count_;
    QLabel* bytes_;
    QLabel* fileSize_;
    QComboBox* rangeBox_;
    QCheckBox* favorites_;
    QLabel* previewLine_;
    QPushButton* refresh_;
    QPushButton* clean_;
    QLabel* messageLabel_;
    QPointer<QWidget> focusBeforeBusy_;
};

}  // namespace quilp
