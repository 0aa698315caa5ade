// The words for a switch device that cannot be used, and the lines read as switches.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>

#include "linuxengine/device_error.h"
#include "linuxengine/parallel_line.h"
#include "linuxengine/serial_line.h"

namespace {

TEST(SwitchDevices, EachFailureSaysWhatToDo) {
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
        {EBUSY, &serial, "/nonexistent/ttyUSB0 is in use by another program"},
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

TEST(SwitchDevices, LinesReadAsThePcReadsThem) {
    EXPECT_EQ(linuxengine::modem_status(TIOCM_CTS), 0x10);
    EXPECT_EQ(linuxengine::modem_status(TIOCM_DSR | TIOCM_CAR), 0xA0);
    EXPECT_EQ(linuxengine::modem_status(TIOCM_RNG | TIOCM_DTR | TIOCM_RTS), 0x40);
    // Pulled up, a parallel port's inputs read 1 when open; BUSY reads inverted.
    EXPECT_EQ(linuxengine::closed_on_status(0x78), 0x00);
    EXPECT_EQ(linuxengine::closed_on_status(0x68), 0x10);
    EXPECT_EQ(linuxengine::closed_on_status(0x08), 0x70);
    EXPECT_EQ(linuxengine::closed_on_status(0xF8), 0x80);
}

}  // namespace
