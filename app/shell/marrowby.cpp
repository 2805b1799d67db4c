#include "shell/marrowby.h"

#include "common/async.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <SQLiteCpp/Database.h>

namespace quilp {

Marrowby::Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location, bool startHidden,
                   QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , location_(std::move(location))
    , startHidden_(startHidden)
    , summary_(new QLabel(this)) {
    setObjectName(QStringLiteral("marrowby"));
    summary_->setObjectName(QStringLiteral("recordCount"));
    summary_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);

    QPointer<QLabel> summary(summary_);
    std::shared_ptr<ClipStore> counted = store_;
    runDetached([summary, counted]() -> QCoro::Task<> {
        const int count = co_await counted->exclusive([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM clips WHERE deleted = 0").getInt();
        });
        if (summary) {
            summary->setText(QStringLiteral("已记录 %1 条").arg(count));
        }
    });
}

Marrowby::~Marrowby() = default;

}  // namespace quilp
