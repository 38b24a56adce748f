/*
 * Checks active_graphical_session. It reads session records from a given folder, one file per
 * session named by its id, each holding KEY=value lines. It returns the active graphical session
 * of a user, or nothing. Each case writes its records into a fresh temporary folder.
 */
#include "foundation/login_sessions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace {

// An active x11 user session for uid, with extra lines appended. Each record also starts with a
// comment line the reader has to pass over.
std::string record(const std::string& uid, const std::string& extra) {
    return "# This is private data. Do not parse.\nUID=" + uid + "\nUSER=u" + uid +
           "\nACTIVE=1\nSTATE=active\nTYPE=x11\nCLASS=user\n" + extra;
}

TEST(active_graphical_session, reads_the_owner_leader_display_and_desktop) {
    testing_support::temp_dir_t dir;
    dir.write("2", record("1000", "SEAT=seat0\nLEADER=812\nDISPLAY=:0\nDESKTOP=KDE\n"));
    const auto session = tovik::active_graphical_session(dir.path());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "2");
    // UID and LEADER come back as numbers; the id is the file name.
    EXPECT_EQ(session->uid, 1000u);
    EXPECT_EQ(session->leader, 812);
    EXPECT_EQ(session->type, "x11");
    EXPECT_EQ(session->display, ":0");
    EXPECT_EQ(session->desktop, "KDE");
}

TEST(active_graphical_session, picks_the_active_graphical_user_session) {
    struct case_t {
        const char* name;
        std::vector<std::pair<std::string, std::string>> records;
        const char* chosen;  // nullptr: none
    };
    // A tty, a greeter, an inactive session and a non-numeric UID each give nothing. Among
    // several, only the active user session counts. seat0 is chosen over seat1 even though its id,
    // 7, is higher than 2. On the same seat, id 6 beats id 8.
    const case_t cases[] = {
        {"no records", {}, nullptr},
        {"a text console", {{"1", "UID=1\nACTIVE=1\nTYPE=tty\nCLASS=user\n"}}, nullptr},
        {"the display manager's greeter",
         {{"c1", "UID=110\nACTIVE=1\nTYPE=x11\nCLASS=greeter\n"}},
         nullptr},
        {"a session in the background",
         {{"3", "UID=1001\nACTIVE=0\nTYPE=wayland\nCLASS=user\n"}},
         nullptr},
        {"an owner that is no number", {{"3", record("x1", "")}}, nullptr},
        {"the active one among others",
         {{"3", "UID=1001\nACTIVE=0\nTYPE=x11\nCLASS=user\n"},
          {"5", record("1002", "TYPE=wayland\n")},
          {"c1", "UID=110\nACTIVE=1\nTYPE=x11\nCLASS=greeter\n"}},
         "5"},
        {"the first seat wins",
         {{"2", record("1001", "SEAT=seat1\n")}, {"7", record("1002", "SEAT=seat0\n")}},
         "7"},
        {"then the lowest id",
         {{"8", record("1001", "SEAT=seat1\n")}, {"6", record("1002", "SEAT=seat1\n")}},
         "6"},
    };
    for (const auto& c : cases) {
        testing_support::temp_dir_t dir;
        for (const auto& [name, text] : c.records) {
            dir.write(name, text);
        }
        const auto session = tovik::active_graphical_session(dir.path());
        if (c.chosen == nullptr) {
            EXPECT_FALSE(session) << c.name;
        } else {
            ASSERT_TRUE(session) << c.name;
            EXPECT_EQ(session->id, c.chosen) << c.name;
        }
    }
}

}  // namespace
