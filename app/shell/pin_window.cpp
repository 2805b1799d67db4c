/*
 * Shows one image in a small frameless window that stays on top, in a process of its own.
 * openPinWindow() first has PinRequest::take() read, check and delete the hand-off files, then
 * sets up the host's window and puts a PinnedImage into it. The widget draws its own bar and
 * resize handle and turns mouse input into moves and size changes of the top-level window. The
 * size limits in PinRequest are shared by the request, the window and the drag.
 */
#include "shell/pin_window.h"

#include "ui/note_icons.h"

#include "common/errors.h"
#include "common/handoff.h"
#include "common/json.h"
#include "ui/glass_icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace quilp {

namespace {

const QString kImageName = QStringLiteral("image.png");

// The caller's words head the error text, so the failure page tells whether the request or the
// image could not be read.
QByteArray readAll(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MessageError(what + QStringLiteral("无法读取：") + file.errorString());
    }
    return file.readAll();
}

// A missing key and a value of another type are the same error: "width": "300" is refused because
// it is a string. There are no defaults.
double number(const Json& request, const char* key) {
    const auto value = request.find(key);
    if (value == request.end() || !value->is_number()) {
        throw MessageError(QStringLiteral("钉住请求缺少数值 %1").arg(QString::fromLatin1(key)));
    }
    return value->get<double>();
}

}  // namespace

// Every check comes before the first deletion, so a request that is refused leaves its files where
// they were. The result holds the image bytes themselves and depends on no file afterwards.
PinRequest PinRequest::take(const QString& requestPath) {
    const QByteArray text = readAll(requestPath, QStringLiteral("钉住请求"));
    const Json request = decodeJson(text);
    if (!request.is_object()) {
        throw MessageError(QStringLiteral("钉住请求不是 JSON 对象"));
    }
    const auto imageValue = request.find("image");
    if (imageValue == request.end() || !imageValue->is_string()) {
        throw MessageError(QStringLiteral("钉住请求缺少图片路径"));
    }
    // Only the image of this hand-off folder: a request must not make the process read, or
    // delete, any other file.
    const QFileInfo requestFile(requestPath);
    const QString ownImage = QDir(requestFile.absolutePath()).absoluteFilePath(kImageName);
    const QFileInfo named(fromJsonText(imageValue->get<std::string>()));
    const QFileInfo own(ownImage);
    // For a request at /tmp/h/request.json only /tmp/h/image.png passes, written as an absolute
    // path and not a symbolic link. If that file does not exist, both canonical paths are empty
    // and match, and the read below reports the error.
    if (!named.isAbsolute() || named.absoluteFilePath() != own.absoluteFilePath() ||
        named.isSymLink() || named.canonicalFilePath() != own.canonicalFilePath()) {
        throw MessageError(QStringLiteral("钉住请求的图片不在自己的交接目录中"));
    }
    const double width = number(request, "width");
    const double height = number(request, "height");
    const double x = number(request, "x");
    const double y = number(request, "y");

    PinRequest result;
    // The path built here is read, not the one from the request. The bytes are decoded once just
    // to test them; PinnedImage decodes them again for drawing.
    result.image = readAll(ownImage, QStringLiteral("钉住图片"));
    if (QImage::fromData(result.image).isNull()) {
        throw MessageError(QStringLiteral("钉住图片无法解码"));
    }
    // Only the size is clamped, to a narrower upper limit than a later drag allows; x and y are
    // taken as they come.
    result.geometry = QRectF(x, y, std::clamp(width, double(kMinWidth), double(kStartMaxWidth)),
                             std::clamp(height, double(kMinHeight), double(kStartMaxHeight)));
    // The child owns the hand-off files now; nothing of them stays behind.
    QFile::remove(requestPath);
    QFile::remove(ownImage);
    // The two files go first, because only an empty folder is to be removed.
    removeEmptyHandoffFolder(requestPath);
    return result;
}

PinnedImage::PinnedImage(const QByteArray& image, QWidget* parent)
    : QWidget(parent), image_(QImage::fromData(image)), close_(new QToolButton(this)) {
    setObjectName(QStringLiteral("pinnedImage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change over the resize handle.
    setMouseTracking(true);

    auto* pin = new QLabel(this);
    pin->setPixmap(glassIcon(GlassIcon::Pin, Qt::white, 16).pixmap(16, 16));
    auto* caption = new QLabel(QStringLiteral("钉住截图 · 拖动顶部移动"), this);
    caption->setObjectName(QStringLiteral("pinCaption"));
    caption->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 225); font-size: 12px;"));
    // The caption and the icon let the mouse through; otherwise they would take the press on the
    // bar that starts a window move.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    close_->setObjectName(QStringLiteral("pinClose"));
    close_->setToolTip(QStringLiteral("关闭钉住"));
    close_->setIcon(noteIcon(NoteIcon::Close, Qt::white, 16));
    close_->setIconSize(QSize(16, 16));
    close_->setFixedSize(34, 32);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 8px; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 40); }"));
    // A click on the button must not take the keyboard focus from this widget, which handles
    // Escape.
    close_->setFocusPolicy(Qt::NoFocus);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 1, 0, 1);
    bar->setSpacing(6);
    bar->addWidget(pin);
    bar->addWidget(caption, 1);
    bar->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addStretch(1);

    // This widget sits inside the host's window, so it is the top level that has to close, here
    // and on Escape.
    connect(close_, &QToolButton::clicked, this, [this] { window()->close(); });
}

