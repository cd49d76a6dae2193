// A settings file that holds the scrambled proxy password is its owner's alone.
#include "online/onlinefw.h"
#include "online/scrambler.h"
#include "tests/online/onlinetest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace online_test;

namespace {

class SettingsModeTest : public OnlineTest {
protected:
    // Reads the settings file's permission bits, including the setuid, setgid and sticky bits kept
    // by the 07777 mask; if stat fails, the test fails and the zeroed struct yields 0, which no
    // expectation accepts.
    mode_t Mode() const {
        struct stat st {};
        EXPECT_EQ(::stat(path("Opalrun.ini").toLocal8Bit().constData(), &st), 0);
        return st.st_mode & 07777;
    }
    void Chmod(mode_t mode) const { ::chmod(path("Opalrun.ini").toLocal8Bit().constData(), mode); }
};

// Order matters: while no secret is stored, a widened 0644 survives a save. Once ProxyPwd is
// stored, each save narrows the file to 0600, even after it was widened to 0664.
TEST_F(SettingsModeTest, TheFileIsNarrowedToItsOwnerOnceItHoldsThePassword) {
    settings().sSet("WinHeight", rt::Variant::Long(6000));
    ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
    Chmod(0644);
    ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
    EXPECT_EQ(Mode(), 0644u);  // nothing secret: the mode is kept

    settings().sSet("ProxyPwd", modFW::Encrypt().Encrypt("hidden"));
    ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
    EXPECT_EQ(Mode(), 0600u);
    Chmod(0664);
    ASSERT_TRUE(settings().SaveSettings(path("Opalrun.ini")));
    EXPECT_EQ(Mode(), 0600u);
    EXPECT_FALSE(readBytes(path("Opalrun.ini")).contains("hidden"));
}

}  // namespace
