#pragma once

#include "store/clip.h"

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace quilp {

// One record on the library page: kind, actions, content preview, time. A press anywhere but
// on its buttons copies the record.
class ClipCard : public QFrame {
    Q_OBJECT
public:
    // Builds the image preview of an image record.
    using PreviewFactory = std::function<QWidget*(const Clip& clip, QWidget* parent)>;

    // Which optional actions the card offers; each follows its module's switch.
    struct Actions {
        bool translate = false;
        bool pin = false;
    };

    ClipCard(const Clip& clip, const PreviewFactory& preview, Actions actions,
             QWidget* parent = nullptr);

    const Clip& clip() const { return clip_; }

Q_SIGNALS:
    void copyRequested(const quilp::Clip& clip);
    void favoriteRequested(const quilp::Clip& clip);
    void removeRequested(const quilp::Clip& clip);
    void translateRequested(const quilp::Clip& clip);
    void pinRequested(const quilp::Clip& clip);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Clip clip_;
};

}  // namespace quilp
