/*
 * Feeds good and bad arguments to the hotkey and hint methods and compares the full answer, error
 * code and message alike. hotkeys() and hint() build a valid argument, and a case changes or
 * removes just the members it is about, so the answer can be traced to them. Calls go through
 * ChannelProbe to a HotkeyHintService on fake keyboard parts. One test reads the parsed hint
 * settings directly, and the last ones cover the test mode and names the service does not handle.
 */
#include "channel_probe.h"
#include "fake_keyboard.h"
#include "host/hotkey_hint_service.h"
#include "host/hotkey_settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace quilp {
namespace {

using host::HotkeyHintService;

// Prefixes of the setting names, to which "Key" and "Modifiers" are added, in the service's slot
// order.
const QStringList kSlots = {QStringLiteral("toggle"), QStringLiteral("quick"),
                            QStringLiteral("screenshot"), QStringLiteral("ocr"),
                            QStringLiteral("notepad")};

// All five slots off, then the given members replaced.
Value hotkeys(std::initializer_list<std::pair<const char*, Value>> changes = {}) {
    ValueMap map;
    for (const QString& slot : kSlots) {
        map.insert(slot + QStringLiteral("Key"), Value(0));
        map.insert(slot + QStringLiteral("Modifiers"), Value(0));
    }
    // Inserted after the defaults, so a change takes the place of the 0 stored under the same
    // name.
    for (const auto& [key, value] : changes) {
        map.insert(QString::fromUtf8(key), value);
    }
    return map;
}

// Copies all members but one, to tell a missing member from one that is present with a bad value.
Value without(Value map, const char* key) {
    ValueMap kept;
    for (const auto& [name, value] : map.toMap().entries()) {
        if (name != QString::fromUtf8(key)) {
            kept.insert(name, value);
        }
    }
    return kept;
}

// A valid hint with one row and Ctrl+Shift+H (72 and 6) as dismissal; the changes then replace
// members by name.
Value hint(std::initializer_list<std::pair<const char*, Value>> changes = {}) {
    ValueMap map{
        {QStringLiteral("modifier"), Value("Ctrl")},
        {QStringLiteral("entries"),
         Value(Value::List{ValueMap{{QStringLiteral("id"), Value("quick")},
                                    {QStringLiteral("label"), Value("快捷栏  Alt+Shift+C")}}})},
        {QStringLiteral("disableKey"), Value(72)},
        {QStringLiteral("disableModifiers"), Value(6)}};
    for (const auto& [key, value] : changes) {
        map.insert(QString::fromUtf8(key), value);
    }
    return map;
}

// Expected answers in the form that ChannelProbe::outcome() gives: "ok", or the code, a colon and
// the message.
const QString kOk = QStringLiteral("ok");
const QString kMissingHotkeys = QStringLiteral("invalid_args: Missing hotkey settings");
const QString kInvalidHotkey = QStringLiteral("invalid_args: Invalid hotkey");
const QString kDuplicate = QStringLiteral("invalid_args: 快捷键不能重复");
const QString kMissingHint = QStringLiteral("invalid_args: Missing hint settings");
const QString kInvalidHint = QStringLiteral("invalid_args: Invalid hint settings");
const QString kInvalidDismissal = QStringLiteral("invalid_args: Invalid hint dismissal shortcut");
const QString kInvalidTest = QStringLiteral("invalid_test: Hint test is unavailable");

// expected is the whole answer, so a refusal for the wrong reason fails the case too.
struct Case {
    const char* name;
    Value argument;
    QString expected;
};

// The service is optional because it is built by start(), once the mode is known. Being declared
// last, it is destroyed before the probe whose channel it uses.
class ServiceTest : public ::testing::Test {
protected:
    test::FakeKeyboard keyboard;
    test::FakeHotkeys& registrar = *keyboard.hotkeys;
    test::ChannelProbe probe;
    std::optional<HotkeyHintService> service;

