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

TEST(QueueDefinition, OnlyQueuesOfThisUserOrRootThatOthersCannotWriteAreTrusted)
{
    struct Case {
        uid_t owner;
        mode_t mode;
        uid_t user;
        const char* reason;
    };
    const char* const otherUser = "it belongs to another user, neither this program's user nor root";
    const char* const anyWriter = "any user may write to it";
    const Case cases[] = {
        {1000, 0660, 1000, ""},       {0, 0660, 1000, ""},         {0, 0640, 0, ""},
        {1000, 0664, 1000, ""},       {1001, 0660, 1000, otherUser}, {1000, 0600, 0, otherUser},
        {1000, 0666, 1000, anyWriter}, {0, 0662, 1000, anyWriter},  {0, 0777, 0, anyWriter},
    };
    for (const Case& c : cases) {
        struct stat info {};
        info.st_uid = c.owner;
        info.st_mode = S_IFREG | c.mode;
        EXPECT_EQ(QueueDistrust(info, c.user), c.reason)
            << "owner " << c.owner << ", mode " << std::oct << c.mode << std::dec << ", user " << c.user;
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
             ", mode 0660): it belongs to another user, neither this program's user nor root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && geteuid() != 0) {
            std::cout << "skipped (needs root to make another user's queue): " << c.name << std::endl;
            continue;
        }
        ScopedQueueNames names;
        ASSERT_TRUE(CreateQueueAs(c.otherUser ? kNobodyUser : geteuid(), names.input(), c.mode, 100));
        ::testing::internal::CaptureStdout();
        errno = 0;
        const mqd_t created = OpenInputQueue(O_RDONLY | O_NONBLOCK);
        const int createdError = errno;
        const mqd_t existing = OpenExistingInputQueue(O_RDONLY | O_NONBLOCK);
        const int existingError = errno;
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (c.refusal.empty()) {
            ASSERT_NE(created, (mqd_t)-1) << std::strerror(createdError);
            struct mq_attr attributes {};
            mq_getattr(created, &attributes);
            EXPECT_EQ(attributes.mq_msgsize, 100) << "its own attributes";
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
