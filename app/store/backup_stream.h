#pragma once

#include "store/json_events.h"

#include "common/json.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The streaming side of reading a backup file: the JSON events of one pass collected into one
// array element at a time. The format's checks on those elements live in backup_format.cpp,
// its only user.
namespace quilp::backup::stream {

// What the first pass learns about the top level: enough to give the messages in the order a
// whole-document check would.
struct Outline {
    bool object = false;
    Json app;
    Json version;
    // Member number of the last "clips" and "notes" (a repeated key counts once, the last
    // time), their kind and element count.
    qsizetype clipsMember = -1;
    bool clipsArray = false;
    qsizetype clipsCount = 0;
    qsizetype notesMember = -1;
    bool notesArray = false;
    qsizetype notesCount = 0;
};

// Collects one array element, keeping only the members the format knows. A member that holds
// an array or object where the format expects a scalar keeps an empty one of the same type, so
// that every type check answers as on the whole value.
class EntryBuilder {
public:
    enum class Kind { clip, note };
    EntryBuilder(Kind kind, qsizetype historyLimit) : kind_(kind), historyLimit_(historyLimit) {}

    bool building() const { return !stack_.empty() || skip_ > 0; }
    Json take() { return std::move(entry_); }
    // True when the value just completed is the whole entry.
    bool scalar(Json value) { return place(std::move(value)); }
    void open(bool object) {
        if (skip_ > 0) {
            ++skip_;
            return;
        }
        if (stack_.empty()) {
            entry_ = object ? Json::object() : Json::array();
            if (object) {
                stack_.push_back({&entry_, Role::entry, {}, 0});
            } else {
                skip_ = 1;  // an array entry: its type is all that matters
            }
            return;
        }
        const Role role = childRole();
        Json* target = slot(object ? Json::object() : Json::array());
        if (target != nullptr &&
            ((role == Role::history && !object) || (role == Role::historyEntry && object))) {
            stack_.push_back({target, role, {}, 0});
        } else {
            skip_ = 1;  // dropped, or kept empty in a scalar's place
        }
    }
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return skip_ == 0 && stack_.empty();
        }
        stack_.pop_back();
        return stack_.empty();
    }
    void key(std::string name) {
        if (skip_ == 0) {
            stack_.back().key = std::move(name);
        }
    }

private:
    enum class Role { entry, history, historyEntry, skipped };
    struct Frame {
        Json* target;
        Role role;
        std::string key;
        qsizetype elements;
    };

    bool known(const Frame& frame) const {
        static const char* const clipKeys[] = {"kind",     "text",      "image",
                                               "favorite", "updatedAt", "lastUsedAt"};
        static const char* const noteKeys[] = {"id",        "title",    "body",
                                               "tags",      "pinned",   "createdAt",
                                               "updatedAt", "revision", "history"};
        static const char* const revisionKeys[] = {"revision", "title", "body", "tags", "savedAt"};
        const auto contains = [&frame](const auto& keys) {
            return std::find(std::begin(keys), std::end(keys), frame.key) != std::end(keys);
        };
        switch (frame.role) {
            case Role::entry:
                return kind_ == Kind::clip ? contains(clipKeys) : contains(noteKeys);
            case Role::historyEntry:
                return contains(revisionKeys);
            default:
                return true;
        }
    }
    // The role of a container opened inside the current frame.
    Role childRole() const {
        const Frame& frame = stack_.back();
        if (frame.role == Role::entry && kind_ == Kind::note && frame.key == "history") {
            return Role::history;
        }
        if (frame.role == Role::history) {
            return Role::historyEntry;
        }
        return Role::skipped;
    }
    // Where a value goes in the current frame; null when it is dropped.
    Json* slot(Json value) {
        if (stack_.empty()) {
            entry_ = std::move(value);
            return &entry_;
        }
        Frame& frame = stack_.back();
        if (frame.role == Role::history) {
            // One past the limit is enough to refuse the note.
            if (frame.elements++ > historyLimit_) {
                return nullptr;
            }
            frame.target->push_back(std::move(value));
            return &frame.target->back();
        }
        if (!frame.target->is_object() || !known(frame)) {
            return nullptr;
        }
        Json& place = (*frame.target)[frame.key];
        place = std::move(value);
        return &place;
    }
    bool place(Json value) {
        if (skip_ > 0) {
            return false;
        }
        slot(std::move(value));
        return stack_.empty();
    }

    Kind kind_;
    qsizetype historyLimit_;
    Json entry_;
    std::vector<Frame> stack_;
    int skip_ = 0;
};

