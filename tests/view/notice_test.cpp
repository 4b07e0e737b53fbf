// The running view's notice keeps to the readout's place: a notice of up to
// four lines at full size as it is, a longer one drawn smaller until it takes
// no more height, the smallest size taking what it needs.
#include <gtest/gtest.h>

#include <string>

#include "view/notice.h"

namespace {

std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (s.empty() ? "" : " ") + std::string("word") + std::to_string(i % 10);
    return s;
}

TEST(NoticeFit, KeepsToFourLinesOfTheReadoutDrawingALongNoticeSmaller) {
    const float room = 0.76f * 800 - 12;  // an 800-pixel window: 66 characters at 12 pixels
    const struct {
        const char* name;
        std::string text;
        float textPixels;  // the largest height at which it fits
        size_t lines;
    } cases[] = {
        {"one line", "audio stopped", 12.0f, 1},
        {"four lines at 66 characters", words(44), 12.0f, 4},  // 11 words of 5 a line
        // Five lines down to 10 pixels (79 characters, 13 words a line: 5
        // lines of 14.2 = 70.8); at 9.5, 83 characters, 14 words, 4 lines.
        {"five lines at full size", words(55), 9.5f, 4},
        {"two paragraphs of two lines", words(20) + "\n" + words(20), 12.0f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NoticeLayout l = notice_fit(c.text, room);
        EXPECT_EQ(l.textPixels, c.textPixels);
        EXPECT_EQ(l.lines.size(), c.lines);
        EXPECT_FLOAT_EQ(l.lineStep, c.textPixels * 17.0f / 12.0f);
        EXPECT_LE(static_cast<float>(l.lines.size()) * l.lineStep, 68.0f);
    }
    // Too long to fit at all: the smallest size, every word kept.
    const NoticeLayout tall = notice_fit(words(400), room);
    EXPECT_EQ(tall.textPixels, 8.0f);
    size_t kept = 0;
    for (const std::string& line : tall.lines) kept += line.size() + 1;
    EXPECT_EQ(kept, words(400).size() + 1);
}

}  // namespace
