/*
 * message_hook_test.cpp - the standard message hook: mode 0 writes the
 * text to the message stream and records it; mode 1 answers by the
 * policy, asks on the terminal under ASK, and stops without one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/hcore.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"

namespace {

class MessageHook : public ::testing::Test {
protected:
    void SetUp() override { DlgClearMessages(); }
    void TearDown() override {
        HostMessageSetPolicy(MSG_POLICY_ASK);
        HostMessageSetStream(stderr);
        HostMessageSetTerminal(-2, -2);
    }
};

std::string StreamText(FILE *stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST_F(MessageHook, ModeZeroWritesAndRecords) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    HostMessageSetStream(stream);
    EXPECT_EQ(HostMessageHook("Value Must be Numeric", 0), 0);
    EXPECT_EQ(HostMessageHook(nullptr, 0), 0);
    EXPECT_EQ(StreamText(stream), "Value Must be Numeric\n\n");
    ASSERT_EQ(DlgMessageCount(), 2u);
    EXPECT_STREQ(DlgMessageAt(0), "Value Must be Numeric");
    EXPECT_STREQ(DlgMessageAt(1), "");
    EXPECT_EQ(DlgMessageAt(2), nullptr);
    std::fclose(stream);
}

TEST_F(MessageHook, RecordsTheIdOfAStringShownAsLoaded) {
    const ResString strings[] = {{7437, "Value Must be Numeric"},
                                 {7438, "Lines per Page Must be >= Footer Lines"}};
    const ResourceDirectory resources = {RESOURCE_MAGIC, RESOURCE_VERSION, 2, strings, 0, nullptr};
    ModuleHandle module = 0;
    ASSERT_EQ(HostModuleCreate(&resources, &module), 0);
    HostMessageSetStream(nullptr);
    char text[64];
    /* What is loaded, then what is shown, then the id recorded with it;
     * each case follows the load of the one before. */
    const struct {
        const char *label;
        uint16_t load;     /* 0: nothing loaded */
        uint16_t size;     /* of the buffer loaded into */
        const char *shown; /* null: the text as loaded */
        uint16_t id;
    } cases[] = {
        {"a string shown as loaded", 7437, sizeof text, nullptr, 7437},
        {"another one", 7438, sizeof text, nullptr, 7438},
        {"a text made otherwise after a load", 7437, sizeof text, "Value Must be Numeric!", 0},
        {"a load that fails forgets the string before", 9999, sizeof text, "Value Must be Numeric", 0},
        {"a string cut to its buffer, shown cut", 7438, 6, nullptr, 7438},
        {"the whole string after a cut load", 7438, 6, "Lines per Page Must be >= Footer Lines", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ResLoadString(module, c.load, text, c.size);
        HostMessageHook(c.shown != nullptr ? c.shown : text, 0);
        uint32_t last = DlgMessageCount() - 1;
        EXPECT_EQ(DlgMessageIdAt(last), c.id);
    }
    EXPECT_EQ(DlgMessageIdAt(DlgMessageCount()), 0) << "past the last record";
    HostModuleDestroy(module);
}

struct AskCase {
    const char *name;
    uint16_t policy;
    bool terminal;     /* a terminal to ask on */
    const char *typed; /* what the person types */
    uint16_t answer;
};

TEST_F(MessageHook, ModeOneAnswersByPolicy) {
    const AskCase cases[] = {
        {"continue policy", MSG_POLICY_CONTINUE, false, "", MESSAGE_ANSWER_CONTINUE},
        {"stop policy", MSG_POLICY_STOP, true, "y\n", MESSAGE_ANSWER_STOP},
        {"ask without a terminal stops", MSG_POLICY_ASK, false, "", MESSAGE_ANSWER_STOP},
        {"ask, answered yes", MSG_POLICY_ASK, true, "y\n", MESSAGE_ANSWER_CONTINUE},
        {"ask, answered Yes with blanks", MSG_POLICY_ASK, true, "  Yes\n", MESSAGE_ANSWER_CONTINUE},
        {"ask, answered no", MSG_POLICY_ASK, true, "n\n", MESSAGE_ANSWER_STOP},
        {"ask, just Enter stops", MSG_POLICY_ASK, true, "\n", MESSAGE_ANSWER_STOP},
        {"ask, input gone stops", MSG_POLICY_ASK, true, "", MESSAGE_ANSWER_STOP},
    };
    for (const AskCase &c : cases) {
        SCOPED_TRACE(c.name);
        int input[2], output[2];
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(pipe(output), 0);
        ASSERT_EQ(write(input[1], c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
        close(input[1]);
        HostMessageSetTerminal(c.terminal ? input[0] : -1, c.terminal ? output[1] : -1);
        HostMessageSetPolicy(c.policy);
        EXPECT_EQ(HostMessageHook("Delimiter missing", 1), c.answer);
        close(output[1]);
        char shown[128] = {};
        ssize_t n = read(output[0], shown, sizeof shown - 1);
        bool asked = n > 0 && std::string(shown).find("Delimiter missing") != std::string::npos;
        EXPECT_EQ(asked, c.terminal && c.policy == MSG_POLICY_ASK);
        close(input[0]);
        close(output[0]);
    }
    /* Every question is recorded too, but for the one the policy answers
     * "go on". */
    EXPECT_EQ(DlgMessageCount(), 7u);
}

/* A question the policy answers shows nothing when the answer is "go on"
 * (it comes once per line), and says so when it is "stop". */
TEST_F(MessageHook, APolicyAnswerIsShownOnlyWhenItStops) {
    struct Case {
        uint16_t policy;
        const char *shown;
    } cases[] = {{MSG_POLICY_CONTINUE, ""}, {MSG_POLICY_STOP, "Delimiter missing (stopping)\n"}};
    for (const Case &c : cases) {
        FILE *stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        HostMessageSetStream(stream);
        HostMessageSetPolicy(c.policy);
        uint16_t expected = c.policy == MSG_POLICY_CONTINUE ? MESSAGE_ANSWER_CONTINUE : MESSAGE_ANSWER_STOP;
        int questions = c.policy == MSG_POLICY_CONTINUE ? 3 : 1; // a stop ends the work
        for (int line = 0; line < questions; line++) {
            EXPECT_EQ(HostMessageHook("Delimiter missing", 1), expected);
        }
        EXPECT_EQ(StreamText(stream), c.shown);
        std::fclose(stream);
    }
}

} // namespace
