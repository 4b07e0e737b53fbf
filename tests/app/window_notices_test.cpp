// The window's notices: which stand when, in what order, and what replaces
// or clears them.
#include "app/window_notices.h"

#include <gtest/gtest.h>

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

}  // namespace
