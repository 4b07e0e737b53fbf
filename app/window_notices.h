// What the window tells a user who never sees standard error (a start from
// the desktop's menu): a few notices, each under a key of its own, shown in
// the readout's place while they stand. A notice stands until it is cleared
// (a state that lasts: a recording played without sound) or for a while
// after it is raised (news: a file's two channels mixed into one output).
#pragma once

#include <string>
#include <vector>

class WindowNotices {
public:
    // Held until cleared.
    static constexpr int kUntilCleared = -1;
    // How long news (not a lasting state) stands, ms.
    static constexpr int kNewsMs = 15000;

    // Raises the notice `key` with `text` at nowMs (glutGet(GLUT_ELAPSED_TIME)),
    // standing forMs milliseconds, or until cleared. Raising a key again
    // replaces its text and time; an empty text clears it.
    void raise(const std::string& key, const std::string& text, int nowMs, int forMs = kUntilCleared);
    void clear(const std::string& key);
    // Whether `key` stands at nowMs.
    bool stands(const std::string& key, int nowMs) const;
    // The texts standing at nowMs, in the order they were first raised, one
    // paragraph each; "" when none does.
    std::string text(int nowMs) const;

private:
    struct Notice {
        std::string key;
        std::string text;
        int until;  // elapsed ms it stands to, or kUntilCleared
    };
    std::vector<Notice> notices_;
};
