/*
 * Keeps one entry per key in a list and judges expiry only when asked, against the caller's clock,
 * so expired entries stay stored.
 */
#include "app/window_notices.h"

#include <algorithm>

namespace {

// The end is exclusive: raised at 1000 for 15000, a notice stands at 15999 but not at 16000.
bool standing(int until, int nowMs) { return until == WindowNotices::kUntilCleared || nowMs < until; }

}  // namespace

void WindowNotices::raise(const std::string& key, const std::string& text, int nowMs, int forMs) {
    if (text.empty()) {
        clear(key);
        return;
    }
    const int until = forMs == kUntilCleared ? kUntilCleared : nowMs + forMs;
    // An expired entry is found too, so raising it again keeps its old place.
    for (Notice& n : notices_) {
        if (n.key == key) {
            n.text = text;
            n.until = until;
            return;
        }
    }
    notices_.push_back(Notice{key, text, until});
}

void WindowNotices::clear(const std::string& key) {
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(), [&](const Notice& n) { return n.key == key; }),
                   notices_.end());
}

bool WindowNotices::stands(const std::string& key, int nowMs) const {
    return std::any_of(notices_.begin(), notices_.end(),
                       [&](const Notice& n) { return n.key == key && standing(n.until, nowMs); });
}

std::string WindowNotices::text(int nowMs) const {
    std::string out;
    for (const Notice& n : notices_) {
        if (!standing(n.until, nowMs)) continue;
        // raise stores no empty text, so an empty out means nothing was appended yet.
        if (!out.empty()) out += '\n';
        out += n.text;
    }
    return out;
}
