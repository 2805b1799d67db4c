/*
 * Gathers the texts a window's widgets show and judges whether a text would read as English in a
 * Chinese interface. The two halves do not call each other: a caller passes each gathered text to
 * the check. Gathering goes from the window to its widgets, then by widget class to the property
 * holding the words, and for item views on into the model, with everything appended to one list.
 * Markup and mnemonic marks are taken off before a text is recorded, so the check sees words as
 * drawn. Between calls only the constant word set and patterns stay.
 */
#include "shell/visible_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace quilp::test {

namespace {

// Latin words a user may read in a Chinese interface, kept small:
// - names: the product, the services and engines it works with, the desktop it runs on;
// - the abbreviations settings and messages use as the field does (HTTPS, API, APP ID …), and
//   Token and Key, as model vendors' consoles name the credential the user copies from there
//   (Token is also the unit the account service counts its quota in);
// - key names as keyboards print them, in shortcuts and hints.
const QSet<QString>& allowedWords() {
    // Looked up by exact, case-sensitive match of a whole run of letters: "Token" passes, "token"
    // and "Tokens" do not.
    static const QSet<QString> words{
        QStringLiteral("Quilp"),     QStringLiteral("Baidu"), QStringLiteral("OpenAI"),
        QStringLiteral("Tesseract"), QStringLiteral("Linux"), QStringLiteral("HTTP"),
        QStringLiteral("HTTPS"),     QStringLiteral("URL"),   QStringLiteral("API"),
        QStringLiteral("APP"),       QStringLiteral("ID"),    QStringLiteral("JSON"),
        QStringLiteral("PNG"),       QStringLiteral("Token"), QStringLiteral("Key"),
        QStringLiteral("KB"),        QStringLiteral("MB"),    QStringLiteral("GB"),
        QStringLiteral("Ctrl"),      QStringLiteral("Alt"),   QStringLiteral("Shift"),
        QStringLiteral("Super"),     QStringLiteral("Enter"), QStringLiteral("Esc"),
        QStringLiteral("Tab"),       QStringLiteral("Space"), QStringLiteral("Delete"),
        QStringLiteral("Backspace"),
    };
    return words;
}

// One ideograph is enough. Full-width punctuation such as "：" lies outside both ranges, so it does
// not make a line Chinese by itself.
bool hasCjk(const QString& line) {
    for (const QChar c : line) {
        if ((c.unicode() >= 0x3400 && c.unicode() <= 0x9fff) ||
            (c.unicode() >= 0xf900 && c.unicode() <= 0xfaff)) {
            return true;
        }
    }
    return false;
}

// Addresses, paths, file names and identifiers with digits are names, whatever their letters.
QString withoutNames(QString line) {
    // "gpt-4o-mini" goes whole through the last alternative because it holds a digit; "Read-only"
    // has neither digit, dot nor slash and stays to be judged.
    static const QRegularExpression names(QStringLiteral(
        R"([A-Za-z][A-Za-z0-9+.-]*://\S*|\S+@\S+|\S*[/\\]\S*|\*?[\w-]*\.[A-Za-z0-9]{1,5}\b|[\w-]*\d[\w-]*)"));
    // A space, not nothing, so the words on either side of a name do not fuse into one.
    return line.replace(names, QStringLiteral(" "));
}

}  // namespace

// Gives back the first failing line whole and unaltered, names included, so a report shows it as
// the user sees it.
std::optional<QString> englishIn(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // Between two words of one run: spaces and the marks inside an English sentence.
    static const QRegularExpression joint(QStringLiteral(R"(^[\s,'’:;!?-]*$)"));
    bool belowChinese = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Once set, the flag is not cleared: everything below the first Chinese line passes, not
        // just the next line. Lines above it are still judged, so an English line placed first
        // fails.
        if (belowChinese) {
            continue;
        }
        const bool chinese = hasCjk(line);
        const QString rest = withoutNames(line);
        int run = 0;
        int lastEnd = -1;
        for (auto it = word.globalMatch(rest); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (allowedWords().contains(match.captured())) {
                // An allowed word ends the run. lastEnd stays where it was, so the next gap
                // contains this word's letters, fails the joint pattern and starts again at one.
                run = 0;
                continue;
            }
            if (!chinese) {
                return line;
            }
            // Offsets count in rest, not in line. In "文件操作失败：Read-only file system" the gaps are
            // "-" and a space, so Read, only, file reach three and the line fails; "(error code)"
            // stops at two and passes.
            const bool joined =
                lastEnd >= 0 &&
                joint.match(rest.mid(lastEnd, match.capturedStart() - lastEnd)).hasMatch();
            run = joined ? run + 1 : 1;
            lastEnd = match.capturedEnd();
            if (run >= 3) {
                return line;
            }
        }
        belowChinese = chinese;
    }
    return std::nullopt;
}

