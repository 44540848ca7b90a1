#include <gtest/gtest.h>
#include "testing/recorder/recorder.h"
TEST(Recorder, Builds) { emurec::Drive d; }
