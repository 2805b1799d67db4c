/*
 * Replaces an installed program in a temporary folder and checks which version is left and
 * started. The first tests run the installer script directly through /bin/sh on packages zipped
 * here; the later ones go through UpdateService, which checks and downloads a package from a
 * loopback TLS server before the same script takes over. The programs are small shell scripts that
 * append their version to a marker file, so reading the marker tells which one ran. UpdateFixture
 * holds the install folder, work folder and marker, and UpdateServiceTest adds server, account and
 * quit count. The installer is given a process id and must wait for that process to end.
 */
#include "account/account.h"
#include "account/update_service.h"
#include "common/errors.h"
#include "common/program_folder.h"
#include "support/account_server.h"
#include "support/future.h"
#include "support/loopback_server.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace quilp {
namespace {

using test::AccountServer;
using test::readFile;
using test::run;
using test::writeFile;

// A stand-in program: when started it appends its version to the marker file.
QByteArray program(const char* version) {
    // The script looks up the marker path when it runs, so whatever process starts it must have
    // QUILP_TEST_MARKER in its environment. It appends instead of overwriting: a program started
    // twice leaves two lines, and a comparison with "old" or "new" then fails.
    return QByteArray("#!/bin/sh\necho ") + version + " >> \"$QUILP_TEST_MARKER\"\n";
}

// Leaves the file with mode 0700. The execute bit is needed because the script is started by its
// path, not passed to a shell.
void writeProgram(const QString& path, const char* version) {
    writeFile(path, program(version));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A process that lives until the test ends it: the "running program" the installer waits for.
class Sleeper {
public:
    // Waiting for the start makes pid() valid as soon as the object exists, since QProcess reports
    // 0 for a process that is not running. The 600 seconds outlast the longest single wait in
    // these tests, 60 seconds.
    Sleeper() {
        process_.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        process_.waitForStarted();
    }
    ~Sleeper() { end(); }
    qint64 pid() const { return process_.processId(); }
    // Can be called twice: tests end the process early and the destructor calls this again.
    // waitForFinished() also reaps the child; a killed but unreaped child would keep its pid, and
    // a watcher of that pid could still see it. Read pid() before calling this, because it is 0
    // afterwards.
    void end() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

// A temporary install folder with the old program, and a work folder for one attempt.
class UpdateFixture : public ::testing::Test {
public:
    // Builds the state that expectOldProgram() compares against, so the contents here and there
    // have to change together.
    UpdateFixture() {
        QDir().mkpath(target());
        QDir().mkpath(work());
        writeProgram(exe(), "old");
        writeFile(target() + QStringLiteral("/data.txt"), "old data");
        QDir().mkpath(target() + QStringLiteral("/lib"));
        writeFile(target() + QStringLiteral("/lib/module.txt"), "old module");
    }

    QString target() const { return folder_.filePath(QStringLiteral("install")); }
    // Lies beside the install folder, not inside it, so replacing the program folder does not take
    // the package, script, backup or error file with it.
    QString work() const { return folder_.filePath(QStringLiteral("quilp-update-test")); }
    QString exe() const { return target() + QStringLiteral("/Quilp"); }
    QString marker() const { return folder_.filePath(QStringLiteral("started.txt")); }
    QString errorFile() const { return work() + QStringLiteral("/install-error.txt"); }

    // Zips the files (relative path → bytes) of a package; programs become executable.
    QByteArray makePackage(const QMap<QString, QByteArray>& files) {
        const test::TempFolder staging;
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = staging.file(it.key());
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFile(path, it.value());
            // Matches a program inside a folder, such as "a/Quilp", but not a bare "Quilp" at the
            // top of the package. zip records the Unix mode, so the execute bit set here travels
            // in the archive.
            if (it.key().endsWith(QLatin1String("/Quilp"))) {
                QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        QProcess zip;
        // zip stores names relative to its working directory, so the entries begin with
        // "Quilp-0.9.4/" and not with the staging path. The entries are listed before zip starts,
        // which keeps out.zip from being packed into itself.
        zip.setWorkingDirectory(staging.path());
        QStringList entries =
            QDir(staging.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-r"),
                                                     QStringLiteral("out.zip")} +
                                             entries);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the bytes.
        EXPECT_TRUE(zip.waitForFinished(30000));
        EXPECT_EQ(zip.exitCode(), 0);
        return readFile(staging.file(QStringLiteral("out.zip")));
    }

    // One top-level folder holding the program, as the installer demands. Three files have an old
    // counterpart in the install folder; lib/added.txt has none and shows that new files arrive
    // too.
    static QMap<QString, QByteArray> goodFiles() {
        return {{QStringLiteral("Quilp-0.9.4/Quilp"), program("new")},
                {QStringLiteral("Quilp-0.9.4/data.txt"), "new data"},
                {QStringLiteral("Quilp-0.9.4/lib/module.txt"), "new module"},
                {QStringLiteral("Quilp-0.9.4/lib/added.txt"), "added"}};
    }

    // Runs the installer script to its end the way the program starts it.
    // Unprivileged: as an ordinary user even when the test runs as root, whom file modes do not
    // stop.
    void runInstaller(const QByteArray& package, bool unprivileged = false) {
        // Package and script go into the work folder, which is not emptied between calls within
        // one test. The backup check below therefore also requires that an earlier, refused
        // package left no backup behind.
        writeFile(work() + QStringLiteral("/update.zip"), package);
        QFile script(QStringLiteral(":/assets/install.sh"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        writeFile(work() + QStringLiteral("/install.sh"), script.readAll());
        // Declared before the installer, so an early return from an ASSERT destroys the installer
        // first and the process it waits for second.
        Sleeper running;
        QProcess installer;
        installer.setProcessEnvironment(environment());
        const QStringList arguments = UpdateService::installerArguments(
            work() + QStringLiteral("/install.sh"), running.pid(),
            work() + QStringLiteral("/update.zip"), target(), exe());
        // Only root needs the detour; any other user is already bound by file modes. The whole
        // temporary folder is given to user 65534 first, since the installer must be able to write
        // there, and setpriv then runs the script as that user. chown leaves the permission bits
        // as the test set them.
        if (unprivileged && geteuid() == 0) {
            ASSERT_EQ(QProcess::execute(
                          QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder_.path()}),
                      0);
            installer.start(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh")} +
                    arguments);
        } else {
            installer.start(QStringLiteral("/bin/sh"), arguments);
        }
        ASSERT_TRUE(installer.waitForStarted());
        // Nothing is touched while the program still runs.
        EXPECT_EQ(installer.state(), QProcess::Running);
        EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("/backup")));
        // Releases the installer: from here on it may unpack and copy, and it has 60 seconds to
        // finish.
        running.end();
        ASSERT_TRUE(installer.waitForFinished(60000));
    }

    // Starts from the system environment because the script and the commands it runs still need
    // PATH and the like.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILP_TEST_MARKER"), marker());
        return env;
    }

    // Waits until a program wrote its version into the marker.
    QByteArray started() {
        // Polls instead of reading at once, because the started program may write after the
        // installer has ended. The QFileInfo is built anew on each poll, as one object could keep
        // a cached size; a marker that does not exist yet counts as size 0.
        EXPECT_TRUE(QTest::qWaitFor([this] { return QFileInfo(marker()).size() > 0; }, 30000));
        return readFile(marker()).trimmed();
    }

    // After a failed update the old program must also have been started again, exactly once: a
    // second start would turn the marker into two lines. The marker has to be empty or absent
    // before the installer runs.
    void expectOldProgram() {
        EXPECT_EQ(started(), "old");
        EXPECT_EQ(readFile(exe()), program("old"));
        EXPECT_EQ(readFile(target() + QStringLiteral("/data.txt")), "old data");
        EXPECT_EQ(readFile(target() + QStringLiteral("/lib/module.txt")), "old module");
    }

    // Under /tmp itself: the unprivileged installer run must reach it, and the test's own
    // temporary folder is owner-only.
    QTemporaryDir folder_{QStringLiteral("/tmp/quilp-update-test-XXXXXX")};
};

TEST_F(UpdateFixture, GoodPackageReplacesTheProgramAndStartsIt) {
    runInstaller(makePackage(goodFiles()));
    EXPECT_EQ(started(), "new");
    EXPECT_EQ(readFile(exe()), program("new"));
    EXPECT_EQ(readFile(target() + QStringLiteral("/data.txt")), "new data");
    EXPECT_EQ(readFile(target() + QStringLiteral("/lib/module.txt")), "new module");
    EXPECT_EQ(readFile(target() + QStringLiteral("/lib/added.txt")), "added");
    // The work folder keeps a copy of the old files as well, separate from the old folder set
    // aside next to the install folder.
    EXPECT_EQ(readFile(work() + QStringLiteral("/backup/data.txt")), "old data");
    EXPECT_FALSE(QFileInfo::exists(errorFile()));
    // The old folder waits beside the new one until the new program has started.
    const QString previous = folder_.filePath(QStringLiteral(".install.quilp-old"));
    EXPECT_EQ(readFile(previous + QStringLiteral("/data.txt")), "old data");
    EXPECT_FALSE(QFileInfo::exists(folder_.filePath(QStringLiteral(".install.quilp-new"))));
    // The first call finds the old folder and removes it; the second, below, finds nothing and
    // returns false. Neither may touch the folder the program now runs from.
    EXPECT_TRUE(removeReplacedProgramFolder(exe()));
    EXPECT_FALSE(QFileInfo::exists(previous));
    EXPECT_TRUE(QFileInfo::exists(exe()));
    EXPECT_FALSE(removeReplacedProgramFolder(exe()));
}

// Killed at any point (a crash, a shutdown), the installer leaves one whole program, old or new,
// in the program folder.
TEST_F(UpdateFixture, AnInstallerKilledAnywhereLeavesAProgramThatStarts) {
    QMap<QString, QByteArray> files = goodFiles();
    // A program large enough that copying it takes a good part of the run, as a real one does; the
    // shell never reads past its exit. Random bytes, so that unpacking is not all the run.
    QByteArray large = program("new") + "exit 0\n#";
    // 48 MiB, or 50,331,648 bytes, placed after "exit 0" and a comment sign. The fixed generator
    // seed gives the same bytes in every run of the test.
    QByteArray padding(48 * 1024 * 1024, '\0');
    std::mt19937 bytes(11);
    for (char& byte : padding) {
        byte = static_cast<char>(bytes());
    }
    large += padding;
    padding.clear();
    files.insert(QStringLiteral("Quilp-0.9.4/Quilp"), large);
    // Written once for all the runs below: reset() rebuilds the install folder but leaves the work
    // folder alone, so the package and script stay usable.
    writeFile(work() + QStringLiteral("/update.zip"), makePackage(files));
    QFile script(QStringLiteral(":/assets/install.sh"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    writeFile(work() + QStringLiteral("/install.sh"), script.readAll());
    qint64 gone = 0;  // a program that has already quit
    {
        // The destructor ends and reaps this process at the closing brace, so the installer has
        // nothing to wait for and the time measured below is that of the installation itself.
        Sleeper quit;
        gone = quit.pid();
    }
    const QStringList arguments =
        UpdateService::installerArguments(work() + QStringLiteral("/install.sh"), gone,
                                          work() + QStringLiteral("/update.zip"), target(), exe());
    // Kills the installer at a time, or (none) as soon as a program file starts to be written.
    const auto install = [&](std::optional<int> killAfterMillis) {
        QProcess installer;
        installer.setProcessEnvironment(environment());
        // A group of its own, so that the kill takes its copies too.
        installer.start(QStringLiteral("setsid"),
                        QStringList{QStringLiteral("/bin/sh")} + arguments);
        EXPECT_TRUE(installer.waitForStarted());
        // setsid makes its process the leader of a new group, and a group has the number of its
        // leader, so the process id serves as the group id in the kill below.
        const auto group = static_cast<pid_t>(installer.processId());
        // True once a half-written program can be seen. A live file whose size is neither the old
        // nor the new one is partly written or missing (size 0); otherwise the program file in the
        // folder being prepared counts.
        const auto writing = [&] {
            const qint64 live = QFileInfo(exe()).size();
            return (live != program("old").size() && live != large.size()) ||
                   QFileInfo::exists(folder_.filePath(QStringLiteral(".install.quilp-new/Quilp")));
        };
        bool ended = false;
        if (killAfterMillis) {
            ended = installer.waitForFinished(*killAfterMillis);
        } else {
            // Looks again about every millisecond until the installer ends or starts writing. The
            // short waitForFinished() is also what lets QProcess notice the end, as no event loop
            // runs here.
            while (!(ended = installer.state() == QProcess::NotRunning) && !writing()) {
                installer.waitForFinished(1);
            }
        }
        // The id must be positive: QProcess gives 0 when nothing is running, and a kill of group 0
        // would hit the test's own process group.
        if (!ended && group > 0) {
            ::kill(-group, SIGKILL);
        }
        installer.waitForFinished(60000);
    };
    // Restores the old program after a kill at any stage, which can leave the install folder, the
    // prepared folder and the set-aside folder in any combination. All three go first, so that no
    // run starts from the remains of the one before.
    const auto reset = [&] {
        for (const char* left : {"install", ".install.quilp-new", ".install.quilp-old"}) {
            QDir(folder_.filePath(QString::fromLatin1(left))).removeRecursively();
        }
        QDir().mkpath(target() + QStringLiteral("/lib"));
        writeProgram(exe(), "old");
        writeFile(target() + QStringLiteral("/data.txt"), "old data");
        writeFile(target() + QStringLiteral("/lib/module.txt"), "old module");
    };
    QElapsedTimer clock;
    clock.start();
    // An undisturbed run that sets the scale for the random kill times; the 60 seconds are only a
    // limit. The check of data.txt below makes sure it really completed, since otherwise the
    // measured time would mean nothing.
    install(60000);
    // At least 1, because it is the divisor of the remainder below. With 800 ms measured, the kill
    // times fall between 0 and 799 ms.
    const qint64 whole = std::max<qint64>(clock.elapsed(), 1);
    ASSERT_EQ(readFile(target() + QStringLiteral("/data.txt")), "new data");
    // Repeats the same random sequence each time, though the kill times still vary with the
    // measured duration.
    std::srand(7);
    for (int run = 0; run < 20; ++run) {
        reset();
        // Every other run at a random time, the others while a program file is being written.
        const std::optional<int> at =
            run % 2 == 0 ? std::optional<int>(static_cast<int>(std::rand() % whole)) : std::nullopt;
        SCOPED_TRACE(at ? "killed after " + std::to_string(*at) + " ms of " + std::to_string(whole)
                        : std::string("killed while a program file was written"));
        install(at);
        const QByteArray installed = readFile(exe());
        // Compares the whole content, so a truncated program fails even if its first lines would
        // run. ASSERT_TRUE with a size in the message avoids printing some 48 MiB on failure.
        ASSERT_TRUE(installed == program("old") || installed == large)
            << "a program of " << installed.size() << " bytes";
        // The other files must come from the same version as the program; a new program beside old
        // data is a failure too.
        const bool isNew = installed == large;
        EXPECT_EQ(readFile(target() + QStringLiteral("/data.txt")),
                  isNew ? "new data" : "old data");
        EXPECT_EQ(readFile(target() + QStringLiteral("/lib/module.txt")),
                  isNew ? "new module" : "old module");
        // Starting the file by its path also shows that its execute bit survived, which the
        // comparison of bytes cannot tell.
        QProcess started;
        started.setProcessEnvironment(environment());
        started.start(exe(), {});
        EXPECT_TRUE(started.waitForFinished(10000));
        EXPECT_EQ(started.exitCode(), 0);
    }
}

TEST_F(UpdateFixture, BadPackagesLeaveTheOldProgram) {
    struct Case {
        const char* name;
        QMap<QString, QByteArray> files;
        QByteArray error;
    };
    // The error text says that the package lacks Quilp. The installer accepts exactly one
    // top-level folder with the program in it, so a program at the top level or two candidate
    // folders give the same answer as none.
    const Case cases[] = {
        {"no executable",
         {{QStringLiteral("Quilp-0.9.4/readme.txt"), "x"},
          {QStringLiteral("Quilp-0.9.4/data.txt"), "new data"}},
         "安装包缺少 Quilp"},
        {"executable not in a folder",
         {{QStringLiteral("Quilp"), program("new")}},
         "安装包缺少 Quilp"},
        {"two top-level folders",
         {{QStringLiteral("a/Quilp"), program("new")}, {QStringLiteral("b/Quilp"), program("new")}},
         "安装包缺少 Quilp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker and error file outlive a run. Without removing them, the second case would read
        // "old" twice from the marker, and an error left by the first could pass for its own.
        QFile::remove(marker());
        QFile::remove(errorFile());
        runInstaller(makePackage(c.files));
        expectOldProgram();
        EXPECT_EQ(readFile(errorFile()).trimmed(), c.error);
    }
    // Not a ZIP archive at all.
    QFile::remove(marker());
    runInstaller("not a zip");
    expectOldProgram();
    EXPECT_EQ(readFile(errorFile()).trimmed(), "无法解压更新包");
}

TEST_F(UpdateFixture, CopyFailureHalfWayKeepsTheOldProgram) {
    // A folder of the package meets a file of the same name in the program folder: the copy
    // stops there, after other files were already replaced.
    writeFile(target() + QStringLiteral("/plugins"), "a file in the way");
    QMap<QString, QByteArray> files = goodFiles();
    files.insert(QStringLiteral("Quilp-0.9.4/plugins/p.txt"), "plugin");
    runInstaller(makePackage(files));
    expectOldProgram();
    EXPECT_EQ(readFile(errorFile()).trimmed(), "复制更新文件失败，原程序未改动");
}

TEST_F(UpdateFixture, ReadOnlyFileInTheTargetKeepsTheOldProgram) {
    // The file is in a subfolder and has mode 0444, so the installer can read it but not open it
    // for writing. That only stops an ordinary user, hence the unprivileged run.
    const QString locked = target() + QStringLiteral("/lib/module.txt");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    runInstaller(makePackage(goodFiles()), true);
    expectOldProgram();
    EXPECT_EQ(readFile(errorFile()).trimmed(), "复制更新文件失败，原程序未改动");
}

// The program side: manifest, download, digest and the detached installer.
class UpdateServiceTest : public UpdateFixture {
public:
    UpdateServiceTest()
        : certificates_(test::TestCertificates::make(certificateFolder_.path()))
        , server_(certificates_.leafCertFile, certificates_.leafKeyFile)
        , account_(std::make_shared<test::MemorySecretStore>(), server_.baseUrl(), trusting()) {
        // UpdateService starts the installer itself and is handed no environment here, so the
        // marker path has to be set in the test process, from which child processes inherit it.
        qputenv("QUILP_TEST_MARKER", marker().toLocal8Bit());
        run(account_.initialize());
    }

    // Also called while the members are being initialized, which works because certificates_ is
    // set before account_.
    AccountLimits trusting() const {
        AccountLimits limits;
        limits.extraCaCertificates = {certificates_.ca};
        return limits;
    }

    // The default cap is 300 MiB, or 314,572,800 bytes. The host is the one a package address must
    // name, and pid is the process the installer will wait for. Downloads go below folder_ and so
    // disappear with the fixture.
    UpdateService service(qint64 pid, qint64 cap = qint64{300} * 1024 * 1024) {
        UpdateService::Options options;
        options.updateHost = QStringLiteral("127.0.0.1");
        options.maxPackageBytes = cap;
        options.extraCaCertificates = {certificates_.ca};
        options.executablePath = exe();
        options.processId = pid;
        options.temporaryFolder = folder_.path();
        return UpdateService(&account_, options);
    }

    // Serves the package and describes it with the matching address and digest. Tests start from
    // this valid release and spoil one field, so a refusal can only come from that field.
    AppRelease release(const QByteArray& package, const std::string& path = "/pkg/quilp.zip") {
        server_.serveFile(path, package.toStdString());
        AppRelease result;
        result.version = QStringLiteral("0.9.4");
        result.build = 20;
        result.url = server_.baseUrl() + QString::fromStdString(path);
        result.sha256 = QString::fromLatin1(
            QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        return result;
    }

    // Returns the message shown to the user, or an empty string if the installation went through.
    // Other exception types pass on and fail the test. The quit callback only counts; it ends no
    // process.
    QString installFailure(UpdateService& updates, const AppRelease& release) {
        try {
            run(updates.installLinux(release, [this]() -> QCoro::Task<> {
                ++quits_;
                co_return;
            }));
            return {};
        } catch (const MessageError& error) {
            return error.message();
        }
    }

    // The order of these members matters: the certificates are written into the folder, the server
    // loads them, and the account needs the server's address. Members are initialized in the order
    // of declaration.
    test::TempFolder certificateFolder_;
    test::TestCertificates certificates_;
    AccountServer server_;
    AccountController account_;
    int quits_ = 0;
};

TEST_F(UpdateServiceTest, CheckAsksForTheLinuxRelease) {
    // Nothing is installed here, so the process id is a mere filler. With no release set on the
    // server, check() returns an empty optional and does not throw.
    UpdateService updates = service(1);
    EXPECT_FALSE(run(updates.check()).has_value());
    server_.setRelease("linux", AccountServer::Json{{"version", "0.9.4"},
                                                    {"url", "https://127.0.0.1/q.zip"},
                                                    {"sha256", std::string(64, 'a')},
                                                    {"notes", "修复"},
                                                    {"build", 20}});
    const std::optional<AppRelease> latest = run(updates.check());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->build, 20);
    EXPECT_EQ(latest->notes, QStringLiteral("修复"));
    EXPECT_EQ(server_.requestsTo("/releases/latest").back().query, "platform=linux");
}

TEST_F(UpdateServiceTest, RefusedDownloadsStartNothing) {
    const QByteArray package = makePackage(goodFiles());
    Sleeper running;
    UpdateService updates = service(running.pid());
    struct Case {
        const char* name;
        // A function, so that each case builds its release inside the loop, after the server and
        // package exist, and changes only its own copy.
        std::function<AppRelease()> release;
        QString message;
        bool downloads;
    };
    const Case cases[] = {
        {"digest mismatch",
         [&] {
             AppRelease r = release(package);
             // Has the length and alphabet of a real digest, so the refusal comes from comparing
             // it with the downloaded bytes and not from its form.
             r.sha256 = QString(64, QLatin1Char('0'));
             return r;
         },
         QStringLiteral("更新包校验失败，请稍后重试"), true},
        {"missing package",
         [&] {
             AppRelease r = release(package);
             r.url = server_.baseUrl() + QStringLiteral("/pkg/missing.zip");
             return r;
         },
         QStringLiteral("更新包下载失败"), true},
        {"plain http",
         [&] {
             AppRelease r = release(package);
             r.url.replace(QStringLiteral("https:"), QStringLiteral("http:"));
             return r;
         },
         QStringLiteral("更新清单未通过安全检查"), false},
        {"subdomain",
         [&] {
             AppRelease r = release(package);
             // The host only ends with the allowed one; it has to match as a whole.
             r.url.replace(QStringLiteral("127.0.0.1"), QStringLiteral("cdn.127.0.0.1"));
             return r;
         },
         QStringLiteral("更新清单未通过安全检查"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppRelease r = c.release();
        // Forgets earlier requests, so that the check below counts this case alone: the first two
        // cases must reach the server, the last two must be refused before any request.
        server_.clearRequests();
        EXPECT_EQ(installFailure(updates, r), c.message);
        EXPECT_EQ(server_.requests().empty(), !c.downloads);
        EXPECT_EQ(quits_, 0);
    }
    // The fixture's own work folder matches the pattern too. A folder may remain after a refusal,
    // but no script may have been put in it.
    for (const QString& entry :
         QDir(folder_.path()).entryList({QStringLiteral("quilp-update-*")})) {
        EXPECT_FALSE(QFileInfo::exists(folder_.filePath(entry) + QStringLiteral("/install.sh")))
            << entry.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdateServiceTest, OversizedPackageIsStoppedWhileItArrives) {
    Sleeper running;
    // A cap of 1 MiB. The one-byte package only registers the path, as the fault set below
    // replaces its answer.
    UpdateService updates = service(running.pid(), 1024 * 1024);
    AppRelease r = release("x");
    server_.setFault("/pkg/quilp.zip", AccountServer::Fault::oversizedAnswer());
    EXPECT_EQ(installFailure(updates, r), QStringLiteral("更新包大小异常"));
    // Less than half was sent, so the download was cut off on the way and not measured after it
    // was complete.
    EXPECT_LT(server_.oversizedBytesSent(), server_.oversizedTotal() / 2);
}

TEST_F(UpdateServiceTest, GoodPackageInstallsAfterTheProgramQuits) {
    Sleeper running;
    UpdateService updates = service(running.pid());
    const AppRelease r = release(makePackage(goodFiles()));
    run(updates.installLinux(r, [&]() -> QCoro::Task<> {
        ++quits_;
        // At the moment of quitting no program may have been started yet. Ending the Sleeper then
        // lets the installer go on; without that it would keep waiting and started() would time
        // out.
        EXPECT_FALSE(QFileInfo::exists(marker()));
        running.end();
        co_return;
    }));
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(started(), "new");
    EXPECT_EQ(readFile(target() + QStringLiteral("/data.txt")), "new data");
    EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral("/.quilp-update-write-test")));
}

// A program the package manager installed is left to it: nothing is downloaded or replaced.
TEST_F(UpdateServiceTest, AProgramOfThePackageManagerIsNotReplaced) {
    struct Case {
        const char* path;
        bool managed;
    };
    // The second path resolves to /usr/bin/quilp, so ".." must be worked out before comparing.
    // /usr/local is not managed although it lies below /usr, and /usrx shows that a prefix counts
    // only up to a whole folder name.
    for (const Case& c :
         {Case{"/usr/bin/quilp", true}, Case{"/usr/lib/quilp/../../bin/quilp", true},
          Case{"/snap/quilp/12/usr/bin/quilp", true}, Case{"/app/bin/quilp", true},
          Case{"/usr/local/bin/quilp", false}, Case{"/opt/Quilp/Quilp", false},
          Case{"/home/u/.local/bin/quilp", false}, Case{"/usrx/bin/quilp", false}}) {
        EXPECT_EQ(UpdateService::managedBySystem(QString::fromLatin1(c.path)), c.managed) << c.path;
    }
    Sleeper running;
    // Set up by hand because service() always uses the program in the temporary folder.
    UpdateService::Options options;
    options.updateHost = QStringLiteral("127.0.0.1");
    options.extraCaCertificates = {certificates_.ca};
    options.executablePath = QStringLiteral("/usr/bin/quilp");
    options.processId = running.pid();
    options.temporaryFolder = folder_.path();
    UpdateService updates(&account_, options);
    EXPECT_EQ(installFailure(updates, release(makePackage(goodFiles()))),
              UpdateService::kManagedBySystem);
    // The requests are not cleared beforehand, so the fixture's setup must not have sent any
    // either.
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(quits_, 0);
}

}  // namespace
}  // namespace quilp
