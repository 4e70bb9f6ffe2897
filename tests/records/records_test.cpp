/*
 * Checks fixed facts the record programs share: the channel tag table at its group seams and by
 * its naming rule, the bit pattern of the missing value, and the queue names and attributes.
 * ScopedEnv and ScopedQueueNames keep each test's environment variables and queues to itself.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "records/queue_definition.h"
#include "support/test_support.h"

TEST(ChannelMap, TagsAgreeWithPositionsAtEveryGroupSeam)
{
    // Each seam pairs the first or last channel of a group with its tag, so a shifted group start
    // shows up at 0, 31/32, 55/56/57, 64/65 or 88.
    const struct {
        int channel;
        const char* tag;
    } seams[] = {
        {0, "20JEA10CG101"},  {31, "20JEA40CG108"}, {32, "21JEC11CT701"}, {55, "22JEC41CT706"},
        {56, "20JAA10CP701"}, {57, "20JEB10CG101"}, {64, "20JEB40CG102"}, {65, "21JEC13CT701"},
        {88, "22JEC43CT706"},
    };
    for (const auto& seam : seams) {
        EXPECT_STREQ(g_ChannelTags[seam.channel], seam.tag) << "channel " << seam.channel;
    }
}

TEST(ChannelMap, TagsFollowThePositionRules)
{
    // Example: n = 2, j = 5 gives cold-leg channel kColdLegChannelStart + 10 with tag
    // 22JEC23CT705; any j above 3 switches the prefix from 21JEC to 22JEC.
    for (int n = 1; n <= 4; ++n) {
        for (int j = 1; j <= 8; ++j) {
            EXPECT_EQ(g_ChannelTags[kGaugeChannelStart + 8 * (n - 1) + (j - 1)],
                      "20JEA" + std::to_string(n) + "0CG10" + std::to_string(j));
        }
        for (int j = 1; j <= 6; ++j) {
            std::string prefix = j <= 3 ? "21JEC" : "22JEC";
            EXPECT_EQ(g_ChannelTags[kHotLegChannelStart + 6 * (n - 1) + (j - 1)],
                      prefix + std::to_string(n) + "1CT70" + std::to_string(j));
            EXPECT_EQ(g_ChannelTags[kColdLegChannelStart + 6 * (n - 1) + (j - 1)],
                      prefix + std::to_string(n) + "3CT70" + std::to_string(j));
        }
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(g_ChannelTags[kPumpGaugeChannelStart + 2 * (n - 1) + (j - 1)],
                      "20JEB" + std::to_string(n) + "0CG10" + std::to_string(j));
        }
    }
}

TEST(MissingValue, IsTheQuietNanWithTheAgreedBitPattern)
{
    // Comparing the raw bits catches a NaN with another payload, which isnan alone would accept.
    uint64_t bits = 0;
    std::memcpy(&bits, &g_MissingValue, sizeof bits);
    EXPECT_EQ(bits, UINT64_C(0x7FF8000000000000));
    EXPECT_TRUE(std::isnan(g_MissingValue));
}

TEST(QueueDefinition, NamesComeFromTheEnvironmentWhenSet)
{
    {
        ScopedEnv in(kInputQueueEnvironment, "/custom_in");
        ScopedEnv out(kOutputQueueEnvironment, "/custom_out");
        EXPECT_EQ(InputQueueName(), "/custom_in");
        EXPECT_EQ(OutputQueueName(), "/custom_out");
    }
    // The variables are unset after the scope so the defaults are read with no variable present,
    // whatever the environment running the test exported.
    unsetenv(kInputQueueEnvironment);
    unsetenv(kOutputQueueEnvironment);
    EXPECT_EQ(InputQueueName(), "/steamgen_input_mq_m");
    EXPECT_EQ(OutputQueueName(), "/steamgen_output_mq_m");
}

TEST(QueueDefinition, QueuesAreCreatedWithTheSharedAttributesAndNotWorldWritable)
{
    ScopedQueueNames names;
    mqd_t in = OpenInputQueue(O_RDONLY);
    mqd_t out = OpenOutputQueue(O_WRONLY);
    ASSERT_NE(in, (mqd_t)-1);
    ASSERT_NE(out, (mqd_t)-1);
    struct mq_attr inAttr {};
    struct mq_attr outAttr {};
    mq_getattr(in, &inAttr);
    mq_getattr(out, &outAttr);
    EXPECT_EQ(inAttr.mq_maxmsg, 10);
    EXPECT_EQ(inAttr.mq_msgsize, 736);
    EXPECT_EQ(outAttr.mq_maxmsg, 10);
    EXPECT_EQ(outAttr.mq_msgsize, 592);
    struct stat info {};
    ASSERT_EQ(fstat(in, &info), 0);
    // Only the bits for other users are checked, so the owner and group bits may be whatever the
    // creating code chooses.
    EXPECT_EQ(info.st_mode & 0007, 0u) << "no access for other users";
    mq_close(in);
    mq_close(out);
}
