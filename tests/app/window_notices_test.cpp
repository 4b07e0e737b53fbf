// The window's notices: which stand when, in what order, and what replaces
// or clears them; the rate's notice in the room it has.
#include "app/window_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/rate_check.h"
#include "server/server_advice.h"
#include "view/notice.h"

namespace {

TEST(WindowNotices, NewsStandsForItsTimeAndALastingStateUntilCleared) {
    WindowNotices n;
    EXPECT_EQ(n.text(0), "");
    n.raise("silent", "plays without sound", 100);
    n.raise("mixed", "two channels mixed", 100, 15000);
    EXPECT_EQ(n.text(100), "plays without sound\ntwo channels mixed");
    EXPECT_EQ(n.text(15099), "plays without sound\ntwo channels mixed");
    EXPECT_EQ(n.text(15100), "plays without sound");  // the news is over
    EXPECT_FALSE(n.stands("mixed", 15100));
    EXPECT_TRUE(n.stands("silent", 1 << 30));
    n.clear("silent");
    EXPECT_EQ(n.text(15100), "");
}

TEST(WindowNotices, RaisingAKeyAgainReplacesItInPlaceAndAnEmptyTextClearsIt) {
    WindowNotices n;
    n.raise("a", "first", 0);
    n.raise("b", "second", 0);
    n.raise("a", "first again", 50, 100);  // keeps its place, takes the new time
    EXPECT_EQ(n.text(60), "first again\nsecond");
    EXPECT_EQ(n.text(150), "second");
    n.raise("a", "back for good", 200);  // an expired key raised again stands again
    EXPECT_EQ(n.text(200), "back for good\nsecond");
    n.raise("b", "", 200);
    EXPECT_FALSE(n.stands("b", 200));
    EXPECT_EQ(n.text(200), "back for good");
}

// What the window says of a wrong rate, with its advice, keeps to the
// readout's place in an 800-pixel window (the overlay's labels under it stay
// clear) at a size still read with ease.
TEST(WindowNotices, TheRateNoticeWithItsAdviceFitsTheReadoutsPlace) {
    const float room = 0.76f * 800 - 12;
    for (const AudioServer server : {AudioServer::Jackd, AudioServer::PipeWire}) {
        for (const int rate : {44100, 48000, 96000}) {
            SCOPED_TRACE(std::to_string(rate) + (server == AudioServer::Jackd ? " jackd" : " PipeWire"));
            const std::string brief = server_advice_brief(server, rate);
            ASSERT_NE(brief.find(std::to_string(rate)), std::string::npos) << brief;
            // As the window has it: the line without its "corvane: ".
            const std::string text = rate_message(rate == 48000 ? 44100 : 48000, rate).substr(9) + "\n" + brief;
            const NoticeLayout l = notice_fit(text, room);
            EXPECT_LE(static_cast<float>(l.lines.size()) * l.lineStep, 68.0f);
            EXPECT_GE(l.textPixels, 10.0f);
        }
    }
    EXPECT_EQ(server_advice_brief(AudioServer::Other, 44100), "");
}

}  // namespace