// One pass over the whole file's events. Without a target member it fills the outline; with
// one, it hands each element of that top-level member to onEntry.
class Pass : public JsonEvents {
public:
    explicit Pass(Outline& outline) : outline_(&outline) {}
    // The elements of one top-level member, and what to do when that member starts.
    struct Target {
        qsizetype member = -1;
        EntryBuilder builder;
        std::function<void(Json&)> onEntry;
        std::function<void()> onStart;
    };
    explicit Pass(std::vector<Target> targets) : targets_(std::move(targets)) {}

    void null() override {
        value([] { return Json(); });
    }
    void boolean(bool v) override {
        value([v] { return Json(v); });
    }
    void integer(std::int64_t v) override {
        value([v] { return Json(v); });
    }
    void unsignedInteger(std::uint64_t v) override {
        value([v] { return Json(v); });
    }
    void floating(double v) override {
        value([v] { return Json(v); });
    }
    void string(std::string_view v) override {
        value([v] { return Json(std::string(v)); });
    }
    void startObject() override { open(true); }
    void startArray() override { open(false); }
    void endObject() override { close(); }
    void endArray() override { close(); }
    void key(std::string_view name) override {
        if (depth_ == 1) {
            ++member_;
            memberKey_ = name;
        } else if (current_ && depth_ > 2) {
            current_->builder.key(std::string(name));
        }
    }

private:
    // The target whose member is being read, if any.
    Target* targetOf(qsizetype member) {
        for (Target& target : targets_) {
            if (target.member == member) {
                return &target;
            }
        }
        return nullptr;
    }

    // make() builds the value only where it is kept.
    template <typename Make>
    void value(Make make) {
        if (depth_ == 0) {
            if (outline_) {
                outline_->object = false;
            }
        } else if (depth_ == 1) {
            if (Target* target = targetOf(member_); target && target->onStart) {
                target->onStart();  // a member that is not even an array
            }
            if (outline_) {
                outlineMember(false, false);
                if (memberKey_ == "app") {
                    outline_->app = make();
                } else if (memberKey_ == "version") {
                    outline_->version = make();
                }
            }
        } else if (depth_ == 2 && outline_) {
            countElement();
        } else if (current_ && current_->builder.scalar(make())) {
            deliver();
        }
    }
    void open(bool object) {
        if (depth_ == 0) {
            if (outline_) {
                outline_->object = object;
            }
        } else if (depth_ == 1) {
            if (outline_) {
                outlineMember(true, !object);
            }
        } else if (depth_ == 2 && outline_) {
            countElement();
        } else if (current_ && depth_ >= 2 && (depth_ > 2 || topIsArray_)) {
            current_->builder.open(object);
        }
        if (depth_ == 1) {
            topIsArray_ = !object;
            current_ = targetOf(member_);
            if (current_ && current_->onStart) {
                current_->onStart();
            }
        }
        ++depth_;
    }
    void close() {
        --depth_;
        if (depth_ == 1) {
            current_ = nullptr;
        } else if (current_ && depth_ >= 2 && current_->builder.building() &&
                   current_->builder.close()) {
            deliver();
        }
    }
    void deliver() {
        Json entry = current_->builder.take();
        current_->onEntry(entry);
    }
    // A top-level member's value starts: the last "clips" or "notes" wins, as in a document.
    void outlineMember(bool container, bool array) {
        if (memberKey_ == "clips") {
            outline_->clipsMember = member_;
            outline_->clipsArray = container && array;
            outline_->clipsCount = 0;
        } else if (memberKey_ == "notes") {
            outline_->notesMember = member_;
            outline_->notesArray = container && array;
            outline_->notesCount = 0;
        }
    }
    void countElement() {
        if (!topIsArray_) {
            return;
        }
        if (member_ == outline_->clipsMember) {
            ++outline_->clipsCount;
        } else if (member_ == outline_->notesMember) {
            ++outline_->notesCount;
        }
    }

    Outline* outline_ = nullptr;
    std::vector<Target> targets_;
    Target* current_ = nullptr;
    int depth_ = 0;
    qsizetype member_ = -1;
    std::string memberKey_;
    bool topIsArray_ = false;
};

// The lexer every pass of one file uses: the fast one unless it refused the first pass, so that
// a faulty file gets exactly the description of the library all other JSON goes through.
class Lexer {
public:
    explicit Lexer(const QByteArray& bytes) : bytes_(bytes) {}
    void skim(Outline& outline) {
        Pass fast(outline);
        if (readJsonFast(bytes_, fast, true)) {
            return;
        }
        exact_ = true;
        outline = {};
        Pass exact(outline);
        readJsonExactly(bytes_, exact);
    }
    void run(Pass& pass) const {
        if (exact_) {
            readJsonExactly(bytes_, pass);
        } else {
            readJsonFast(bytes_, pass, false);
        }
    }

private:
    const QByteArray& bytes_;
    bool exact_ = false;
};

}  // namespace quilp::backup::stream
