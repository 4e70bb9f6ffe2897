/*
 * Checks CTempHistory against reference behaviour. A std::deque, capped by popping its back, is
 * the model for pushes, indexing, front, back and the absolute sample numbers. A second test
 * checks that assign, copy construction, copy assignment and clear each give a new generation
 * while push_front keeps it.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "service/steamgen/thermal_history.h"

// The ring keeps exactly what a deque capped at 3000 by dropping its back
// would keep, through several wraps of its storage.
TEST(TempHistory, BehavesLikeACappedDequeNewestFirst)
{
    CTempHistory history;
    std::deque<double> model;
    EXPECT_TRUE(history.empty());
    // Runs 7/2 of the capacity in pushes, so the storage wraps more than three times: with the
    // 3000 of the comment above that is 10500 pushes.
    for (int step = 0; step < 7 * static_cast<int>(kTempHistoryLength) / 2; ++step) {
        const double value = 280.0 + 0.001 * step;
        history.push_front(value);
        model.push_front(value);
        if (model.size() > kTempHistoryLength) {
            model.pop_back();
        }
        ASSERT_EQ(history.size(), model.size());
        ASSERT_EQ(history.front(), model.front());
        ASSERT_EQ(history.back(), model.back());
        ASSERT_EQ(history.newestSample(), static_cast<std::uint64_t>(step));
        // Sample numbers count every push from 0, so the oldest kept one is newest + 1 - size: at
        // step 3499, with 3000 kept, that is 3499 + 1 - 3000 = 500.
        ASSERT_EQ(history.oldestSample(), static_cast<std::uint64_t>(step) + 1 - model.size());
        // Compares every value only at spread-out steps and right around the first fill (2999 and
        // 3000), where the ring starts dropping.
        if (step % 997 == 0 || step == 2999 || step == 3000) {
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(history[i], model[i]) << "step " << step << " value " << i;
                // sample() takes an absolute sample number, so newest - i must address the same
                // value as index i.
                ASSERT_EQ(history.sample(history.newestSample() - i), model[i]);
            }
        }
    }
    EXPECT_EQ(history.at(kTempHistoryLength - 1), model.back());
    // One past the last kept value must throw rather than read the storage.
    EXPECT_THROW(history.at(kTempHistoryLength), std::out_of_range);
}

TEST(TempHistory, AssignKeepsTheNewestValuesAndEveryReplacementIsANewGeneration)
{
    CTempHistory history;
    const std::uint64_t first = history.generation();
    history.push_front(1.0);
    // A push is not a replacement, so the generation must not change.
    EXPECT_EQ(history.generation(), first);

    // Holds five more values than fit, so assign must drop the last five, which are the oldest
    // because the input is newest first.
    std::vector<double> values(kTempHistoryLength + 5);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<double>(i);  // newest first
    }
    history.assign(values.begin(), values.end());
    const std::uint64_t assigned = history.generation();
    EXPECT_NE(assigned, first);
    ASSERT_EQ(history.size(), kTempHistoryLength);
    EXPECT_EQ(history.front(), 0.0);
    EXPECT_EQ(history.back(), static_cast<double>(kTempHistoryLength - 1));

    const CTempHistory copy(history);
    // A copy has the same values but its own generation, different from the source's and from
    // every other copy's.
    EXPECT_NE(copy.generation(), assigned);
    EXPECT_EQ(copy[17], 17.0);
    CTempHistory other;
    other = history;
    EXPECT_NE(other.generation(), assigned);
    EXPECT_NE(other.generation(), copy.generation());

    history.clear();
    EXPECT_TRUE(history.empty());
    // clear also counts as a replacement.
    EXPECT_NE(history.generation(), assigned);
    EXPECT_THROW(history.at(0), std::out_of_range);
}
