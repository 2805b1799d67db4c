/*
 * Reads the switches that decide how the process starts, and picks the single-instance and
 * login-entry names from them. Parsing comes first, since both names depend on testMode.
 */
#include "launch_options.h"

namespace quilp::host {

namespace {

// The flags are matched as substrings, like a search through the raw command line would.
bool contains(const QStringList& words, const QString& flag) {
    // A word that merely contains the flag counts, so "--pin-window=3" also marks a secondary
    // process.
    for (const QString& word : words) {
        if (word.contains(flag)) {
            return true;
        }
    }
    return false;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const QStringList& commandLine) {
    LaunchOptions options;
    // mid(1) drops the program path and gives an empty list for an empty command line.
    options.arguments = commandLine.mid(1);
    options.testMode = contains(commandLine, QStringLiteral("--conflict-held"));
    options.secondary = contains(options.arguments, QStringLiteral("--translation-window")) ||
                        contains(options.arguments, QStringLiteral("--pin-window"));
    options.hidden = contains(commandLine, QStringLiteral("--hidden"));
    return options;
}

QString LaunchOptions::instanceName() const {
    return testMode ? QStringLiteral("Quilp.integrationTest")
                    : QStringLiteral("Quilp.app.marrowby.singleInstance");
}

QString LaunchOptions::startupValueName() const {
    return testMode ? QStringLiteral("Quilp.integrationTest") : QStringLiteral("Quilp");
}

}  // namespace quilp::host
