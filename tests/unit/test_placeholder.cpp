/*
 * Checks that ScriptCodeForLanguage maps language value 0x0411 to 13.
 */
#include <gtest/gtest.h>

#include "startup/state.h"

TEST(ScriptCode, Placeholder) { EXPECT_EQ(vexa::ScriptCodeForLanguage(0x0411), 13); }
