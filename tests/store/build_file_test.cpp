#include "store/build_file.h"
#include "store/search_index.h"
#include "store/store.h"

#include "support/store_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace quilp {
namespace {

using test::wait;

// The pid of a process that has ended and been reaped.
qint64 goneProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// An open handle on a file with its exclusive lock, as a running builder holds it.
class Holder {
public:
    explicit Holder(const QString& path)
        : handle_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~Holder() {
        if (handle_ >= 0) {
            ::close(handle_);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool lock() { return handle_ >= 0 && ::flock(handle_, LOCK_EX | LOCK_NB) == 0; }

private:
    int handle_;
};

using BuildFileTest = test::StoreFixture;

// Opening the store removes exactly the build files of builders that are gone: a file whose
// process has ended and whose lock nobody holds. A live process, a held lock, this process's
// own build, a name of another shape and another database's files all stay.
TEST_F(BuildFileTest, OpeningRemovesOnlyTheFilesOfGoneBuilders) {
    const QString index = SearchIndex::pathFor(path_);
    const qint64 gone = goneProcess();
    const QString other = SearchIndex::pathFor(folder_.file(QStringLiteral("other.sqlite")));
    const struct {
        QString path;
        bool locked;
        bool removed;
    } cases[] = {
        {BuildFile::pathFor(index, gone), false, true},
        {BuildFile::pathFor(index, goneProcess()), true, false},
        {BuildFile::pathFor(index, ::getppid()), false, false},
        {BuildFile::pathFor(index, QCoreApplication::applicationPid()), false, false},
        {BuildFile::pathFor(index, gone) + QStringLiteral("-journal"), false, false},
        {BuildFile::pathFor(index, gone) + QStringLiteral("x"), false, false},
        {index + QStringLiteral("-build-0"), false, false},
        {BuildFile::pathFor(other, gone), false, false},
    };
    wait(store_->close());
    std::vector<std::unique_ptr<Holder>> holders;
    for (const auto& c : cases) {
        test::writeFile(c.path, QByteArrayLiteral("partial index"));
        if (c.locked) {
            holders.push_back(std::make_unique<Holder>(c.path));
            ASSERT_TRUE(holders.back()->lock());
        }
    }
    store_ = wait(ClipStore::open(path_, clock_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed);
    }
}

// A build's file is locked for as long as the build has it, so that no other process takes it
// for stale; a second build of the same process does not take over (or empty) a file in use.
TEST(BuildFileLockTest, TheBuilderHoldsItsFileLocked) {
    test::TempFolder folder;
    const QString index = folder.file(QStringLiteral("marrowby.sqlite-search"));
    {
        const BuildFile build(index);
        ASSERT_TRUE(build.locked());
        EXPECT_EQ(build.path(), BuildFile::pathFor(index, QCoreApplication::applicationPid()));
        test::writeFile(build.path(), QByteArrayLiteral("being written"));
        Holder other(build.path());
        EXPECT_FALSE(other.lock());
        const BuildFile second(index);
        EXPECT_FALSE(second.locked());
        EXPECT_EQ(QFileInfo(build.path()).size(), 13);
    }
    Holder after(BuildFile::pathFor(index, QCoreApplication::applicationPid()));
    EXPECT_TRUE(after.lock());
}

}  // namespace
}  // namespace quilp
