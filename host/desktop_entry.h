#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quilp::host {

// The parts of the freedesktop desktop-entry format a login entry needs: the lines of a file,
// keys of its [Desktop Entry] group, and the quoting rules of its Exec key.
class DesktopEntry {
public:
    static DesktopEntry parse(const QString& text);
    QString text() const;

    // The unescaped string value of a key in the [Desktop Entry] group.
    std::optional<QString> value(const QString& key) const;
    // Replaces the key's line, or adds one at the end of the group.
    void setValue(const QString& key, const QString& value);

    // Splits an Exec value into its arguments (quotes and escapes removed).
    static QStringList splitCommand(const QString& exec);
    // One argument in double quotes, escaped so that splitCommand gives it back.
    static QString quoteArgument(const QString& argument);

private:
    int groupStart() const;
    int findKey(const QString& key) const;

    QStringList lines_;
};

}  // namespace quilp::host