namespace {

// Without this, tag and attribute names in rich text would count as English words. Plain text is
// returned untouched.
QString plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The double ampersand is parked as a control character first, or removing the single ones would
// take it too: "&Save && quit" becomes "Save & quit". A marker left inside a word would split it,
// and "T&oken" would no longer match the allowed "Token".
QString buttonText(QString text) {
    // The mnemonic marker is not drawn; "&&" draws one ampersand.
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

void modelTexts(const QAbstractItemView* view, const QString& where, QList<SeenText>& out) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr) {
        return;
    }
    // A file list and the file dialog's places show the user's own file names; the headers are
    // the program's.
    const bool ownWords = qobject_cast<const QFileSystemModel*>(model) == nullptr &&
                          view->objectName() != QLatin1String("sidebar");
    for (int column = 0; column < model->columnCount(); ++column) {
        out << SeenText{where + QStringLiteral(" header"),
                        model->headerData(column, Qt::Horizontal).toString()};
    }
    if (!ownWords) {
        return;
    }
    // Rows are read under the view's root, the part of the model it displays. Their children are
    // not descended into, and rows scrolled out of sight count as well.
    const QModelIndex root = view->rootIndex();
    // The cap keeps a long list from making each pass slow; rows from the 201st on are not read.
    for (int row = 0; row < std::min(model->rowCount(root), 200); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex index = model->index(row, column, root);
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QVariant value = model->data(index, role);
                // Only real strings are taken: toString would also turn numbers and other values
                // into text.
                if (value.typeId() == QMetaType::QString) {
                    out << SeenText{where + QStringLiteral(" item"), value.toString()};
                }
            }
        }
    }
}

void widgetTexts(QWidget* widget, const QString& where, QList<SeenText>& out) {
    // Blank texts are dropped here, so the branches below can pass on unset properties without
    // checking them.
    const auto add = [&](const QString& what, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            out << SeenText{where + QLatin1Char(' ') + what, text};
        }
    };
    add(QStringLiteral("tooltip"), plain(widget->toolTip()));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        add(QStringLiteral("text"), plain(label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        add(QStringLiteral("text"), buttonText(button->text()));
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        add(QStringLiteral("placeholder"), line->placeholderText());
        // What stands in an editable field may be the user's own typing; only a read-only field is
        // taken to show the program's words. The two text editors below follow the same rule.
        if (line->isReadOnly()) {
            add(QStringLiteral("text"), line->text());
        }
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        add(QStringLiteral("placeholder"), edit->placeholderText());
        if (edit->isReadOnly()) {
            add(QStringLiteral("text"), edit->toPlainText());
        }
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        add(QStringLiteral("placeholder"), rich->placeholderText());
        if (rich->isReadOnly()) {
            add(QStringLiteral("text"), rich->toPlainText());
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // All entries are read from the combo itself, so its list need not be open.
        for (int i = 0; i < combo->count(); ++i) {
            add(QStringLiteral("item"), combo->itemText(i));
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        add(QStringLiteral("title"), group->title());
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            add(QStringLiteral("tab"), tabs->tabText(i));
            add(QStringLiteral("tab tooltip"), tabs->tabToolTip(i));
        }
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        add(QStringLiteral("suffix"), spin->suffix());
        add(QStringLiteral("prefix"), spin->prefix());
        add(QStringLiteral("special"), spin->specialValueText());
    } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
        for (const QAction* action : menu->actions()) {
            add(QStringLiteral("action"), buttonText(action->text()));
        }
    }
    // A table's header is an item view over the same model, so when it is visible its texts can be
    // recorded a second time under its own class name.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        modelTexts(view, where, out);
    }
}

}  // namespace

QList<SeenText> visibleTexts(QWidget* window) {
    QList<SeenText> out;
    const QString name =
        window->windowTitle().isEmpty() ? window->objectName() : window->windowTitle();
    if (window->isWindow() && !window->windowTitle().isEmpty()) {
        out << SeenText{name + QStringLiteral(" window title"), window->windowTitle()};
    }
    // findChildren leaves out the window itself, whose own tooltip or menu actions would otherwise
    // be missed.
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Dialogs and menus can be children of this window yet are windows of their own; they are
        // skipped here and need their own call. For the same reason, passing a widget embedded in
        // another window yields only that widget's own texts.
        if (!widget->isVisible() || (widget != window && widget->window() != window)) {
            continue;
        }
        const QString where = name + QStringLiteral(": ") +
                              QString::fromLatin1(widget->metaObject()->className()) +
                              QLatin1Char('#') + widget->objectName();
        widgetTexts(widget, where, out);
    }
    return out;
}

}  // namespace quilp::test
