/*
 * Turns the arguments of a start into one CommandLine value and writes the help text. The parser
 * walks the list once, skips start flags and plain words, and stores the one command it accepts; a
 * second command or an unknown option ends the walk with an Invalid result. Remote commands come
 * from one table shared by parsing, the word check and the help text, so a new entry reaches all
 * three.
 */
#include "command_line.h"

#include "common/remote_commands.h"

#include <array>
#include <utility>

namespace quilp::host {

namespace {

bool isInternalProcessFlag(const QString& argument) {
    return argument == QLatin1String("--translation-window") ||
           argument == QLatin1String("--pin-window");
}

CommandLine invalid(QString error) {
    CommandLine line;
    line.kind = CommandLine::Kind::Invalid;
    line.error = std::move(error);
    return line;
}

}  // namespace

QString CommandLine::remoteWord(const QString& option) {
    for (const RemoteCommand& remote : kRemoteCommands) {
        if (option == QLatin1String(remote.option)) {
            return QString::fromLatin1(remote.word);
        }
    }
    // An empty word also means "no match": parse then goes on to its later checks, so a table
    // entry with an empty word would not be recognised as a command.
    return {};
}

bool CommandLine::isRemoteWord(const QString& word) {
    for (const RemoteCommand& remote : kRemoteCommands) {
        if (word == QLatin1String(remote.word)) {
            return true;
        }
    }
    return false;
}

CommandLine CommandLine::parse(const QStringList& arguments) {
    // The helper processes the program starts for itself take their request path verbatim.
    if (!arguments.isEmpty() && isInternalProcessFlag(arguments.first())) {
        return {};
    }
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        Kind kind = Kind::Run;
        QString remote;
        QString file;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            kind = Kind::Help;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            kind = Kind::Version;
        } else if (argument == QLatin1String("--recognize")) {
            // Checked before ++i below, which takes the next argument as the file whatever it
            // looks like: "--recognize --help" names a file "--help".
            if (i + 1 >= arguments.size()) {
                return invalid(QStringLiteral("--recognize 需要一个图片文件"));
            }
            kind = Kind::Recognize;
            file = arguments.at(++i);
        } else if (!(remote = remoteWord(argument)).isEmpty()) {
            kind = Kind::Remote;
        } else if (argument.contains(QLatin1String("--hidden")) ||
                   argument.contains(QLatin1String("--conflict-held")) ||
                   !argument.startsWith(QLatin1Char('-'))) {
            // The start flags are found anywhere, as the login entry and tests write them; a
            // plain word never changed what a start does.
            continue;
        } else {
            return invalid(QStringLiteral("未知的选项：") + argument);
        }
        // The kind leaves Run once a command is stored, so a repeated command is refused too:
        // "--help --help" is Invalid.
        if (line.kind != Kind::Run) {
            return invalid(QStringLiteral("一次只能给出一个命令：") + argument);
        }
        line.kind = kind;
        line.remote = remote;
        line.file = file;
    }
    return line;
}

QString CommandLine::usage() {
    QString text = QStringLiteral(
        "用法：quilp [选项]\n"
        "Quilp 剪贴板管理器。不带命令时启动程序；已在运行时显示它的窗口。\n"
        "\n"
        "  --hidden                 启动时不显示窗口（留在托盘）\n"
        "  --recognize 文件         识别图片中的文字并输出，然后退出\n"
        "  -h, --help               显示本帮助\n"
        "  -v, --version            显示版本\n"
        "\n"
        "发给正在运行的 Quilp 的命令（送达时退出码为 0，没有运行的 Quilp 时为 1）：\n");
    for (const RemoteCommand& remote : kRemoteCommands) {
        // Two spaces and a 25-column option put the help at column 27, in line with the fixed
        // lines above; a longer option is not cut.
        text += QStringLiteral("  ") + QString::fromLatin1(remote.option).leftJustified(25) +
                QString::fromUtf8(remote.help) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace quilp::host
