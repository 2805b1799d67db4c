// Renders the library, the quick bar and a glass panel with sample records into PNG files, to
// look at the theme as a user sees it:  glass_gallery <output folder>
#include "library/clip_grid.h"
#include "library/clip_preview.h"
#include "library/clip_text.h"
#include "library/library_view.h"
#include "library/quick_bar.h"
#include "store/store.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace quilp;

namespace {

// Paints a gradient, a disc and a triangle in proportion to the size and returns the picture as
// PNG bytes, the form in which main() hands it to the store. For 1600x900 the disc is centred at
// (1200, 270) with radius 108 and the triangle peaks at (560, 405).
QByteArray samplePicture(QSize size, QColor from, QColor to) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, from);
    sky.setColorAt(1, to);
    // A new QImage has undefined pixels, so this fill must cover the whole rectangle before
    // anything else is drawn.
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 236, 170));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.3), size.height() * 0.12,
                        size.height() * 0.12);
    painter.setBrush(QColor(40, 90, 80));
    painter.drawPolygon(QPolygonF{{0, double(size.height())},
                                  {size.width() * 0.35, size.height() * 0.45},
                                  {size.width() * 0.7, double(size.height())}});
    // The painter has to let go of the image before it is encoded below.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Builds one column with a heading, a search row, chips, two cards and a message. The returned
// widget has no parent; main() passes it on to a GlassPanel. The image card's preview widget loads
// through the cache, so main() polls its status before it grabs the window.
QWidget* panelSample(ThumbnailCache& cache, const Clip& image, const Clip& text) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("让灵感，随手可得。"));
    heading->setProperty("glassRole", QStringLiteral("title"));
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("复制过的文字、链接与图片，在这里再次相遇。")));
    auto* searchRow = new QHBoxLayout;
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("搜索你的剪贴板…"));
    searchRow->addWidget(search, 1);
    auto* collect = new QPushButton(QStringLiteral("收集"));
    collect->setProperty("glassRole", QStringLiteral("primary"));
    searchRow->addWidget(collect);
    column->addLayout(searchRow);
    auto* chips = new QHBoxLayout;
    for (const QString& name :
         {QStringLiteral("全部记录"), QStringLiteral("我的收藏"), QStringLiteral("图片")}) {
        auto* chip = new QPushButton(name);
        chip->setProperty("glassRole", QStringLiteral("chip"));
        chip->setCheckable(true);
        // Exactly one chip starts checked, so the picture shows both chip states side by side.
        chip->setChecked(name == QStringLiteral("全部记录"));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* cards = new QHBoxLayout;
    for (const Clip& clip : {image, text}) {
        auto* card = new QFrame;
        card->setProperty("glassRole", QStringLiteral("card"));
        card->setFixedSize(320, 246);
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(16, 14, 16, 14);
        inside->addWidget(new QLabel(clipKindLabel(clip.kind)));
        if (clip.kind == ClipKind::image) {
            // Stretch 1 gives the preview the height that the kind label above and the time below
            // leave over in the fixed card.
            inside->addWidget(new ClipPreviewImage(cache, clip), 1);
        } else {
            auto* view = new ClipTextView(5);
            view->setText(previewText(clip.text));
            inside->addWidget(view, 1);
        }
        // A fixed text instead of the record's own time, so this label reads the same in every
        // run.
        auto* time = new QLabel(QStringLiteral("2026-12-14 09:30"));
        time->setStyleSheet(QStringLiteral("color: #6B728E; font-size: 12px;"));
        inside->addWidget(time);
        cards->addWidget(card);
    }
    cards->addStretch(1);
    column->addLayout(cards);
    auto* message = new QLabel(QStringLiteral("已复制，可切换到目标应用粘贴"));
    message->setProperty("glassRole", QStringLiteral("messageBar"));
    column->addWidget(message, 0, Qt::AlignLeft);
    return body;
}

}  // namespace

