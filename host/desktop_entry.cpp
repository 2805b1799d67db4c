/*
 * Keeps a desktop-entry file as a list of raw lines, so that changing one key leaves comments,
 * other groups and unknown keys as they were. Reading and writing a key share one search, limited
 * to the first [Desktop Entry] group. Two layers of escaping are kept apart: value and setValue
 * handle the string escapes of the file, splitCommand and quoteArgument the quoting inside an Exec
 * value. An Exec line is therefore built with quoteArgument first and setValue second.
 */
#include "desktop_entry.h"

namespace quilp::host {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// An unknown escape keeps its backslash, and so does a backslash at the very end, so such text
// passes through unchanged.
QString unescapeString(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            case '\\':
                out += u'\\';
                break;
            default:
                out += c;
                out += next;
        }
    }
    return out;
}

QString escapeString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

DesktopEntry DesktopEntry::parse(const QString& text) {
    DesktopEntry entry;
    entry.lines_ = text.split(u'\n');
    // A final newline leaves an empty last piece after the split; it is dropped because text()
    // adds one newline back.
    if (!entry.lines_.isEmpty() && entry.lines_.last().isEmpty()) {
        entry.lines_.removeLast();
    }
    return entry;
}

QString DesktopEntry::text() const {
    return lines_.join(u'\n') + u'\n';
}

int DesktopEntry::groupStart() const {
    for (int i = 0; i < lines_.size(); ++i) {
        if (lines_[i].trimmed() == kGroup) {
            return i;
        }
    }
    return -1;
}

int DesktopEntry::findKey(const QString& key) const {
    const int start = groupStart();
    if (start < 0) {
        return -1;
    }
    for (int i = start + 1; i < lines_.size(); ++i) {
        const QString line = lines_[i].trimmed();
        if (line.startsWith(u'[')) {
            break;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line that starts with = has no key and is skipped. The whole name must match, so Name
        // does not find Name[de] or #Name.
        if (equals > 0 && line.left(equals).trimmed() == key) {
            return i;
        }
    }
    return -1;
}

std::optional<QString> DesktopEntry::value(const QString& key) const {
    const int index = findKey(key);
    if (index < 0) {
        return std::nullopt;
    }
    const QString line = lines_[index].trimmed();
    // The value begins after the first =, so later ones belong to it. Trimming comes before
    // unescaping, which lets a blank written as \s at either edge survive.
    return unescapeString(line.mid(line.indexOf(u'=') + 1).trimmed());
}

void DesktopEntry::setValue(const QString& key, const QString& value) {
    const QString line = key + u'=' + escapeString(value);
    const int index = findKey(key);
    if (index >= 0) {
        lines_[index] = line;
        return;
    }
    int start = groupStart();
    if (start < 0) {
        lines_.prepend(kGroup);
        start = 0;
    }
    int end = start + 1;
    while (end < lines_.size() && !lines_[end].trimmed().startsWith(u'[')) {
        ++end;
    }
    // Steps back over blank lines so the new key joins the group's last entry: with a key at index
    // 1, a blank at 2 and the next group at 3, end goes from 3 to 2.
    while (end > start + 1 && lines_[end - 1].trimmed().isEmpty()) {
        --end;
    }
    lines_.insert(end, line);
}

QStringList DesktopEntry::splitCommand(const QString& exec) {
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument: "" yields one empty string, while a run of
    // blanks yields nothing.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
                current += u'%';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArgument) {
                arguments << current;
                current.clear();
                inArgument = false;
            }
        } else if (c == u'"') {
            quoted = true;
            inArgument = true;
        } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
            current += u'%';
            ++i;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments << current;
    }
    return arguments;
}

// A percent sign is doubled while the other special characters get a backslash: 50% $x becomes
// "50%% \$x", quotes included.
QString DesktopEntry::quoteArgument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            out += u'\\';
        }
        out += c;
        if (c == u'%') {
            out += u'%';
        }
    }
    return out + u'"';
}

}  // namespace quilp::host
