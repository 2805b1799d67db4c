/*
 * Turns a clipboard snapshot into content with a verdict, kind and fingerprint. Secret and empty
 * snapshots both leave the default Empty verdict, and an image takes precedence over text.
 */
#include "library/capture_content.h"

#include "store/clip.h"

namespace quilp {

CapturedContent prepareCapture(ClipboardSnapshot snapshot) {
    CapturedContent result;
    if (snapshot.secret || snapshot.isEmpty()) {
        return result;
    }
    if (snapshot.tooLarge) {
        result.verdict = CapturedContent::Verdict::TooLarge;
        return result;
    }
    // Raw text is decoded only when it will be used, that is, without an image.
    if (snapshot.textUtf8 && !snapshot.image) {
        snapshot.text = QString::fromUtf8(*snapshot.textUtf8);
        snapshot.textUtf8.reset();
    }
    // The bytes of the text as the store will save them.
    const QByteArray content = snapshot.image ? *snapshot.image : snapshot.text->toUtf8();
    // The limit counts UTF-8 bytes, not characters: "é" counts as two.
    if (content.size() > kMaxClipContentBytes) {
        result.verdict = CapturedContent::Verdict::TooLarge;
        return result;
    }
    result.verdict = CapturedContent::Verdict::Ready;
    result.kind = snapshot.image ? ClipKind::image : kindOfText(*snapshot.text);
    result.id = fingerprint(result.kind, content);
    result.image = std::move(snapshot.image);
    result.text = std::move(snapshot.text);
    return result;
}

}  // namespace quilp
