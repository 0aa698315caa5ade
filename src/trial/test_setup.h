// "Test this setup": keying with the settings in force while the live pattern shows.
#pragma once

#include <cstdint>

void action_test(int16_t key);
