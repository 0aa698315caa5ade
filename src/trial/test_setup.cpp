#include "trial/test_setup.h"

// Not yet built: the test screen comes with in-place editing; until then the key does nothing.
void action_test(int16_t) {}
