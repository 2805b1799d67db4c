/*
 * Decodes an image, flattens it to grayscale, runs Tesseract on it and removes unwanted spaces
 * from the text. Each recognition takes an engine from the idle list or starts one, and has it to
 * itself until the work is done. The mutex guards just the list, so recognitions can overlap. An
 * engine goes back only after success; if an exception leaves it behind, its deleter ends it.
 */
#include "tesseract_recognizer.h"

#include <QImage>
#include <QPainter>

#include <omp.h>
#include <tesseract/baseapi.h>

#include <stdexcept>

namespace quilp::host {

namespace {

// Limits the idle engines, not the running ones: if three overlapping calls finish, one engine
// stays and two are destroyed.
constexpr std::size_t kMaxIdleEngines = 1;

void endEngine(tesseract::TessBaseAPI* api) {
    api->End();
    delete api;
}

bool isCjk(char32_t c) {
    // The Han script does not include Chinese punctuation, so the ranges add it: the full stop at
    // 0x3002 and the fullwidth comma at 0xFF0C count too.
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// Text on a transparent background must not turn black on black.
QImage toGrayOnWhite(const QImage& decoded) {
    QImage flat(decoded.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, decoded);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

TesseractRecognizer::TesseractRecognizer() = default;
TesseractRecognizer::~TesseractRecognizer() = default;

QString TesseractRecognizer::joinCjk(const QString& text) {
    const QList<uint> in = text.toUcs4();
    QList<uint> out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == ' ' && !out.isEmpty() && isCjk(out.last())) {
            qsizetype next = i;
            while (next < in.size() && in[next] == ' ') {
                ++next;
            }
            if (next < in.size() && isCjk(in[next])) {
                // For a Chinese character, two spaces and another one, i is 1 and next is 3; i
                // becomes 2 and the loop's increment lands on the second character. Spaces before
                // a Latin letter or at the end are kept.
                i = next - 1;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

TesseractRecognizer::Engine TesseractRecognizer::takeEngine() const {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Engine engine = std::move(idle_.back());
            idle_.pop_back();
            return engine;
        }
    }
    Engine engine(new tesseract::TessBaseAPI, endEngine);
    if (engine->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("recognition languages unavailable");
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    engine->SetVariable("debug_file", "/dev/null");
    return engine;
}

void TesseractRecognizer::returnEngine(Engine engine) const {
    // Clearing happens before the lock is taken, so other threads do not wait for it. If the list
    // is full, the engine is destroyed on return.
    engine->Clear();
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleEngines) {
        idle_.push_back(std::move(engine));
    }
}

QString TesseractRecognizer::recognize(const QByteArray& encodedImage) const {
    const QImage decoded = QImage::fromData(encodedImage);
    if (decoded.isNull()) {
        throw std::runtime_error("undecodable image");
    }
    const QImage gray = toGrayOnWhite(decoded);

    // Tesseract's parallel loops only slow one line down (and starve the other workers): run this
    // thread's regions on one thread.
    omp_set_max_active_levels(0);

    Engine engine = takeEngine();
    // The row stride is passed separately because QImage pads rows to four bytes: a width of 5
    // takes 8 bytes.
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    engine->SetSourceResolution(96);
    std::unique_ptr<char[]> text(engine->GetUTF8Text());
    if (!text) {
        throw std::runtime_error("recognition failed");
    }
    returnEngine(std::move(engine));
    return joinCjk(QString::fromUtf8(text.get()).trimmed());
}

}  // namespace quilp::host
