/*
 * Checks the quoting, splitting and escaping of desktop entry text, mostly by taking a value
 * through one step and back through its opposite.
 */
#include "host/desktop_entry.h"

#include <gtest/gtest.h>

namespace quilp::host {
namespace {

TEST(DesktopEntry, QuotedArgumentsSplitBackToThemselves) {
    for (const QString& path :
         {QStringLiteral("/opt/Quilp"), QStringLiteral("/home/a b/Quilp"),
          QStringLiteral("/x/\"q\"/$HOME/`id`/back\\slash/Quilp"), QStringLiteral("/x/100%/Quilp"),
          QStringLiteral("/用户/剪贴板/Quilp")}) {
        // The added option shows where the quoted path ends: a path with a space must still come
        // back as one word.
        const QString exec = DesktopEntry::quoteArgument(path) + QStringLiteral(" --hidden");
        EXPECT_EQ(DesktopEntry::splitCommand(exec), QStringList({path, "--hidden"}))
            << exec.toStdString();
    }
}

TEST(DesktopEntry, SplitsUnquotedAndMixedWords) {
    // The double space yields no empty word, and %u is passed through unexpanded.
    EXPECT_EQ(DesktopEntry::splitCommand("quilp  --hidden %u"),
              QStringList({"quilp", "--hidden", "%u"}));
    EXPECT_EQ(DesktopEntry::splitCommand("\"/a b/Quilp\""), QStringList({"/a b/Quilp"}));
    EXPECT_EQ(DesktopEntry::splitCommand(""), QStringList());
}

TEST(DesktopEntry, StringValuesAreEscapedInTheFile) {
    DesktopEntry entry = DesktopEntry::parse("[Desktop Entry]\nName=Quilp\n\n[Other]\nExec=x\n");
    // The value holds two backslashes and the file text four, since each is doubled on writing and
    // halved by value(). The new key joins the end of its own group, before the blank line.
    entry.setValue("Exec", "\"/a\\\\b/Quilp\"");
    EXPECT_EQ(entry.text(),
              "[Desktop Entry]\nName=Quilp\nExec=\"/a\\\\\\\\b/Quilp\"\n\n[Other]\nExec=x\n");
    EXPECT_EQ(entry.value("Exec"), "\"/a\\\\b/Quilp\"");
    EXPECT_EQ(entry.value("Missing"), std::nullopt);
}

TEST(DesktopEntry, KeysOutsideTheMainGroupAreNotItsKeys) {
    const DesktopEntry entry = DesktopEntry::parse("[Other]\nExec=x\n");
    EXPECT_EQ(entry.value("Exec"), std::nullopt);
}

}  // namespace
}  // namespace quilp::host
