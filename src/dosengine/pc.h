// The PC as the resident engine reaches it: interrupt numbers and ports, each named once; the
// BIOS data area is platform/bios_data.h's.
#pragma once

#include <stdint.h>

#include "platform/bios_data.h"

namespace vectors {

constexpr uint8_t timer = 0x08;     // IRQ 0, PIT channel 0
constexpr uint8_t keyboard = 0x09;  // IRQ 1
constexpr uint8_t dos = 0x21;
constexpr uint8_t control_break = 0x23;  // DOS calls it for a Ctrl-Break it finds
constexpr uint8_t critical_error = 0x24;
constexpr uint8_t multiplex = 0x2F;

}  // namespace vectors

namespace ports {

constexpr uint16_t pic_command = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t pic_read_in_service = 0x0B;  // pic_command then reads the in-service bits
constexpr uint8_t pic_read_requests = 0x0A;    // and the request bits again, as the BIOS set it
constexpr uint8_t keyboard_irq_bit = 0x02;     // IRQ 1

constexpr uint16_t pit_channel0 = 0x40;
constexpr uint16_t pit_channel2 = 0x42;
constexpr uint16_t pit_mode = 0x43;
constexpr uint8_t pit_channel0_latch = 0x00;   // channel 0's count, to read as two bytes
constexpr uint8_t pit_channel0_rate = 0x34;    // channel 0, low then high byte, mode 2
constexpr uint8_t pit_channel0_square = 0x36;  // the same in mode 3, as the BIOS sets it
constexpr uint8_t pit_channel2_square = 0xB6;
constexpr uint32_t pit_hz = 1'193'182;

constexpr uint16_t keyboard_data = 0x60;
constexpr uint16_t system_control = 0x61;  // bit 0 gates PIT channel 2, bit 1 the speaker
constexpr uint8_t speaker_bits = 0x03;

constexpr uint16_t game_port = 0x201;  // buttons in bits 4..7, 0 while pressed
// Offsets from a serial port's base: the modem control and status registers.
constexpr uint16_t uart_modem_control = 4;
constexpr uint16_t uart_modem_status = 6;
constexpr uint8_t uart_dtr_rts = 0x03;  // powers a switch wired from DTR or RTS to an input
// Offset from a parallel port's base: its status port. Bit 7 (busy) reads inverted.
constexpr uint16_t lpt_status = 1;

}  // namespace ports

namespace scan {

constexpr uint8_t extended_prefix = 0xE0;
constexpr uint8_t pause_prefix = 0xE1;  // two more bytes follow, then a second E1 sequence
constexpr uint8_t break_bit = 0x80;
constexpr uint16_t extended_code = 0xE000;  // a KeyMap code's high byte for such a key

}  // namespace scan
