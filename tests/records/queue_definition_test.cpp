#include "records/queue_definition.h"

#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

mode_t QueueMode(mqd_t queue)
{
    struct stat info {};
    EXPECT_EQ(fstat(queue, &info), 0);
    return info.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(umask(mask)) {}
    ~ScopedUmask() { umask(m_previous); }

private:
    mode_t m_previous;
};

}  // namespace

// The producer's group must be able to write the input queue whatever umask
// the program that happened to create it runs with.
TEST(QueueDefinition, CreatedQueuesAreExactly0660WhateverTheUmask)
{
    for (mode_t mask : {0022, 0077, 0007, 0000}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedUmask umask(mask);
        ScopedQueueNames names;
        const mqd_t input = OpenInputQueue(O_RDONLY);
        const mqd_t output = OpenOutputQueue(O_WRONLY);
        ASSERT_NE(input, (mqd_t)-1) << std::strerror(errno);
        ASSERT_NE(output, (mqd_t)-1) << std::strerror(errno);
        EXPECT_EQ(QueueMode(input), 0660u);
        EXPECT_EQ(QueueMode(output), 0660u);
        mq_close(input);
        mq_close(output);
    }
}

TEST(QueueDefinition, QueuesOfThisUserRootOrASharedGroupThatOthersCannotWriteAreTrusted)
{
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t user;
        const char* reason;
    };
    const char* const strangers =
        "it belongs to another user, neither this program's user nor root, and to a group this program is not in";
    const char* const outsiders = "it belongs to another user and users outside its group may use it";
    const char* const anyWriter = "any user may write to it";
    // The program runs as user 1000 or root, in groups 1000 and 500 ("steamgen").
    const Case cases[] = {
        {1000, 1000, 0660, 1000, ""},        {0, 0, 0660, 1000, ""},          {0, 0, 0640, 0, ""},
        {1000, 7, 0664, 1000, ""},           {1001, 500, 0660, 1000, ""},     {1001, 500, 0620, 0, ""},
        {1001, 500, 0664, 1000, outsiders},  {1001, 500, 0661, 1000, outsiders}, {1001, 1001, 0660, 1000, strangers},
        {1000, 9, 0600, 0, strangers},       {1000, 1000, 0666, 1000, anyWriter}, {0, 0, 0662, 1000, anyWriter},
        {0, 0, 0777, 0, anyWriter},          {1001, 500, 0662, 1000, anyWriter},
    };
    for (const Case& c : cases) {
        struct stat info {};
        info.st_uid = c.owner;
        info.st_gid = c.group;
        info.st_mode = S_IFREG | c.mode;
        const QueueCredentials who{c.user, {1000, 500}};
        EXPECT_EQ(QueueDistrust(info, who), c.reason) << "owner " << c.owner << ", group " << c.group << ", mode "
                                                      << std::oct << c.mode << std::dec << ", user " << c.user;
    }
}

// A queue made before the programs start by somebody else: refused with a
// line that names it, and the open fails with EPERM. A trusted existing queue
// is opened with its own attributes, as before.
TEST(QueueDefinition, ExistingQueueIsOpenedOnlyWhenTrusted)
{
    struct Case {
        const char* name;
        bool otherUser;
        mode_t mode;
        std::string refusal;  // after "Queue <name> refused "
    };
    const std::string me = std::to_string(geteuid());
    const Case cases[] = {
        {"this user's, 0660", false, 0660, ""},
        {"this user's, writable by any user", false, 0666, "(owner " + me + ", mode 0666): any user may write to it"},
        {"another user's", true, 0660,
         "(owner " + std::to_string(kNobodyUser) +
             ", mode 0660): it belongs to another user, neither this program's user nor root, and to a group this "
             "program is not in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && geteuid() != 0) {
            std::cout << "skipped (needs root to make another user's queue): " << c.name << std::endl;
            continue;
        }
        ScopedQueueNames names;
        ASSERT_TRUE(CreateQueueAs(c.otherUser ? kNobodyUser : geteuid(), names.input(), c.mode, kInputMessageSize));
        ::testing::internal::CaptureStdout();
        errno = 0;
        const mqd_t created = OpenInputQueue(O_RDONLY | O_NONBLOCK);
        const int createdError = errno;
        const mqd_t existing = OpenExistingInputQueue(O_RDONLY | O_NONBLOCK);
        const int existingError = errno;
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (c.refusal.empty()) {
            ASSERT_NE(created, (mqd_t)-1) << std::strerror(createdError);
            EXPECT_NE(existing, (mqd_t)-1);
            EXPECT_EQ(printed, "");
            mq_close(created);
            mq_close(existing);
        } else {
            EXPECT_EQ(created, (mqd_t)-1);
            EXPECT_EQ(createdError, EPERM);
            EXPECT_EQ(existing, (mqd_t)-1);
            EXPECT_EQ(existingError, EPERM);
            const std::string line = "Queue " + names.input() + " refused " + c.refusal + "\n";
            EXPECT_EQ(printed, line + line);
        }
    }
}

