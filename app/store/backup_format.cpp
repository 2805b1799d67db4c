/*
 * Turns the bytes of a backup file into checked, merged clips and notes, or throws at the first
 * thing it cannot accept. parseBackup tests the sizes, then skims the file into an Outline that
 * says whether the format is supported and which top-level members hold the entries. A later pass
 * hands Reader one entry at a time through callbacks; Reader validates it, adds its bytes to a
 * total shared by clips and notes, and merges duplicates by fingerprint or note id. Clips are
 * checked before notes whatever their order in the file, so notes found before the clips cost one
 * more pass.
 */
#include "store/backup.h"

#include "store/backup_stream.h"
#include "store/base64.h"
#include "store/clip.h"
#include "store/json_events.h"

#include "common/errors.h"
#include "common/json.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quilp::backup {

namespace {

using stream::EntryBuilder;
using stream::Lexer;
using stream::Outline;
using stream::Pass;

// Being noreturn lets the checks below dereference optionals and pointers right after a failed
// test has been refused.
[[noreturn]] void refuse(const char16_t* message) {
    throw MessageError(QString::fromUtf16(message));
}

// The member, or null when absent.
const Json& member(const Json& object, const char* key) {
    // One shared null stands in for a missing key, so callers treat an absent member and an
    // explicit null alike, and the returned reference stays valid.
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// The member to change in place, or none when absent.
Json* mutableMember(Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A JSON integer that fits 64 bits; fractions and larger numbers are not integers.
std::optional<qint64> integerOf(const Json& value) {
    // Unsigned numbers go first because is_number_integer is true for them as well;
    // 9223372036854775808 would otherwise wrap to a negative value instead of being rejected.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Both ends are inclusive, and a value that was no integer fails here too, so callers need no
// separate test for nullopt.
bool isTime(const std::optional<qint64>& value) {
    return value && *value >= 0 && *value <= kMaxTime;
}

// A revision a later save can count on from without overflowing.
bool isRevision(const std::optional<qint64>& value) {
    return value && *value >= 1 && *value <= notes::kMaxRevision;
}

// Title, body and tags of a note or revision. Not being strings has no message of its own.
struct NoteText {
    std::string title;
    std::string body;
    std::string tags;
    qint64 bytes = 0;
};

// Moves the three strings out of the entry instead of copying them, so it can be called once per
// entry. All three are checked before the first move.
NoteText noteText(Json& entry) {
    Json* title = mutableMember(entry, "title");
    Json* body = mutableMember(entry, "body");
    Json* tags = mutableMember(entry, "tags");
    if (!title || !body || !tags || !title->is_string() || !body->is_string() ||
        !tags->is_string()) {
        throw std::invalid_argument("backup note text is not a string");
    }
    NoteText text{std::move(title->get_ref<std::string&>()),
                  std::move(body->get_ref<std::string&>()),
                  std::move(tags->get_ref<std::string&>()), 0};
    // Counted from the moved strings, in UTF-8 bytes rather than characters.
    text.bytes = static_cast<qint64>(text.title.size()) + static_cast<qint64>(text.body.size()) +
                 static_cast<qint64>(text.tags.size());
    return text;
}

// Text that does not decode ends the import with std::invalid_argument, not with one of the
// messages of refuse.
QByteArray decodeImage(const std::string& base64) {
    std::optional<QByteArray> decoded = decodeBase64(base64);
    if (!decoded) {
        throw std::invalid_argument("backup image is not Base64");
    }
    return std::move(*decoded);
}

// Validates entries one by one, in the order of the file.
class Reader {
public:
    explicit Reader(const Limits& limits) : limits_(limits) {}

    // Needs just the outline of the first pass, so an unsupported file or one with too many clips
    // is refused before any entry is built. A missing version is null, which integerOf turns into
    // nullopt.
    void checkTop(const Outline& outline) const {
        const std::optional<qint64> version = integerOf(outline.version);
        if (!outline.object || !outline.app.is_string() ||
            (outline.app != "Quilp" && outline.app != "Marrowby") || !version ||
            (*version != 1 && *version != 2) || outline.clipsMember < 0 || !outline.clipsArray) {
            refuse(u"不是支持的 Quilp / Marrowby 备份文件");
        }
        if (outline.clipsCount > limits_.entries) {
            refuse(u"备份记录数量过多");
        }
    }
    // A version 1 file may hold a "notes" member, but it is neither checked nor read.
    static bool readsNotes(const Outline& outline) { return integerOf(outline.version) == 2; }
    void checkNotes(const Outline& outline) const {
        if (outline.notesMember < 0 || !outline.notesArray ||
            outline.notesCount > limits_.entries) {
            refuse(u"备份中的笔记格式无效");
        }
    }

    void readClip(Json& entry) {
        if (!entry.is_object()) {
            refuse(u"备份包含无效记录");
        }
        const Json& kind = member(entry, "kind");
        Json* text = mutableMember(entry, "text");
        const Json& favorite = member(entry, "favorite");
        const std::optional<qint64> updatedAt = integerOf(member(entry, "updatedAt"));
        if (!kind.is_string() || (kind != "text" && kind != "link" && kind != "image") || !text ||
            !text->is_string() || !favorite.is_boolean() || !isTime(updatedAt)) {
            refuse(u"备份包含无效记录");
        }
        const Json& lastUsed = member(entry, "lastUsedAt");
        const std::optional<qint64> lastUsedAt = integerOf(lastUsed);
        // A missing or null lastUsedAt is accepted and becomes 0 below, while a value such as 1.5
        // is not null and yields no integer, so it is refused.
        if (!lastUsed.is_null() && !isTime(lastUsedAt)) {
            refuse(u"备份包含无效使用时间");
        }

        BackupClip clip;
        clip.text = std::move(text->get_ref<std::string&>());
        const qint64 textBytes = static_cast<qint64>(clip.text.size());
        qint64 contentBytes = textBytes;
        if (kind == "image") {
            Json* image = mutableMember(entry, "image");
            if (!image || !image->is_string()) {
                refuse(u"图片记录缺少数据");
            }
            clip.image = decodeImage(image->get_ref<const std::string&>());
            *image = nullptr;  // the encoded copy is not needed any more
            // An image is measured by its decoded bytes, so one that decodes to nothing is refused
            // even if it has text. Its text is still held to the clip limit on its own.
            contentBytes = clip.image->size();
        } else if (!member(entry, "image").is_null()) {
            refuse(u"文本记录包含无效附件");
        }
        // Added before duplicates are merged, so a clip that appears twice counts twice toward the
        // total.
        total_ += contentBytes;
        if (contentBytes == 0 || contentBytes > limits_.clipBytes ||
            textBytes > limits_.clipBytes || total_ > limits_.rawBytes) {
            refuse(u"备份中的内容为空或超过大小限制");
        }
        // The entry's kind is not trusted: it is decided again from the content.
        if (clip.image) {
            clip.kind = ClipKind::image;
            clip.id = fingerprint(clip.kind, *clip.image);
        } else {
            clip.kind = kindOfText(QString::fromStdString(clip.text));
            // fromRawData wraps the text without copying it, so clip.text must stay unchanged
            // until fingerprint returns.
            clip.id = fingerprint(
                clip.kind,
                QByteArray::fromRawData(clip.text.data(), static_cast<qsizetype>(textBytes)));
        }
        clip.favorite = favorite.get<bool>();
        clip.updatedAt = *updatedAt;
        clip.lastUsedAt = lastUsedAt.value_or(0);

        const auto earlier = clipIndex_.constFind(clip.id);
        if (earlier == clipIndex_.cend()) {
            // The size before the append is the index the clip is about to get, so the insert has
            // to come first; it also reads clip.id before the clip is moved away.
            clipIndex_.insert(clip.id, content_.clips.size());
            content_.clips.append(std::move(clip));
            return;
        }
        // A duplicate keeps the place of the first one. With lastUsedAt 5 and 3 and just the
        // second a favorite, the result is 5 and favorite, with the text and image of the second.
        BackupClip& merged = content_.clips[*earlier];
        merged.lastUsedAt = std::max(merged.lastUsedAt, clip.lastUsedAt);
        merged.favorite = merged.favorite || clip.favorite;
        merged.updatedAt = std::max(merged.updatedAt, clip.updatedAt);
        merged.text = std::move(clip.text);
        merged.image = std::move(clip.image);
    }

    void readNote(Json& entry) {
        if (!entry.is_object()) {
            refuse(u"备份包含无效笔记");
        }
        const Json& id = member(entry, "id");
        const Json& pinned = member(entry, "pinned");
        Json* history = mutableMember(entry, "history");
        const std::optional<qint64> createdAt = integerOf(member(entry, "createdAt"));
        const std::optional<qint64> updatedAt = integerOf(member(entry, "updatedAt"));
        const std::optional<qint64> revision = integerOf(member(entry, "revision"));
        // An id that is not a string becomes empty and is refused with the empty ones. The limit
        // of 64 counts UTF-16 units.
        const QString noteId = id.is_string() ? fromJsonText(id.get<std::string>()) : QString();
        // EntryBuilder stops storing revisions one past the limit: with a limit of 50, a note with
        // 80 arrives here holding 51, which is enough to fail. createdAt is tested for presence
        // before it is dereferenced at the end.
        if (noteId.isEmpty() || noteId.size() > 64 || !pinned.is_boolean() || !createdAt ||
            !updatedAt || !isRevision(revision) || !history || !history->is_array() ||
            static_cast<qsizetype>(history->size()) > limits_.history || *createdAt < 0) {
            refuse(u"备份包含无效笔记");
        }
        NoteText text = noteText(entry);
        if (text.bytes > limits_.noteBytes) {
            refuse(u"备份包含无效笔记");
        }
        total_ += text.bytes;

        BackupNote note{noteId,
                        std::move(text.title),
                        std::move(text.body),
                        std::move(text.tags),
                        pinned.get<bool>(),
                        *createdAt,
                        // Saved after the clock went back (or by an earlier version): what
                        // an export wrote always imports, dated no earlier than its creation.
                        std::max(*updatedAt, *createdAt),
                        *revision,
                        {}};
        for (Json& saved : *history) {
            // A revision that is not an object gives nullopt here, so the check below refuses it
            // before noteText looks for its members.
            const std::optional<qint64> number =
                saved.is_object() ? integerOf(member(saved, "revision")) : std::nullopt;
            const std::optional<qint64> savedAt =
                saved.is_object() ? integerOf(member(saved, "savedAt")) : std::nullopt;
            if (!isRevision(number) || !savedAt || *savedAt < 0) {
                refuse(u"备份包含无效笔记历史");
            }
            NoteText content = noteText(saved);
            // Old texts count toward the file's total, not toward the limit of the note itself.
            total_ += content.bytes;
            note.history.append({*number, *savedAt, std::move(content.title),
                                 std::move(content.body), std::move(content.tags)});
        }
        if (total_ > limits_.rawBytes) {
            refuse(u"备份原始内容暂限 128 MB");
        }

        const auto earlier = noteIndex_.constFind(note.id);
        if (earlier == noteIndex_.cend()) {
            noteIndex_.insert(note.id, content_.notes.size());
            content_.notes.append(std::move(note));
        } else {
            // Unlike clips, notes are not combined: a later note with the same id replaces the
            // earlier one whole, history included, but keeps its position.
            content_.notes[*earlier] = std::move(note);
        }
    }

    // Moves the content out, so it must be the last call on the reader.
    BackupContent take() { return std::move(content_); }

private:
    // Held by reference: the caller's Limits must outlive the reader.
    const Limits& limits_;
    BackupContent content_;
    // Positions in the content lists by fingerprint and by note id. They stay right because
    // entries are appended and never removed or reordered.
    QHash<QString, qsizetype> clipIndex_;
    QHash<QString, qsizetype> noteIndex_;
    qint64 total_ = 0;
};

}  // namespace

BackupContent parseBackup(const QByteArray& bytes, const Limits& limits) {
    if (bytes.size() > limits.fileBytes) {
        refuse(u"备份文件超过 256 MB");
    }
    // The longest string a valid file holds: an image's Base64 at the clip limit (keys and
    // note ids stay far below 256 bytes).
    if (hasStringLongerThan(bytes, std::max({(limits.clipBytes + 2) / 3 * 4, limits.clipBytes,
                                             limits.noteBytes, qint64{256}}))) {
        refuse(u"备份中的内容为空或超过大小限制");
    }
    Lexer lexer(bytes);
    Outline outline;
    // Has to come before any run: it decides which JSON reader the later passes use and fills the
    // member numbers the targets need.
    lexer.skim(outline);
    Reader reader(limits);
    reader.checkTop(outline);
    std::vector<Pass::Target> targets;
    // Members are numbered from 0 in file order: with app, version, clips, notes, the clips are
    // member 2. If "clips" is repeated, the last one is read. The callbacks refer to reader, which
    // must outlive the pass.
    targets.push_back({outline.clipsMember,
                       EntryBuilder(EntryBuilder::Kind::clip, limits.history),
                       [&reader](Json& entry) { reader.readClip(entry); },
                       {}});
    const bool notes = Reader::readsNotes(outline);
    Pass::Target notesTarget{outline.notesMember,
                             EntryBuilder(EntryBuilder::Kind::note, limits.history),
                             [&reader](Json& entry) { reader.readNote(entry); },
                             [&reader, &outline] {
                                 reader.checkNotes(outline);
                             }};
    // Notes after the clips (as an export writes them) are read in the same pass: every clip
    // has been checked when they start.
    const bool notesInSamePass = notes && outline.notesMember > outline.clipsMember;
    if (notesInSamePass) {
        targets.push_back(notesTarget);
    }
    {
        Pass entries(std::move(targets));
        lexer.run(entries);
    }
    if (notes && !notesInSamePass) {
        reader.checkNotes(outline);
        // The check has just run, so the second pass need not repeat it when the member starts.
        notesTarget.onStart = nullptr;
        Pass later({notesTarget});
        lexer.run(later);
    }
    return reader.take();
}

}  // namespace quilp::backup
