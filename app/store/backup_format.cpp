#include "store/backup.h"

#include "store/clip.h"

#include "common/errors.h"
#include "common/json.h"

#include <QHash>

#include <limits>
#include <stdexcept>

namespace quilp::backup {

namespace {

[[noreturn]] void refuse(const char16_t* message) {
    throw MessageError(QString::fromUtf16(message));
}

// The member, or null when absent.
const Json& member(const Json& object, const char* key) {
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

// The member to change in place, or none when absent. Never adds one: adding may move the
// object's other members and leave references to them dangling.
Json* mutableMember(Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A JSON integer that fits 64 bits; fractions and larger numbers are not integers.
std::optional<qint64> integerOf(const Json& value) {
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

bool isTime(const std::optional<qint64>& value) {
    return value && *value >= 0 && *value <= kMaxTime;
}

// Title, body and tags of a note or revision. Not being strings has no message of its own.
struct NoteText {
    QString title;
    QString body;
    QString tags;
    qint64 bytes = 0;
};

NoteText noteText(const Json& entry) {
    const Json& title = member(entry, "title");
    const Json& body = member(entry, "body");
    const Json& tags = member(entry, "tags");
    if (!title.is_string() || !body.is_string() || !tags.is_string()) {
        throw std::invalid_argument("backup note text is not a string");
    }
    const auto& t = title.get_ref<const std::string&>();
    const auto& b = body.get_ref<const std::string&>();
    const auto& g = tags.get_ref<const std::string&>();
    return {fromJsonText(t), fromJsonText(b), fromJsonText(g),
            static_cast<qint64>(t.size() + b.size() + g.size())};
}

QByteArray decodeImage(const std::string& base64) {
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw std::invalid_argument("backup image is not Base64");
    }
    return std::move(decoded.decoded);
}

class Reader {
public:
    explicit Reader(const Limits& limits) : limits_(limits) {}

    BackupContent read(Json& root) {
        if (!root.is_object()) {
            refuse(u"不是支持的 Quilp / Marrowby 备份文件");
        }
        const Json& app = member(root, "app");
        const std::optional<qint64> version = integerOf(member(root, "version"));
        Json* clips = mutableMember(root, "clips");
        if (!app.is_string() || (app != "Quilp" && app != "Marrowby") || !version ||
            (*version != 1 && *version != 2) || !clips || !clips->is_array()) {
            refuse(u"不是支持的 Quilp / Marrowby 备份文件");
        }
        if (static_cast<qsizetype>(clips->size()) > limits_.entries) {
            refuse(u"备份记录数量过多");
        }
        for (Json& entry : *clips) {
            readClip(entry);
        }
        if (*version == 2) {
            const Json& notes = member(root, "notes");
            if (!notes.is_array() || static_cast<qsizetype>(notes.size()) > limits_.entries) {
                refuse(u"备份中的笔记格式无效");
            }
            for (const Json& entry : notes) {
                readNote(entry);
            }
        }
        return std::move(content_);
    }

private:
    void readClip(Json& entry) {
        if (!entry.is_object()) {
            refuse(u"备份包含无效记录");
        }
        const Json& kind = member(entry, "kind");
        const Json& text = member(entry, "text");
        const Json& favorite = member(entry, "favorite");
        const std::optional<qint64> updatedAt = integerOf(member(entry, "updatedAt"));
        if (!kind.is_string() || (kind != "text" && kind != "link" && kind != "image") ||
            !text.is_string() || !favorite.is_boolean() || !isTime(updatedAt)) {
            refuse(u"备份包含无效记录");
        }
        const Json& lastUsed = member(entry, "lastUsedAt");
        const std::optional<qint64> lastUsedAt = integerOf(lastUsed);
        if (!lastUsed.is_null() && !isTime(lastUsedAt)) {
            refuse(u"备份包含无效使用时间");
        }

        BackupClip clip;
        const auto& utf8Text = text.get_ref<const std::string&>();
        QByteArray content;
        if (kind == "image") {
            Json* image = mutableMember(entry, "image");
            if (!image || !image->is_string()) {
                refuse(u"图片记录缺少数据");
            }
            content = decodeImage(image->get_ref<const std::string&>());
            *image = nullptr;  // the encoded copy is not needed any more
            clip.image = content;
        } else {
            if (!member(entry, "image").is_null()) {
                refuse(u"文本记录包含无效附件");
            }
            content = QByteArray(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
        }
        total_ += content.size();
        if (content.isEmpty() || content.size() > limits_.clipBytes ||
            static_cast<qint64>(utf8Text.size()) > limits_.clipBytes || total_ > limits_.rawBytes) {
            refuse(u"备份中的内容为空或超过大小限制");
        }
        clip.text = fromJsonText(utf8Text);
        // The entry's kind is not trusted: it is decided again from the content.
        clip.kind = clip.image ? ClipKind::image : kindOfText(clip.text);
        clip.id = fingerprint(clip.kind, content);
        clip.favorite = favorite.get<bool>();
        clip.updatedAt = *updatedAt;
        clip.lastUsedAt = lastUsedAt.value_or(0);

        const auto earlier = clipIndex_.constFind(clip.id);
        if (earlier == clipIndex_.cend()) {
            clipIndex_.insert(clip.id, content_.clips.size());
            content_.clips.append(std::move(clip));
            return;
        }
        BackupClip& merged = content_.clips[*earlier];
        merged.lastUsedAt = std::max(merged.lastUsedAt, clip.lastUsedAt);
        merged.favorite = merged.favorite || clip.favorite;
        merged.updatedAt = std::max(merged.updatedAt, clip.updatedAt);
        merged.text = std::move(clip.text);
        merged.image = std::move(clip.image);
    }

    void readNote(const Json& entry) {
        if (!entry.is_object()) {
            refuse(u"备份包含无效笔记");
        }
        const Json& id = member(entry, "id");
        const Json& pinned = member(entry, "pinned");
        const Json& history = member(entry, "history");
        const std::optional<qint64> createdAt = integerOf(member(entry, "createdAt"));
        const std::optional<qint64> updatedAt = integerOf(member(entry, "updatedAt"));
        const std::optional<qint64> revision = integerOf(member(entry, "revision"));
        const QString noteId = id.is_string() ? fromJsonText(id.get<std::string>()) : QString();
        if (noteId.isEmpty() || noteId.size() > 64 || !pinned.is_boolean() || !createdAt ||
            !updatedAt || !revision || !history.is_array() ||
            static_cast<qsizetype>(history.size()) > limits_.history || *revision < 1 ||
            *createdAt < 0 || *updatedAt < *createdAt) {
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
                        *updatedAt,
                        *revision,
                        {}};
        for (const Json& saved : history) {
            const std::optional<qint64> number =
                saved.is_object() ? integerOf(member(saved, "revision")) : std::nullopt;
            const std::optional<qint64> savedAt =
                saved.is_object() ? integerOf(member(saved, "savedAt")) : std::nullopt;
            if (!number || *number < 1 || !savedAt || *savedAt < 0) {
                refuse(u"备份包含无效笔记历史");
            }
            NoteText content = noteText(saved);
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
            content_.notes[*earlier] = std::move(note);
        }
    }

    const Limits& limits_;
    BackupContent content_;
    QHash<QString, qsizetype> clipIndex_;
    QHash<QString, qsizetype> noteIndex_;
    qint64 total_ = 0;
};

}  // namespace

BackupContent parseBackup(const QByteArray& bytes, const Limits& limits) {
    if (bytes.size() > limits.fileBytes) {
        refuse(u"备份文件超过 256 MB");
    }
    Json root = decodeJson(bytes);
    return Reader(limits).read(root);
}

}  // namespace quilp::backup