    // Moves the backend out of keyboard, so a second start needs a new FakeKeyboard first. Routing
    // again replaces the channel's handler with one for the new service.
    void start(bool testMode) {
        service.emplace(probe.channel, testMode, std::move(keyboard.backend));
        probe.route(*service);
    }
    void SetUp() override { start(false); }
};

TEST_F(ServiceTest, SetHotkeysValidation) {
    // A slot is either off, with 0 for both members, or has a key from 1 to 255 and modifiers from
    // 1 to 15; one without the other is refused. The type counts as well: 65 is accepted as a
    // plain int but not as a 64-bit or double value. Two slots clash only if key and modifiers are
    // both equal, and slots that are off do not clash. In "duplicate before invalid", quick
    // repeats toggle's 67 and 2, so the answer is given before screenshot's key 300 is looked at.
    const Case cases[] = {
        {"null", Value(), kMissingHotkeys},
        {"list", Value(Value::List{}), kMissingHotkeys},
        {"all off", hotkeys(), kOk},
        {"lowest and highest",
         hotkeys({{"quickKey", 1},
                  {"quickModifiers", 1},
                  {"notepadKey", 255},
                  {"notepadModifiers", 15}}),
         kOk},
        {"two slots off are no duplicate", hotkeys({{"quickKey", 67}, {"quickModifiers", 5}}), kOk},
        {"key missing", without(hotkeys(), "ocrKey"), kInvalidHotkey},
        {"modifiers missing", without(hotkeys(), "notepadModifiers"), kInvalidHotkey},
        {"modifiers without key", hotkeys({{"toggleModifiers", 2}}), kInvalidHotkey},
        {"key without modifiers", hotkeys({{"toggleKey", 65}}), kInvalidHotkey},
        {"key 256", hotkeys({{"toggleKey", 256}, {"toggleModifiers", 2}}), kInvalidHotkey},
        {"modifiers 16", hotkeys({{"toggleKey", 65}, {"toggleModifiers", 16}}), kInvalidHotkey},
        {"negative key", hotkeys({{"toggleKey", -65}, {"toggleModifiers", 2}}), kInvalidHotkey},
        {"64-bit key", hotkeys({{"toggleKey", Value(qint64(65))}, {"toggleModifiers", 2}}),
         kInvalidHotkey},
        {"double key", hotkeys({{"toggleKey", 65.0}, {"toggleModifiers", 2}}), kInvalidHotkey},
        {"string modifiers", hotkeys({{"toggleKey", 65}, {"toggleModifiers", "2"}}),
         kInvalidHotkey},
        {"duplicate",
         hotkeys({{"toggleKey", 67}, {"toggleModifiers", 2}, {"ocrKey", 67}, {"ocrModifiers", 2}}),
         kDuplicate},
        {"same key, other modifiers",
         hotkeys({{"toggleKey", 67}, {"toggleModifiers", 2}, {"ocrKey", 67}, {"ocrModifiers", 3}}),
         kOk},
        // Slot by slot: whichever check fails first decides.
        {"duplicate before invalid",
         hotkeys({{"toggleKey", 67},
                  {"toggleModifiers", 2},
                  {"quickKey", 67},
                  {"quickModifiers", 2},
                  {"screenshotKey", 300},
                  {"screenshotModifiers", 2}}),
         kDuplicate},
        {"invalid before duplicate",
         hotkeys({{"toggleKey", 67},
                  {"toggleModifiers", 2},
                  {"quickKey", 300},
                  {"quickModifiers", 2},
                  {"screenshotKey", 67},
                  {"screenshotModifiers", 2}}),
         kInvalidHotkey},
    };
    // The cases share one service, so what an accepted case registered is still in place when the
    // next one runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake counts attempts, not successes, so an equal count shows that a refused set
        // never got as far as the registrar.
        const int attempts = registrar.attempts;
        EXPECT_EQ(probe.outcome(QStringLiteral("setHotkeys"), c.argument), c.expected);
        if (c.expected != kOk) {
            EXPECT_EQ(registrar.attempts, attempts);  // a rejected call changes nothing
        }
    }
}

TEST_F(ServiceTest, SetHintValidation) {
    // Two kinds of refusal: a missing member or one of the wrong type gives "Invalid hint
    // settings", while integers that are out of range or set without their partner give the
    // dismissal message. For example, disableKey 72 as a 64-bit value fails on its type, but 256
    // as an int fails on its range. An unknown modifier name or an unusable row is no error.
    const Case cases[] = {
        {"null", Value(), kMissingHint},
        {"string", Value("Ctrl"), kMissingHint},
        {"valid", hint(), kOk},
        {"no dismissal shortcut", hint({{"disableKey", 0}, {"disableModifiers", 0}}), kOk},
        {"highest dismissal", hint({{"disableKey", 255}, {"disableModifiers", 15}}), kOk},
        {"lower-case modifier", hint({{"modifier", "ctrl"}}), kOk},
        {"empty modifier", hint({{"modifier", ""}}), kOk},
        {"no rows survive",
         hint({{"entries",
                Value(Value::List{Value(5), ValueMap{{QStringLiteral("id"), Value("a")}}})}}),
         kOk},
        {"modifier missing", without(hint(), "modifier"), kInvalidHint},
        {"modifier not a string", hint({{"modifier", 17}}), kInvalidHint},
        {"entries missing", without(hint(), "entries"), kInvalidHint},
        {"entries a map", hint({{"entries", ValueMap{}}}), kInvalidHint},
        {"disableKey missing", without(hint(), "disableKey"), kInvalidHint},
        {"disableModifiers missing", without(hint(), "disableModifiers"), kInvalidHint},
        {"64-bit disableKey", hint({{"disableKey", Value(qint64(72))}}), kInvalidHint},
        {"double disableModifiers", hint({{"disableModifiers", 6.0}}), kInvalidHint},
        {"key without modifiers", hint({{"disableKey", 81}, {"disableModifiers", 0}}),
         kInvalidDismissal},
        {"modifiers without key", hint({{"disableKey", 0}, {"disableModifiers", 6}}),
         kInvalidDismissal},
        {"key 256", hint({{"disableKey", 256}}), kInvalidDismissal},
        {"negative key", hint({{"disableKey", -1}}), kInvalidDismissal},
        {"modifiers 16", hint({{"disableModifiers", 16}}), kInvalidDismissal},
        {"negative modifiers", hint({{"disableModifiers", -2}}), kInvalidDismissal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.outcome(QStringLiteral("setHint"), c.argument), c.expected);
    }
}

