/*
 * Pins how an argument list becomes a start decision. A table of cases feeds CommandLine::parse
 * and compares the kind, the remote word and the file; a separate test takes the remote options
 * through remoteWord, isRemoteWord and the usage text, so that the three agree.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

namespace quilp::host {
namespace {

using Kind = CommandLine::Kind;

// Expected result of one parse; remote and file stay empty for the kinds that carry neither.
struct CommandCase {
    QStringList arguments;
    Kind kind;
    QString remote;
    QString file;
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, DecidesWhatTheStartDoes) {
    const CommandCase& c = GetParam();
    const CommandLine line = CommandLine::parse(c.arguments);
    EXPECT_EQ(line.kind, c.kind) << line.error.toStdString();
    EXPECT_EQ(line.remote, c.remote);
    EXPECT_EQ(line.file, c.file);
    // An error text is present exactly when the line is invalid: an Invalid case without one
    // fails, and so does a valid case with one.
    EXPECT_EQ(line.error.isEmpty(), c.kind != Kind::Invalid);
}

// Two commands together are invalid, but --conflict-held is no command and may stand beside
// --quick. A word without a leading dash still runs, while an unknown option such as -x or the
// wrongly cased --Quick is refused. Tests are named by index, so a row inserted in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandCase{{}, Kind::Run, {}, {}}, CommandCase{{"--hidden"}, Kind::Run, {}, {}},
        CommandCase{{"--conflict-held", "--hidden"}, Kind::Run, {}, {}},
        CommandCase{{"x--conflict-held"}, Kind::Run, {}, {}},
        // the helper processes' request paths are theirs, whatever they look like
        CommandCase{{"--pin-window", "--help"}, Kind::Run, {}, {}},
        CommandCase{{"--translation-window", "/tmp/r.json"}, Kind::Run, {}, {}},
        CommandCase{{"--help"}, Kind::Help, {}, {}}, CommandCase{{"-h"}, Kind::Help, {}, {}},
        CommandCase{{"--version"}, Kind::Version, {}, {}},
        CommandCase{{"--show"}, Kind::Remote, "show", {}},
        CommandCase{{"--hide"}, Kind::Remote, "hide", {}},
        CommandCase{{"--toggle"}, Kind::Remote, "toggle", {}},
        CommandCase{{"--quick", "--conflict-held"}, Kind::Remote, "quick", {}},
        CommandCase{{"--notepad"}, Kind::Remote, "notepad", {}},
        CommandCase{{"--screenshot"}, Kind::Remote, "screenshot", {}},
        CommandCase{{"--screenshot-translate"}, Kind::Remote, "screenshotTranslate", {}},
        CommandCase{{"--pause"}, Kind::Remote, "pause", {}},
        CommandCase{{"--resume"}, Kind::Remote, "resume", {}},
        CommandCase{{"--quit"}, Kind::Remote, "quit", {}},
        CommandCase{{"--recognize", "/tmp/a b.png"}, Kind::Recognize, {}, "/tmp/a b.png"},
        CommandCase{{"--recognize"}, Kind::Invalid, {}, {}},
        CommandCase{{"--quick", "--toggle"}, Kind::Invalid, {}, {}},
        CommandCase{{"--help", "--version"}, Kind::Invalid, {}, {}},
        CommandCase{{"--Quick"}, Kind::Invalid, {}, {}},
        CommandCase{{"-x"}, Kind::Invalid, {}, {}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CommandLine, TheInstanceKnowsEveryWordTheCommandLineSends) {
    const QString usage = CommandLine::usage();
    for (const char* option :
         {"--show", "--hide", "--toggle", "--quick", "--notepad", "--screenshot",
          "--screenshot-translate", "--pause", "--resume", "--quit"}) {
        const QString word = CommandLine::remoteWord(QString::fromLatin1(option));
        EXPECT_TRUE(CommandLine::isRemoteWord(word)) << option;
        // The trailing space keeps --screenshot from being found merely as the start of
        // --screenshot-translate.
        EXPECT_TRUE(usage.contains(QString::fromLatin1(option) + QLatin1Char(' '))) << option;
    }
    EXPECT_FALSE(CommandLine::isRemoteWord(QStringLiteral("rm")));
    EXPECT_FALSE(CommandLine::isRemoteWord(QString()));
}

}  // namespace
}  // namespace quilp::host