// Fills a temporary store, builds three windows from one list of its records, then lets the event
// loop run until the previews have arrived. The poll timer's handler writes three pictures, and a
// later single shot writes the fourth and quits, which ends exec().
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Checked after QApplication is built, because its constructor takes Qt's own options, such as
    // -platform, out of argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: glass_gallery <output folder>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    GlassTheme::light().apply(application);

    // Declared before the store and the cache, so it is destroyed, and its directory removed,
    // after them.
    QTemporaryDir folder;
    const auto store = ClipStore::open(folder.filePath(QStringLiteral("marrowby.sqlite"))).result();
    // Each save is waited for before the next one starts, which fixes the order of the records. No
    // event loop runs yet, so blocking here holds up no window.
    store
        ->save(samplePicture({1600, 900}, QColor(120, 170, 230), QColor(250, 210, 200)),
               std::nullopt)
        .waitForFinished();
    store->save(std::nullopt, QStringLiteral("https://example.com/文档/剪贴板管理器"))
        .waitForFinished();
    store
        ->save(std::nullopt,
               QStringLiteral(
                   "会议纪要：\n1. 下周三前完成快捷栏的视觉走查；\n2. 截图识字需要支持"
                   "中英文混排；\n3. 记事本自动保存间隔保持 700 毫秒。\n4. 其余事项另行通知。"))
        .waitForFinished();
    store->save(samplePicture({420, 760}, QColor(90, 60, 160), QColor(240, 180, 120)), std::nullopt)
        .waitForFinished();
    store
        ->save(std::nullopt, QStringLiteral("Quilp 会把复制过的内容保存在本机，收藏后更容易找回。"))
        .waitForFinished();
    // result() waits as well, and yields the new record's id, which modify() needs.
    const QString favourite =
        store->save(std::nullopt, QStringLiteral("密码管理器标记为机密的内容不会被记录。"))
            .result();
    store->modify(favourite, false, true).waitForFinished();
    const QList<Clip> clips = store->list(false, QString()).result();

    // The widgets below work with this cache by reference, so it is declared before the windows
    // and outlives them.
    ThumbnailCache cache(store);
    QuickBarActions actions;
    // Both handlers do nothing, as the gallery never presses a card's button.
    actions.translate = [](const Clip&) {
    };
    actions.pin = [](const Clip&) {
    };
    auto* bar = new QuickBar(cache, actions);
    bar->setClips(clips);
    GlassBackdrop quickWindow(bar);
    quickWindow.resize(1500, 340);
    quickWindow.show();

    // Starting values, which need at least three records in the list. With the six saved above,
    // newest first, they are index 5, the wide picture, and index 3, the meeting notes. The loop
    // then chooses by content; among several images the last in the list wins.
    Clip image = clips.at(clips.size() - 1);
    Clip text = clips.at(clips.size() - 3);
    for (const Clip& clip : clips) {
        if (clip.kind == ClipKind::image) {
            image = clip;
        } else if (clip.text.startsWith(QStringLiteral("会议"))) {
            text = clip;
        }
    }
    auto* panel = new GlassPanel(panelSample(cache, image, text), 24, QMargins(22, 18, 22, 18), 12);
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 24, 24, 24);
    pageLayout->addWidget(panel);
    GlassBackdrop panelWindow(page);
    panelWindow.resize(900, 640);
    panelWindow.show();

    auto* library = new LibraryView(cache);
    library->setModules(true, true, true);
    library->setPaused(false);
    library->setClips(clips, QStringLiteral("all"), QString());
    GlassBackdrop libraryWindow(library);
    libraryWindow.resize(1100, 720);
    libraryWindow.show();

    // Grab once every preview has arrived (or after a few seconds).
    int ticks = 0;
    QTimer poll;
    // Capturing by reference works because main() stays inside exec() until the last picture is
    // saved.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        bool pending = false;
        // Cards ask for their previews when they are painted.
        libraryWindow.grab();
        for (const Clip& clip : clips) {
            pending =
                pending || (clip.kind == ClipKind::image &&
                            library->grid().previewOf(clip.id) == CardContent::Preview::Pending);
        }
        for (QWidget* window :
             {static_cast<QWidget*>(&quickWindow), static_cast<QWidget*>(&panelWindow)}) {
            for (auto* preview : window->findChildren<ClipPreviewImage*>()) {
                pending = pending || preview->status() == ClipPreviewImage::Status::Pending;
            }
        }
        // Ticks count only while something is pending. At 100 ms each, the first 49 such ticks
        // return and the 50th, after about five seconds, goes on with whatever has arrived.
        if (pending && ++ticks < 50) {
            return;
        }
        // Without this the timer would fire again during the 400 ms wait below and repeat the
        // whole block.
        poll.stop();
        // QPixmap::save() does not create folders; mkpath() also makes missing parents and accepts
        // an existing folder.
        QDir().mkpath(output);
        quickWindow.grab().save(output + QStringLiteral("/quick_bar.png"));
        libraryWindow.grab().save(output + QStringLiteral("/library.png"));
        bar->findChild<QLineEdit*>(QStringLiteral("quickSearch"))->setFocus();
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        // Delivered directly to the bar, whichever widget has the focus, and handled before the
        // call returns, so the event can live on the stack.
        QApplication::sendEvent(bar, &right);
        panelWindow.grab().save(output + QStringLiteral("/glass_panel.png"));
        // The event loop runs on for 400 ms, so timed changes set off by the key can play out
        // before the bar is grabbed again.
        QTimer::singleShot(400, [&] {
            quickWindow.grab().save(output + QStringLiteral("/quick_bar_moved.png"));
            QApplication::quit();
        });
    });
    poll.start(100);
    return application.exec();
}
