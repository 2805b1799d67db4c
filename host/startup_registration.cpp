/*
 * Switches login startup on and off, reports its state and repairs it, with one desktop entry file
 * as the stored state. A request is matched by method name, then the executable path is resolved,
 * and an empty path ends the request with an error. Switching on or off works on the file without
 * parsing the old entry; the other three methods share one snapshot of it and differ in what they
 * do with that. Switching on builds a new entry from nothing, whereas repair starts from the entry
 * as read and replaces its command.
 */
#include "startup_registration.h"

#include "desktop_entry.h"

#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quilp::host {

namespace {

const QString kStartupError = QStringLiteral("startup_error");

// Absent also covers a file without an Exec key. Failed means that something exists at the path
// but is not a regular file or cannot be opened. repair relies on the split: Absent answers false,
// Failed answers an error.
enum class ReadStatus { Ok, Absent, Failed };

bool writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Writable by others, the entry would run their command at the next login.
    restrictOpenFile(file);
    // The result of write is not tested here because commit fails after a write error. Until
    // commit renames the temporary file over the target, the old entry stays whole.
    file.write(text.toUtf8());
    return file.commit();
}

}  // namespace

// One reading of the entry, judged against one executable path. The last four flags and the target
// keep their defaults when there is no command to judge.
struct StartupRegistration::Facts {
    ReadStatus status = ReadStatus::Absent;
    DesktopEntry entry;
    QString runValue;
    QString target;
    bool hadHidden = false;
    bool pathMatches = false;
    bool targetExists = false;
    bool approved = false;
    QString expectedCommand;

    bool registered() const { return status == ReadStatus::Ok; }
    // approved is not enough by itself: it can be true with no entry at all, and then pathMatches,
    // still false, decides the answer.
    bool enabled() const { return pathMatches && targetExists && approved; }
};

StartupRegistration::StartupRegistration(QString valueName, QString autostartFolder,
                                         ExecutableSource executable)
    : valueName_(std::move(valueName))
    , folder_(std::move(autostartFolder))
    , executable_(std::move(executable)) {}

QString StartupRegistration::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

QString StartupRegistration::entryPath() const {
    return QDir(folder_).filePath(valueName_ + QStringLiteral(".desktop"));
}

QString StartupRegistration::command(const QString& executable, bool hidden) {
    QString command = DesktopEntry::quoteArgument(executable);
    // The flag is added after the quoting, so it stays an argument of its own; readFacts looks for
    // the same word.
    if (hidden) {
        command += QStringLiteral(" --hidden");
    }
    return command;
}

StartupRegistration::Facts StartupRegistration::readFacts(const QString& executable) const {
    Facts facts;
    QFile file(entryPath());
    // Existence is tested first so that a missing file becomes Absent and not Failed. Links are
    // followed, so a dangling link counts as missing too.
    if (!QFileInfo::exists(file.fileName())) {
        facts.status = ReadStatus::Absent;
    } else if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
        facts.status = ReadStatus::Failed;
    } else {
        facts.entry = DesktopEntry::parse(QString::fromUtf8(file.readAll()));
        const std::optional<QString> exec = facts.entry.value(QStringLiteral("Exec"));
        facts.status = exec ? ReadStatus::Ok : ReadStatus::Absent;
        facts.runValue = exec.value_or(QString());
    }
    if (facts.registered()) {
        const QStringList arguments = DesktopEntry::splitCommand(facts.runValue);
        // value(0) yields an empty string when the command splits into nothing, where plain
        // indexing would run out of range.
        facts.target = arguments.value(0);
        // Starts at 1 to skip the program itself. Letter case is ignored, so --Hidden counts as
        // well.
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            facts.hadHidden |=
                arguments[i].compare(QStringLiteral("--hidden"), Qt::CaseInsensitive) == 0;
        }
        // Paths are compared exactly: on this file system letter case names another file.
        facts.pathMatches = facts.target == executable;
        facts.targetExists = !facts.target.isEmpty() && QFileInfo::exists(facts.target);
    }
    // The two keys have opposite senses: Hidden switches off with true, the GNOME key with false.
    // A missing key reads as an empty string and matches neither, so an entry is on unless it says
    // otherwise.
    const bool switchedOff =
        facts.entry.value(QStringLiteral("Hidden")).value_or(QString()).trimmed() ==
            QLatin1String("true") ||
        facts.entry.value(QStringLiteral("X-GNOME-Autostart-enabled"))
                .value_or(QString())
                .trimmed() == QLatin1String("false");
    facts.approved = facts.status != ReadStatus::Failed && !switchedOff;
    // The flag found in the old command is carried over, so a repair does not change whether the
    // program starts hidden.
    facts.expectedCommand = command(executable, facts.hadHidden);
    return facts;
}