TEST(QueueDefinition, DrainingAMissingQueueCreatesNothing)
{
    ScopedQueueNames names;
    EXPECT_EQ(OpenExistingInputQueue(O_RDONLY | O_NONBLOCK), (mqd_t)-1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(QueueExists(names.input()));
}

// A queue another program made with the wrong message size: one whose
// messages are smaller than a record takes none (the monitor would wait for
// ever while every producer fails), a larger one fails every receive. Both
// are refused at the open, on both queues.
TEST(QueueDefinition, ExistingQueueOfAnotherMessageSizeIsRefusedAtTheOpen)
{
    struct Case {
        bool input;
        long size;
    };
    for (const Case& c : {Case{true, 100}, Case{true, kInputMessageSize + 8}, Case{false, 100},
                          Case{false, kOutputMessageSize * 2}}) {
        ScopedQueueNames names;
        const std::string name = c.input ? names.input() : names.output();
        const long expected = c.input ? kInputMessageSize : kOutputMessageSize;
        SCOPED_TRACE(name + " of " + std::to_string(c.size) + " bytes");
        ASSERT_TRUE(CreateQueueAs(geteuid(), name, 0660, c.size));
        ::testing::internal::CaptureStdout();
        const mqd_t queue = c.input ? OpenInputQueue(O_RDONLY) : OpenOutputQueue(O_WRONLY);
        const int error = errno;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Queue " + name + " refused (messages of " + std::to_string(c.size) + " bytes): it carries records of " +
                      std::to_string(expected) + " bytes\n");
        EXPECT_EQ(queue, (mqd_t)-1);
        EXPECT_EQ(error, EMSGSIZE);
        EXPECT_TRUE(QueueExists(name)) << "a refused queue is left as it was";
    }
}

TEST(QueueDefinition, OnlyTheOpenThatMadeTheQueueSaysItCreatedIt)
{
    ScopedQueueNames names;
    bool created = false;
    const mqd_t first = OpenInputQueue(O_RDONLY, &created);
    ASSERT_NE(first, (mqd_t)-1);
    EXPECT_TRUE(created);
    const mqd_t second = OpenInputQueue(O_WRONLY, &created);
    ASSERT_NE(second, (mqd_t)-1);
    EXPECT_FALSE(created);
    mq_close(first);
    mq_close(second);
}

// The check a waiting program makes: removed, replaced by a queue of the same
// name, or still its own.
TEST(QueueDefinition, CheckQueueNameTellsRemovedAndReplacedQueues)
{
    ScopedQueueNames names;
    const mqd_t held = OpenInputQueue(O_RDONLY | O_NONBLOCK);
    ASSERT_NE(held, (mqd_t)-1);
    EXPECT_EQ(CheckQueueName(held, names.input()), QueueNameState::kSame);
    ASSERT_EQ(mq_unlink(names.input().c_str()), 0);
    EXPECT_EQ(CheckQueueName(held, names.input()), QueueNameState::kRemoved);
    EXPECT_FALSE(QueueExists(names.input())) << "the check creates nothing";
    const mqd_t other = OpenInputQueue(O_WRONLY);
    ASSERT_NE(other, (mqd_t)-1);
    EXPECT_EQ(CheckQueueName(held, names.input()), QueueNameState::kReplaced);
    EXPECT_EQ(CheckQueueName(other, names.input()), QueueNameState::kSame);
    mq_close(held);
    mq_close(other);
}

// A queue trusted at the open and made writable by any user since: the
// periodic check tells it, and tells it no more once the mode is narrow again.
TEST(QueueDefinition, CheckQueueNameTellsAQueueNoLongerTrusted)
{
    ScopedQueueNames names;
    const mqd_t held = OpenOutputQueue(O_RDONLY | O_NONBLOCK);
    ASSERT_NE(held, (mqd_t)-1);
    ASSERT_EQ(fchmod(held, 0662), 0);
    EXPECT_EQ(CheckQueueName(held, names.output()), QueueNameState::kDistrusted);
    EXPECT_EQ(QueueNameChange(names.output(), QueueNameState::kDistrusted),
              "queue " + names.output() + " is no longer trusted");
    ASSERT_EQ(fchmod(held, kQueuePermissions), 0);
    EXPECT_EQ(CheckQueueName(held, names.output()), QueueNameState::kSame);
    // Still this program's own queue: its name goes with it when asked.
    ASSERT_EQ(fchmod(held, 0666), 0);
    CloseQueue(held, names.output(), true);
    EXPECT_FALSE(QueueExists(names.output()));
}

// The plant shares the queues through one group: the monitor's user creates
// them 0660, and the producer's and the consumer's users, members of that
// group, use them. Real users in forked children (this test needs root to
// make them); anything outside the group is still refused.
TEST(QueueDefinition, GroupMembersOfAnotherUsersQueueUseItOutsidersDoNot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run children as other users";
    }
    constexpr uid_t kMonitor = 64101;
    constexpr uid_t kProducer = 64102;
    constexpr gid_t kShared = 64100;
    constexpr gid_t kOwnGroup = 64103;
    struct Case {
        const char* name;
        mode_t mode;
        std::vector<gid_t> producerGroups;
        int status;  // 0 opened, 1 refused
    };
    const Case cases[] = {
        {"member of the queue's group", 0660, {kOwnGroup, kShared}, 0},
        {"member, group may only write", 0620, {kShared}, 0},
        {"not a member", 0660, {kOwnGroup}, 1},
        {"member, but others may read", 0664, {kShared}, 1},
        {"member, but any user may write", 0662, {kShared}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedQueueNames names;
        const int made = RunAsUser(kMonitor, kShared, {kShared}, [&] {
            umask(0);
            struct mq_attr attributes = QueueAttributes(kInputMessageSize);
            const mqd_t queue = mq_open(names.input().c_str(), O_RDONLY | O_CREAT | O_EXCL, c.mode, &attributes);
            return queue == (mqd_t)-1 ? 1 : 0;
        });
        ASSERT_EQ(made, 0);
        const int opened = RunAsUser(kProducer, c.producerGroups.back(), c.producerGroups, [] {
            const mqd_t queue = OpenInputQueue(O_WRONLY | O_NONBLOCK);
            if (queue != (mqd_t)-1) {
                return 0;
            }
            // Refused by this program's check, or by the kernel itself.
            return errno == EPERM || errno == EACCES ? 1 : 2;
        });
        EXPECT_EQ(opened, c.status);
    }
}
