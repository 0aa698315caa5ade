// The words for a switch device that cannot be used, and the lines read as switches.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "linuxengine/device_error.h"
#include "linuxengine/parallel_line.h"
#include "linuxengine/serial_line.h"

namespace {

// The error numbers are passed in directly and the path does not exist, so no device is needed and
// the wording depends only on the number and the kind.
TEST(SwitchDevices, EachFailureSaysWhatToDo) {
    // The second field is the group named when permission is missing, the third the setting named
    // in the advice. With no file to look at, EACCES falls back on that group: dialout here, lp
    // for the parallel kind.
    const linuxengine::DeviceKind serial{"serial", "dialout", "com1"};
    const linuxengine::DeviceKind parallel{"parallel", "lp", "lpt2"};
    const struct {
        int error;
        const linuxengine::DeviceKind* kind;
        std::string said;
    } cases[] = {
        {ENOENT, &serial,
         "no device /nonexistent/ttyUSB0: plug the serial adapter in, or set com1 = PATH in "
         "the settings file"},
        {EACCES, &serial,
         "no permission to open /nonexistent/ttyUSB0: join the group dialout (then log in "
         "again)"},
        {EACCES, &parallel,
         "no permission to open /nonexistent/ttyUSB0: join the group lp (then log in again)"},
        {EBUSY, &serial,
         "/nonexistent/ttyUSB0 is in use by another program; end it, or set com1 = PATH of "
         "another serial device"},
        {EIO, &parallel, "cannot open /nonexistent/ttyUSB0: Input/output error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linuxengine::device_error("/nonexistent/ttyUSB0", c.error, *c.kind), c.said);
    }
    EXPECT_EQ(linuxengine::no_such_port("/tmp/x", serial, "its modem lines cannot be read"),
              "/tmp/x is no serial port (its modem lines cannot be read): set com1 = PATH of a "
              "serial device in the settings file");
    // A path is outside text: shown safe on the panel and the terminal.
    EXPECT_EQ(linuxengine::device_error("/dev/\x1b[2J", ENOENT, serial).substr(0, 20),
              "no device /dev/\\x1B[");
}

// Without permission: the device's own group where joining it opens the device for reading
// and writing; else that no group does.
TEST(SwitchDevices, NoPermissionNamesAGroupOnlyWhereJoiningItHelps) {
    // mkdtemp writes the directory's name over the X's, so this must be a writable array; the path
    // below and the final rmdir both read the result.
    char pattern[] = "/tmp/tapikeyer-device-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/ttyS0";
    const linuxengine::DeviceKind serial{"serial", "dialout", "com1"};
    auto gid_of = [](const char* name) {
        const group* g = getgrnam(name);
        return g != nullptr ? g->gr_gid : static_cast<gid_t>(-1);
    };
    // The advice quotes the file's owner, so the expected texts are built from whoever runs the
    // test.
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    const std::string owner = me->pw_name;
    // The group needs both read and write: 0660 gives it 6, while 0620 gives it 2, write alone,
    // and 0600 nothing. Group root is not suggested even at 0660.
    const struct {
        const char* group;
        mode_t mode;
        std::string advice;
    } cases[] = {
        {"dialout", 0660, "join the group dialout (then log in again)"},
        {"lp", 0660, "join the group lp (then log in again)"},
        {"tty", 0620,
         "no group gives access to it (owner " + owner +
             ", group tty, mode 0620); an administrator can give it a group of its own, with "
             "a udev rule"},
        {"root", 0600,
         "no group gives access to it (owner " + owner +
             ", group root, mode 0600); an administrator can give it a group of its own, with "
             "a udev rule"},
        {"root", 0660,
         "no group gives access to it (owner " + owner +
             ", group root, mode 0660); an administrator can give it a group of its own, with "
             "a udev rule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advice);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        // An owner of -1 leaves the owner as it is; only the group changes.
        if (chown(path.c_str(), static_cast<uid_t>(-1), gid_of(c.group)) != 0) {
            std::remove(path.c_str());
            continue;  // not this user's to give; the other cases still tell
        }
        // The mode given to open is cut by the umask (0660 under 022 would become 0640), so the
        // exact mode is set here.
        chmod(path.c_str(), c.mode);
        // EACCES is handed in, not met by opening, so the result is the same for a user who could
        // open the file. The file must still exist here, as its group and mode decide the advice.
        EXPECT_EQ(linuxengine::device_error(path, EACCES, serial),
                  "no permission to open " + path + ": " + c.advice);
        std::remove(path.c_str());
    }
    // Succeeds only on an empty directory, hence the removal of the file on both ways out of a
    // pass.
    rmdir(pattern);
}

TEST(SwitchDevices, LinesReadAsThePcReadsThem) {
    EXPECT_EQ(linuxengine::modem_status(TIOCM_CTS), 0x10);
    // DSR gives 0x20 and CAR 0x80, together 0xA0.
    EXPECT_EQ(linuxengine::modem_status(TIOCM_DSR | TIOCM_CAR), 0xA0);
    // DTR and RTS are the port's own outputs and add nothing; only RNG's 0x40 is left.
    EXPECT_EQ(linuxengine::modem_status(TIOCM_RNG | TIOCM_DTR | TIOCM_RTS), 0x40);
    // Pulled up, a parallel port's inputs read 1 when open; BUSY reads inverted.
    EXPECT_EQ(linuxengine::closed_on_status(0x78), 0x00);
    // 0x68 is the open 0x78 with bit 0x10 pulled low, so that one bit reads closed.
    EXPECT_EQ(linuxengine::closed_on_status(0x68), 0x10);
    // Bits 0x10, 0x20 and 0x40 are all low, which sums to 0x70.
    EXPECT_EQ(linuxengine::closed_on_status(0x08), 0x70);
    // Only the inverted bit differs from 0x78: 0x80 set means closed, where the others are closed
    // when clear.
    EXPECT_EQ(linuxengine::closed_on_status(0xF8), 0x80);
}

}  // namespace
