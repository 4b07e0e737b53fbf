// Guards what the program says when its audio stops: the line for each cause
// names what to run, only the first error of the running stream counts and
// is said once, errors before the start or during the closing are no
// failure, and only a PulseAudio stream is asked to abort from its callback.
// Also the breaking of messages into lines for the window. The real servers'
// deaths are the end-to-end tests' part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/audio_watch.h"
#include "view/notice.h"

namespace {

TEST(AudioStoppedLine, NamesTheCauseAndWhatToDo) {
    struct Case {
        AudioFailure kind;
        std::string detail;
        unsigned int period;
        std::vector<std::string> says;
    };
    const std::string pulse = "RtApiPulse::callbackEvent: audio read error, Connection terminated.";
    for (const Case& c : std::vector<Case>{
             {AudioFailure::StreamError, pulse, 0, {"audio stopped: " + pulse + " Start corvane again"}},
             {AudioFailure::ServerShutDown, "", 0, {"audio stopped: the JACK server closed", "Start corvane again"}},
             {AudioFailure::PeriodChanged,
              "",
              1024,
              {"audio stopped: the JACK period changed from 2048 to 1024 frames", "jackd: jack_bufsize 2048",
               "PipeWire: pw-metadata -n settings 0 clock.force-quantum 2048", "start corvane again"}},
             {AudioFailure::PeriodChanged, "", 0, {"from 2048 to another number of frames"}},
         }) {
        const std::string line = audio_stopped_line(c.kind, c.detail, c.period);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        for (const std::string& s : c.says) EXPECT_NE(line.find(s), std::string::npos) << s << " not in: " << line;
    }
    EXPECT_EQ(audio_stopped_line(AudioFailure::None, "x", 0), "");
}

// One sequence: the record is the program's, made once per run.
TEST(AudioWatch, KeepsTheFirstErrorOfTheRunningStreamAndSaysItOnce) {
    const std::string first = "RtApiPulse::callbackEvent: audio write error, Connection terminated.";
    audio_error_callback(RtAudioError::SYSTEM_ERROR, "before the start");
    EXPECT_EQ(audio_watch_error_text(), "") << "an error before the stream started counted";

    RtAudio pulse(RtAudio::LINUX_PULSE);
    audio_watch_begin(pulse);
    audio_watch_poll();
    EXPECT_EQ(audio_stopped_text(), "");
    EXPECT_FALSE(audio_watch_abort_requested());
    audio_error_callback(RtAudioError::WARNING, first);
    for (int i = 0; i < 1000; ++i) audio_error_callback(RtAudioError::WARNING, "RtApiPulse: a later error");
    EXPECT_EQ(audio_watch_error_text(), first);
    EXPECT_TRUE(audio_watch_abort_requested());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) audio_watch_poll();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "corvane: audio stopped: " + first + " Start corvane again once the audio server runs.\n");
    EXPECT_EQ("corvane: " + audio_stopped_text() + "\n", said);
    audio_watch_end();
}

TEST(NoticeWrap, BreaksAtSpacesWithinTheWidth) {
    struct Case {
        std::string text;
        size_t width;
        std::vector<std::string> lines;
    };
    for (const Case& c : std::vector<Case>{
             {"", 10, {}},
             {"one two three", 7, {"one two", "three"}},
             {"one two three", 13, {"one two three"}},
             {"a  b\n\nc", 10, {"a b", "c"}},  // runs of spaces and empty lines go
             {"short averyveryverylongword x", 8, {"short", "averyveryverylongword", "x"}},
         }) {
        EXPECT_EQ(notice_wrap(c.text, c.width), c.lines) << '"' << c.text << "\" at " << c.width;
    }
}

}  // namespace