bool StartupRegistration::handle(const QString& method, const Value& argument,
                                 const MethodReply& reply) {
    // Unknown names are turned away before the executable is looked up, so they get no reply and
    // the caller can tell from false that the request is still open.
    const bool known =
        method == QLatin1String("startupGet") || method == QLatin1String("startupInfo") ||
        method == QLatin1String("startupSet") || method == QLatin1String("startupRepair");
    if (!known) {
        return false;
    }
    const QString executable = executable_();
    if (executable.isEmpty()) {
        reply.error(kStartupError, QStringLiteral("Unable to locate executable"));
        // True means the request was answered, even if the answer is an error.
        return true;
    }
    // Handled before readFacts, so an entry that cannot be read does not stop the user from
    // replacing or removing it.
    if (method == QLatin1String("startupSet")) {
        set(argument, executable, reply);
        return true;
    }
    const Facts facts = readFacts(executable);
    if (method == QLatin1String("startupGet")) {
        reply.success(facts.enabled());
    } else if (method == QLatin1String("startupInfo")) {
        info(facts, reply);
    } else {
        repair(facts, reply);
    }
    return true;
}

void StartupRegistration::info(const Facts& facts, const MethodReply& reply) const {
    // A failed read is no error here; it shows as registered false. blocked requires registered
    // because approved is also false after a failed read, which would otherwise look like the
    // user's switch.
    reply.success(ValueMap{
        {QStringLiteral("registered"), facts.registered()},
        {QStringLiteral("enabled"), facts.enabled()},
        {QStringLiteral("blocked"), facts.registered() && !facts.approved},
        {QStringLiteral("pathMatches"), facts.pathMatches},
        {QStringLiteral("targetExists"), facts.targetExists},
        {QStringLiteral("showOnLogin"), !facts.hadHidden},
        {QStringLiteral("target"), facts.target},
    });
}

void StartupRegistration::set(const Value& argument, const QString& executable,
                              const MethodReply& reply) const {
    const Value& enabled = argument[QStringLiteral("enabled")];
    if (!enabled.isBool()) {
        reply.error(QStringLiteral("invalid_args"), QStringLiteral("Missing enabled flag"));
        return;
    }
    const Value& showOnLogin = argument[QStringLiteral("showOnLogin")];
    // A showOnLogin that is not a boolean counts as false, so the command gets --hidden.
    const bool shown = showOnLogin.isBool() && showOnLogin.toBool();

    const QString path = entryPath();
    bool done = false;
    if (enabled.toBool()) {
        // A fresh entry also drops a switched-off mark the user had set.
        DesktopEntry entry = DesktopEntry::parse(QStringLiteral("[Desktop Entry]\n"));
        entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
        entry.setValue(QStringLiteral("Name"), QStringLiteral("Quilp"));
        entry.setValue(QStringLiteral("Exec"), command(executable, !shown));
        entry.setValue(QStringLiteral("Terminal"), QStringLiteral("false"));
        // The folder has to exist before the temporary file can be created in it; mkpath also
        // succeeds when it is already there.
        done = QDir().mkpath(folder_) && writeText(path, entry.text());
    } else {
        // Switching off what is not there counts as success, so the call can be repeated.
        done = !QFileInfo::exists(path) || QFile::remove(path);
    }
    if (!done) {
        reply.error(kStartupError, QStringLiteral("Cannot update current-user startup setting"));
        return;
    }
    reply.success();
}

// Answers true only after rewriting the file; false means that nothing was changed.
void StartupRegistration::repair(const Facts& facts, const MethodReply& reply) const {
    if (facts.status == ReadStatus::Absent) {
        reply.success(false);
        return;
    }
    if (facts.status == ReadStatus::Failed) {
        reply.error(kStartupError, QStringLiteral("Cannot read startup setting"));
        return;
    }
    // The whole command text is compared, so a difference in quoting or arguments leads to a
    // rewrite even when the path is right.
    if (facts.runValue == facts.expectedCommand) {
        reply.success(false);
        return;
    }
    // Either separator ends the folder part. For /old/Quilp slash is 4 and mid(5) gives Quilp.
    // Without a separator both searches give -1, and mid(0) keeps the whole string.
    const qsizetype slash =
        std::max(facts.target.lastIndexOf(u'/'), facts.target.lastIndexOf(u'\\'));
    if (facts.target.mid(slash + 1) != kProgramFileName) {
        reply.success(false);  // another program's entry
        return;
    }
    // Only the command changes: the user's switched-off mark stays as it was.
    DesktopEntry entry = facts.entry;
    entry.setValue(QStringLiteral("Exec"), facts.expectedCommand);
    if (!writeText(entryPath(), entry.text())) {
        reply.error(kStartupError, QStringLiteral("Cannot repair startup path"));
        return;
    }
    reply.success(true);
}

}  // namespace quilp::host
