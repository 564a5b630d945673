// The terminal keyboard on a pseudo-terminal: bytes typed on the master side come out as
// key events, with a wake call for each delivery.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "console/platform/terminal/terminal_keys.h"
#include "terminal_show_keys.h"

namespace console::platform {
namespace {

using namespace std::chrono_literals;
using Kind = KeyEvent::Kind;
using terminal_test::showKeys;

class TerminalKeysOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // Without raw mode the terminal would hold typed bytes back until a line end and treat
        // codes such as 3 as signals, so they would not arrive as input.
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        // Created last, once the descriptor is open and raw, since the source may read and call
        // wake() from then on.
        keys_ = std::make_unique<TerminalKeys>([this] { wake(); }, slave_);
    }
    void TearDown() override {
        // The source goes first, while its descriptor is open and the mutex its callback locks
        // still exists. Left to the destructor it would outlive lock_ and woken_, which are
        // declared after it.
        keys_.reset();
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    void wake() {
        std::lock_guard hold(lock_);
        ++wakes_;
        woken_.notify_all();
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Waits (woken by the source, at most two seconds) until `count` events have come.
    std::vector<KeyEvent> collect(std::size_t count) {
        std::vector<KeyEvent> got;
        // One deadline for the whole call, so several wakes can't stretch the wait past two
        // seconds.
        auto until = std::chrono::steady_clock::now() + 2s;
        std::unique_lock hold(lock_);
        while (got.size() < count) {
            // The lock is free during the poll so wake() can run. A wake counted meanwhile leaves
            // wakes_ above seen_, and the wait below returns at once.
            hold.unlock();
            keys_->poll(0, got);
            hold.lock();
            if (got.size() >= count) break;
            // On a timeout the events gathered so far are returned, and the caller's comparison
            // shows what is missing.
            if (woken_.wait_until(hold, until, [&] { return wakes_ > seen_; }) == false) break;
            seen_ = wakes_;
        }
        return got;
    }

    int master_ = -1, slave_ = -1;
    std::unique_ptr<TerminalKeys> keys_;
    std::mutex lock_;
    std::condition_variable woken_;
    int wakes_ = 0, seen_ = 0;
};

TEST_F(TerminalKeysOnPty, TypedBytesBecomeKeysAndWakeTheClock) {
    ASSERT_TRUE(keys_->active());
    type("\x1b[A\x1b[15~\x03 \x1c\x13\xd0\x96");
    // Fourteen bytes make seven events: two escape sequences, four single bytes and one two-byte
    // letter, U+0416, which is 0x86 in code page 866.
    auto got = collect(7);
    std::vector<KeyEvent> expected = {KeyEvent::scan(72), KeyEvent::scan(63), KeyEvent::key("\x03"), KeyEvent::key(" "),
                                      KeyEvent::of(Kind::Break), KeyEvent::of(Kind::Pause), KeyEvent::key("\x86")};
    EXPECT_EQ(showKeys(got), showKeys(expected));
    // The keys can be polled a moment before the reader's wake call comes.
    std::unique_lock hold(lock_);
    // The predicate is tested before sleeping, so a wake that came during collect counts too.
    EXPECT_TRUE(woken_.wait_for(hold, 2s, [&] { return wakes_ > 0; }));
}

TEST_F(TerminalKeysOnPty, LoneEscArrivesWithNoFurtherInput) {
    type("\x1b");
    // After its first poll, collect polls again only when woken, so the source has to notice the
    // Esc timeout and call wake() by itself.
    auto got = collect(1);
    EXPECT_EQ(showKeys(got), "<27>");
}

TEST_F(TerminalKeysOnPty, HangupOfTheTerminalIsOneHangupEvent) {
    type("q");
    EXPECT_EQ(showKeys(collect(1)), "<113>");
    ::close(master_);  // the terminal closes (unread input would be discarded with it)
    // Keeps TearDown from closing the same descriptor number twice.
    master_ = -1;
    EXPECT_EQ(showKeys(collect(1)), "<hangup>");
    std::vector<KeyEvent> later;
    keys_->poll(0, later);
    EXPECT_TRUE(later.empty()) << showKeys(later);
}

TEST(TerminalKeys, StaysSilentOnAPipe) {
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    TerminalKeys keys({}, fd[0]);
    EXPECT_FALSE(TerminalKeys::available(fd[0]));
    EXPECT_FALSE(keys.active());
    ASSERT_EQ(::write(fd[1], "abc", 3), 3);
    std::vector<KeyEvent> got;
    keys.poll(0, got);
    EXPECT_TRUE(got.empty());
    char left[4] = {};
    // Asks for four bytes although three were written, so a result of 3 means that all of them
    // were still in the pipe.
    EXPECT_EQ(::read(fd[0], left, sizeof left), 3) << "the source must not have taken the bytes";
    ::close(fd[0]);
    ::close(fd[1]);
}

}  // namespace
}  // namespace console::platform
