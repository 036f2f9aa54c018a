// String records made and freed on several operating-system threads at
// once (a plugin's own threads next to the program's), and records freed
// on another thread than the one that made them: no block is handed out
// twice, no text is overwritten, and the count of live records comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "strings/string_records.h"

namespace {

// The text record `serial` of thread `who` holds: its length crosses the
// recycled size classes and the heap.
std::string TextFor(int who, uint32_t serial) {
    uint32_t length = 1 + (serial * 37 + uint32_t(who) * 11) % 300;
    std::string s(length, char('a' + who));
    for (uint32_t i = 0; i < length && i < 8; ++i) s[i] = char('0' + (serial >> (i * 3) & 7));
    return s;
}

std::string Text(const VexaString *s) { return std::string(vexa::StringBytes(s), vexa::StringLength(s)); }

struct Handed {
    VexaString *record;
    std::string text;
};

// Each thread keeps a window of its own records (joins and copies made on
// it) and hands every third record to the next thread, which checks and
// frees it.
void Churn(int who, int turns, std::vector<std::deque<Handed>> &inboxes, std::vector<std::mutex> &locks,
           std::atomic<int> &faults) {
    std::deque<Handed> mine;
    int next = (who + 1) % int(inboxes.size());
    for (int turn = 0; turn < turns; ++turn) {
        std::string text = TextFor(who, uint32_t(turn));
        VexaString *left = vexa::StringCreate(text.data(), uint32_t(text.size() / 2), VEXA_ENC_UTF8);
        VexaString *right = vexa::StringCreate(text.data() + text.size() / 2, uint32_t(text.size() - text.size() / 2),
                                               VEXA_ENC_UTF8);
        VexaString *joined = RuntimeAddString(left, right);
        RuntimeUnlockString(left);
        RuntimeUnlockString(right);
        if (turn % 3 == 0) {
            std::lock_guard<std::mutex> guard(locks[next]);
            inboxes[next].push_back({joined, text});
        } else {
            mine.push_back({joined, text});
        }
        if (mine.size() > 64) {
            if (Text(mine.front().record) != mine.front().text) ++faults;
            RuntimeUnlockString(mine.front().record);
            mine.pop_front();
        }
        std::deque<Handed> received;
        {
            std::lock_guard<std::mutex> guard(locks[who]);
            received.swap(inboxes[who]);
        }
        for (Handed &h : received) {
            if (Text(h.record) != h.text) ++faults;
            RuntimeUnlockString(h.record);
        }
    }
    for (Handed &h : mine) {
        if (Text(h.record) != h.text) ++faults;
        RuntimeUnlockString(h.record);
    }
}

TEST(StringThreads, MadeAndFreedOnSeveralThreads) {
    uint32_t before = vexa::LiveStringRecords();
    constexpr int kThreads = 3;  // this one and two others
    std::vector<std::deque<Handed>> inboxes(kThreads);
    std::vector<std::mutex> locks(kThreads);
    std::atomic<int> faults{0};
    std::vector<std::thread> others;
    for (int who = 1; who < kThreads; ++who)
        others.emplace_back([&, who] { Churn(who, 30000, inboxes, locks, faults); });
    Churn(0, 30000, inboxes, locks, faults);
    for (std::thread &t : others) t.join();
    for (std::deque<Handed> &inbox : inboxes)
        for (Handed &h : inbox) {
            if (Text(h.record) != h.text) ++faults;
            RuntimeUnlockString(h.record);
        }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(vexa::LiveStringRecords(), before);
}

// Another thread makes far more short records than this thread keeps
// spare blocks for, and this thread frees them all, twice over: the blocks
// go back where the other thread finds them again, and every record made
// in the second round reads what was written.
TEST(StringThreads, RecordsMadeElsewhereFreedHere) {
    uint32_t before = vexa::LiveStringRecords();
    for (int round = 0; round < 2; ++round) {
        std::vector<VexaString *> made(60000);
        std::thread maker([&] {
            for (size_t i = 0; i < made.size(); ++i) {
                std::string text = "r" + std::to_string(i);
                made[i] = vexa::StringCreate(text.data(), uint32_t(text.size()), VEXA_ENC_ASCII);
            }
        });
        maker.join();
        for (size_t i = 0; i < made.size(); ++i) {
            ASSERT_EQ(Text(made[i]), "r" + std::to_string(i));
            RuntimeUnlockString(made[i]);
        }
    }
    EXPECT_EQ(vexa::LiveStringRecords(), before);
}

}  // namespace
