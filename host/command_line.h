#pragma once

#include <QString>
#include <QStringList>

namespace quilp::host {

// What the user asked of this start, decided before any window system is touched, so that the
// informational options and the remote commands work without a display.
struct CommandLine {
    enum class Kind {
        Run,        // the program itself (main, translation-window or pin-window process)
        Help,       // print the usage, exit 0
        Version,    // print the version, exit 0
        Remote,     // deliver `remote` to the running instance
        Recognize,  // print the text recognised in `file`
        Invalid,    // print `error` and the usage, exit 2
    };

    Kind kind = Kind::Run;
    QString remote;  // the wire word of a remote command ("toggle", "quick", …)
    QString file;
    QString error;

    // The arguments after the program path.
    static CommandLine parse(const QStringList& arguments);

    static QString usage();
    // The wire word each remote option sends; empty for an option that is not a remote command.
    static QString remoteWord(const QString& option);
    // Whether the running instance knows the word.
    static bool isRemoteWord(const QString& word);
};

}  // namespace quilp::host