// Adds the pointer's movement to the size and clamps each side by itself: 400 by 300 moved by (50,
// -20) gives 450 by 280 if the limits allow it. A side at its limit does not hold back the other.
QSize PinnedImage::resized(QSize current, QPoint movement) {
    return {
        std::clamp(current.width() + movement.x(), PinRequest::kMinWidth, PinRequest::kMaxWidth),
        std::clamp(current.height() + movement.y(), PinRequest::kMinHeight,
                   PinRequest::kMaxHeight)};
}

// The largest rectangle of the image's proportions that fits below the bar, centred. An 800 by 400
// image in an area of 400 by 300 becomes 400 by 200 with 50 pixels free above and below; a smaller
// image is enlarged the same way. A null image or an empty area returns the area unscaled.
QRect PinnedImage::imageBox() const {
    const QRect area = rect().adjusted(kMargin, kBarHeight, -kMargin, -kMargin);
    if (image_.isNull() || area.isEmpty()) {
        return area;
    }
    const QSize fitted = image_.size().scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - fitted.width()) / 2,
                 area.top() + (area.height() - fitted.height()) / 2, fitted.width(),
                 fitted.height());
}

// Computed from the current size on each call, so that drawing, the cursor and the press test
// agree on the corner while the window is resized.
QRect PinnedImage::handleBox() const {
    return QRect(width() - kHandleSize, height() - kHandleSize, kHandleSize, kHandleSize);
}

void PinnedImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x14, 0x17, 0x24, 153));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The bar: a deeper tint than the rest, so that the caption and the close button stay
    // readable whatever window lies behind, with a light sheen over it.
    QPainterPath bar;
    // The rounded shape reaches 10 pixels below the bar, and the rectangle then cuts those off.
    // That leaves round corners at the top, matching the background, and a straight lower edge.
    bar.addRoundedRect(QRectF(0, 0, width(), kBarHeight + 10), 10, 10);
    QPainterPath below;
    below.addRect(QRectF(0, kBarHeight, width(), 10));
    const QPainterPath strip = bar.subtracted(below);
    painter.setBrush(QColor(0x14, 0x17, 0x24, 140));
    painter.drawPath(strip);
    painter.setBrush(QColor(255, 255, 255, 22));
    painter.drawPath(strip);
    painter.drawImage(imageBox(), image_);
    // The handle is drawn after the image and so stays visible where the two overlap.
    const QRect handle = handleBox();
    noteIcon(NoteIcon::Resize, QColor(255, 255, 255, 230), 20)
        .paint(&painter, handle.adjusted(8, 8, -4, -4));
}

void PinnedImage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinnedImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // The handle is tested before the bar, so a press in its box always resizes.
    if (handleBox().contains(at)) {
        resizing_ = true;
        lastGlobal_ = event->globalPosition().toPoint();
    } else if (at.y() < kBarHeight) {
        // The window system carries out the whole move, so no drag state is kept for it. The
        // native handle is null until the window has been created.
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
        }
    }
}

void PinnedImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    setCursor(resizing_ || handleBox().contains(at) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    if (!resizing_) {
        return;
    }
    // Global positions are compared, step by step: from (500, 400) to (510, 395) the window grows
    // by 10 and shrinks by 5.
    const QPoint global = event->globalPosition().toPoint();
    QWidget* top = window();
    // The top-left corner stays where it is.
    top->resize(resized(top->size(), global - lastGlobal_));
    // Updated even when the size stopped at a limit, so that dragging back takes effect at once.
    lastGlobal_ = global;
}

void PinnedImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        resizing_ = false;
    }
}

void PinnedImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Escape works at once, before the pointer has touched the window.
    QTimer::singleShot(0, this, [this] {
        window()->activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    });
}

void openPinWindow(const QString& requestPath, QWidget* content) {
    // Taken first: if it throws, the window still has its normal frame and limits when
    // runApplication() puts the failure page in it.
    const PinRequest request = PinRequest::take(requestPath);
    QWidget* window = content->window();
    window->setWindowTitle(QStringLiteral("Quilp · 钉住截图"));
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // The same limits as in resized(), set before the first resize, so that the window and the
    // drag agree.
    window->setMinimumSize(PinRequest::kMinWidth, PinRequest::kMinHeight);
    window->setMaximumSize(PinRequest::kMaxWidth, PinRequest::kMaxHeight);
    const QRect geometry = request.geometry.toRect();
    window->resize(geometry.size());
    window->move(geometry.topLeft());
    auto* pinned = new PinnedImage(request.image);
    // Created without a parent; adding it to the layout makes it a child of the content widget,
    // which must already have a layout.
    content->layout()->addWidget(pinned);
    pinned->setFocus();
}

}  // namespace quilp