TEST(HintSettingsTest, TriggerKeysAndRows) {
    // Names match exactly, including case; any other text gives key 0, with which the hint never
    // shows. Win stands for the left Windows key, 91.
    const std::pair<const char*, int> triggers[] = {
        {"Ctrl", 17}, {"Alt", 18}, {"Shift", 16}, {"Win", 91}, {"ctrl", 0}, {"", 0}, {"Super", 0}};
    for (const auto& [name, key] : triggers) {
        SCOPED_TRACE(name);
        // value can be followed directly because each of these names passes validation, even the
        // ones that give 0.
        EXPECT_EQ(host::readHintSettings(hint({{"modifier", name}})).value->triggerKey, key);
    }

    // Five entries of which two are kept: the first is not a map, the second has no label and the
    // third has a number as id. The order of id and label within an entry does not matter.
    const Value entries(Value::List{
        Value(5),
        ValueMap{{QStringLiteral("id"), Value("noLabel")}},
        ValueMap{{QStringLiteral("id"), Value(1)}, {QStringLiteral("label"), Value("数字 id")}},
        ValueMap{{QStringLiteral("label"), Value("截图  Alt+A")},
                 {QStringLiteral("id"), Value("shot")}},
        ValueMap{{QStringLiteral("id"), Value("disableHint")},
                 {QStringLiteral("label"), Value("暂停提示")}},
    });
    // Taken out of the returned result, which is gone at the end of this statement.
    const auto settings = host::readHintSettings(hint({{"entries", entries}})).value;
    // Stops the test on a wrong count, since the lines below index the rows.
    ASSERT_EQ(settings->rows.size(), 2U);
    EXPECT_EQ(settings->rows[0].id, QStringLiteral("shot"));
    EXPECT_EQ(settings->rows[0].label, QStringLiteral("截图  Alt+A"));
    EXPECT_EQ(settings->rows[1].id, QStringLiteral("disableHint"));
    // Both come from the defaults in hint(), which the replaced entries leave alone.
    EXPECT_EQ(settings->dismissKey, 72);
    EXPECT_EQ(settings->dismissModifiers, 6);
}

TEST_F(ServiceTest, HintTestModifierOutsideTestMode) {
    // The hint is set up first, so that the refusal below can only come from the mode.
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hint()), kOk);
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(true)), kInvalidTest);
    EXPECT_EQ(probe.answer(QStringLiteral("hintVisible")), Value(false));
}

TEST_F(ServiceTest, HintTestModifierInTestMode) {
    // SetUp has already started a service without test mode and used up the backend, so that
    // service is dropped and a new keyboard supplies the next one. No call may come between here
    // and start(), because the channel's handler still refers to the dropped service.
    service.reset();
    keyboard = test::FakeKeyboard();
    start(true);
    // Only after a setHint, and only with a boolean.
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(true)), kInvalidTest);
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hint()), kOk);
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value()), kInvalidTest);
    // The number 1 and the text "true" are not converted; only a real boolean is taken.
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(1)), kInvalidTest);
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value("true")), kInvalidTest);

    // No key is held in the fake, so the override alone makes the hint visible, and switching it
    // off hides it again.
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(true)), kOk);
    EXPECT_EQ(probe.answer(QStringLiteral("hintVisible")), Value(true));
    EXPECT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(false)), kOk);
    EXPECT_EQ(probe.answer(QStringLiteral("hintVisible")), Value(false));
}

TEST_F(ServiceTest, OtherNamesAreNotItsOwn) {
    // The argument is valid, so the capital S alone decides: method names are matched by case, and
    // one the service does not handle is answered by the probe's route() as not implemented.
    EXPECT_EQ(probe.outcome(QStringLiteral("SetHotkeys"), hotkeys()),
              QStringLiteral("not_implemented: method not implemented: SetHotkeys"));
    // Compares just the part before the first colon, the error code.
    EXPECT_EQ(probe.outcome(QStringLiteral("startScreenshot")).section(QLatin1Char(':'), 0, 0),
              QStringLiteral("not_implemented"));
    EXPECT_EQ(probe.answer(QStringLiteral("hintVisible")), Value(false));  // no hint yet
}

}  // namespace
}  // namespace quilp
