/*
 * Turns an encoded image into text: the image is decoded and prepared, read line by line with the
 * mixed-language engine, doubtful lines are read again with the Chinese-only engine, and the
 * joined text then has its punctuation and spacing repaired. Engines come from a mutex-guarded
 * idle list per model and go back once their results are copied out, so concurrent calls each hold
 * an engine of their own. Failures are thrown as std::runtime_error, while an image without text
 * lines gives an empty string.
 */
#include "tesseract_recognizer.h"

#include "text_image_preparation.h"

#include <QImage>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

#include <stdexcept>

namespace quilp::host {

namespace {

// Applies to each model separately. If three threads finish with the same model, the first engine
// is kept and the other two are destroyed.
constexpr std::size_t kMaxIdleEngines = 1;

// The deleter each Engine carries. It also runs when readLines throws, so an engine that failed is
// destroyed instead of going back to the idle list.
void endEngine(tesseract::TessBaseAPI* api) {
    api->End();
    delete api;
}

// Han plus CJK punctuation and full-width forms; kana and Hangul do not count. The punctuation
// ranges matter to joinCjk, which must also drop the space after a full-width comma.
bool isCjk(char32_t c) {
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

bool hasHan(const QString& text) {
    const QList<uint> chars = text.toUcs4();
    return std::any_of(chars.begin(), chars.end(),
                       [](uint c) { return QChar::script(c) == QChar::Script_Han; });
}

// A digit or punctuation mark disqualifies the word, so "Hi," is not counted while "Hi" is.
bool isLatinWord(const QString& word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

// The confidence of the line's least certain word of Latin letters only, 100 if it has none.
float weakestLatinWord(tesseract::ResultIterator& it) {
    // The walk leaves the caller's iterator on the line's last word, so anything that depends on
    // standing at the line's start must be read before this call.
    float weakest = 100;
    do {
        std::unique_ptr<char[]> word(it.GetUTF8Text(tesseract::RIL_WORD));
        if (word && isLatinWord(QString::fromUtf8(word.get()))) {
            weakest = std::min(weakest, it.Confidence(tesseract::RIL_WORD));
        }
    } while (!it.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
             it.Next(tesseract::RIL_WORD));
    return weakest;
}

}  // namespace

TesseractRecognizer::TesseractRecognizer() = default;
TesseractRecognizer::~TesseractRecognizer() = default;

// Drops a run of spaces only when both sides are CJK: "中 文 OK" becomes "中文 OK". Line breaks are
// not spaces here and stay.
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
                // The loop's own increment then lands on the character after the spaces.
                i = next - 1;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

// The two strings are parallel: a character's index in the narrow one picks its replacement in the
// wide one.
QString TesseractRecognizer::widenCjkPunctuation(const QString& text) {
    static const QString narrow = QStringLiteral(":;,!?()");
    static const QString wide = QStringLiteral("：；，！？（）");
    QList<uint> chars = text.toUcs4();
    // Skips spaces, because this runs before joinCjk removes them. At either end of the text it
    // returns 0, which is not CJK.
    auto neighbour = [&](qsizetype i, int step) -> uint {
        for (i += step; i >= 0 && i < chars.size(); i += step) {
            if (chars[i] != ' ') {
                return chars[i];
            }
        }
        return 0;
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const qsizetype kind = chars[i] < 0x80 ? narrow.indexOf(QChar(chars[i])) : -1;
        if (kind < 0) {
            continue;
        }
        const bool opening = chars[i] == '(';
        // Marks follow the text on their left; an opening bracket may also take its cue from the
        // right, as in "OK (中文)". Replacing in place lets a mark count for the next one: in "好!!"
        // the second is widened because the first already was.
        if (isCjk(neighbour(i, -1)) || (opening && isCjk(neighbour(i, 1)))) {
            chars[i] = wide[kind].unicode();
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

// The lock covers only the idle list, so a slow engine start does not hold up other threads.
TesseractRecognizer::Engine TesseractRecognizer::takeEngine(Model model) const {
    {
        std::lock_guard lock(mutex_);
        std::vector<Engine>& idle = idle_[int(model)];
        if (!idle.empty()) {
            Engine engine = std::move(idle.back());
            idle.pop_back();
            return engine;
        }
    }
    Engine engine(new tesseract::TessBaseAPI, endEngine);
    const char* languages = model == Model::Mixed ? kLanguages : kChineseOnly;
    if (engine->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("recognition languages unavailable");
    }
    engine->SetVariable("debug_file", "/dev/null");
    return engine;
}

void TesseractRecognizer::returnEngine(Model model, Engine engine) const {
    // Drops the image and results, so an idle engine does not hold on to them.
    engine->Clear();
    std::lock_guard lock(mutex_);
    std::vector<Engine>& idle = idle_[int(model)];
    if (idle.size() < kMaxIdleEngines) {
        idle.push_back(std::move(engine));
    }
}

std::vector<TesseractRecognizer::Line> TesseractRecognizer::readLines(Model model,
                                                                      const QImage& gray,
                                                                      bool singleLine) const {
    Engine engine = takeEngine(model);
    // Automatic layout analysis splits a single large line into pieces.
    engine->SetPageSegMode(singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_AUTO);
    // One byte per pixel, so the image must be Grayscale8. The stride is passed separately because
    // QImage pads rows to four bytes: a width of 101 takes 104.
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    // Raw pixels carry no resolution; it has to be set after SetImage.
    engine->SetSourceResolution(96);
    if (engine->Recognize(nullptr) != 0) {
        throw std::runtime_error("recognition failed");
    }
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            Line line;
            line.text = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
            // Must be read before weakestLatinWord moves the iterator away from the line's first
            // word.
            line.startsParagraph = it->IsAtBeginningOf(tesseract::RIL_PARA);
            line.weakestLatinWord = weakestLatinWord(*it);
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            // Tesseract's right and bottom lie one past the box, QRect's corners inside it: left
            // 10 and right 30 make a width of 20.
            line.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
            if (!line.text.isEmpty()) {
                lines.push_back(line);
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    // The lines are copies by now; the iterator must not be read after this, as the engine's
    // results are cleared.
    returnEngine(model, std::move(engine));
    return lines;
}

QString TesseractRecognizer::recognize(const QByteArray& encodedImage) const {
    const QImage decoded = QImage::fromData(encodedImage);
    if (decoded.isNull()) {
        throw std::runtime_error("undecodable image");
    }
    const PreparedTextImage prepared = prepareTextImage(decoded);
    if (prepared.lineCount == 0) {
        return {};
    }

    // Tesseract's parallel loops only slow one line down (and starve the other workers): run this
    // thread's regions on one thread.
    omp_set_max_active_levels(0);

    std::vector<Line> lines = readLines(Model::Mixed, prepared.image, prepared.lineCount == 1);
    QString result;
    for (Line& line : lines) {
        // With English beside it the Chinese model sometimes loses a whole Chinese line to
        // English guesses; such a line reads with low confidence, and the Chinese model alone
        // reads it right.
        if (std::min(line.confidence, line.weakestLatinWord) < kSecondOpinionBelow) {
            // A line at 90 with one Latin word at 50 gets here, since the lower value counts. The
            // crop takes half a line height around the box, 10 pixels for a height of 20, clipped
            // to the image.
            const int pad = prepared.lineHeight / 2;
            const QRect around = line.box.adjusted(-pad, -pad, pad, pad) & prepared.image.rect();
            for (const Line& other :
                 readLines(Model::ChineseOnly, prepared.image.copy(around), true)) {
                // An answer without Han is ignored, so a line the Chinese model cannot read as
                // Chinese keeps its first reading.
                if (hasHan(other.text)) {
                    line.text = other.text;
                    line.confidence = other.confidence;
                }
            }
        }
        if (!result.isEmpty()) {
            result += line.startsParagraph ? QStringLiteral("\n\n") : QStringLiteral("\n");
        }
        result += line.text;
    }
    // Punctuation goes first: "你好, 世界" gets a full-width comma, and only then does the space stand
    // between two CJK characters and get removed. In the other order it would stay.
    return joinCjk(widenCjkPunctuation(result));
}

}  // namespace quilp::host
